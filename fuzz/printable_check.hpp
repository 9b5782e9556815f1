#pragma once
// What every message of the toolkit must be, whatever input it quotes: one line that sends a
// terminal nothing but text (no C0 control, no DEL, no C1 control).

#include <cstdlib>
#include <string_view>

namespace fuzz_support {

inline bool is_one_printable_line(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) return false;
        if (b == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
    }
    return true;
}

inline void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace fuzz_support
