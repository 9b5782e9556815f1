#pragma once
// What changed on a surface since its last paint, as rectangles in physical pixels: the damage a
// partial repaint repaints, the damage a full software repaint tells the compositor, and the
// widgets whose records a paint changed. Everything here compares what the last paint kept with
// the surface's current widget states or with a new paint's lists; nothing draws.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "layout/paint_state.hpp"
#include "render/geometry.hpp"
#include "widget/record.hpp"

namespace tovik {

// `rect` grown outward to whole pixels and cut to a width × height surface; no size when it
// misses it. A start that is not a number counts as 0, an end that is not a number as the
// surface's edge.
Rect snap_to_pixels(Rect rect, uint32_t width, uint32_t height) noexcept;

// The sum of the rectangles' areas.
double area(std::span<const Rect> rects) noexcept;

// What a paint must draw again of what the last one drew, snapped to a width × height surface,
// with the empty rectangles dropped: the paint extents of the widgets whose focus, hover or press
// changed since the last paint (each old one, then each new one; slider records left out of the
// hover and the press, which they do not show), that of the focused widget when `focus_shown`
// asks for what shows the focus, and the viewport of each scroll whose offset moved since it was
// drawn. Empty when nothing shown changed.
std::vector<Rect> partial_damage(const PaintState& last, const WidgetStates& now, bool focus_shown, uint32_t width,
                                 uint32_t height);

// What a rebuilt view repaints before the paint itself finds what it changed (changed_extents):
// the paint extents of the widgets whose looks its records need not tell, grown by a pixel for
// the focus ring's edge and snapped to a width × height surface. These are the focused, hovered
// and pressed widgets of the last paint and of `now` (slider records left out, as in
// partial_damage) and the text edits with a text being edited (`edits`), whose caret and text
// show from the editing state. Of a multi-line field the last paint focused and `now` still
// does, whose rows' looks tell its text and caret (WidgetKind::TextEdit::shows_rows), only the
// caret it drew is taken.
// Empty when there are none: the caller then repaints in full.
std::vector<Rect> rebuilt_damage(const PaintState& last, const WidgetStates& now, const TextEditState& edits,
                                 uint32_t width, uint32_t height);

// Drops every rectangle that comes again later in `rects`' order after its first time.
void drop_repeats(std::vector<Rect>& rects);

// Drops from `rects` each rectangle that lies wholly inside one of `within`: what a pass over
// `within` has repainted already.
void drop_covered(std::vector<Rect>& rects, std::span<const Rect> within);

// Drops the repeats, then each rectangle that lies wholly inside another of `rects`.
void drop_inner(std::vector<Rect>& rects);

// Whether damage of `damage_area` is small enough for a partial repaint of a width × height
// surface: strictly under half of it.
bool partial_repaint_fits(double damage_area, uint32_t width, uint32_t height) noexcept;

// The extents (in both paints) of what differs between the last and a new paint at the same list
// position: records that show otherwise, accessible items, and drawn elements that draw otherwise
// or elsewhere (panels, rich text, spinners, custom areas and the rest, which a record or an
// item need not tell); unsnapped. None when the number of records, items or drawn elements
// differs: the layout is a new one.
std::optional<std::vector<Rect>> changed_extents(const PaintState& last, std::span<const WidgetRecord> records,
                                                 std::span<const A11yItem> items, std::span<const DrawnLook> looks);

// The rectangles the compositor must take again after a full software repaint whose new lists
// are `records` and `items`, made with `now` (`last` still holds the last paint's lists and
// states): the paint extents of the focused, hovered and pressed widgets of both paints (but a
// multi-line field focused in both or neither, whose rows' looks tell what changed) and of
// everything changed_extents finds, grown by a pixel, then outward to whole pixels, and cut to
// the surface. Empty when the whole surface must be taken: a repaint asked for in full
// (`full_repaint`), a changed number of records, a moved layout, nothing gathered, or more than
// half the surface.
std::vector<Rect> buffer_damage(const PaintState& last, bool full_repaint, const WidgetStates& now,
                                std::span<const WidgetRecord> records, std::span<const A11yItem> items,
                                std::span<const DrawnLook> looks, uint32_t width, uint32_t height);

// The damage of a surface's last few software frames, which bring a buffer holding an older
// frame up to date: drawing into it repaints what changed since that frame as well (its buffer
// age), and the rest of its pixels are already right.
class FrameDamageHistory {
public:
    // Numbers the next frame, from 1, and keeps its damage (whole pixels; empty: the whole
    // surface). Returns the number.
    uint64_t record(std::span<const Rect> damage);
    // What changed after frame `held` up to the last recorded frame: empty when nothing did,
    // none when the whole surface did or `held` is 0 (a buffer never drawn on) or too old.
    std::optional<std::vector<Rect>> since(uint64_t held) const;
    // The number of the last recorded frame; 0 before the first.
    uint64_t last() const { return m_last; }

private:
    static constexpr size_t KEPT = 4;
    uint64_t m_last = 0;
    std::vector<std::vector<Rect>> m_damage;  // frames m_last - size + 1 to m_last, oldest first
};

}  // namespace tovik
