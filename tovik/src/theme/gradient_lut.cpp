#include "theme/gradient_lut.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/num.hpp"

namespace tovik::theme {

namespace {

// The stops by position, as pointers, ties kept in the theme's order.
std::vector<const ColorStop*> sorted_stops(std::span<const ColorStop> stops) {
    std::vector<const ColorStop*> sorted;
    sorted.reserve(stops.size());
    for (const ColorStop& stop : stops) sorted.push_back(&stop);
    std::ranges::stable_sort(sorted, [](const ColorStop* a, const ColorStop* b) { return a->pos < b->pos; });
    return sorted;
}

Color sample_sorted(std::span<const ColorStop* const> sorted, ColorSpace space, float t) {
    if (sorted.empty()) return Color{0.0f, 0.0f, 0.0f, 0.0f};
    if (sorted.size() == 1) return sorted[0]->color;

    // Before the first stop, and for a NaN t, the first segment; after the last, the last one.
    size_t i = 0;
    if (!(t <= sorted.front()->pos)) {
        if (t >= sorted.back()->pos) {
            i = sorted.size() - 2;
        } else {
            for (size_t k = 0; k + 1 < sorted.size(); ++k) {
                if (sorted[k]->pos <= t && t <= sorted[k + 1]->pos) {
                    i = k;
                    break;
                }
            }
        }
    }
    const ColorStop& a = *sorted[i];
    const ColorStop& b = *sorted[i + 1];

    // Unclamped, so the end segments extend beyond the end stops.
    const float length = b.pos - a.pos;
    const float f = std::fabs(length) < 1e-6f ? 0.0f : (t - a.pos) / length;
    const float alpha = a.color.alpha + (b.color.alpha - a.color.alpha) * f;
    if (space == ColorSpace::Srgb) {
        return Color{a.color.red + (b.color.red - a.color.red) * f,
                     a.color.green + (b.color.green - a.color.green) * f,
                     a.color.blue + (b.color.blue - a.color.blue) * f, alpha};
    }
    return lerp_linear_light(a.color, b.color, f, alpha);
}

// The sRGB transfer function of IEC 61966-2-1, applied to any float.
float srgb_to_linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float l) { return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f; }

float mix_linear(float a, float b, float f) {
    const float la = srgb_to_linear(a);
    const float lb = srgb_to_linear(b);
    return linear_to_srgb(la + (lb - la) * f);
}

uint8_t to_byte(float c) { return saturating_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f); }

}  // namespace

Color gradient_sample(std::span<const ColorStop> stops, ColorSpace space, float t) {
    return sample_sorted(sorted_stops(stops), space, t);
}

Color lerp_linear_light(Color a, Color b, float f, float alpha) {
    return Color{mix_linear(a.red, b.red, f), mix_linear(a.green, b.green, f), mix_linear(a.blue, b.blue, f), alpha};
}

GradientLut build_gradient_lut(std::span<const ColorStop> stops, ColorSpace space) {
    // Sorting once gives the same order that every sample would find.
    const std::vector<const ColorStop*> sorted = sorted_stops(stops);
    GradientLut lut;
    for (size_t j = 0; j < GRADIENT_LUT_TEXELS; ++j) {
        const float t = static_cast<float>(j) / 511.0f * GRADIENT_LUT_SPAN + GRADIENT_LUT_MIN;
        const Color c = sample_sorted(sorted, space, t);
        lut[4 * j] = to_byte(c.red);
        lut[4 * j + 1] = to_byte(c.green);
        lut[4 * j + 2] = to_byte(c.blue);
        lut[4 * j + 3] = to_byte(c.alpha);
    }
    return lut;
}

}  // namespace tovik::theme
