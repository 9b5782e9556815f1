#pragma once
// The input method's side of text editing: what the events of the text-input object do.

#include "event_loop/seat_events/input_context.hpp"
#include "platform/wayland/input_events.hpp"

namespace tovik {

// An event of `input.seat`'s text-input object. Committed text, deletions and the composition
// wait for the next done, which applies them to the focused widget of the surface that seat's
// keyboard is on and shows the composition there; text that is not valid UTF-8 is dropped with
// a warning. The edit's change callback waits for
// hear_input_method_changes: an input method can commit thousands of times faster than the
// compositor lets a client fall behind, and a callback per commit costs the whole text each time.
void text_input_dispatch(InputContext& input, const platform::TextInputEvent& event);

// Calls the change callback of the edit that the input method changed since the last call, once
// whatever the number of changes, and queues its message. The turn calls it before it hands the
// messages over, a focus change before the edit's text is dropped, and a key before it is handled.
void hear_input_method_changes(InputContext& input);

// Tells each seat's input method what changed of the focused text edit of the surface that
// seat's keyboard is on since it was last told: its surrounding text and where the last paint drew its caret. The turn calls
// it after painting.
void report_text_input_state(InputContext& input);

// A key is about to be handled: what the input method changed earlier in the turn is heard first,
// the change callback with the input method's text and the input method told it as its own
// change, so that the key's change is neither folded into it nor told as the input method's. An
// input method that forwards a key behind its commit (a space after a Hangul syllable) sends both
// in one turn.
void settle_input_method_changes(InputContext& input);

}  // namespace tovik
