/*
 * Turns elements with known bounds into the records that input is matched against and the items
 * that describe passive content for accessibility, and searches those records. widget_record
 * visits the element with RecordMaker, whose overloads choose the hit margin, focusability, cursor
 * and label and build the result through make; links get theirs from link_record. The order of the
 * records carries meaning: searches by point run from the back, searches by index or key from the
 * front, and focus follows the list as it stands.
 */
#include "widget/record.hpp"

#include <cmath>

#include "platform/utf8.hpp"


namespace tovik {
namespace {

CursorShape cursor_or(CursorShape given, CursorShape fallback) noexcept {
    return given == CursorShape::NotGiven ? fallback : given;
}

// The visitor behind widget_record, built for a single visit: it only refers to the canvas and
// theme. It is filled by position there, so reordering these fields means changing that call too.
struct RecordMaker {
    Rect bounds;
    WidgetIndex index;
    bool in_layer;
    const Canvas& canvas;
    const ThemeSnapshot& theme;

    // `margin` widens only hit_rect, so a press slightly beside the widget still counts, while
    // `bounds` stays as given.
    WidgetRecord make(WidgetKind kind, float margin, bool focusable, CursorShape cursor,
                      const std::optional<WidgetId>& key, const std::optional<std::string>& tooltip = {},
                      const std::optional<std::string>& label = {}) const {
        return WidgetRecord{.tooltip = tooltip,
                            .label = label,
                            .kind = std::move(kind),
                            .bounds = bounds,
                            .index = index,
                            .key = key,
                            .hit_rect = inflated(bounds, margin),
                            .focusable = focusable,
                            .in_layer = in_layer,
                            .cursor = cursor};
    }

    std::optional<WidgetRecord> operator()(const Element::Button& b) const {
        const WidgetKind kind = WidgetKind::Pressable{b.toggled, b.on_press};
        const CursorShape cursor = cursor_or(b.cursor, CursorShape::Pointer);
        if (const auto* label = std::get_if<ButtonLabel>(&b.content)) {
            // This compares enumerator values: styles ordered before Plain get the wide margin,
            // Plain and those after it the narrow one. Reordering LabelStyle would change hit
            // areas.
            const float margin = b.style < LabelStyle::Plain ? 7.5f : 4.5f;
            return make(kind, margin, b.focusable, cursor, b.key, b.tooltip, label->text);
        }
        // A picture has no text to serve as a label, so the tooltip doubles as one; without a
        // tooltip the label stays empty.
        return make(kind, 14.5f, b.focusable, cursor, b.key, b.tooltip, b.tooltip);
    }
    std::optional<WidgetRecord> operator()(const Element::TextEdit& e) const {
        // The record shares the element's text; shown in a plain edit, it need not be wiped.
        e.text.note_use(e.password);
        WidgetKind kind = WidgetKind::TextEdit{.text = e.text,
                                               .on_change = e.on_change,
                                               .text_size = e.text_size,
                                               .password = e.password,
                                               .multiline = e.multiline && !e.masked(),  // as the painter lays it out
                                               .select_all_on_focus = e.select_all_on_focus,
                                               .align = e.align,
                                               .reveal = e.reveal};
        // A disabled edit still gets a record and can be hit, but focus_order passes it over.
        return make(std::move(kind), 2.0f, !e.disabled, cursor_or(e.cursor, CursorShape::Text), e.key);
    }
    std::optional<WidgetRecord> operator()(const Element::Slider& s) const {
        const float shadow = s.track_token ? theme.surface_shadow_extent(*s.track_token) : 0.0f;
        // The larger of the two wins: a shadow extent of 5 gives 5 even with a dot thumb, while no
        // track token means a shadow of 0 and so a margin of 3 or 2.
        const float margin = std::fmax(shadow, s.dot_thumb ? 3.0f : 2.0f);
        WidgetKind kind = WidgetKind::Slider{.on_change = s.on_change,
                                             .on_commit = s.on_commit,
                                             .value = s.value,
                                             .knob = canvas.responsive_px(24.0f),
                                             .vertical = false};
        return make(std::move(kind), margin, true, CursorShape::Pointer, std::nullopt);
    }
    std::optional<WidgetRecord> operator()(const Element::VerticalSlider& s) const {
        WidgetKind kind = WidgetKind::Slider{
            .on_change = s.on_change, .on_commit = s.on_commit, .value = s.value, .knob = 0.0f, .vertical = true};
        return make(std::move(kind), 0.0f, true, CursorShape::Pointer, std::nullopt);
    }
    std::optional<WidgetRecord> operator()(const Element::Switch& s) const {
        return make(WidgetKind::Switch{s.on, s.on_toggle}, 7.5f, true, CursorShape::Pointer, s.key, std::nullopt, s.label);
    }
    std::optional<WidgetRecord> operator()(const Element::Checkbox& c) const {
        return make(WidgetKind::Checkbox{c.checked, c.on_toggle}, 7.5f, true, CursorShape::Pointer, c.key, std::nullopt, c.label);
    }
    std::optional<WidgetRecord> operator()(const Element::Radio& r) const {
        return make(WidgetKind::Radio{r.selected, r.on_select}, 7.5f, true, CursorShape::Pointer, r.key, std::nullopt, r.label);
    }
    std::optional<WidgetRecord> operator()(const Element::ListItem& l) const {
        std::optional<std::string> label;
        // An empty title becomes no label at all rather than an empty one.
        if (!l.title.empty()) label = l.title;
        return make(WidgetKind::ListItem{l.selected, l.on_press}, 2.0f, true, CursorShape::Pointer, l.key, std::nullopt, std::move(label));
    }
    std::optional<WidgetRecord> operator()(const Element::WindowControl& w) const {
        return make(WidgetKind::WindowControl{w.kind, w.on_press}, 5.0f, w.focusable, CursorShape::Pointer, w.key);
    }
    std::optional<WidgetRecord> operator()(const Element::Pressable& p) const {
        // Unlike a disabled text edit, a disabled pressable leaves no record, so a point on it
        // finds whatever record lies beneath.
        if (!p.enabled) return std::nullopt;
        return make(WidgetKind::Pressable{0, p.on_press}, 0.0f, false, cursor_or(p.cursor, CursorShape::Pointer), p.key);
    }
    // Catches the kinds without an overload above, which win over this template when they match. A
    // new interactive kind therefore compiles without one but gets no record.
    template <typename Other>
    std::optional<WidgetRecord> operator()(const Other&) const {
        return std::nullopt;
    }
};

}  // namespace

std::optional<WidgetRecord> widget_record(const Element& element, Rect bounds, WidgetIndex index, bool in_layer,
                                          const Canvas& canvas, const ThemeSnapshot& theme) {
    return std::visit(RecordMaker{bounds, index, in_layer, canvas, theme}, element);
}

WidgetRecord link_record(const Element::RichText& rich, size_t link, Rect box, WidgetIndex index, bool in_layer) {
    // `link` must be a valid position in rich.links; it is not checked here.
    const RichLink& l = rich.links[link];
    std::optional<std::string> label;
    // Both ends are moved to character boundaries, so the label never holds part of a UTF-8
    // sequence: with a two-byte character at bytes 1 and 2, an end of 2 becomes 1.
    const size_t start = platform::floor_char_boundary(rich.text, l.start);
    const size_t end = platform::floor_char_boundary(rich.text, l.end);
    // An empty or reversed range gets no label. The test also keeps the unsigned `end - start`
    // from wrapping round to a huge count.
    if (start < end) label = rich.text.substr(start, end - start);
    PressCallback on_press;
    // The value is copied into the callback, which can then outlive the element. A link without a
    // value keeps an empty callback.
    if (l.value.has_value()) on_press = [value = l.value] { return value; };
    return WidgetRecord{.label = std::move(label),
                        .kind = WidgetKind::Link{std::move(on_press)},
                        .bounds = box,
                        .index = index,
                        .hit_rect = box,
                        .in_layer = in_layer,
                        .cursor = CursorShape::Pointer};
}

// Covers only kinds for which widget_record returns nothing, so no element yields both a record
// and an item. Empty text is left out.
std::optional<A11yItem> a11y_item(const Element& element, Rect rect, bool in_layer) {
    if (const auto* text = std::get_if<Element::Text>(&element)) {
        if (text->text.empty()) return std::nullopt;
        return A11yItem{.label = text->text, .kind = A11yItemKind::Text, .rect = rect, .in_layer = in_layer};
    }
    if (std::holds_alternative<Element::Image>(element))
        return A11yItem{.kind = A11yItemKind::Picture, .rect = rect, .in_layer = in_layer};
    if (std::holds_alternative<Element::Divider>(element))
        return A11yItem{.kind = A11yItemKind::Divider, .rect = rect, .in_layer = in_layer};
    if (const auto* bar = std::get_if<Element::ProgressBar>(&element))
        return A11yItem{.kind = A11yItemKind::ProgressBar, .value = bar->progress, .rect = rect, .in_layer = in_layer};
    return std::nullopt;
}

const WidgetRecord* record_at(std::span<const WidgetRecord> records, float x, float y) noexcept {
    // Where hit rectangles overlap, the last record wins. The result points into `records` and is
    // good only as long as they are.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (contains(it->hit_rect, x, y)) return &*it;
    return nullptr;
}

const ScrollRegion* scroll_region_at(std::span<const ScrollRegion> regions, float x, float y) noexcept {
    // For nested regions the inner one must come later in the list to be found first.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
        if (contains(it->rect, x, y)) return &*it;
    return nullptr;
}

const WidgetRecord* record_by_index(std::span<const WidgetRecord> records, WidgetIndex index) noexcept {
    for (const WidgetRecord& record : records)
        if (record.index == index) return &record;
    return nullptr;
}

const WidgetRecord* find_widget_by_key(std::span<const WidgetRecord> records, const WidgetId& key) noexcept {
    // A record without a key matches nothing, so sliders cannot be found this way. If a key occurs
    // twice, the first record wins.
    for (const WidgetRecord& record : records)
        if (record.key == key) return &record;
    return nullptr;
}

std::vector<WidgetIndex> focus_order(std::span<const WidgetRecord> records) {
    std::vector<WidgetIndex> order;
    for (const WidgetRecord& record : records)
        if (record.focusable) order.push_back(record.index);
    return order;
}

}  // namespace tovik
