#include "event_loop/damage.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <variant>

namespace tovik {
namespace {

// Whether two records of the same position paint alike; callbacks, keys, tooltips and cursors
// do not show, and a rebuilt view brings new callbacks every time.
bool kinds_show_alike(const WidgetKind& a, const WidgetKind& b) {
    if (a.index() != b.index()) return false;
    if (const auto* x = std::get_if<WidgetKind::TextEdit>(&a)) {
        const auto& y = std::get<WidgetKind::TextEdit>(b);
        // The rows' looks tell what a multi-line field shows of its text.
        return ((x->shows_rows() && y.shows_rows()) || x->text == y.text) && x->text_size == y.text_size &&
               x->password == y.password && x->multiline == y.multiline &&
               x->select_all_on_focus == y.select_all_on_focus && x->align == y.align && x->reveal == y.reveal;
    }
    if (const auto* x = std::get_if<WidgetKind::Slider>(&a)) {
        const auto& y = std::get<WidgetKind::Slider>(b);
        return x->value == y.value && x->knob == y.knob && x->vertical == y.vertical;
    }
    if (const auto* x = std::get_if<WidgetKind::Pressable>(&a)) return x->state == std::get<WidgetKind::Pressable>(b).state;
    if (const auto* x = std::get_if<WidgetKind::Switch>(&a)) return x->on == std::get<WidgetKind::Switch>(b).on;
    if (const auto* x = std::get_if<WidgetKind::Checkbox>(&a)) return x->on == std::get<WidgetKind::Checkbox>(b).on;
    if (const auto* x = std::get_if<WidgetKind::Radio>(&a)) return x->on == std::get<WidgetKind::Radio>(b).on;
    if (const auto* x = std::get_if<WidgetKind::ListItem>(&a))
        return x->selected == std::get<WidgetKind::ListItem>(b).selected;
    if (const auto* x = std::get_if<WidgetKind::WindowControl>(&a))
        return x->action == std::get<WidgetKind::WindowControl>(b).action;
    return true;  // plain records and links show nothing of their own
}

bool records_show_alike(const WidgetRecord& a, const WidgetRecord& b) {
    return a.bounds == b.bounds && a.hit_rect == b.hit_rect && a.label == b.label && a.focusable == b.focusable &&
           kinds_show_alike(a.kind, b.kind);
}

bool moved(Rect a, Rect b) noexcept {
    constexpr float tolerance = 0.5f;
    return std::fabs(a.x - b.x) > tolerance || std::fabs(a.y - b.y) > tolerance ||
           std::fabs(a.width - b.width) > tolerance || std::fabs(a.height - b.height) > tolerance;
}

bool is_slider(const WidgetRecord& record) noexcept {
    return std::holds_alternative<WidgetKind::Slider>(record.kind);
}

// Whether the looks of its rows tell all that a paint with `now` draws of the record otherwise
// than the last one with `before`: a multi-line field in clear (draw/text_edit.hpp), focused in
// both or in neither, whose frame then stays as it was.
bool rows_tell(const WidgetRecord& record, const WidgetStates& before, const WidgetStates& now) noexcept {
    const auto* edit = std::get_if<WidgetKind::TextEdit>(&record.kind);
    return edit != nullptr && edit->shows_rows() && (before.focus == record.index) == (now.focus == record.index);
}

// The widgets either states show focused, hovered or pressed, repeats included.
std::vector<WidgetIndex> stated_widgets(const WidgetStates& before, const WidgetStates& now) {
    std::vector<WidgetIndex> widgets;
    for (std::optional<WidgetIndex> index : {before.focus, now.focus, before.hover, now.hover})
        if (index) widgets.push_back(*index);
    widgets.insert(widgets.end(), before.pressed.begin(), before.pressed.end());
    widgets.insert(widgets.end(), now.pressed.begin(), now.pressed.end());
    return widgets;
}

bool lies_inside(Rect r, Rect w) noexcept {
    return r.x >= w.x && r.y >= w.y && r.x + r.width <= w.x + w.width && r.y + r.height <= w.y + w.height;
}

double surface_area(uint32_t width, uint32_t height) noexcept {
    return static_cast<double>(width) * static_cast<double>(height);
}

}  // namespace

Rect snap_to_pixels(Rect rect, uint32_t width, uint32_t height) noexcept {
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    // fmax and fmin take the bound when the other operand is not a number.
    const float x0 = std::fmax(std::floor(rect.x), 0.0f);
    const float y0 = std::fmax(std::floor(rect.y), 0.0f);
    const float x1 = std::fmin(std::ceil(rect.x + rect.width), w);
    const float y1 = std::fmin(std::ceil(rect.y + rect.height), h);
    return {x0, y0, std::fmax(x1 - x0, 0.0f), std::fmax(y1 - y0, 0.0f)};
}

double area(std::span<const Rect> rects) noexcept {
    double sum = 0.0;
    for (const Rect& r : rects) sum += static_cast<double>(r.width) * static_cast<double>(r.height);
    return sum;
}

std::vector<Rect> partial_damage(const PaintState& last, const WidgetStates& now, bool focus_shown, uint32_t width,
                                 uint32_t height) {
    const WidgetStates& before = last.painted;
    std::vector<Rect> damage;
    // A slider shows its focus, but neither hover nor press.
    const auto add = [&](std::optional<WidgetIndex> index, bool sliders) {
        if (!index) return;
        const WidgetRecord* record = record_by_index(last.records, *index);
        if (record != nullptr && (sliders || !is_slider(*record))) damage.push_back(record->hit_rect);
    };
    const auto compare = [&](std::optional<WidgetIndex> painted, std::optional<WidgetIndex> current, bool sliders) {
        if (painted == current) return;
        add(painted, sliders);
        add(current, sliders);
    };
    compare(before.focus, now.focus, true);
    if (focus_shown && before.focus == now.focus) add(now.focus, true);
    compare(before.hover, now.hover, false);
    for (WidgetIndex index : before.pressed)
        if (!now.is_pressed(index)) add(index, false);
    for (WidgetIndex index : now.pressed)
        if (!before.is_pressed(index)) add(index, false);
    // A scroll is drawn again where its viewport shows when its offset moved: its layer holds the
    // content at the offset it was drawn with.
    for (const ScrollRegion& region : last.scroll_regions) {
        const auto target = static_cast<WidgetIndex>(region.target);
        const auto layer = last.layer_cache.find(target);
        const auto offset = last.scroll_offsets.find(target);
        if (layer == last.layer_cache.end()) continue;
        const std::pair<float, float> now_at = offset == last.scroll_offsets.end() ? std::pair(0.0f, 0.0f) : offset->second;
        if (-layer->second.content.x != now_at.first || -layer->second.content.y != now_at.second)
            damage.push_back(region.rect);
    }

    for (Rect& r : damage) r = snap_to_pixels(r, width, height);
    std::erase_if(damage, [](Rect r) { return !has_area(r); });
    return damage;
}

std::vector<Rect> rebuilt_damage(const PaintState& last, const WidgetStates& now, const TextEditState& edits,
                                 uint32_t width, uint32_t height) {
    std::vector<Rect> damage;
    const WidgetStates& before = last.painted;
    const auto add = [&](std::optional<WidgetIndex> index) {
        if (!index) return;
        const WidgetRecord* record = record_by_index(last.records, *index);
        if (record == nullptr || is_slider(*record)) return;
        // Where the rows tell the rest, the focused field's last caret is enough to start from,
        // and a key always changes it.
        const Rect start =
            rows_tell(*record, before, now) && before.focus == index && last.caret ? *last.caret : record->hit_rect;
        const Rect snapped = snap_to_pixels(inflated(start, 1.0f), width, height);
        if (has_area(snapped)) damage.push_back(snapped);
    };
    for (WidgetIndex index : stated_widgets(before, now)) add(index);
    for (const auto& [index, text] : edits.edit_buffers) add(index);
    drop_repeats(damage);
    return damage;
}

void drop_repeats(std::vector<Rect>& rects) {
    for (auto it = rects.begin(); it != rects.end();)
        it = std::find(rects.begin(), it, *it) != it ? rects.erase(it) : it + 1;
}

void drop_covered(std::vector<Rect>& rects, std::span<const Rect> within) {
    std::erase_if(rects, [&](Rect r) { return std::ranges::any_of(within, [r](Rect w) { return lies_inside(r, w); }); });
}

void drop_inner(std::vector<Rect>& rects) {
    drop_repeats(rects);
    for (size_t k = 0; k < rects.size();) {
        bool inside = false;
        for (size_t j = 0; j < rects.size() && !inside; ++j) inside = j != k && lies_inside(rects[k], rects[j]);
        if (inside)
            rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(k));
        else
            ++k;
    }
}

bool partial_repaint_fits(double damage_area, uint32_t width, uint32_t height) noexcept {
    return damage_area < 0.5 * surface_area(width, height);
}

std::optional<std::vector<Rect>> changed_extents(const PaintState& last, std::span<const WidgetRecord> records,
                                                 std::span<const A11yItem> items, std::span<const DrawnLook> looks) {
    if (records.size() != last.records.size() || items.size() != last.a11y_items.size() ||
        looks.size() != last.looks.size())
        return std::nullopt;
    std::vector<Rect> extents;
    for (size_t k = 0; k < records.size(); ++k) {
        if (records_show_alike(last.records[k], records[k])) continue;
        extents.push_back(last.records[k].hit_rect);
        extents.push_back(records[k].hit_rect);
    }
    for (size_t k = 0; k < items.size(); ++k) {
        if (last.a11y_items[k] == items[k]) continue;
        extents.push_back(last.a11y_items[k].rect);
        extents.push_back(items[k].rect);
    }
    // A widget's drawing changes with its record as a rule: its extents are listed once.
    const size_t told = extents.size();
    const auto add = [&](Rect r) {
        if (std::find(extents.begin(), extents.begin() + static_cast<std::ptrdiff_t>(told), r) ==
            extents.begin() + static_cast<std::ptrdiff_t>(told))
            extents.push_back(r);
    };
    for (size_t k = 0; k < looks.size(); ++k) {
        if (last.looks[k] == looks[k]) continue;
        add(last.looks[k].extent);
        add(looks[k].extent);
    }
    return extents;
}

std::vector<Rect> buffer_damage(const PaintState& last, bool full_repaint, const WidgetStates& now,
                                std::span<const WidgetRecord> records, std::span<const A11yItem> items,
                                std::span<const DrawnLook> looks, uint32_t width, uint32_t height) {
    const std::span<const WidgetRecord> last_records = last.records;
    if (full_repaint || records.size() != last_records.size()) return {};
    for (size_t k = 0; k < records.size(); ++k)
        if (moved(last_records[k].bounds, records[k].bounds)) return {};

    const WidgetStates& before = last.painted;
    std::vector<Rect> damage;
    for (WidgetIndex index : stated_widgets(before, now)) {
        const WidgetRecord* was = record_by_index(last_records, index);
        const WidgetRecord* is = record_by_index(records, index);
        if (was != nullptr && is != nullptr && rows_tell(*was, before, now) && rows_tell(*is, before, now)) continue;
        if (was != nullptr) damage.push_back(was->hit_rect);
        if (is != nullptr) damage.push_back(is->hit_rect);
    }
    // A rebuilt view can change widgets that are neither focused, hovered nor pressed.
    const std::optional<std::vector<Rect>> changed = changed_extents(last, records, items, looks);
    if (!changed) return {};
    damage.insert(damage.end(), changed->begin(), changed->end());
    if (damage.empty()) return {};

    // Whole pixels: the compositor takes whole pixels, and a later partial repaint that brings the
    // other buffer up to date clears and clips to these same rectangles.
    for (Rect& r : damage) r = snap_to_pixels(inflated(r, 1.0f), width, height);
    std::erase_if(damage, [](Rect r) { return !has_area(r); });
    // Nothing left on the surface: something still changed, so take it all.
    if (damage.empty() || area(damage) > 0.5 * surface_area(width, height)) return {};
    return damage;
}

uint64_t FrameDamageHistory::record(std::span<const Rect> damage) {
    if (m_damage.size() == KEPT) m_damage.erase(m_damage.begin());
    m_damage.emplace_back(damage.begin(), damage.end());
    return ++m_last;
}

std::optional<std::vector<Rect>> FrameDamageHistory::since(uint64_t held) const {
    if (held == 0 || held > m_last || m_last - held > m_damage.size()) return std::nullopt;
    std::vector<Rect> changed;
    for (size_t i = m_damage.size() - static_cast<size_t>(m_last - held); i < m_damage.size(); ++i) {
        if (m_damage[i].empty()) return std::nullopt;
        changed.insert(changed.end(), m_damage[i].begin(), m_damage[i].end());
    }
    return changed;
}

}  // namespace tovik
