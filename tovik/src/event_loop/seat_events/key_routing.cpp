#include "event_loop/seat_events/key_routing.hpp"

#include <utility>

#include "event_loop/seat_events/key_bindings.hpp"

namespace tovik {
namespace {

using Event = platform::KeyboardEvent;

// The key goes to the surface with the keyboard focus; none when that overlay went.
void deliver(InputContext& input, SurfaceTarget target, platform::KeyEvent key) {
    if (const std::optional<SurfaceContext> at = input.find(target)) handle_key(input, *at, std::move(key));
}

// What shows the focus of the surface the keyboard came to or left is drawn again: the input
// method's composition shows in the focused edit of the surface a keyboard is on. Nothing else
// looks otherwise with or without the keyboard.
void show_focus(InputContext& input, SurfaceTarget target) {
    if (const std::optional<SurfaceContext> at = input.find(target)) input.loop.repaint(at->surface, RepaintArea::Focus);
}

void arm_repeat(InputContext& input, const platform::KeyEvent& key) {
    KeyboardInput& keyboard = input.seat->keyboard;
    platform::Reactor* reactor = input.loop.reactor();
    if (!key.repeats || repeat_exempt(key.keysym) || reactor == nullptr) return;
    const std::optional<RepeatTiming> timing = repeat_timing(keyboard.repeat);
    if (!timing) return;
    const std::chrono::milliseconds interval = timing->interval;
    const platform::SourceToken timer =
        reactor->add_timer(platform::Clock::now() + timing->delay, [input](platform::TimePoint) mutable {
            // The held key is read afresh each time: the timer lives exactly as long as it does.
            const HeldKey& held = *input.seat->keyboard.held_key;
            // Its overlay may have gone by a path that did not stop it; no key may reach a
            // surface that is not there.
            const std::optional<SurfaceContext> at = input.find(held.target);
            if (!at) {
                input.seat->keyboard.held_key.reset();
                return std::optional<platform::TimePoint>();
            }
            const std::chrono::milliseconds every = held.interval;
            platform::KeyEvent repeat = held.key;
            repeat.repeat = true;
            handle_key(input, *at, std::move(repeat));
            return std::optional(platform::Clock::now() + every);
        });
    keyboard.held_key = HeldKey{.key = key, .target = keyboard.surface, .interval = interval, .timer = timer};
}

// A press: the running repeat stops, the key goes to the focused surface, and a repeat is armed
// unless the keymap says the key does not repeat, the key is exempt, or repeat is off.
void press(InputContext& input, const platform::KeyEvent& key) {
    cancel_key_repeat(input);
    deliver(input, input.seat->keyboard.surface, key);
    arm_repeat(input, key);
}

// A key the compositor repeats: the toolkit's repeat stops, the key goes once to the focused
// surface.
void compositor_repeat(InputContext& input, platform::KeyEvent key) {
    cancel_key_repeat(input);
    key.repeat = true;
    deliver(input, input.seat->keyboard.surface, std::move(key));
}

// A release stops the repeat of the key with the same keysym, nothing else.
void release(InputContext& input, const platform::KeyEvent& key) {
    const std::optional<HeldKey>& held = input.seat->keyboard.held_key;
    if (held && held->key.keysym == key.keysym) cancel_key_repeat(input);
}

}  // namespace

void cancel_key_repeat(InputContext& input) {
    std::optional<HeldKey> held = std::exchange(input.seat->keyboard.held_key, std::nullopt);
    if (platform::Reactor* reactor = input.loop.reactor(); held && reactor) reactor->remove(held->timer);
}

void keyboard_gone(InputContext& input) {
    keyboard_dispatch(input, Event{Event::Leave{}});
    input.seat->keyboard.shift_held = input.seat->keyboard.ctrl_held = false;
}

void keyboard_dispatch(InputContext& input, const platform::KeyboardEvent& event) {
    KeyboardInput& keyboard = input.seat->keyboard;
    if (const auto* enter = std::get_if<Event::Enter>(&event.kind)) {
        show_focus(input, std::exchange(keyboard.surface, surface_for_wl_surface(input.surfaces, enter->surface)
                                                          .value_or(SurfaceTarget::main())));
        show_focus(input, keyboard.surface);
        input.loop.window_focus(true);
    } else if (std::holds_alternative<Event::Leave>(event.kind)) {
        cancel_key_repeat(input);
        show_focus(input, std::exchange(keyboard.surface, SurfaceTarget::main()));
        input.loop.window_focus(false);
    } else if (const auto* key = std::get_if<Event::Key>(&event.kind)) {
        // A screen reader that listens to keys hears each first; one it keeps reaches no widget.
        const bool pressed = key->state != platform::KeyState::Released;
        if (input.loop.screen_reader_keeps(
                screen_reader_key(key->key, pressed, keyboard.shift_held, keyboard.ctrl_held))) {
            cancel_key_repeat(input);
            return;
        }
        switch (key->state) {
        case platform::KeyState::Pressed: press(input, key->key); break;
        case platform::KeyState::Repeated: compositor_repeat(input, key->key); break;
        case platform::KeyState::Released: release(input, key->key); break;
        }
    } else if (const auto* modifiers = std::get_if<Event::Modifiers>(&event.kind)) {
        keyboard.shift_held = modifiers->shift;
        keyboard.ctrl_held = modifiers->control;
    } else if (const auto* info = std::get_if<Event::RepeatInfo>(&event.kind)) {
        keyboard.repeat.announce(info->rate, info->delay);
        if (keyboard.repeat.off) cancel_key_repeat(input);
    }
}

}  // namespace tovik
