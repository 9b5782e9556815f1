/*
 * Places the text edit's context menu, finds the row under a point and paints the panel. Hit
 * testing and painting both split the menu's height into four equal rows, 44 pixels each at the
 * full 176, so they agree on where a row lies. Row numbers, the enumerators and the key list share
 * one order, top to bottom, and must change together.
 */
#include "draw/context_menu.hpp"

#include <cmath>

#include "i18n.hpp"
#include "platform/num.hpp"

namespace tovik {
namespace {

// These are physical pixels, except `kLabelSize`, which is logical and which the canvas multiplies
// by its scale.
constexpr float kEdgeMargin = 4.0f;
constexpr float kRadius = 8.0f;
constexpr float kHighlightInsetX = 4.0f;
constexpr float kHighlightInsetY = 2.0f;
constexpr float kHighlightRadius = 6.0f;
constexpr float kLabelInset = 16.0f;
constexpr float kLabelSize = 14.0f;
constexpr float kSeparatorInset = 8.0f;

// fmin ignores a NaN, so a coordinate that is not a number takes the far limit.
float placed(float wanted, float far_limit) noexcept {
    // The near margin is applied last, so it wins on a small surface. At width 800 the far limit
    // is 616, and a request at 700 gives 616; at width 100 the limit is -84, so the result is 4
    // and the menu runs over the right edge.
    return std::fmax(std::fmin(wanted, far_limit), kEdgeMargin);
}

}  // namespace

Rect context_menu_rect(float x, float y, uint32_t width, uint32_t height) noexcept {
    const float left = placed(x, static_cast<float>(width) - (kContextMenuWidth + kEdgeMargin));
    const float top = placed(y, static_cast<float>(height) - (kContextMenuHeight + kEdgeMargin));
    return {left, top, kContextMenuWidth, kContextMenuHeight};
}

std::optional<ContextMenuRow> context_menu_row_at(Rect menu, float x, float y) noexcept {
    if (!contains(menu, x, y)) return std::nullopt;
    // A point 100 pixels below the menu's top gives 100 / 44 = 2.27, so row 2, Paste.
    const int row = saturating_cast<int>(std::floor((y - menu.y) / (menu.height * 0.25f)));
    // The bottom edge works out as 176 / 44 = 4; refusing it keeps the cast below within the
    // enumerators.
    if (row < 0 || row > 3) return std::nullopt;
    return static_cast<ContextMenuRow>(row);
}

void draw_context_menu(Canvas& canvas, const ContextMenuState& menu, const Palette& palette,
                       std::string_view language) {
    const Rect r = menu.rect;
    const float row_height = r.height / 4.0f;
    // Later calls cover earlier ones, so the panel comes first and the highlight goes under the
    // labels.
    canvas.fill_rounded_rect(r, palette.surface, CornerRadii::all(kRadius));
    canvas.stroke_rounded_rect(r, palette.divider, CornerRadii::all(kRadius), 1.0f);

    // The highlight marks the likely choice, enabled or not.
    const float highlighted = menu.has_selection ? 0.0f : 2.0f;
    canvas.fill_rounded_rect({r.x + kHighlightInsetX, r.y + highlighted * row_height + kHighlightInsetY,
                              r.width - 2.0f * kHighlightInsetX, row_height - 2.0f * kHighlightInsetY},
                             palette.surface_alt, CornerRadii::all(kHighlightRadius));

    for (size_t i = 0; i < kContextMenuKeys.size(); ++i) {
        const std::string_view key = kContextMenuKeys[i];
        // A key without a translation is shown as it stands, so a row is not left blank for want
        // of one.
        const std::string_view label = translate(language, key).value_or(key);
        const Color colour = menu.enabled(static_cast<ContextMenuRow>(i)) ? palette.text_primary : palette.text_secondary;
        const float top = r.y + static_cast<float>(i) * row_height;
        // The y passed is the baseline: 5 pixels below the row's middle, which is 27 below the
        // menu's top for the first row.
        canvas.draw_text(label, colour, r.x + kLabelInset, top + row_height / 2.0f + 5.0f, kLabelSize);
    }
    // Starts at 1 because the outer edges already have the border; the lines fall 44, 88 and 132
    // pixels down.
    for (int i = 1; i <= 3; ++i) {
        const float y = r.y + static_cast<float>(i) * row_height;
        canvas.draw_line(palette.divider, r.x + kSeparatorInset, y, r.x + r.width - kSeparatorInset, y, 1.0f);
    }
}

}  // namespace tovik
