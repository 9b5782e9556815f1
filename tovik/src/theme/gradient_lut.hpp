#pragma once
// A gradient's colour at any position, and the lookup table the OpenGL ES canvas samples a
// gradient from: 512 RGBA8 texels covering positions -2 to 3, so that positions outside the
// stops' usual 0 to 1 still have a colour. Beyond the end stops the first and last segments go
// on changing linearly until each channel clamps; the colour does not stay at the end stops.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "theme/schema/schema.hpp"

namespace tovik::theme {

inline constexpr size_t GRADIENT_LUT_TEXELS = 512;
inline constexpr float GRADIENT_LUT_MIN = -2.0f;  // the position of texel 0
inline constexpr float GRADIENT_LUT_SPAN = 5.0f;  // texel 511 is at MIN + SPAN

// The colour at position `t`, unclamped. The stops are taken in a stable order by position (the
// caller's list is left as it is); no stops give transparent black, one stop its colour.
// Oklab interpolates in linear light exactly as LinearRgb does.
Color gradient_sample(std::span<const ColorStop> stops, ColorSpace space, float t);

// Red, green and blue of `a` and `b` mixed in linear light by `f`, with the given alpha.
Color lerp_linear_light(Color a, Color b, float f, float alpha);

// 512 texels of red, green, blue and alpha bytes, straight alpha.
using GradientLut = std::array<uint8_t, GRADIENT_LUT_TEXELS * 4>;

// Texel j holds the colour at j / 511 * 5 - 2, each channel clamped to 0..1 and rounded to
// 8 bits (NaN gives 0).
GradientLut build_gradient_lut(std::span<const ColorStop> stops, ColorSpace space);

}  // namespace tovik::theme
