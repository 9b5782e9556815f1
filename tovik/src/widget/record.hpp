#pragma once
// What a paint leaves behind on its surface: one WidgetRecord per interactive widget, one
// ScrollRegion per scroll viewport and one A11yItem per static text, picture, divider and
// progress bar. Input, damage tracking, overlay placement and accessibility read these lists
// until the next paint of the surface replaces them whole.
//
// Records are appended in paint order, which is widget-index order, so a later record lies above
// an earlier one: hit tests search from the end. Geometry is in surface pixels.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "canvas.hpp"
#include "theme/snapshot.hpp"
#include "widget/element.hpp"

namespace tovik {

// A widget's pre-order number in one paint of one surface, the root's being 0. It names the
// widget only while the tree keeps its shape.
using WidgetIndex = std::size_t;

namespace widget {

// The record kinds with their data.
struct PlainData {
    bool operator==(const PlainData&) const = default;
};
// Buttons, pressables and rich-text links; `state` is a button's `toggled`.
struct PressableData {
    uint8_t state = 0;
    PressCallback on_press{};
    bool operator==(const PressableData&) const = default;
};
struct SwitchData {
    uint8_t on = 0;
    ToggleCallback on_toggle{};
    bool operator==(const SwitchData&) const = default;
};
struct CheckboxData {
    uint8_t on = 0;
    ToggleCallback on_toggle{};
    bool operator==(const CheckboxData&) const = default;
};
struct RadioData {
    uint8_t on = 0;
    PressCallback on_select{};
    bool operator==(const RadioData&) const = default;
};
struct ListItemData {
    uint8_t selected = 0;
    PressCallback on_press{};
    bool operator==(const ListItemData&) const = default;
};
struct WindowControlData {
    WindowControlKind action = WindowControlKind::Minimize;
    PressCallback on_press{};
    bool operator==(const WindowControlData&) const = default;
};
// One link of a rich text; each piece of it (one per line it spans) leaves a record of the link's
// widget index.
struct LinkData {
    PressCallback on_press{};
    bool operator==(const LinkData&) const = default;
};
struct TextEditData {
    WipedText text{};  // the element's, shared
    TextChangeCallback on_change{};
    std::optional<Length> text_size{};
    bool password = false;
    bool multiline = false;  // the element's, unless it is a password field
    bool select_all_on_focus = false;
    TextAlign align = TextAlign::Start;
    std::optional<bool> reveal{};  // the element's reveal toggle, which masking and hit tests follow

    // Shown as bullets, by the element's rule.
    bool masked() const noexcept { return reveal ? !*reveal : password; }
    // Drawn as rows whose looks the paint keeps (draw/text_edit.hpp), which tell its text, caret
    // and selection as drawn: never a password's, even shown, since a paint keeps no digest of it.
    bool shows_rows() const noexcept { return multiline && !password && !masked(); }

    bool operator==(const TextEditData&) const = default;
};
struct SliderData {
    ValueCallback on_change{};
    ValueCallback on_commit{};
    float value = 0.0f;
    float knob = 0.0f;  // thumb size; 0 for a vertical slider
    bool vertical = false;

    bool operator==(const SliderData&) const = default;
};

using WidgetKindVariant = std::variant<PlainData, PressableData, SwitchData, CheckboxData, RadioData, ListItemData,
                                       WindowControlData, TextEditData, SliderData, LinkData>;

}  // namespace widget

struct WidgetKind : widget::WidgetKindVariant {
    using Plain = widget::PlainData;
    using Pressable = widget::PressableData;
    using Switch = widget::SwitchData;
    using Checkbox = widget::CheckboxData;
    using Radio = widget::RadioData;
    using ListItem = widget::ListItemData;
    using WindowControl = widget::WindowControlData;
    using TextEdit = widget::TextEditData;
    using Slider = widget::SliderData;
    using Link = widget::LinkData;

    using widget::WidgetKindVariant::WidgetKindVariant;
};

struct WidgetRecord {
    std::optional<std::string> tooltip{};
    std::optional<std::string> label{};  // accessible label
    WidgetKind kind{};
    Rect bounds{};  // where the widget was laid out and painted
    WidgetIndex index = 0;
    std::optional<WidgetId> key{};
    // `bounds` grown by the kind's margin, cut to every enclosing scroll viewport and fade layer:
    // the area pointer and touch hit, and the extent damage tracking repaints.
    Rect hit_rect{};
    bool focusable = false;
    bool in_layer = false;  // inside a panel with a non-zero layer
    CursorShape cursor = CursorShape::Default;

    bool operator==(const WidgetRecord&) const = default;
};

struct ScrollRegion {
    Rect rect{};  // the visible viewport, cut to enclosing viewports and fade layers
    uint64_t target = 0;  // the scroll's widget index, which keys its offset
    ScrollAxis axis = ScrollAxis::Vertical;
    // The largest offset on each axis that the content allowed when painted; unbounded where
    // nothing was painted.
    std::pair<float, float> reach{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};

    bool operator==(const ScrollRegion&) const = default;
};

enum class A11yItemKind : uint32_t { Text = 0, Picture = 1, Divider = 2, ProgressBar = 3 };

struct A11yItem {
    std::optional<std::string> label{};
    A11yItemKind kind = A11yItemKind::Text;
    float value = 0.0f;  // the progress of a progress bar
    Rect rect{};
    bool in_layer = false;

    bool operator==(const A11yItem&) const = default;
};

// The record the element leaves when painted in `bounds` with widget index `index`, `in_layer`
// telling whether the paint's layer depth is non-zero; none for the kinds that leave none
// (containers, static leaves, a disabled Pressable). The canvas gives the slider's thumb size, the
// theme the reach of its track's shadows.
std::optional<WidgetRecord> widget_record(const Element& element, Rect bounds, WidgetIndex index, bool in_layer,
                                          const Canvas& canvas, const ThemeSnapshot& theme);

// The record of one piece of link `link` of a rich text, lying in `box`: labelled with the link's
// text, activated with its value.
WidgetRecord link_record(const Element::RichText& rich, size_t link, Rect box, WidgetIndex index, bool in_layer);

// The accessible item a Text (unless its text is empty), Image, Divider or ProgressBar leaves
// when painted in `rect`; none for every other kind.
std::optional<A11yItem> a11y_item(const Element& element, Rect rect, bool in_layer);

// Lookups on the list of the last paint; null when nothing matches.
// The topmost record whose hit rectangle holds the point, edges included.
const WidgetRecord* record_at(std::span<const WidgetRecord> records, float x, float y) noexcept;
const WidgetRecord* record_by_index(std::span<const WidgetRecord> records, WidgetIndex index) noexcept;
// The first record with that key.
const WidgetRecord* find_widget_by_key(std::span<const WidgetRecord> records, const WidgetId& key) noexcept;
// The last region whose rectangle holds the point, edges included: the outermost one there, since
// nested regions come first.
const ScrollRegion* scroll_region_at(std::span<const ScrollRegion> regions, float x, float y) noexcept;
// The indexes of the focusable records, in list order.
std::vector<WidgetIndex> focus_order(std::span<const WidgetRecord> records);

}  // namespace tovik
