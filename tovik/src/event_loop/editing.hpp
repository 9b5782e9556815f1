#pragma once
// The editing commands and the text-input protocol on the loop state: a command runs on one
// surface's editing state, the surface is repainted in full when the command changed what it
// shows, and a change callback's message waits in the loop's queue for the application.

#include <optional>
#include <utility>

#include "event_loop/app_data.hpp"
#include "event_loop/text_editing/commands.hpp"
#include "event_loop/text_editing/text_input.hpp"

namespace tovik {

// The editing view of one surface record, lent for one command.
EditSurface edit_surface(SurfaceState& surface);

// Runs `command(EditSurface&)` on the surface of `target` and carries out what it asks; gives
// back what the command returned.
template <typename Command>
decltype(auto) run_edit_command(AppData& data, SurfaceTarget target, Command&& command) {
    SurfaceState& surface = data.surfaces.surface_mut(target);
    EditSurface edit = edit_surface(surface);
    const auto finish = [&] {
        if (edit.repaint) surface.redraw.mark_full();
    };
    using Result = decltype(command(edit));
    if constexpr (std::is_same_v<Result, std::optional<Msg>>) {
        std::optional<Msg> message = command(edit);
        finish();
        if (message) data.pending_messages.push_back(std::move(*message));
    } else if constexpr (std::is_void_v<Result>) {
        command(edit);
        finish();
    } else {
        Result result = command(edit);
        finish();
        return result;
    }
}

// Makes the run's text-input object for the first seat, its events going to text_input_dispatch.
MakeTextInput text_input_maker(AppData& data);

// An event of the text-input object. Committed text and deletions go to the focused widget of
// the surface with the keyboard focus; text that is not valid UTF-8 is dropped with a warning.
void text_input_dispatch(AppData& data, const platform::TextInputEvent& event);

}  // namespace tovik
