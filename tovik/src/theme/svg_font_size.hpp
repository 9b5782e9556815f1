#pragma once
// The SVG renderer aborts the whole process on text whose font size is too large for the font
// back end (librsvg 2.54 asserts on the negative extents it then gets, near 1.6 million pixels),
// so documents that could ask for such a size are refused before they reach it. The check reads
// the document as text and is conservative: it bounds the largest font size the document can
// reach, whatever the cascade makes of its declarations, and refuses it when that bound is too
// large, even where the elements concerned hold no text.

#include <optional>
#include <string>
#include <string_view>

namespace tovik::theme {

// A thousand times what a logo needs, and far below the sizes the renderer cannot take.
inline constexpr double MAX_SVG_FONT_SIZE = 65536.0;

// Why an SVG document with text could reach a font size above MAX_SVG_FONT_SIZE pixels; none
// when it cannot, or has no text. Character and entity references and CSS escapes are resolved
// first; a relative size (%, em, ex, larger) counts once for each element it could apply to, and
// a document that declares parameter entities, which the check does not follow, is refused.
std::optional<std::string> svg_font_size_refusal(std::string_view svg);

}  // namespace tovik::theme
