// The keyboard in the run: focus, modifiers and the toolkit's own key repeat, driven through
// keyboard_dispatch on a loop state whose main surface holds a focused text edit, with a real
// loop for the repeat's timer.

#include "event_loop/seat_events/key_routing.hpp"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "event_loop/overlay_close.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "../../support/test_seat.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using Event = platform::KeyboardEvent;
using platform::KeyState;

// Checks how keyboard events change one seat: which key is held for repeating, at what interval,
// which surface takes its text and what ends the repeat. Each test builds its own Fixture, feeds
// events through send into keyboard_dispatch, then reads the seat's keyboard state and the edit
// buffer of a surface. A press shows its effect as soon as it is dispatched, but timed repeats
// need the reactor to be turned, so tests call turn_until or turn_for before looking for them.
constexpr uint32_t XK_a = 0x61, XK_b = 0x62, XK_Tab = 0xff09, XK_Shift_L = 0xffe1;
constexpr WidgetIndex EDIT = 3;
constexpr OverlayId OVERLAY{77};

// Its view is an empty column: the text edit that the tests type into comes from the paint record
// in surface_with_edit, not from the application.
class QuietApp final : public App {
public:
    std::string app_id() const override { return "org.example.keyboard"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

// The record's index and the focus must both be EDIT, because Fixture::text looks the buffer up
// under that index. The overlay tests use the same surface, so there only the SurfaceTarget tells
// the two edits apart.
SurfaceState surface_with_edit() {
    SurfaceState surface = new_surface_state(PendingLayer{}, "", 0.0f);
    surface.paint.records.push_back(
        WidgetRecord{.kind = WidgetKind::TextEdit{}, .bounds = {0, 0, 400, 60}, .index = EDIT});
    surface.input.focus = EDIT;
    return surface;
}

struct Fixture {
    // Declared before data, so it is destroyed after it: data keeps a raw pointer to this reactor.
    // The seat and input members below are in turn built from data and must stay after it.
    std::unique_ptr<platform::Reactor> reactor = std::move(*platform::Reactor::create());
    AppData data{surface_with_edit()};
    SeatInput& seat = test_support::entered_seat(data);
    InputContext input = input_context(data, &seat);

    Fixture() {
        data.reactor = reactor.get();
        data.app = std::make_unique<QuietApp>();
    }
    void send(Event::Kind event) { keyboard_dispatch(input, Event{std::move(event)}); }
    // The raw code is 30 whatever the keysym, so a press and a release sent through here differ
    // only in keysym, state and text.
    void key(uint32_t keysym, KeyState state, std::optional<std::string> text = std::nullopt) {
        send(Event::Key{.key = {.time = 1, .raw_code = 30, .keysym = keysym, .text = std::move(text)}, .state = state});
    }
    void press(uint32_t keysym, std::optional<std::string> text) { key(keysym, KeyState::Pressed, std::move(text)); }
    // An edit without a buffer reads as an empty string, so a surface that was never typed into
    // can be compared with "".
    std::string text(SurfaceTarget target = SurfaceTarget::main()) {
        const auto& buffers = data.surfaces.surface(target).input.edits.edit_buffers;
        const auto it = buffers.find(EDIT);
        return it == buffers.end() ? std::string() : it->second.str();
    }
    // Turns the loop until `done` holds or a second has passed.
    template <typename Done>
    bool turn_until(Done done) {
        // Short 5ms dispatches let the condition be checked again between turns. It is evaluated
        // once more on return, so one that became true in the last turn still counts.
        const auto deadline = platform::Clock::now() + 1s;
        while (!done() && platform::Clock::now() < deadline) (void)reactor->dispatch(5ms);
        return done();
    }
    // Turns the loop for `time`.
    void turn_for(std::chrono::milliseconds time) {
        const auto until = platform::Clock::now() + time;
        while (platform::Clock::now() < until) (void)reactor->dispatch(until - platform::Clock::now());
    }
};

TEST(KeyRepeat, APressTypesOnceAndArmsTheDefaults) {
    Fixture f;
    f.press(XK_a, "a");
    EXPECT_EQ(f.text(), "a");
    ASSERT_TRUE(f.seat.keyboard.held_key);
    // No RepeatInfo was sent, so this is the default interval, about 30 repeats a second.
    EXPECT_EQ(f.seat.keyboard.held_key->interval, 33ms);
    EXPECT_EQ(f.seat.keyboard.held_key->key.text, "a");
    f.turn_for(20ms);
    EXPECT_EQ(f.text(), "a") << "nothing repeats before the delay";

    // Exempt keys act once and arm nothing; the repeat they replace stops.
    f.press(XK_Tab, "\t");
    EXPECT_FALSE(f.seat.keyboard.held_key);
}

TEST(KeyRepeat, HeldKeyRepeatsItsPressUntilItsOwnRelease) {
    Fixture f;
    // 1000 repeats a second gives 1000 / 1000 = 1ms between them, after a delay of 1ms, so several
    // fit easily within turn_until's second.
    f.send(Event::RepeatInfo{.rate = 1000, .delay = 1});
    f.press(XK_b, "b");
    EXPECT_EQ(f.seat.keyboard.held_key->interval, 1ms);
    // One letter comes from the press itself, so four mean that the timer has fired for at least
    // three more.
    ASSERT_TRUE(f.turn_until([&] { return f.text().size() >= 4; })) << f.text();

    // A release of another keysym (the layout changed in between) leaves it running.
    f.key(XK_a, KeyState::Released);
    ASSERT_TRUE(f.seat.keyboard.held_key);
    // Counted after the foreign release, so any growth from here comes from a repeat that outlived
    // it.
    const size_t typed = f.text().size();
    ASSERT_TRUE(f.turn_until([&] { return f.text().size() > typed; }));

    f.key(XK_b, KeyState::Released);
    EXPECT_FALSE(f.seat.keyboard.held_key);
    const std::string stopped = f.text();
    f.turn_for(20ms);
    EXPECT_EQ(f.text(), stopped);
    // Only b was typed: the release of the other key added no text.
    EXPECT_EQ(stopped, std::string(stopped.size(), 'b'));
}

TEST(KeyRepeat, KeysTheKeymapDoesNotRepeatArmNothing) {
    Fixture f;
    f.press(XK_a, "a");
    ASSERT_TRUE(f.seat.keyboard.held_key);
    // Shift, as the keymap marks it: it ends the running repeat like any press, and arms none.
    f.send(Event::Key{.key = {.time = 2, .raw_code = 42, .keysym = XK_Shift_L, .repeats = false},
                      .state = KeyState::Pressed});
    EXPECT_FALSE(f.seat.keyboard.held_key);
    f.send(Event::Modifiers{.shift = true, .control = false});
    EXPECT_TRUE(f.seat.keyboard.shift_held);
    EXPECT_FALSE(f.seat.keyboard.ctrl_held);
    // The keysym stays XK_a while the text is "A": what is typed follows the event's text, not its
    // keysym.
    f.press(XK_a, "A");
    EXPECT_EQ(f.seat.keyboard.held_key->key.keysym, XK_a);
    EXPECT_EQ(f.text(), "aA");
}

TEST(KeyRepeat, RateZeroStopsTheRepeatAndArmsNoOtherUntilTurnedOnAgain) {
    Fixture f;
    f.send(Event::RepeatInfo{.rate = 1000, .delay = 1});
    f.press(XK_b, "b");
    // Sent before the loop has turned, so the armed repeat has had no chance to fire and the text
    // must stay at the one letter of the press.
    f.send(Event::RepeatInfo{.rate = 0, .delay = 300});
    EXPECT_FALSE(f.seat.keyboard.held_key);
    f.turn_for(20ms);
    EXPECT_EQ(f.text(), "b");
    f.press(XK_a, "a");
    EXPECT_FALSE(f.seat.keyboard.held_key);
    // 1000 / 25 gives the 40ms expected below.
    f.send(Event::RepeatInfo{.rate = 25, .delay = 300});
    f.press(XK_a, "a");
    ASSERT_TRUE(f.seat.keyboard.held_key);
    EXPECT_EQ(f.seat.keyboard.held_key->interval, 40ms);
}

TEST(KeyRepeat, TheCompositorsRepeatTakesOver) {
    Fixture f;
    f.press(XK_b, "b");
    f.key(XK_b, KeyState::Repeated);
    EXPECT_FALSE(f.seat.keyboard.held_key);
    EXPECT_EQ(f.text(), "b") << "a repeated event carries no text";
}

TEST(KeyboardFocus, EnterAndLeave) {
    Fixture f;
    // Cleared first, so that the check below can show that the enter did not ask for a full
    // repaint.
    f.data.surfaces.main.redraw = {.full_repaint = false};
    // Only the address of this local is used, as a surface pointer that matches none the toolkit
    // has; the focus then falls to the main surface.
    int storage = 0;
    f.send(Event::Enter{.surface = reinterpret_cast<wl_surface*>(&storage)});
    EXPECT_EQ(f.seat.keyboard.surface, SurfaceTarget::main()) << "a surface the toolkit does not know";
    // What shows the focus is drawn again, not the whole surface.
    EXPECT_TRUE(f.data.surfaces.main.redraw.dirty);
    EXPECT_TRUE(f.data.surfaces.main.redraw.focus_shown);
    EXPECT_FALSE(f.data.surfaces.main.redraw.full_repaint);

    f.press(XK_a, "a");
    ASSERT_TRUE(f.seat.keyboard.held_key);
    // Set by hand, with no such overlay in the state, so that the return to the main surface on
    // leave is visible.
    f.seat.keyboard.surface = SurfaceTarget::overlay(OVERLAY);
    f.send(Event::Leave{});
    EXPECT_FALSE(f.seat.keyboard.held_key);
    EXPECT_EQ(f.seat.keyboard.surface, SurfaceTarget::main());
}

TEST(KeyRepeat, KeepsItsSurfaceAndStopsWhenItsOverlayGoes) {
    Fixture f;
    f.data.surfaces.overlays.emplace(OVERLAY, surface_with_edit());
    f.seat.keyboard.surface = SurfaceTarget::overlay(OVERLAY);
    f.send(Event::RepeatInfo{.rate = 1000, .delay = 1});
    f.press(XK_b, "b");
    // The keyboard moves to the main surface before the loop turns, so each repeat fires while the
    // seat points away from the surface of the press.
    f.seat.keyboard.surface = SurfaceTarget::main();
    ASSERT_TRUE(f.turn_until([&] { return f.text(SurfaceTarget::overlay(OVERLAY)).size() >= 3; }));
    EXPECT_EQ(f.text(), "") << "the repeat keeps the surface of its press";

    // The repeat must be gone as soon as this returns, with no turn of the loop in between.
    close_overlay(f.data, OVERLAY);
    EXPECT_FALSE(f.seat.keyboard.held_key);

    // An overlay that goes by another path: the timer stops itself instead of reaching it.
    f.data.surfaces.overlays.emplace(OVERLAY, surface_with_edit());
    f.seat.keyboard.surface = SurfaceTarget::overlay(OVERLAY);
    f.press(XK_b, "b");
    // Removing the overlay directly skips close_overlay, so the key is still held until the timer
    // next fires and finds its surface missing; hence the wait below.
    f.data.surfaces.overlays.clear();
    f.seat.keyboard.surface = SurfaceTarget::main();
    ASSERT_TRUE(f.turn_until([&] { return !f.seat.keyboard.held_key; }));
}

}  // namespace
}  // namespace tovik
