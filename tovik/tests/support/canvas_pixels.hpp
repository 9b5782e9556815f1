#pragma once
// Pixel reads for the software canvas tests.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "render/software_canvas.hpp"

namespace tovik::test_support {

using Pixel = std::array<uint8_t, 4>;
// x0, y0, x1, y1 with the ends exclusive.
using Box = std::array<uint32_t, 4>;

inline Pixel pixel_at(const SoftwareCanvas& canvas, uint32_t x, uint32_t y) {
    const uint8_t* p = canvas.pixels().data() + (size_t{y} * canvas.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The number of pixels whose alpha is not 0.
inline size_t painted(const SoftwareCanvas& canvas) {
    size_t count = 0;
    for (size_t at = 3; at < canvas.pixels().size(); at += 4) count += canvas.pixels()[at] != 0;
    return count;
}

// The smallest box holding every pixel whose alpha is not 0; all 0 when none is.
inline Box painted_box(const SoftwareCanvas& canvas) {
    Box box{canvas.width(), canvas.height(), 0, 0};
    for (uint32_t y = 0; y < canvas.height(); ++y) {
        for (uint32_t x = 0; x < canvas.width(); ++x) {
            if (pixel_at(canvas, x, y)[3] == 0) continue;
            box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
        }
    }
    if (box[2] == 0) return {0, 0, 0, 0};
    return box;
}

inline constexpr Color OPAQUE_RED{1, 0, 0, 1};

// "x,y" of the first pixel where two images of `width` pixels a row differ, "none" when none does.
inline std::string first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width) {
    if (a.size() != b.size()) return "the sizes";
    for (size_t at = 0; at < a.size(); ++at)
        if (a[at] != b[at]) return std::to_string(at / 4 % width) + "," + std::to_string(at / 4 / width);
    return "none";
}

}  // namespace tovik::test_support
