#include "event_loop/text_editing/focus.hpp"

namespace tovik {

FocusChange set_focus(SurfaceInput& input, std::span<const WidgetRecord> records, std::optional<WidgetIndex> widget) {
    EditSurface surface{.records = records, .focus = input.focus, .edits = input.edits};
    return move_focus(surface, widget);
}

bool follow_focus(TextInputState& text_input, const FocusChange& change, const MakeTextInput& make) {
    if (change.to_edit) {
        activate_text_input(text_input, change.password, make);
        return !change.from_edit;
    }
    if (!change.from_edit) return false;
    deactivate_text_input(text_input);
    return true;
}

}  // namespace tovik
