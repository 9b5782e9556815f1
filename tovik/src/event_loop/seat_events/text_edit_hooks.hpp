#pragma once
// Where the keys, the presses and the input method reach the text edits: a command runs on one
// surface's editing state, the surface repaints what changed when the command changed what it
// shows (the edit it worked on, and what the view rebuilt from its message changed), and a
// change callback's message waits in the loop's queue for the application.

#include <optional>
#include <type_traits>
#include <utility>

#include "event_loop/loop_requests.hpp"
#include "event_loop/surface_state.hpp"
#include "event_loop/text_editing/commands.hpp"

namespace tovik {

// The editing view of one surface record, lent for one command.
EditSurface edit_surface(SurfaceState& surface);

// Runs `command(EditSurface&)` on `surface` and carries out what it asks; gives back what the
// command returned.
template <typename Command>
decltype(auto) run_edit_command(LoopRequests& loop, SurfaceState& surface, Command&& command) {
    EditSurface edit = edit_surface(surface);
    const auto finish = [&] {
        if (edit.repaint) loop.repaint(surface, RepaintArea::Changed);
    };
    using Result = decltype(command(edit));
    if constexpr (std::is_same_v<Result, std::optional<Msg>>) {
        std::optional<Msg> message = command(edit);
        finish();
        if (message) loop.post(std::move(*message));
    } else if constexpr (std::is_void_v<Result>) {
        command(edit);
        finish();
    } else {
        Result result = command(edit);
        finish();
        return result;
    }
}

// A click or tap on a text edit record at (x, y), physical pixels of `surface`, read as the last
// paint showed the edit, with `shown_caret` (painted_caret before the press took the focus);
// `double_click` when it completed a double click.
void text_edit_click(LoopRequests& loop, SurfaceState& surface, WidgetIndex widget, float x, float y, bool double_click,
                     size_t shown_caret);

// The press on a text edit record moved to (x, y).
void text_edit_drag(LoopRequests& loop, SurfaceState& surface, WidgetIndex widget, float x, float y);

}  // namespace tovik
