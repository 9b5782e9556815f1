/*
 * Places an element tree in a rectangle, paints it, and gathers the lists that input,
 * accessibility and damage tracking read afterwards. A pass runs begin_paint_pass, then
 * draw_layout_tree on the root, then end_paint_pass, which hands the gathered lists to the
 * surface's PaintState. Containers measure their children, compute rectangles and recurse; leaves
 * draw and append records. Widget indexes are given out in walk order: an element receives the
 * first free index and returns the next, so stored focus, offsets and edits fit while the tree
 * keeps its order. Scrolls and fades paint their child on an offscreen layer and then move its
 * entries into the parent's pixels.
 */
#include "layout/walk.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "draw/paint.hpp"
#include "draw/widgets.hpp"
#include "layout/measure.hpp"
#include "draw/text.hpp"
#include "platform/num.hpp"
#include "widget/look.hpp"

namespace tovik {
namespace {

float fmin(float a, float b) noexcept { return std::fmin(a, b); }
float fmax(float a, float b) noexcept { return std::fmax(a, b); }

// A layer side for an extent: at least one pixel, rounded up.
uint32_t layer_side(float extent) noexcept { return std::max(saturating_cast<uint32_t>(std::ceil(extent)), 1u); }

// Strict comparisons: bounds that end at y 10 do not meet a band starting at y 10.
bool meets_vertically(Rect bounds, Rect band) noexcept {
    return bounds.y < band.y + band.height && band.y < bounds.y + bounds.height;
}

// Where the lists stood before a layer's content was walked.
struct ListMarks {
    // Counts rather than iterators, since the vectors may reallocate while the content is
    // appended.
    size_t records, regions, items, looks;
    // Whether a caret was set before the layer; such a caret is already in the canvas's pixels and
    // must not be moved.
    bool caret;

    static ListMarks of(const PaintContext& context) noexcept {
        return {context.records.size(), context.scroll_regions.size(), context.a11y_items.size(),
                context.looks.size(), context.caret.has_value()};
    }
};

// Moves what a layer's content appended from layer pixels into the canvas's, at (x, y) with the
// visible part `viewport`: records keep their bounds and get their hit rectangles cut, and are
// dropped when their bounds miss the viewport (only its vertical band for a fade layer); scroll
// regions are cut and dropped when nothing of them shows; accessible items are moved, and drawn
// elements moved and cut.
void adopt_layer_lists(PaintContext& context, ListMarks marks, Rect viewport, bool vertical_band_only) {
    // Layer pixel (0, 0) lies at the viewport's corner: a row at y 30 in a layer at y 100 gets
    // bounds at y 130. Entries before the marks belong to elements outside the layer and are left
    // alone. With nested layers the inner one is adopted first, into the outer layer's pixels, and
    // its entries move once more with the outer content.
    const float dx = viewport.x, dy = viewport.y;
    auto& records = context.records;
    // Compacts in place: `kept` is the next slot to fill, so the records that stay keep their walk
    // order.
    size_t kept = marks.records;
    for (size_t k = marks.records; k < records.size(); ++k) {
        WidgetRecord& record = records[k];
        record.bounds = translated(record.bounds, dx, dy);
        record.hit_rect = intersection(translated(record.hit_rect, dx, dy), viewport);
        // Tested on the bounds, which are not cut, so a row half outside the viewport stays with
        // its full bounds and a shortened hit rectangle.
        const bool shows =
            vertical_band_only ? meets_vertically(record.bounds, viewport) : overlaps(record.bounds, viewport);
        if (!shows) continue;
        // Skipped while nothing has been dropped, because moving a record onto itself could empty
        // it.
        if (kept != k) records[kept] = std::move(record);
        ++kept;
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());

    auto& regions = context.scroll_regions;
    std::erase_if(regions, [&, k = size_t{0}](ScrollRegion& region) mutable {
        if (k++ < marks.regions) return false;
        region.rect = intersection(translated(region.rect, dx, dy), viewport);
        return !(region.rect.width > 0.0f && region.rect.height > 0.0f);
    });

    for (size_t k = marks.items; k < context.a11y_items.size(); ++k)
        context.a11y_items[k].rect = translated(context.a11y_items[k].rect, dx, dy);
    for (size_t k = marks.looks; k < context.looks.size(); ++k)
        context.looks[k].extent = intersection(translated(context.looks[k].extent, dx, dy), viewport);
    if (!marks.caret && context.caret) context.caret = translated(*context.caret, dx, dy);
}

// What of a width × height layer drawn at (x, y) lies in the parent's clip `clip`, grown to whole
// layer pixels: a pixel the layer clears is one it draws again.
std::vector<Rect> layer_part(std::span<const Rect> clip, int32_t x, int32_t y, uint32_t width, uint32_t height) {
    const Rect layer{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
    std::vector<Rect> part;
    for (const Rect& r : clip) {
        // For a layer at x 3, a clip from 10.4 to 15.4 becomes 7.4 to 12.4 and grows to the whole
        // pixels 7 to 13.
        const Rect moved = translated(r, -static_cast<float>(x), -static_cast<float>(y));
        const float x0 = std::floor(moved.x), y0 = std::floor(moved.y);
        const float x1 = std::ceil(moved.x + moved.width), y1 = std::ceil(moved.y + moved.height);
        const Rect whole = intersection({x0, y0, x1 - x0, y1 - y0}, layer);
        // Parts without area are left out, so an empty result means that the clip misses the
        // layer; the scroll's walk relies on this.
        if (has_area(whole)) part.push_back(whole);
    }
    return part;
}

// A cached layer shown again takes what a new one would copy from its parent, its trace included.
// Returns whether it had all of that already, so that what it shows is drawn as a new one would be.
bool refresh_layer(Canvas& layer, const Canvas& parent) {
    // Compared before the setters below run, which would make both sides equal. The trace is
    // passed on without being compared.
    const bool same = layer.scale() == parent.scale() && layer.opacity() == parent.opacity() &&
                      layer.fields().ui_factor == parent.fields().ui_factor &&
                      layer.text_scale() == parent.text_scale() &&
                      layer.fields().viewport() == parent.fields().viewport() &&
                      layer.theme_fonts() == parent.theme_fonts();
    layer.set_scale(parent.scale());
    layer.set_opacity(parent.opacity());
    layer.set_ui_factor(parent.fields().ui_factor);
    layer.set_text_scale(parent.text_scale());
    layer.set_viewport_override(parent.fields().viewport());
    if (layer.theme_fonts() != parent.theme_fonts()) layer.set_theme_fonts(parent.theme_fonts());
    layer.set_trace(parent.trace());
    return same;
}

// The focus state is a bare index. If a new view puts a plain text at that index, this test keeps
// it from being drawn focused or given the preedit. A disabled text edit is refused as well.
bool takes_focus(const Element& e) noexcept {
    if (const auto* button = std::get_if<Element::Button>(&e)) return button->focusable;
    if (const auto* control = std::get_if<Element::WindowControl>(&e)) return control->focusable;
    if (const auto* edit = std::get_if<Element::TextEdit>(&e)) return !edit->disabled;
    return std::holds_alternative<Element::Slider>(e) || std::holds_alternative<Element::VerticalSlider>(e) ||
           std::holds_alternative<Element::Switch>(e) || std::holds_alternative<Element::Checkbox>(e) ||
           std::holds_alternative<Element::Radio>(e) || std::holds_alternative<Element::ListItem>(e);
}

// A widget without an entry has its caret or anchor at 0, the start of its text.
size_t map_or_zero(const std::unordered_map<WidgetIndex, size_t>& map, WidgetIndex i) {
    const auto it = map.find(i);
    return it == map.end() ? 0 : it->second;
}

// The walk of one element: `r` is its rectangle in the pixels of `canvas`, `i` the first index
// free for it. Each walk overload returns the first index free after its subtree. The methods are
// const, yet they paint and append through the two references.
struct Walker {
    Canvas& canvas;
    PaintContext& context;
    Rect r;
    WidgetIndex i;

    float length(const Length& l) const noexcept { return canvas.resolve_length(l); }
    Size measure(const Element& e, float width) const { return measure_element(e, canvas, width); }

    // The text being edited in widget `i`, while the view has not taken it over; an unconfirmed
    // one shows the view's text, which it only stands for when they are the same.
    std::optional<WipedText> edit_text(WidgetIndex i) const {
        const auto it = context.edits.edit_buffers.find(i);
        if (it == context.edits.edit_buffers.end() || context.edits.unconfirmed.contains(i)) return std::nullopt;
        return it->second;
    }

    // Counts the panels marked `layer` around the element, not the offscreen layers of scrolls and
    // fades, which leave the depth unchanged.
    bool in_layer() const noexcept { return context.layer_depth != 0; }
    WidgetIndex child(const Element& e, Rect rect, WidgetIndex first) const {
        return draw_layout_tree(e, canvas, rect, context, first);
    }

    // Walks the children in order, each from the index the one before returned.
    WidgetIndex children(const std::vector<Element>& list, const std::vector<Rect>& rects) const {
        // Containers that call this take no index themselves: three plain leaves walked from index
        // 5 get 5, 6 and 7, and 8 is returned.
        WidgetIndex next = i;
        for (size_t k = 0; k < list.size(); ++k) next = child(list[k], rects[k], next);
        return next;
    }

    WidgetIndex walk(const Element::Pressable& p, const Element& element) const {
        // A disabled one leaves no record but keeps its index, so the indexes after it stay put.
        if (auto record = widget_record(element, r, i, in_layer(), canvas, context.theme))
            context.records.push_back(std::move(*record));
        // The Pressable takes index i, so its child starts at i + 1, and its record stands before
        // those of the widgets inside it.
        return child(*p.child, r, i + 1);
    }

    WidgetIndex walk(const Element::Panel& p, const Element& element) const {
        const float opacity = canvas.opacity();
        // Opacities multiply down the tree: a panel of 0.5 inside one of 0.5 paints at 0.25. The
        // canvas is shared with the siblings, so the old value is put back after the child.
        canvas.set_opacity(opacity * p.opacity);
        context.layer_depth += p.layer;
        const float width = p.max_width ? fmin(*p.max_width, r.width) : r.width;
        const Rect painted{r.x, r.y, width, r.height};
        // The theme's style for the surface comes first; the panel's own background is used when
        // it names no surface or the theme has no style for it.
        if (const auto style = p.surface ? context.theme.surface_style(*p.surface) : std::nullopt)
            paint_surface_style(canvas, *style, painted, p.radii);
        else if (p.background)
            fill_rect_paint(canvas, painted, *p.background, p.radii);
        if (p.border) canvas.stroke_rounded_rect(painted, p.border->color, p.radii, p.border->width);
        // A border's stroke straddles the edge; shadows reach further out.
        const float shadow = p.surface ? context.theme.surface_shadow_extent(*p.surface) : 0.0f;
        // How far paint may pass the rectangle: a border 4 wide reaches 2 + 1 = 3 pixels, and a
        // shadow extent of 12 gives 12. An extent recorded too small would leave stale pixels when
        // damage is computed from it.
        const float reach = fmax(shadow, (p.border ? p.border->width / 2.0f : 0.0f) + 1.0f);
        context.looks.push_back({inflated(painted, reach), element_look(element, &context.look_holds)});
        const float left = length(p.padding_left), right = length(p.padding_right);
        const float top = length(p.padding_top), bottom = length(p.padding_bottom);
        const Rect inner{r.x + left, r.y + top, fmax(width - left - right, 0.0f), fmax(r.height - top - bottom, 0.0f)};
        // A panel takes no index, so its child starts at the panel's own.
        const WidgetIndex next = child(*p.child, inner, i);
        context.layer_depth -= p.layer;
        canvas.set_opacity(opacity);
        return next;
    }

    WidgetIndex walk(const Element::Column& c, const Element&) const {
        const size_t n = c.children.size();
        if (n == 0) return i;
        const float p = length(c.padding), s = length(c.spacing);
        float inner = r.width - 2.0f * p;
        if (c.max_width) inner = fmin(inner, length(*c.max_width));

        // A child's flexible share, or none for a child of its own height.
        const auto share = [](const Element& e) -> std::optional<float> {
            // The flexible children are an Expanded, a scroll that moves vertically, with share 1,
            // and a spacer without a height. Both loops below ask this function, so they agree on
            // which children those are.
            if (const auto* ex = std::get_if<Element::Expanded>(&e)) return static_cast<float>(ex->flex);
            if (const auto* sc = std::get_if<Element::Scroll>(&e); sc && sc->axis != ScrollAxis::Horizontal)
                return 1.0f;
            if (const auto* sp = std::get_if<Element::Spacer>(&e); sp && !sp->height)
                return static_cast<float>(sp->flex);
            return std::nullopt;
        };
        std::vector<Size> sizes(n);
        float total = 0.0f, fixed = 0.0f;
        for (size_t k = 0; k < n; ++k) {
            const Element& e = c.children[k];
            if (const auto flex = share(e)) {
                total += *flex;
            } else if (const auto* sp = std::get_if<Element::Spacer>(&e)) {
                // share() returned nothing, so this spacer has a height and the dereference holds.
                sizes[k] = {inner, length(*sp->height)};
                fixed += sizes[k].height;
            } else {
                sizes[k] = measure(e, inner);
                fixed += sizes[k].height;
            }
        }
        // What the fixed children, padding and gaps leave: in a height of 600 with padding 10,
        // fixed children of 200 and three gaps of 8, it is 600 - 20 - 200 - 24 = 356. Shares of 1
        // and 3 then get 89 and 267. Content that is too tall leaves 0, and the children run past
        // the bottom.
        const float free = fmax(r.height - 2.0f * p - fixed - s * static_cast<float>(n - 1), 0.0f);
        float y = r.y + p;
        // Centring applies when no child has a share, since shares would use up the free height.
        if (total == 0.0f && c.center_main) y += free / 2.0f;
        // With max_width the narrower band of children is centred in the column; otherwise they
        // start after the padding.
        const float x0 = c.max_width ? r.x + (r.width - inner) / 2.0f : r.x + p;

        std::vector<Rect> rects(n);
        for (size_t k = 0; k < n; ++k) {
            const Element& e = c.children[k];
            Size size = sizes[k];
            // Flexible children whose shares are all 0 get no height, which also avoids dividing
            // by 0.
            if (const auto flex = share(e)) size = {inner, total > 0.0f ? *flex * free / total : 0.0f};
            float x = x0;
            if (c.center_cross && !std::holds_alternative<Element::Spacer>(e)) x += (inner - size.width) / 2.0f;
            rects[k] = {x, y, size.width, size.height};
            y += size.height + s;
        }
        return children(c.children, rects);
    }

    WidgetIndex walk(const Element::Row& row, const Element&) const {
        const size_t n = row.children.size();
        if (n == 0) return i;
        const float p = length(row.padding), s = length(row.spacing);
        const float inner = fmax(r.width - 2.0f * p, 0.0f), gaps = s * static_cast<float>(n - 1);

        // Flexible children divide the free width, fixed spacers keep their width even when the
        // row shrinks, and Sized children may be capped.
        enum class Part : uint8_t { Flexible, FixedSpacer, Sized };
        std::vector<Size> sizes(n);
        std::vector<Part> parts(n);
        std::vector<float> shares(n, 0.0f), sized;
        float total = 0.0f, spacers = 0.0f;
        for (size_t k = 0; k < n; ++k) {
            const Element& e = row.children[k];
            sizes[k] = measure(e, r.width);
            const auto* sp = std::get_if<Element::Spacer>(&e);
            if (const auto* ex = std::get_if<Element::Expanded>(&e)) {
                parts[k] = Part::Flexible;
                shares[k] = static_cast<float>(ex->flex);
            } else if (sp && !sp->width) {
                parts[k] = Part::Flexible;
                shares[k] = static_cast<float>(sp->flex);
            } else if (sp) {
                parts[k] = Part::FixedSpacer;
                sizes[k].width = length(*sp->width);
                spacers += sizes[k].width;
            } else {
                parts[k] = Part::Sized;
                // A separate list, because it gets sorted below while `sizes` has to stay in child
                // order.
                sized.push_back(sizes[k].width);
            }
            total += shares[k];
        }

        // An infinite cap leaves the widths as measured, so the code below needs no case for a row
        // that does not shrink.
        float cap = std::numeric_limits<float>::infinity();
        const float room = fmax(inner - gaps - spacers, 0.0f);
        float sized_sum = 0.0f;
        for (float w : sized) sized_sum += w;
        if (row.shrink && sized_sum > room) {
            // Water filling: the narrow children keep their widths, the others share what is left.
            std::sort(sized.begin(), sized.end());
            cap = 0.0f;
            float used = 0.0f;
            for (size_t k = 0; k < sized.size(); ++k) {
                // With room for 300 and widths 50, 120 and 200, the even shares are 100, then 250
                // / 2 = 125, then 130. The first two widths lie below theirs and are kept; 200
                // does not, so the cap is 130 and 50 + 120 + 130 fills the room exactly.
                const float even = (room - used) / static_cast<float>(sized.size() - k);
                if (sized[k] >= even) {
                    cap = fmax(even, 0.0f);
                    break;
                }
                used += sized[k];
            }
        }
        // The width taken by children that are not flexible, counted after the cap.
        float used = spacers;
        for (size_t k = 0; k < n; ++k)
            if (parts[k] == Part::Sized) used += fmin(sizes[k].width, cap);

        // With shares the row starts after its padding and fills the width. Without them it stands
        // at the right end, or else in the middle: content of 300, gaps included, in a row of 400
        // starts 50 in.
        float x, unit = 0.0f;
        if (total > 0.0f) {
            x = r.x + p;
            // The width of one share: 380 inside, 100 used and gaps of 20 leave 260, so shares of
            // 1 and 3 have a unit of 65 and get 65 and 195.
            unit = fmax(inner - used - gaps, 0.0f) / total;
        } else if (row.align_end) {
            x = r.x + r.width - p - (used + gaps);
        } else {
            x = r.x + (r.width - used - gaps) / 2.0f;
        }
        const float inner_height = r.height - 2.0f * p, top = r.y + p;
        std::vector<Rect> rects(n);
        for (size_t k = 0; k < n; ++k) {
            float width = sizes[k].width;
            if (parts[k] == Part::Flexible) width = shares[k] * unit;
            if (parts[k] == Part::Sized) width = fmin(width, cap);
            const bool spacer = std::holds_alternative<Element::Spacer>(row.children[k]);
            float height = sizes[k].height;
            float y = row.align_top ? top : top + (inner_height - height) / 2.0f;
            // Stretching replaces both the height and the position, so it overrides align_top and
            // the vertical centring; spacers keep theirs.
            if (row.stretch && !spacer) {
                height = inner_height;
                y = top;
            }
            rects[k] = {x, y, width, height};
            x += width + s;
        }
        return children(row.children, rects);
    }

    WidgetIndex walk(const Element::Stack& stack, const Element&) const {
        WidgetIndex next = i;
        // In list order, so later children paint over earlier ones and get higher indexes.
        for (const StackChild& c : stack.children) {
            Rect rect;
            if (c.rect) {
                // An explicit rectangle is relative to the stack's corner and bypasses margin,
                // alignment and offsets.
                rect = translated(*c.rect, r.x, r.y);
            } else {
                const float m = c.margin;
                const float avail_w = fmax(r.width - 2.0f * m, 0.0f), avail_h = fmax(r.height - 2.0f * m, 0.0f);
                const Size size = measure(*c.element, avail_w);
                // Returns start and length along one axis. With start 10, extent 200, own size 50
                // and margin 8: Center gives (85, 50) and does not use the margin, End gives (152,
                // 50), Stretch gives (18, 184) and Start gives (18, 50).
                const auto place = [m](StackAlign align, float start, float extent, float own, float stretched) {
                    switch (align) {
                        case StackAlign::Center: return std::pair(start + (extent - own) / 2.0f, own);
                        case StackAlign::End: return std::pair(start + extent - own - m, own);
                        case StackAlign::Stretch: return std::pair(start + m, stretched);
                        case StackAlign::Start: break;
                    }
                    return std::pair(start + m, own);
                };
                const auto [x, w] = place(c.h_align, r.x, r.width, size.width, avail_w);
                const auto [y, h] = place(c.v_align, r.y, r.height, size.height, avail_h);
                // Offsets move the child after it is aligned and do not change its size.
                rect = {x + c.offset_x, y + c.offset_y, w, h};
            }
            if (!c.clip) {
                next = child(*c.element, rect, next);
                continue;
            }
            // The child's clip narrows the clip in force, so a partial repaint stays inside its
            // damage.
            const std::vector<Rect> clip = narrowed_clip(canvas, translated(*c.clip, r.x, r.y));
            if (clip.empty()) {
                // Nothing of the child can show, but it still leaves its records: it is walked
                // onto a scratch layer that is never drawn back.
                Canvas scratch = Canvas::new_offscreen(canvas, 1, 1);
                // Calls draw_layout_tree directly because child() would paint on this walker's
                // canvas. The index still advances, so the children after it keep theirs.
                next = draw_layout_tree(*c.element, scratch, rect, context, next);
                continue;
            }
            // Saved before the child's clip is set, so that the next sibling is painted under the
            // clip the stack was given.
            const std::vector<Rect> previous = canvas.clip_rects();
            canvas.set_clip_rects(clip);
            next = child(*c.element, rect, next);
            restore_clip(canvas, previous);
        }
        return next;
    }

    WidgetIndex walk(const Element::WrapGrid& g, const Element&) const {
        const size_t columns = wrap_grid_columns(g, canvas, r.width);
        const size_t n = g.children.size();
        if (n == 0 || columns == 0) return i;
        const float cg = length(g.column_gap), rg = length(g.row_gap), p = length(g.padding);
        const float inner = fmax(r.width - 2.0f * p, 0.0f);
        const float cell = fmax(inner - cg * static_cast<float>(columns - 1), 0.0f) / static_cast<float>(columns);
        const float step = cell + cg;
        std::vector<Rect> rects(n);
        float top = r.y + p;
        // Steps by no more than the children left, so a very large `columns` cannot make `first`
        // overflow.
        for (size_t first = 0; first < n; first += std::min(columns, n - first)) {
            const size_t count = std::min(columns, n - first);
            float height = 0.0f;
            // A row is as high as its tallest child, and every cell in it gets that height.
            for (size_t k = first; k < first + count; ++k) height = fmax(height, measure(g.children[k], cell).height);
            float left = r.x + p;
            // Half of the missing columns' width goes on the left: 2 children in 4 columns with a
            // step of 110 move right by 2 × 110 / 2 = 110.
            if (g.center_last_row && count < columns) left += static_cast<float>(columns - count) * step / 2.0f;
            for (size_t k = 0; k < count; ++k)
                rects[first + k] = {left + static_cast<float>(k) * step, top, cell, height};
            top += height + rg;
        }
        return children(g.children, rects);
    }

    WidgetIndex walk(const Element::Carousel& c, const Element&) const {
        const float cell = fmax(c.cell_fraction * r.width, 1.0f);
        // At offset 0 the first cell is centred: a cell of 320 in a width of 400 starts 40 in.
        // With a gap of 10 the step is 330, so an offset of -330 centres the second.
        const float left = r.x + (r.width - cell) / 2.0f + c.offset, step = cell + c.gap;
        std::vector<Rect> rects(c.children.size());
        for (size_t k = 0; k < rects.size(); ++k) rects[k] = {left + static_cast<float>(k) * step, r.y, cell, r.height};
        return children(c.children, rects);
    }

    WidgetIndex walk(const Element::Scroll& scroll, const Element&) const {
        const float W = r.width, H = r.height;
        const auto stored = context.kept.scroll_offsets.find(i);
        const std::pair<float, float> offset =
            stored == context.kept.scroll_offsets.end() ? std::pair(0.0f, 0.0f) : stored->second;
        const Size content = scroll_content_size(scroll, canvas, W);
        const bool across = scroll.axis != ScrollAxis::Vertical, down = scroll.axis != ScrollAxis::Horizontal;
        // Content may have shrunk or the viewport grown since the offset was stored: an offset of
        // 700 with content 900 high in a viewport of 300 becomes 600, and content that fits gives
        // 0. An axis the scroll does not have stays at 0.
        const float sx = across ? fmin(fmax(offset.first, 0.0f), fmax(content.width - W, 0.0f)) : 0.0f;
        const float sy = down ? fmin(fmax(offset.second, 0.0f), fmax(content.height - H, 0.0f)) : 0.0f;
        // Written back when it changed, so that the next scroll step starts from the position
        // shown. A scroll at (0, 0) without an entry gets none.
        if (sx != offset.first || sy != offset.second) context.kept.scroll_offsets[i] = {sx, sy};

        const uint32_t lw = layer_side(W), lh = layer_side(H);
        const int32_t x = saturating_cast<int32_t>(r.x), y = saturating_cast<int32_t>(r.y);
        // The child's rectangle in layer pixels: scrolled down by 120 it starts at y -120. It
        // covers at least the viewport, and it is kept with the layer to tell whether the content
        // has moved or changed size.
        const Rect content_rect{-sx, -sy, across ? fmax(W, content.width) : W, down ? fmax(H, content.height) : H};
        std::optional<Canvas> layer;
        // What of the layer is drawn again: all of it, or, when a partial repaint clips the canvas
        // and the kept layer still holds the rest, only what lies in the clip.
        std::optional<std::vector<Rect>> redrawn;
        // Taken out of the old cache, since its canvas is moved on into this pass's layers. Layers
        // that stay behind belong to scrolls not walked this time and go when end_paint_pass
        // replaces the cache.
        auto cached = context.kept.layer_cache.extract(i);
        if (!cached.empty() && cached.mapped().canvas.width() == lw && cached.mapped().canvas.height() == lh) {
            // A kept layer holds the rest when drawn with the same content and what its parent lends.
            const bool same_content = cached.mapped().content == content_rect;
            layer = std::move(cached.mapped().canvas);
            // refresh_layer stands first so that && cannot skip it: the canvas is reused even when
            // the content moved, and then needs the parent's settings for the full redraw.
            const bool holds = refresh_layer(*layer, canvas) && same_content;
            if (const std::vector<Rect> clip = canvas.clip_rects(); holds && !clip.empty())
                redrawn = layer_part(clip, x, y, lw, lh);
        } else {
            layer = Canvas::new_offscreen(canvas, lw, lh);
        }

        // Taken before the content is walked; what is appended after this point is in layer
        // pixels.
        const ListMarks marks = ListMarks::of(context);
        WidgetIndex next = i + 1;
        // Three cases: no value redraws the whole layer, an empty list redraws nothing, and
        // rectangles redraw just those. In each the child is walked from i + 1, so the records
        // come out complete.
        if (!redrawn) {
            // A reused canvas still holds the last paint's pixels, which would show through
            // wherever the new content is transparent.
            layer->clear({0.0f, 0.0f, 0.0f, 0.0f});
            next = draw_layout_tree(*scroll.child, *layer, content_rect, context, i + 1);
        } else if (redrawn->empty()) {
            // Nothing of the layer is repainted, but its content still leaves its records. Through
            // a clip that reaches none of it the OpenGL ES canvas draws nothing; the software
            // canvas, which then draws unclipped, is walked onto a scratch layer of one pixel.
            const Rect beyond{-1.0f, -1.0f, 1.0f, 1.0f};
            layer->set_clip_rects(std::span(&beyond, 1));
            if (!layer->clip_rects().empty()) {
                next = draw_layout_tree(*scroll.child, *layer, content_rect, context, i + 1);
                layer->clear_clip();
            } else {
                Canvas scratch = Canvas::new_offscreen(canvas, 1, 1);
                next = draw_layout_tree(*scroll.child, scratch, content_rect, context, i + 1);
            }
        } else {
            layer->set_clip_rects(*redrawn);
            // Clears the clip as the layer reports it, so that the area cleared is the area drawn
            // again; otherwise translucent content would build up on the old pixels.
            layer->clear_rects(layer->clip_rects());
            next = draw_layout_tree(*scroll.child, *layer, content_rect, context, i + 1);
            layer->clear_clip();
        }

        // Positions of the list items in content coordinates, for the keyboard's list navigation.
        std::vector<ListItemPosition> items;
        // Has to run before adopt_layer_lists, which moves the records and drops rows outside the
        // viewport. Adding the offset gives content coordinates: a row at layer y 380, scrolled by
        // 120, lies at 500.
        for (size_t k = marks.records; k < context.records.size(); ++k) {
            const WidgetRecord& record = context.records[k];
            if (std::holds_alternative<WidgetKind::ListItem>(record.kind))
                items.push_back({record.index, record.bounds.y + sy, record.bounds.height});
        }
        if (!items.empty()) context.list_item_positions[i] = std::move(items);

        const Rect viewport{r.x, r.y, W, H};
        adopt_layer_lists(context, marks, viewport, false);
        // Pushed after the adoption, as this rectangle is already in the canvas's pixels, and
        // after the regions of nested scrolls, which puts inner regions first, the order
        // innermost_region_at depends on. The last pair is how far the offset can go: content of
        // 900 in 300 gives 600.
        context.scroll_regions.push_back(
            {viewport, i, scroll.axis, {fmax(content.width - W, 0.0f), fmax(content.height - H, 0.0f)}});

        // When nothing of the layer lies in the parent's clip there is nothing to copy.
        if (!redrawn || !redrawn->empty()) canvas.blit(*layer, x, y, 0.0f);
        // After the blit, since the canvas is moved away here. A layer that was not redrawn is
        // passed on too, or the next paint would have to build it anew.
        context.painted_layers.insert_or_assign(i, KeptLayer{std::move(*layer), content_rect});
        return next;
    }

    WidgetIndex walk(const Element::BottomFade& fade, const Element& element) const {
        const uint32_t lw = layer_side(r.width), lh = layer_side(r.height);
        Canvas layer = Canvas::new_offscreen(canvas, lw, lh);
        // Lengths relative to the viewport then resolve against the fade's own size instead of the
        // surface's.
        if (fade.own_viewport)
            layer.set_viewport_override(ViewportSize{static_cast<float>(lw), static_cast<float>(lh)});
        layer.clear({0.0f, 0.0f, 0.0f, 0.0f});
        // Measured on the layer, where lengths resolve as the child is painted.
        const float height = measure_element(*fade.child, layer, r.width).height;
        const ListMarks marks = ListMarks::of(context);
        // A child taller than the fade keeps its full height and is cut off at the layer's bottom
        // edge. The fade takes no index, so the child starts at the fade's own.
        const WidgetIndex next =
            draw_layout_tree(*fade.child, layer, {0.0f, 0.0f, r.width, fmax(r.height, height)}, context, i);
        adopt_layer_lists(context, marks, r, true);
        // Added after the adoption because `r` is already in the canvas's pixels.
        context.looks.push_back({r, element_look(element, &context.look_holds)});
        canvas.blit(layer, saturating_cast<int32_t>(r.x), saturating_cast<int32_t>(r.y), fade.fade);
        return next;
    }

    WidgetIndex walk(const Element::Anchored& a, const Element&) const {
        // Searched in the last paint's records, so the order of anchor and child in this walk does
        // not matter, but the child follows a moved anchor one paint later. Until a paint has left
        // the anchor's record, the child fills the rectangle given.
        const WidgetRecord* anchor = find_widget_by_key(context.kept.records, a.anchor);
        if (anchor == nullptr) return child(*a.child, r, i);
        const Size size = measure(*a.child, r.width);
        const Rect& b = anchor->bounds;
        // Placed under the anchor, left edges aligned: an anchor at y 100, 40 high, with a gap of
        // 8 puts the child at y 148.
        return child(*a.child, {b.x, b.y + b.height + a.gap, size.width, size.height}, i);
    }

    // Painted as a leaf; each link then takes the next index, one record per piece it shows.
    WidgetIndex walk(const Element::RichText& rich, const Element& element) const {
        const WidgetIndex first_link = leaf(element);
        for (const RichLinkBox& piece : rich_text_link_boxes(rich, canvas, r)) {
            // A link broken over two lines has two pieces and thus two records with the same
            // index, so focus and hover treat them as one widget.
            const WidgetIndex index = first_link + piece.link;
            WidgetRecord record = link_record(rich, piece.link, piece.box, index, in_layer());
            // leaf() draws no focus for links, whose indexes differ from the text's own, so the
            // ring is drawn here, once per piece.
            if (record.focusable && context.states.focus == index)
                draw_link_focus_ring(canvas, piece.box, context.theme);
            context.records.push_back(std::move(record));
        }
        // Counts every link, shown or not, so later indexes do not depend on how much of the text
        // fits.
        return first_link + rich.links.size();
    }

    // Every other kind is a leaf: painted, then its record or accessible item.
    template <typename Leaf>
    WidgetIndex walk(const Leaf&, const Element& element) const {
        // The overloads above win for their own kinds. A new container without one would end up
        // here and its children would not be walked.
        return leaf(element);
    }

    WidgetIndex leaf(const Element& element) const {
        const bool focused = context.states.focus == i && takes_focus(element);
        // Hover and press are compared by index alone, while the preedit goes just to the widget
        // drawn as focused.
        const WidgetState state{.focused = focused,
                                .hovered = context.states.hover == i,
                                .pressed = context.states.is_pressed(i),
                                .caret = map_or_zero(context.edits.cursors, i),
                                .anchor = map_or_zero(context.edits.selection_anchors, i),
                                .edit_text = edit_text(i),
                                .preedit = focused ? context.preedit : nullptr};
        // Stored only when the widget reports a caret, so that leaves walked later do not erase
        // it.
        if (const std::optional<Rect> caret = draw_widget(element, canvas, r, state, context.theme, &context.looks))
            context.caret = caret;
        // A widget paints its record's extent; anything else its rectangle, edges anti-aliased.
        Rect extent = inflated(r, 1.0f);
        if (auto record = widget_record(element, r, i, in_layer(), canvas, context.theme)) {
            extent = record->hit_rect;
            context.records.push_back(std::move(*record));
        }
        context.looks.push_back({extent, element_look(element, &context.look_holds)});
        if (auto item = a11y_item(element, r, in_layer())) context.a11y_items.push_back(std::move(*item));
        return i + 1;
    }
};

}  // namespace

// Starts a pass. The last paint's records and layers stay in `kept` meanwhile, because the walk
// looks up anchors and takes cached layers there. The list positions move into the context until
// end_paint_pass puts them back, so each begun pass has to be ended.
PaintContext begin_paint_pass(PaintState& kept, const ThemeSnapshot& theme, WidgetStates states,
                              const TextEditState& edits, const Preedit* preedit) {
    // Positions of scrolls that list nothing this time stay as they were.
    return PaintContext{.theme = theme,
                        .states = std::move(states),
                        .edits = edits,
                        .preedit = preedit,
                        .kept = kept,
                        .list_item_positions = std::exchange(kept.list_item_positions, {})};
}

// Entry for the root and for every recursion. `rect` is in the pixels of `canvas`, which for layer
// content is the layer and not the surface; the result is the first index after the subtree.
WidgetIndex draw_layout_tree(const Element& element, Canvas& canvas, Rect rect, PaintContext& context,
                             WidgetIndex first_index) {
    // Outside a column or row an Expanded is just its child.
    if (const auto* expanded = std::get_if<Element::Expanded>(&element))
        return draw_layout_tree(*expanded->child, canvas, rect, context, first_index);
    const Walker walker{canvas, context, rect, first_index};
    // The kind selects the overload; the whole element goes along because the record and look
    // functions take it.
    return std::visit([&](const auto& kind) { return walker.walk(kind, element); }, element);
}

// Drops the edit buffers that a new view has overtaken. It needs the records of a paint made from
// that view: older ones would be compared with the previous text.
void settle_edit_buffers(TextEditState& edits, std::span<const WidgetRecord> records) {
    // Erasing from edit_buffers is possible inside this loop because it iterates the other
    // container.
    for (const WidgetIndex index : edits.unconfirmed) {
        const auto buffer = edits.edit_buffers.find(index);
        if (buffer == edits.edit_buffers.end()) continue;
        const WidgetRecord* record = record_by_index(records, index);
        const auto* edit = record ? std::get_if<WidgetKind::TextEdit>(&record->kind) : nullptr;
        // A buffer "abc" stays if the record's text is "abc" and goes if it is "ABC", or if the
        // index now names no text edit.
        if (edit == nullptr || !(edit->text == buffer->second)) edits.edit_buffers.erase(buffer);
    }
    // The surviving buffers are confirmed by this, so the walk shows them again.
    edits.unconfirmed.clear();
}

// Ends a pass by replacing the last paint's lists whole, so whoever needs the old looks or records
// has to compare them before this call. Scroll offsets are not replaced, as the walk has already
// corrected them in place.
void end_paint_pass(PaintState& kept, PaintContext&& context) {
    kept.painted = context.states;
    kept.records = std::move(context.records);
    kept.scroll_regions = std::move(context.scroll_regions);
    kept.a11y_items = std::move(context.a11y_items);
    kept.looks = std::move(context.looks);
    kept.look_holds = std::move(context.look_holds);
    // Holds just the layers painted in this pass, which frees those of scrolls that have gone.
    kept.layer_cache = std::move(context.painted_layers);
    kept.list_item_positions = std::move(context.list_item_positions);
    // Empty when no text edit reported a caret in this pass, so an old position does not linger.
    kept.caret = context.caret;
}

}  // namespace tovik
