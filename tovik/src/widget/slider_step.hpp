#pragma once
// How far a slider moves for one step of a key or an assistive technology.

#include <cmath>

namespace tovik {

inline constexpr double kSliderStep = 0.05;

// `value` moved by `steps` steps, held within 0 and 1; NaN gives 0.
inline float stepped_slider_value(float value, float steps) noexcept {
    return std::fmin(std::fmax(value + static_cast<float>(steps * kSliderStep), 0.0f), 1.0f);
}

}  // namespace tovik
