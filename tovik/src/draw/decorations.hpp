#pragma once
// The decorations the toolkit paints itself on every repaint of a surface, outside the
// application's element tree: the title bar of a main window that decorates itself, and the red
// warning strip shown while the built-in fallback theme is active. Both draw through the canvas
// front alone, so either back end paints them.
//
// Positions are physical pixels of the canvas; `scale` is the surface's effective scale (its
// buffer scale, at least 1). Text sizes are logical: the canvas multiplies them by its scale.

#include <cstdint>
#include <string_view>

#include "canvas.hpp"
#include "theme/snapshot.hpp"

namespace tovik {

// The warning the fallback theme's banner shows.
inline constexpr std::string_view fallback_banner_text = "tovik: fallback theme \u2014 install `tovik-theme-default`";

// Paints the title bar across the top `height` pixels (the bar's logical height already times the
// scale) of a canvas `width` pixels wide: the title centred (never shortened), a close box at the
// right end and a thin rule along the bottom. Returns the close box's rectangle, which pointer
// input hit-tests; nothing is painted and an empty rectangle comes back when `height` is not
// above 0.
Rect draw_title_bar(Canvas& canvas, std::string_view title, uint32_t width, float height, float scale);

// Paints the warning strip, 24 logical pixels high, across the top of the canvas when the frame's
// theme is the built-in fallback; nothing otherwise.
void draw_fallback_banner(Canvas& canvas, const ThemeSnapshot& theme, uint32_t width, float scale);

}  // namespace tovik
