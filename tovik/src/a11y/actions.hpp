#pragma once
// What the requests of assistive technologies do, worked out from the surfaces' last paints
// alone: a request becomes an effect that the run loop carries out (focusing, moving a slider,
// storing a scroll offset, editing a text edit's text, activating a widget), or nothing.

#include <cstddef>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/a11y_tree.hpp"
#include "widget/record.hpp"

namespace tovik {

using ScrollOffsets = std::unordered_map<WidgetIndex, std::pair<float, float>>;

// What a request needs of one surface, borrowed from its last paint.
struct A11yActionSurface {
    std::span<const WidgetRecord> records{};
    std::span<const ScrollRegion> scroll_regions{};
    const ScrollOffsets* scroll_offsets = nullptr;  // null: none
};

namespace a11y {

// `surface` is the surface number: 0 the main surface, n the n-th listed overlay.
struct FocusWidget {
    size_t surface = 0;
    WidgetIndex index = 0;
    bool operator==(const FocusWidget&) const = default;
};
// Move the slider to `value` as a key does (widget/slider_step.hpp).
struct CallSlider {
    WidgetKind::Slider slider{};
    float value = 0.0f;
    bool operator==(const CallSlider&) const = default;
};
// Store the offset of the scroll `target` and repaint the surface in full.
struct ScrollTo {
    size_t surface = 0;
    WidgetIndex target = 0;
    std::pair<float, float> offset{};
    bool operator==(const ScrollTo&) const = default;
};
// Apply `edit` to the text edit's current text.
struct EditText {
    size_t surface = 0;
    WidgetIndex index = 0;
    platform::A11yTextEdit edit{};
    bool operator==(const EditText&) const = default;
};

// Activate the widget as a release of a press on it would.
struct ActivateWidget {
    size_t surface = 0;
    WidgetIndex index = 0;
    bool operator==(const ActivateWidget&) const = default;
};

}  // namespace a11y

using A11yEffect = std::variant<std::monostate, a11y::FocusWidget, a11y::CallSlider, a11y::ScrollTo, a11y::EditText,
                                a11y::ActivateWidget>;

// The effect of `request` on `surfaces`, listed by number (the main surface first). Requests
// aimed at no widget node, at a surface number past the list, at a record of the wrong kind or
// lacking the data they need do nothing, as do the actions the toolkit only receives.
A11yEffect a11y_action_effect(const platform::A11yActionRequest& request, std::span<const A11yActionSurface> surfaces);

}  // namespace tovik
