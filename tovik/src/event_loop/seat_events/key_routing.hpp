#pragma once
// The keyboard in the run: which surface has the keyboard focus, whether Shift and Control are
// held, and the toolkit's own repeat of a held key on a loop timer. Every press, every repeat
// and every key the compositor repeats goes to handle_key for the surface it is meant for.
//
// A repeat keeps the surface of its press. It stops at the next press, at the release of a key
// with its keysym, at a key the compositor repeats, at leave, when the compositor turns repeat
// off, when the keyboard or its seat goes, and when the overlay it was meant for goes.

#include "event_loop/seat_events/input_context.hpp"
#include "platform/wayland/input_events.hpp"

namespace tovik {

// One event of the decoder of `input.seat`'s keyboard.
void keyboard_dispatch(InputContext& input, const platform::KeyboardEvent& event);

// `input.seat`'s keyboard went, and no leave comes for it: as at a leave, and no modifier is held.
void keyboard_gone(InputContext& input);

// Stops `input.seat`'s running repeat, if any; its timer never fires again.
void cancel_key_repeat(InputContext& input);

}  // namespace tovik
