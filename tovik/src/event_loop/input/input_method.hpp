#pragma once
// The input method's side of text editing: the run's text-input object and what its events do.

#include "event_loop/app_data.hpp"
#include "event_loop/text_editing/text_input.hpp"

namespace tovik {

// Makes the run's text-input object for the first seat, its events going to text_input_dispatch.
MakeTextInput text_input_maker(AppData& data);

// The first seat has its text-input object from the moment it is there; when that seat goes, the
// next first seat gets one.
void text_input_seat_added(AppData& data, const platform::Seat& seat);
void text_input_seat_removed(AppData& data, const platform::Seat& seat);

// An event of the text-input object. Committed text and deletions wait for the next done, which
// applies them to the focused widget of the surface with the keyboard focus; text that is not
// valid UTF-8 is dropped with a warning. The edit's change callback waits for
// hear_input_method_changes: an input method can commit thousands of times faster than the
// compositor lets a client fall behind, and a callback per commit costs the whole text each time.
void text_input_dispatch(AppData& data, const platform::TextInputEvent& event);

// Calls the change callback of the edit that the input method changed since the last call, once
// whatever the number of changes, and queues its message. The turn calls it before it hands the
// messages over, and a focus change before the edit's text is dropped.
void hear_input_method_changes(AppData& data);

}  // namespace tovik
