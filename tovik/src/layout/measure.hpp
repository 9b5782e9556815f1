#pragma once
// The intrinsic size of an element for an available width: what a container asks of a child
// before it places it. Measuring is pure: it reads the element, the canvas (viewport, scale,
// fonts, text measurement) and the process-wide length settings, and nothing is cached.
//
// Sizes are canvas pixels. Min and max of two floats ignore a NaN operand.

#include <cstddef>
#include <span>

#include "canvas.hpp"
#include "widget/element.hpp"

namespace tovik {

struct Size {
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const Size&) const = default;
};

Size measure_element(const Element& element, const Canvas& canvas, float available_width);

// With an explicit size, that size; with a fit length, that extent across a portrait (or square)
// viewport and down a landscape one, at the picture's aspect ratio; else the available width at
// the picture's aspect ratio (a picture with no pixel width is 0 high).
Size measure_image(const Element::Image& image, const Canvas& canvas, float available_width);

// Wrapped: the available width and one line advance per line. On one line: the text's width plus
// 8, at most the available width, and one line advance.
Size measure_text_element(const Element::Text& text, const Canvas& canvas, float available_width);

// The widest preferred width of the children, 0 for none. Scrolls, sliders, dividers, progress
// bars and text edits without a width prefer 0; a spacer prefers its width in a stack and 0 in a
// plain list; a stack child's placement is ignored.
float max_child_extent(std::span<const StackChild> children, const Canvas& canvas, float available_width);
float max_child_extent(std::span<const Element> children, const Canvas& canvas, float available_width);

// (available width, thickness + 2 × margin).
Size divider_measure(const Element::Divider& divider, const Canvas& canvas, float available_width);

// The column count of a wrap grid for an available width: derived from the minimum cell width
// when there is one (at least 1, at most max(max_columns, 1)), else `columns`.
size_t wrap_grid_columns(const Element::WrapGrid& grid, const Canvas& canvas, float available_width);

// The content size of a scroll whose viewport is `viewport_width` wide. A vertical scroll
// measures its child at that width. A horizontal or two-axis scroll gives its child the width it
// asks for, and a child that takes whatever width it is given (a column, a wrapped text) the
// surface's width, never less than the viewport's: the content is always finite, so no layer of a
// saturated size is ever asked for.
Size scroll_content_size(const Element::Scroll& scroll, const Canvas& canvas, float viewport_width);

}  // namespace tovik
