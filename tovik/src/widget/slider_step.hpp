#pragma once
// How far a slider moves for one step of a key or an assistive technology, and what a move of
// that kind tells the application.

#include <cmath>
#include <vector>

#include "widget/record.hpp"

namespace tovik {

inline constexpr double kSliderStep = 0.05;

// `value` moved by `steps` steps, held within 0 and 1; NaN gives 0.
inline float stepped_slider_value(float value, float steps) noexcept {
    return std::fmin(std::fmax(value + static_cast<float>(steps * kSliderStep), 0.0f), 1.0f);
}

// A key or an assistive technology moves a slider to `value` in one go, so the move ends there as
// a drag ends at its release: the change callback's message, then the commit callback's. Nothing
// when the slider stays where it is; an empty message is left out.
std::vector<Msg> slider_move_messages(const WidgetKind::Slider& slider, float value);

}  // namespace tovik
