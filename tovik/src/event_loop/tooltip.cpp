/*
 * Estimates a tooltip's size from its character count, places the panel by the widget, and builds
 * the element that shows it. tooltip_frame takes its size from tooltip_size, while tooltip_content
 * gets only the corner, so the estimate has to follow the padding and text size set there.
 */
#include "event_loop/tooltip.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tovik {

std::pair<float, float> tooltip_size(float u, float text_scale, size_t characters) {
    const float n = static_cast<float>(characters);
    // The 24 is the panel's two side paddings of 12. At u = 1 and text scale 1, 10 characters give
    // 24 + 75 = 99, and 60 give 474, cut to 320.
    const float width = std::clamp(24.0f * u + n * 7.5f * text_scale * u, 40.0f * u, 320.0f * u);
    const float height = 12.0f * u + 16.0f * text_scale * u;
    return {width, height};
}

Rect tooltip_frame(const TooltipGeometry& g) {
    const float u = g.u;
    const auto [tw, th] = tooltip_size(u, g.text_scale, g.characters);
    const float margin = 4.0f * u, gap = 6.0f * u;
    // Dividing by the widget's own scale makes its position logical; u is applied later. At scale
    // 2 and origin 10, x = 100 becomes 60.
    const float x0 = g.origin_x + g.bounds.x / g.target_scale, y0 = g.origin_y + g.bounds.y / g.target_scale;
    const float bw = g.bounds.width / g.target_scale, bh = g.bounds.height / g.target_scale;

    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // forbids, when the panel is wider than the surface.
    const float x = std::clamp((bw * u - tw) * 0.5f + x0 * u, margin,
                               std::max(margin, g.main_width * u - tw - margin));
    float y = y0 * u - th - gap;
    if (y < margin) y = (bh + y0) * u + gap;
    // The last resort may cover the widget; on too short a surface the top margin wins.
    if (th + y > g.main_height * u - margin) y = std::max(margin, g.main_height * u - th - margin);
    return {x, y, tw, th};
}

Element tooltip_content(std::string text, float x, float y, float u, const Palette& palette) {
    const auto px = [](float v) { return Length{.value = v}; };
    const Color fill{palette.text_primary.red, palette.text_primary.green, palette.text_primary.blue, 0.95f};
    Element panel = Element::Panel{
        // Made in place: GCC 12 takes the move of a Paint for a read of the gradient members a
        // solid fill never sets.
        .background = std::optional<Paint>(std::in_place, Paint::Solid{fill}),
        .child = Element(Element::Text{.text = std::move(text),
                                       .color = palette.bg_page,
                                       .size = px(13.0f),
                                       .line_height = 1.0f,
                                       .wrap = false,
                                       .ellipsis = true,
                                       .align = TextAlign::Start}),
        .radii = CornerRadii::all(8.0f * u),
        .padding_top = px(6.0f * u),
        .padding_right = px(12.0f * u),
        .padding_bottom = px(6.0f * u),
        .padding_left = px(12.0f * u),
        .opacity = 1.0f,
    };
    return Element::Stack{.children = {StackChild{.element = std::move(panel),
                                                  .margin = 0.0f,
                                                  .offset_x = x,
                                                  .offset_y = y,
                                                  .h_align = StackAlign::Start,
                                                  .v_align = StackAlign::Start}}};
}

}  // namespace tovik
