#pragma once
// The byte order of a wl_shm ARGB8888 buffer from the canvases' R,G,B,A pixels: red and blue
// change places in each pixel.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tovik::render {

// Copies n pixels from `from` to `to` (the same memory, or apart) with red and blue swapped: a
// word at a time, which the compiler vectorizes (a byte swap per pixel costs ten times a copy
// of the frame).
inline void swap_red_blue(const uint8_t* from, uint8_t* to, size_t n) noexcept {
    // Green and alpha, the bytes that stay; red and blue lie 16 bits apart in either byte order.
    constexpr uint32_t kept = std::endian::native == std::endian::little ? 0xFF00FF00u : 0x00FF00FFu;
    for (size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, from + i * 4, 4);
        v = (v & kept) | std::rotl(v & ~kept, 16);
        std::memcpy(to + i * 4, &v, 4);
    }
}

}  // namespace tovik::render
