#pragma once
// The leaf painters: one leaf element painted into the rectangle the layout walk gave it, in the
// colours of the frame's theme. Painters only draw; records, hit areas and input belong to the
// walk and the input code.
//
// Default sizes are fluid ("fluid D" is Canvas::responsive_px(D), "text D"
// Canvas::responsive_text_px(D)); every other painter constant is in unscaled canvas pixels.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "canvas.hpp"
#include "theme/snapshot.hpp"
#include "widget/element.hpp"
#include "widget/look.hpp"

namespace tovik {

struct Preedit;  // draw/text_edit.hpp

// What the walk knows of one widget beyond its element.
struct WidgetState {
    bool focused = false;  // has the surface's keyboard focus
    bool hovered = false;  // under the pointer
    bool pressed = false;  // a press on it is in progress
    size_t caret = 0;      // text edits only: byte indexes of the caret and the selection anchor
    size_t anchor = 0;
    // Text edits only: the text being edited, shown instead of the element's until the view is
    // next built.
    std::optional<WipedText> edit_text{};
    // Focused text edits only: the input method's composition shown at the caret.
    const Preedit* preedit = nullptr;
};

// Paints one leaf; containers, spacers and wrappers paint nothing. Returns the caret's rectangle
// of a focused text edit. `parts`, where given, gets the looks of the parts a leaf tells apart
// beyond its own (a multi-line text edit's rows: draw/text_edit.hpp).
std::optional<Rect> draw_widget(const Element& element, Canvas& canvas, Rect rect, const WidgetState& state,
                                const ThemeSnapshot& theme, std::vector<DrawnLook>* parts = nullptr);

// The theme's icon for the control (tinted with `color`, at its own pixel size, centred), or the
// line symbol when the theme has none.
void draw_window_control_icon(Canvas& canvas, WindowControlKind kind, Rect rect, Color color,
                              const ThemeSnapshot& theme);

// The focus ring around one piece (one line's box) of a focused link of a rich text.
void draw_link_focus_ring(Canvas& canvas, Rect box, const ThemeSnapshot& theme);

}  // namespace tovik
