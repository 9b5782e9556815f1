/*
 * Hashes a byte string to 64 bits under two key words: siphash13() feeds the input to State in
 * little-endian words of eight bytes, then mixes the four state words further and folds them into
 * one.
 */
#include "platform/siphash.hpp"

#include <bit>
#include <cstddef>

namespace tovik::platform {
namespace {

struct State {
    uint64_t v0, v1, v2, v3;

    void round() noexcept {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    void compress(uint64_t word) noexcept {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

}  // namespace

uint64_t siphash13(std::string_view bytes, uint64_t k0, uint64_t k1) noexcept {
    State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
            k1 ^ 0x7465646279746573ULL};
    const size_t whole = bytes.size() & ~size_t{7};
    for (size_t i = 0; i < whole; i += 8) {
        uint64_t word = 0;
        // Built by shifts, so the hash does not depend on the host's byte order.
        for (size_t b = 0; b < 8; ++b) word |= uint64_t{static_cast<uint8_t>(bytes[i + b])} << (8 * b);
        s.compress(word);
    }
    // This closing word is compressed even for empty input and carries the length modulo 256 on
    // top: 11 bytes give 0x0b there and the last three bytes below it.
    uint64_t last = uint64_t{bytes.size() & 0xff} << 56;
    for (size_t b = 0; whole + b < bytes.size(); ++b)
        last |= uint64_t{static_cast<uint8_t>(bytes[whole + b])} << (8 * b);
    s.compress(last);
    s.v2 ^= 0xff;
    for (int i = 0; i < 3; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace tovik::platform
