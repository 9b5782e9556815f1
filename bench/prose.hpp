#pragma once
// The prose the long-text benchmarks type into: the same words in lines of about 70 characters,
// ASCII, so bytes and characters count alike.

#include <cstddef>
#include <string>

namespace bench_support {

inline std::string prose(size_t bytes, bool line_feeds = true) {
    const std::string words = "the quick brown fox jumps over the lazy dog while status screens glow ";
    std::string out;
    out.reserve(bytes + words.size() + 1);
    while (out.size() < bytes) {
        out += words;
        if (line_feeds) out += '\n';
    }
    out.resize(bytes);
    return out;
}

}  // namespace bench_support
