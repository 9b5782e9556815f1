#pragma once
// The toolkit's context menu of a text edit: four rows, Copy, Cut, Paste and Delete, on a small
// panel over the surface. Geometry is in physical pixels of the surface; the menu keeps its size
// at every scale, while its labels follow the scale like all text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "canvas.hpp"
#include "theme/active.hpp"
#include "widget/record.hpp"

namespace tovik {

inline constexpr float kContextMenuWidth = 180.0f;
inline constexpr float kContextMenuHeight = 176.0f;

enum class ContextMenuRow : uint8_t { Copy = 0, Cut = 1, Paste = 2, Delete = 3 };

// The translation keys of the rows, top to bottom.
inline constexpr std::array<std::string_view, 4> kContextMenuKeys = {
    "context_menu.copy", "context_menu.cut", "context_menu.paste", "context_menu.delete"};

// An open menu. The enabled rows are decided when it opens and do not follow later changes.
struct ContextMenuState {
    std::optional<size_t> caret{};  // the edit's byte index under the point it was opened at
    WidgetIndex widget = 0;         // the text edit it serves
    Rect rect{};
    bool has_selection = false;  // enables Copy, Cut and Delete
    bool can_paste = false;      // enables Paste
    bool password = false;       // disables Copy and Cut: a password's text never leaves its edit

    bool enabled(ContextMenuRow row) const noexcept {
        switch (row) {
        case ContextMenuRow::Copy:
        case ContextMenuRow::Cut: return has_selection && !password;
        case ContextMenuRow::Paste: return can_paste;
        case ContextMenuRow::Delete: return has_selection;
        }
        return false;
    }
};

// The menu's rectangle for a request at (x, y) on a width × height surface: at the point, moved
// in to keep 4 pixels from the right and bottom edges, and never above or left of (4, 4).
Rect context_menu_rect(float x, float y, uint32_t width, uint32_t height) noexcept;

// The row under (x, y); none outside the menu and on its bottom edge, both of which close it.
std::optional<ContextMenuRow> context_menu_row_at(Rect menu, float x, float y) noexcept;

// Paints an open menu with the palette's colours and the labels of `language`.
void draw_context_menu(Canvas& canvas, const ContextMenuState& menu, const Palette& palette,
                       std::string_view language);

}  // namespace tovik
