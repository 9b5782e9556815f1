/*
 * Works out the size an element asks for when offered a width. measure_element picks the Measurer
 * overload for the element's kind; containers call it again for their children with the width
 * those would get, then add up or compare the answers. Lengths resolve through the canvas passed
 * in, so a size holds for that canvas and its viewport. The walk that paints calls the same
 * functions to place children, so the arithmetic for padding, gaps and cells here has to agree
 * with the walk's.
 */
#include "layout/measure.hpp"

#include <cmath>
#include <limits>

#include "draw/text.hpp"
#include "platform/num.hpp"

namespace tovik {
namespace {

// The width offered to the child of a sideways scroll: a kind that fills what it is given answers
// infinity, which scroll_content_size then recognises.
constexpr float INF = std::numeric_limits<float>::infinity();

// std::fmin and std::fmax instead of std::min and std::max, whose result with a NaN depends on the
// argument order.
float fmin(float a, float b) noexcept { return std::fmin(a, b); }
float fmax(float a, float b) noexcept { return std::fmax(a, b); }

// A label's share of a switch, check box or radio button: a gap and the label at text 16.
float label_part(const Canvas& canvas, const std::optional<std::string>& label) {
    // The gap goes together with the label, so a control without one measures as its bare mark.
    if (!label) return 0.0f;
    return canvas.responsive_px(12.0f) + canvas.measure_text(*label, canvas.responsive_text_px(16.0f));
}

// Flexible in a row: it takes a share of the free width instead of its own.
bool flexible_in_row(const Element& child) noexcept {
    // An Expanded is flexible whatever it holds; a spacer is so just when it has no width of its
    // own.
    if (std::holds_alternative<Element::Expanded>(child)) return true;
    const auto* spacer = std::get_if<Element::Spacer>(&child);
    return spacer != nullptr && !spacer->width;
}

// One overload per element kind. There is no catch-all, so std::visit stops compiling when a kind
// is added without its measure. `avail` is the width offered to this one element; child() starts a
// new Measurer for a child's width and leaves this one as it is.
struct Measurer {
    const Canvas& canvas;
    float avail;

    float length(const Length& l) const noexcept { return canvas.resolve_length(l); }
    // The default is a nominal size scaled by the canvas, while a given length resolves by its own
    // unit.
    float length_or(const std::optional<Length>& l, float fluid_nominal) const noexcept {
        return l ? canvas.resolve_length(*l) : canvas.responsive_px(fluid_nominal);
    }
    Size child(const Element& e, float width) const { return measure_element(e, canvas, width); }
    static Size square(float side) noexcept { return {side, side}; }

    Size operator()(const Element::Button& b) const {
        // The limit applies to the side, not the width alone, so the button stays square: a side
        // of 48 with 40 available gives 40 × 40.
        if (std::holds_alternative<ImageData>(b.content)) return square(fmin(length_or(b.size, 48.0f), avail));
        float width;
        if (b.width) {
            width = length(*b.width);
        } else {
            const float size = b.text_size ? canvas.resolve_text_length(*b.text_size) : canvas.responsive_text_px(16.0f);
            const std::string& label = std::get<ButtonLabel>(b.content).text;
            // The inset counts on both sides: a label 60 wide with an inset resolving to 24 asks
            // for 108.
            width = canvas.measure_text(label, size) + 2.0f * canvas.responsive_px(24.0f);
        }
        // The height does not depend on the label, so a width cut to `avail` adds no second line.
        return {fmin(width, avail), length_or(b.height, 48.0f)};
    }
    Size operator()(const Element::Panel& p) const {
        const float left = length(p.padding_left), right = length(p.padding_right);
        const float top = length(p.padding_top), bottom = length(p.padding_bottom);
        // max_width bounds the outer width, padding included: with 500 available, a maximum of 300
        // and 20 of padding on each side, the child is offered 260.
        const float bound = p.max_width ? fmin(avail, *p.max_width) : avail;
        // Padding wider than the bound offers the child 0, not a negative width. The sum below is
        // not cut to `avail`, so the padding still counts in full.
        const Size inner = child(*p.child, fmax(bound - left - right, 0.0f));
        return {inner.width + left + right, inner.height + top + bottom};
    }
    Size operator()(const Element::TextEdit& e) const {
        // A multi-line edit takes its height from its rows and ignores its own width and height: 3
        // rows give 3 × 22.4 + 24 = 91.2. A masked edit is measured as a single line even when it
        // is marked multi-line.
        if (e.multiline && !e.masked()) return {avail, static_cast<float>(e.rows) * 22.4f + 24.0f};
        return {e.width ? fmin(avail, length(*e.width)) : avail, length_or(e.height, 48.0f)};
    }
    Size operator()(const Element::Image& i) const { return measure_image(i, canvas, avail); }
    Size operator()(const Element::Column& c) const {
        const float p = length(c.padding), s = length(c.spacing);
        float inner = avail - 2.0f * p;
        if (c.max_width) inner = fmin(inner, length(*c.max_width));
        float height = 0.0f;
        for (const Element& e : c.children) {
            // A spacer without a height and an Expanded add nothing, since they divide the height
            // left over when the column is placed. A vertical scroll adds 0 through its own
            // overload for the same reason.
            if (const auto* spacer = std::get_if<Element::Spacer>(&e))
                height += spacer->height ? length(*spacer->height) : 0.0f;
            else if (!std::holds_alternative<Element::Expanded>(e))
                height += child(e, inner).height;
        }
        const size_t n = c.children.size();
        // Spacing counts between neighbours, flexible ones included: 3 children with spacing 8 and
        // padding 10 add 16 + 20 = 36. The test on n keeps an empty column from wrapping n - 1
        // round to the largest size_t.
        height += s * static_cast<float>(n > 0 ? n - 1 : 0) + 2.0f * p;
        // Without shrink_width the column reports the whole width even when max_width narrows its
        // children.
        const float width = c.shrink_width ? fmin(max_child_extent(c.children, canvas, inner) + 2.0f * p, avail) : avail;
        return {width, height};
    }
    Size operator()(const Element::Row& r) const {
        const float p = length(r.padding), s = length(r.spacing);
        const size_t n = r.children.size();
        // Returning here keeps n - 1 below from wrapping round; an empty row is as large as its
        // padding.
        if (n == 0) return {r.align_end ? avail : fmin(2.0f * p, avail), 2.0f * p};
        const float gaps = s * static_cast<float>(n - 1);
        std::vector<Size> sizes;
        sizes.reserve(n);
        bool flexible = false, expanded = false;
        float fixed = 0.0f, total = 0.0f;
        for (const Element& e : r.children) {
            // Every child is offered the row's full width, not what its neighbours leave, so the
            // total may exceed `avail` until the last step cuts it.
            const Size size = child(e, avail);
            sizes.push_back(size);
            total += size.width;
            if (flexible_in_row(e))
                flexible = true;
            else
                fixed += size.width;
            expanded = expanded || std::holds_alternative<Element::Expanded>(e);
        }
        float tallest = 0.0f;
        // An Expanded's height depends on the width it ends up with, for instance when it holds
        // wrapped text, so it is measured again once the fixed widths are known. With 400
        // available, padding 10, fixed children of 120 and gaps of 16, its child is offered 380 -
        // 120 - 16 = 244.
        if (expanded) {
            const float free = fmax(fmax(avail - 2.0f * p, 0.0f) - fixed - gaps, 0.0f);
            for (size_t i = 0; i < n; ++i)
                if (const auto* ex = std::get_if<Element::Expanded>(&r.children[i])) sizes[i] = child(*ex->child, free);
        }
        for (const Size& size : sizes) tallest = fmax(tallest, size.height);
        // Something flexible or an alignment to the end needs the whole width to work in; other
        // rows shrink to their content.
        const float width = flexible || r.align_end ? avail : fmin(total + gaps + 2.0f * p, avail);
        return {width, 2.0f * p + tallest};
    }
    Size operator()(const Element::Stack& s) const {
        float tallest = 0.0f;
        // Margins, offsets and explicit rectangles of the stack's children do not enter the
        // height.
        for (const StackChild& c : s.children) tallest = fmax(tallest, child(*c.element, avail).height);
        const float width = s.shrink_width ? fmin(max_child_extent(s.children, canvas, avail), avail) : avail;
        return {width, tallest};
    }
    Size operator()(const Element::Text& t) const { return measure_text_element(t, canvas, avail); }
    Size operator()(const Element::RichText& r) const {
        const TextStyle style = text_style(canvas, r.size, r.font);
        const size_t lines = rich_text_layout(r.text, canvas, style.font, style.size, avail).size();
        // An empty text still takes the height of one line.
        return {avail, style.line_advance * static_cast<float>(std::max<size_t>(lines, 1))};
    }
    Size operator()(const Element::Spacer& s) const {
        return {s.width ? length(*s.width) : 0.0f, s.height ? length(*s.height) : 0.0f};
    }
    Size operator()(const Element::Scroll& s) const {
        // With a vertical axis the scroll asks for no height, because its content may be of any
        // length; a column gives it a share of the free height instead.
        return {avail, s.axis == ScrollAxis::Horizontal ? child(*s.child, avail).height : 0.0f};
    }
    Size operator()(const Element::BottomFade& f) const {
        const float width = f.width.value_or(avail);
        // A given height spares measuring the child.
        return {width, f.height ? *f.height : child(*f.child, width).height};
    }
    Size operator()(const Element::WrapGrid& g) const {
        const size_t columns = wrap_grid_columns(g, canvas, avail);
        const size_t n = g.children.size();
        // wrap_grid_columns can return 0 when the grid's own `columns` is 0; this return keeps it
        // out of the divisions below.
        if (n == 0 || columns == 0) return {avail, 0.0f};
        const float cg = length(g.column_gap), rg = length(g.row_gap), p = length(g.padding);
        const float inner = fmax(avail - 2.0f * p, 0.0f);
        // With 320 available, padding 10, a gap of 10 and 3 columns, a cell is (300 - 20) / 3 ≈
        // 93.3 wide. The walk repeats this formula; if the two differed, text would wrap
        // differently from how it was measured.
        const float cell = fmax(inner - cg * static_cast<float>(columns - 1), 0.0f) / static_cast<float>(columns);
        // Rounded up without overflow: `columns` may be as large as size_t goes.
        const size_t rows = n / columns + (n % columns != 0 ? 1 : 0);
        float height = 2.0f * p + rg * static_cast<float>(rows - 1);
        for (size_t row = 0; row < rows; ++row) {
            float tallest = 0.0f;
            // The last row may be short: 7 children in 3 columns give rows 0–2, 3–5 and 6. When
            // `columns` exceeds n there is just row 0, so the sum does not overflow.
            const size_t first = row * columns, last = std::min(n, first + columns);
            for (size_t i = first; i < last; ++i) tallest = fmax(tallest, child(g.children[i], cell).height);
            height += tallest;
        }
        return {avail, height};
    }
    Size operator()(const Element::Slider&) const { return {avail, canvas.responsive_px(36.0f)}; }
    Size operator()(const Element::VerticalSlider& s) const {
        // At least 2 pixels each way, whatever the lengths resolve to.
        return {fmax(length(s.width), 2.0f), fmax(length(s.height), 2.0f)};
    }
    Size operator()(const Element::Switch& s) const {
        const float height = length_or(s.height, 48.0f);
        // A switch lower than the nominal 48 narrows its track in proportion and a higher one does
        // not widen it: where nominal sizes resolve to themselves, height 24 gives k = 0.5 and a
        // track of 26, height 96 gives 52. The label is not scaled.
        const float k = fmin(height / canvas.responsive_px(48.0f), 1.0f);
        return {fmin(k * canvas.responsive_px(52.0f) + label_part(canvas, s.label), avail), height};
    }
    Size operator()(const Element::Divider& d) const { return divider_measure(d, canvas, avail); }
    Size operator()(const Element::ProgressBar&) const { return {avail, canvas.responsive_px(20.0f)}; }
    Size operator()(const Element::Checkbox& c) const {
        return {fmin(canvas.responsive_px(24.0f) + label_part(canvas, c.label), avail), canvas.responsive_px(48.0f)};
    }
    Size operator()(const Element::Radio& r) const {
        const float height =
            r.height ? fmax(length(*r.height), canvas.responsive_px(24.0f)) : canvas.responsive_px(48.0f);
        return {fmin(canvas.responsive_px(24.0f) + label_part(canvas, r.label), avail), height};
    }
    Size operator()(const Element::ListItem& l) const {
        if (l.height) {
            const float title =
                l.title_size ? canvas.resolve_text_length(*l.title_size) : canvas.responsive_text_px(16.0f);
            // A given height is raised to hold the title: size 16 at scale 2 needs at least 36.
            return {avail, fmax(length(*l.height), title * canvas.scale() + 4.0f)};
        }
        return {avail, canvas.responsive_px(l.subtitle ? 68.0f : 56.0f)};
    }
    Size operator()(const Element::WindowControl& w) const {
        // A size of 0 or less stands for the default.
        return square(fmin(w.size > 0.0f ? w.size : canvas.responsive_px(36.0f), avail));
    }
    Size operator()(const Element::Pressable& p) const { return child(*p.child, avail); }
    // Width 0 keeps an Expanded out of a row's sum and out of a shrinking column's width, while
    // its height still counts.
    Size operator()(const Element::Expanded& e) const { return {0.0f, child(*e.child, avail).height}; }
    Size operator()(const Element::Anchored& a) const { return child(*a.child, avail); }
    Size operator()(const Element::Spinner& s) const {
        return square(fmin(s.size > 0.0f ? s.size : canvas.responsive_px(32.0f), avail));
    }
    Size operator()(const Element::Custom& c) const { return {c.width, c.height}; }
    Size operator()(const Element::Carousel& c) const {
        float tallest = 0.0f;
        // At least one pixel wide, so the children are not measured at width 0 when the fraction
        // or the available width is 0.
        const float cell = fmax(c.cell_fraction * avail, 1.0f);
        for (const Element& e : c.children) tallest = fmax(tallest, child(e, cell).height);
        return {avail, tallest};
    }
};

// The preferred width of one child of a list; `spacer_width` says whether a spacer offers its
// width (in a stack) or 0 (elsewhere).
float preferred_width(const Element& e, const Canvas& canvas, float avail, bool spacer_width) {
    // Measured directly, these kinds mostly answer with the available width, so one divider would
    // stretch a shrinking container to its full width. Preferring 0 lets the other children
    // decide.
    if (std::holds_alternative<Element::Scroll>(e) || std::holds_alternative<Element::Slider>(e) ||
        std::holds_alternative<Element::Divider>(e) || std::holds_alternative<Element::ProgressBar>(e))
        return 0.0f;
    if (const auto* spacer = std::get_if<Element::Spacer>(&e))
        return spacer_width && spacer->width ? canvas.resolve_length(*spacer->width) : 0.0f;
    if (const auto* edit = std::get_if<Element::TextEdit>(&e)) {
        if (!edit->width) return 0.0f;
        // The measure of a multi-line edit ignores its width, so the preference has to ignore it
        // too.
        if (edit->multiline && !edit->masked()) return avail;
        return std::fmin(avail, canvas.resolve_length(*edit->width));
    }
    return measure_element(e, canvas, avail).width;
}

}  // namespace

Size measure_element(const Element& element, const Canvas& canvas, float available_width) {
    return std::visit(Measurer{canvas, available_width}, element);
}

Size measure_image(const Element::Image& image, const Canvas& canvas, float avail) {
    // An explicit size is not cut to the available width; a negative length becomes 0.
    if (image.size)
        return {fmax(canvas.resolve_length(image.size->first), 0.0f),
                fmax(canvas.resolve_length(image.size->second), 0.0f)};
    const float pw = static_cast<float>(image.pixel_width), ph = static_cast<float>(image.pixel_height);
    if (image.fit) {
        const float s = fmax(canvas.resolve_length(*image.fit), 0.0f);
        // Without both pixel counts there is no ratio to divide by, so the fit length makes a
        // square.
        if (image.pixel_width == 0 || image.pixel_height == 0) return {s, s};
        const ViewportSize viewport = canvas.fields().viewport();
        // A 400 × 200 picture with a fit length of 100 becomes 100 × 50 in a portrait viewport and
        // 200 × 100 in a landscape one.
        if (viewport.height >= viewport.width) return {s, s * ph / pw};
        return {s * pw / ph, s};
    }
    if (image.pixel_width == 0) return {avail, 0.0f};
    // Both orders compute the same product but may round differently in the last bits; the image
    // chooses which one it gets.
    return {avail, image.ratio_product_first ? avail * ph / pw : avail / pw * ph};
}

Size measure_text_element(const Element::Text& text, const Canvas& canvas, float avail) {
    const TextStyle style = text_style(canvas, text.size, text.font);
    const float line = style.line_advance * text.line_height;
    if (text.wrap) {
        const size_t lines = layout_text_lines(canvas, text.text, style.size, style.font, avail).size();
        return {avail, line * static_cast<float>(std::max<size_t>(lines, 1))};
    }
    // Text that is too long is cut to the available width and keeps its single line.
    return {fmin(canvas.measure_text(text.text, style.size, style.font) + 8.0f, avail), line};
}

float max_child_extent(std::span<const StackChild> children, const Canvas& canvas, float avail) {
    float widest = 0.0f;
    for (const StackChild& child : children) widest = fmax(widest, preferred_width(*child.element, canvas, avail, true));
    return widest;
}

float max_child_extent(std::span<const Element> children, const Canvas& canvas, float avail) {
    float widest = 0.0f;
    for (const Element& child : children) widest = fmax(widest, preferred_width(child, canvas, avail, false));
    return widest;
}

Size divider_measure(const Element::Divider& divider, const Canvas& canvas, float avail) {
    const float thickness =
        divider.thickness ? canvas.resolve_length(*divider.thickness) : canvas.responsive_px(1.0f);
    const float margin = divider.margin ? canvas.resolve_length(*divider.margin) : canvas.responsive_px(8.0f);
    return {avail, thickness + 2.0f * margin};
}

size_t wrap_grid_columns(const Element::WrapGrid& grid, const Canvas& canvas, float avail) {
    if (!grid.min_cell_width) return grid.columns;
    const float cg = canvas.resolve_length(grid.column_gap);
    const float inner = fmax(avail - 2.0f * canvas.resolve_length(grid.padding), 0.0f);
    const float cell = fmax(canvas.resolve_length(*grid.min_cell_width), 1.0f);
    // n cells and n - 1 gaps fit while n × (cell + gap) ≤ inner + gap. With 320 inside, cells of
    // 100 and gaps of 10, that is 330 / 110 = 3 columns. An infinite width gives a quotient no
    // size_t holds, hence the saturating cast.
    size_t columns = std::max<size_t>(saturating_cast<size_t>(std::floor((inner + cg) / (cell + cg))), 1);
    if (grid.max_columns) columns = std::min(columns, std::max<size_t>(*grid.max_columns, 1));
    return columns;
}

Size scroll_content_size(const Element::Scroll& scroll, const Canvas& canvas, float viewport_width) {
    if (scroll.axis == ScrollAxis::Vertical) return measure_element(*scroll.child, canvas, viewport_width);
    // First the width the child asks for when nothing limits it, then the whole size at the width
    // chosen, because the height may change with it. In a viewport of 400, a child asking for 900
    // is measured at 900 and one asking for 200 at 400.
    float width = measure_element(*scroll.child, canvas, INF).width;
    if (!std::isfinite(width)) width = canvas.fields().viewport().width;
    return measure_element(*scroll.child, canvas, fmax(width, viewport_width));
}

}  // namespace tovik
