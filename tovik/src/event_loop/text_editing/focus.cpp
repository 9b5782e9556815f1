#include "event_loop/text_editing/focus.hpp"

namespace tovik {

FocusChange set_focus(SurfaceInput& input, std::span<const WidgetRecord> records, std::optional<WidgetIndex> widget) {
    EditSurface surface{.records = records, .focus = input.focus, .edits = input.edits};
    return move_focus(surface, widget);
}

bool follow_focus(TextInputState& text_input, const FocusChange& change, const MakeTextInput& make) {
    if (change.to_edit) {
        // The edit that had the focus is let go first, as the protocol asks: enabled again in
        // one go, the input method would commit its composition into the new edit.
        if (change.from_edit && change.moved) deactivate_text_input(text_input);
        activate_text_input(text_input, change.password, make);
        return !change.from_edit;
    }
    if (!change.from_edit) return false;
    deactivate_text_input(text_input);
    return true;
}

}  // namespace tovik
