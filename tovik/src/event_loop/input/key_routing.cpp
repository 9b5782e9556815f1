/*
 * Takes decoded keyboard events, keeps the focused surface and the modifiers up to date, and sends
 * keys to handle_key. A press also arms a reactor timer that replays it; held_key and that timer
 * are created and dropped together, and cancel_key_repeat is the usual way to end both. Events
 * that end a repeat stop it before anything else is done with the key.
 */
#include "event_loop/input/key_routing.hpp"

#include <utility>

#include "event_loop/accessibility.hpp"
#include "event_loop/input/key_bindings.hpp"
#include "event_loop/loop_requests.hpp"

namespace tovik {
namespace {

using Event = platform::KeyboardEvent;

void arm_repeat(AppData& app_data, const platform::KeyEvent& key) {
    // The timer needs a reactor, so without one a press is delivered once and does not repeat.
    if (!key.repeats || repeat_exempt(key.keysym) || app_data.reactor == nullptr) return;
    const std::optional<RepeatTiming> timing = repeat_timing(app_data.keys.repeat);
    if (!timing) return;
    const std::chrono::milliseconds interval = timing->interval;
    const platform::SourceToken timer =
        app_data.reactor->add_timer(platform::Clock::now() + timing->delay, [&app_data](platform::TimePoint) {
            // The held key is read afresh each time: the timer lives exactly as long as it does.
            const HeldKey& held = *app_data.keys.held_key;
            // Its overlay may have gone by a path that did not stop it; no key may reach a
            // surface that is not there.
            if (const std::optional<OverlayId> id = held.target.overlay_id();
                id && !app_data.surfaces.overlays.contains(*id)) {
                // Dropping the held key and returning no next time ends the repeat from inside its
                // own callback, without a call to remove.
                app_data.keys.held_key.reset();
                return std::optional<platform::TimePoint>();
            }
            // The interval and the key are copied out first: handling the key may cancel the
            // repeat, which resets held_key and leaves `held` dangling.
            const std::chrono::milliseconds every = held.interval;
            platform::KeyEvent repeat = held.key;
            repeat.repeat = true;
            handle_key(app_data, held.target, std::move(repeat));
            // Counted from after the key was handled, so slow handling widens the gap instead of
            // causing a burst. With a 40 ms interval and 10 ms of handling, repeats come about 50
            // ms apart.
            return std::optional(platform::Clock::now() + every);
        });
    app_data.keys.held_key = HeldKey{.key = key, .target = app_data.keyboard_focus, .interval = interval, .timer = timer};
}

}  // namespace

void cancel_key_repeat(AppData& app_data) {
    // held_key is emptied before the timer is removed, and calling this with no repeat running
    // does nothing.
    std::optional<HeldKey> held = std::exchange(app_data.keys.held_key, std::nullopt);
    if (held && app_data.reactor) app_data.reactor->remove(held->timer);
}

void cancel_repeat_for(AppData& app_data, SurfaceTarget closed) {
    if (app_data.keys.held_key && app_data.keys.held_key->target == closed) cancel_key_repeat(app_data);
}

void press_key_with_repeat(AppData& app_data, platform::KeyEvent key) {
    cancel_key_repeat(app_data);
    // Passed as a copy, because arm_repeat still needs the key afterwards.
    handle_key(app_data, app_data.keyboard_focus, key);
    arm_repeat(app_data, key);
}

void handle_repeated_key(AppData& app_data, platform::KeyEvent key) {
    cancel_key_repeat(app_data);
    key.repeat = true;
    // Goes to the surface focused now, whereas a timer repeat goes to the target stored with the
    // held key.
    handle_key(app_data, app_data.keyboard_focus, std::move(key));
}

void cancel_repeat_on_release(AppData& app_data, const platform::KeyEvent& key) {
    // Releasing another key leaves the repeat running: with A held and repeating, letting go of
    // Shift does not stop it.
    if (app_data.keys.held_key && app_data.keys.held_key->key.keysym == key.keysym) cancel_key_repeat(app_data);
}

void keyboard_gone(AppData& app_data) {
    keyboard_dispatch(app_data, Event{Event::Leave{}});
    // The leave handling does not touch the modifiers, so they are cleared separately.
    app_data.keys.shift_held = app_data.keys.ctrl_held = false;
}

void keyboard_dispatch(AppData& app_data, const platform::KeyboardEvent& event) {
    if (const auto* enter = std::get_if<Event::Enter>(&event.kind)) {
        // A surface that is not known here counts as the main one, so the focus always names some
        // target.
        app_data.keyboard_focus =
            surface_for_wl_surface(app_data.surfaces, enter->surface).value_or(SurfaceTarget::main());
        LoopRequests(app_data).repaint(app_data.keyboard_focus, RepaintArea::Full);
        a11y_window_focus(app_data, true);
    } else if (std::holds_alternative<Event::Leave>(event.kind)) {
        cancel_key_repeat(app_data);
        app_data.keyboard_focus = SurfaceTarget::main();
        a11y_window_focus(app_data, false);
    } else if (const auto* key = std::get_if<Event::Key>(&event.kind)) {
        switch (key->state) {
        case platform::KeyState::Pressed: press_key_with_repeat(app_data, key->key); break;
        case platform::KeyState::Repeated: handle_repeated_key(app_data, key->key); break;
        case platform::KeyState::Released: cancel_repeat_on_release(app_data, key->key); break;
        }
    } else if (const auto* modifiers = std::get_if<Event::Modifiers>(&event.kind)) {
        app_data.keys.shift_held = modifiers->shift;
        app_data.keys.ctrl_held = modifiers->control;
    } else if (const auto* info = std::get_if<Event::RepeatInfo>(&event.kind)) {
        // A running repeat keeps the interval it was armed with; a new rate counts from the next
        // press.
        app_data.keys.repeat.announce(info->rate, info->delay);
        if (app_data.keys.repeat.off) cancel_key_repeat(app_data);
    }
}

}  // namespace tovik
