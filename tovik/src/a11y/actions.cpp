/*
 * Turns one assistive technology request into an effect value and carries nothing out itself. The
 * request's node id is decoded into a surface and a widget number, which pick the surface and its
 * painted record, and the action then chooses the effect. Sliders and scrolls are worked out from
 * the values and offsets the surface lends, so the result is a new absolute value or offset, not a
 * difference. A request that fails a check gives the empty effect.
 */
#include "a11y/actions.hpp"

#include <cmath>
#include <cstdint>

#include "a11y/tree.hpp"
#include "widget/activation.hpp"
#include "widget/slider_step.hpp"

namespace tovik {
namespace {

using platform::A11yAction;

constexpr float kScrollStep = 80.0f;

std::pair<float, float> offset_of(const A11yActionSurface& surface, WidgetIndex target) {
    if (!surface.scroll_offsets) return {0.0f, 0.0f};
    // A region with no stored offset counts as unscrolled.
    const auto it = surface.scroll_offsets->find(target);
    return it == surface.scroll_offsets->end() ? std::pair{0.0f, 0.0f} : it->second;
}

// Offsets never go below 0; NaN becomes 0.
a11y::ScrollTo scroll_to(size_t surface, WidgetIndex target, float ox, float oy) {
    // fmax returns the operand that is a number, whereas std::max(ox, 0.0f) would pass NaN on. No
    // upper limit is applied here.
    return {surface, target, {std::fmax(ox, 0.0f), std::fmax(oy, 0.0f)}};
}

A11yEffect scroll_by(const A11yActionSurface& surface, size_t number, float dx, float dy) {
    if (surface.scroll_regions.empty()) return {};
    // The last region listed is the one moved, wherever the request's target lies; back() needs
    // the empty check above.
    const ScrollRegion& region = surface.scroll_regions.back();
    const auto [ox, oy] = offset_of(surface, region.target);
    return scroll_to(number, region.target, ox + dx, oy + dy);
}

// The region is the one around the middle of the widget's hit area, which the paint cut to the
// viewports it lies in: looked up by the widget's own corner, a widget sticking out above or left
// of its viewport would find no region, and could never be scrolled back into view.
A11yEffect scroll_into_view(const A11yActionSurface& surface, size_t number, const WidgetRecord& record) {
    const Rect r = record.bounds, hit = record.hit_rect;
    const ScrollRegion* region =
        scroll_region_at(surface.scroll_regions, hit.x + hit.width * 0.5f, hit.y + hit.height * 0.5f);
    if (!region) return {};
    const Rect v = region->rect;
    auto [ox, oy] = offset_of(surface, region->target);
    // With a viewport from y 100 to 300, a widget at 60 lowers the offset by 40, and one ending at
    // 350 raises it by 50. A widget wholly inside keeps its offset.
    if (v.y > r.y) oy -= v.y - r.y;
    if (r.y + r.height > v.y + v.height) oy += (r.y + r.height) - (v.y + v.height);
    if (v.x > r.x) ox -= v.x - r.x;
    if (r.x + r.width > v.x + v.width) ox += (r.x + r.width) - (v.x + v.width);
    return scroll_to(number, region->target, ox, oy);
}

}  // namespace

A11yEffect a11y_action_effect(const platform::A11yActionRequest& request, std::span<const A11yActionSurface> surfaces) {
    const auto target = decode_node_id(request.target);
    // The kind is compared as a byte because a request's id can carry any value there. The surface
    // bound must hold before the list is indexed below.
    if (!target || target->kind != static_cast<uint8_t>(A11yNodeKind::Widget) || target->surface >= surfaces.size())
        return {};
    const size_t number = target->surface;
    const A11yActionSurface& surface = surfaces[number];
    // Can be null, so each case that reads the record tests it first.
    const WidgetRecord* record = record_by_index(surface.records, target->number);
    const auto* slider = record ? std::get_if<WidgetKind::Slider>(&record->kind) : nullptr;
    // A slider without on_change is the one the tree shows as disabled; it takes neither steps nor
    // values.
    const bool live_slider = slider && slider->on_change;

    switch (request.action) {
        case A11yAction::Click:
            if (!record || !activatable(*record)) return {};
            return a11y::ActivateWidget{number, record->index};
        case A11yAction::Focus: return a11y::FocusWidget{number, target->number};
        case A11yAction::Increment:
            if (!live_slider) return {};
            // The step starts from the value last painted, and the effect holds its own copy of
            // the slider.
            return a11y::CallSlider{*slider, stepped_slider_value(slider->value, 1.0f)};
        case A11yAction::Decrement:
            if (!live_slider) return {};
            return a11y::CallSlider{*slider, stepped_slider_value(slider->value, -1.0f)};
        case A11yAction::ScrollDown: return scroll_by(surface, number, 0.0f, kScrollStep);
        case A11yAction::ScrollUp: return scroll_by(surface, number, 0.0f, -kScrollStep);
        case A11yAction::ScrollLeft: return scroll_by(surface, number, -kScrollStep, 0.0f);
        case A11yAction::ScrollRight: return scroll_by(surface, number, kScrollStep, 0.0f);
        case A11yAction::ScrollIntoView:
            if (!record) return {};
            return scroll_into_view(surface, number, *record);
        case A11yAction::SetValue:
            if (record && std::holds_alternative<WidgetKind::TextEdit>(record->kind)) {
                // SIZE_MAX stands for the end of the text, whose length is not looked up here.
                if (const auto* text = std::get_if<std::string>(&request.data))
                    return a11y::EditText{number, record->index, {.end = SIZE_MAX, .text = *text}};
                if (const auto* edit = std::get_if<platform::A11yTextEdit>(&request.data))
                    return a11y::EditText{number, record->index, *edit};
                return {};
            }
            // Clamped to the 0 to 1 range the tree publishes: 1.7 gives 1, -0.2 gives 0, and NaN
            // gives 0 because fmax runs first.
            if (const auto* value = std::get_if<double>(&request.data); value && live_slider)
                return a11y::CallSlider{*slider, static_cast<float>(std::fmin(std::fmax(*value, 0.0), 1.0))};
            return {};
        default: return {};
    }
}

}  // namespace tovik
