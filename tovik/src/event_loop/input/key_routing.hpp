#pragma once
// The keyboard in the run: which surface has the keyboard focus, whether Shift and Control are
// held, and the toolkit's own repeat of a held key on a loop timer. Every press, every repeat
// and every key the compositor repeats goes to handle_key for the surface it is meant for.
//
// A repeat keeps the surface of its press. It stops at the next press, at the release of a key
// with its keysym, at a key the compositor repeats, at leave, when the compositor turns repeat
// off, when the keyboard or its seat goes, and when the overlay it was meant for goes.

#include "event_loop/app_data.hpp"

namespace tovik {

// One event of the keyboard's decoder.
void keyboard_dispatch(AppData& app_data, const platform::KeyboardEvent& event);

// A press: the running repeat stops, the key goes to the focused surface, and a repeat is armed
// unless the keymap says the key does not repeat, the key is exempt, or repeat is off.
void press_key_with_repeat(AppData& app_data, platform::KeyEvent key);
// A key the compositor repeats: the toolkit's repeat stops, the key goes once to the focused
// surface.
void handle_repeated_key(AppData& app_data, platform::KeyEvent key);
// A release stops the repeat of the key with the same keysym, nothing else.
void cancel_repeat_on_release(AppData& app_data, const platform::KeyEvent& key);

// The keyboard went, and no leave comes for it: as at a leave, and no modifier is held.
void keyboard_gone(AppData& app_data);

// Stops the running repeat, if any; its timer never fires again.
void cancel_key_repeat(AppData& app_data);
// The overlay of `closed` went: a repeat meant for it stops.
void cancel_repeat_for(AppData& app_data, SurfaceTarget closed);

}  // namespace tovik
