// The seats over the recording compositor with two seats: each seat has its own devices, made
// and dropped with its own capabilities; two seats type into the edits their keyboards are on
// and press what their pointers are over, and a seat that goes leaves the other's devices
// working. A device that goes ends what it began: a pointer its press, a keyboard its repeat;
// and a pointer event still in flight for an overlay that went reaches nothing.

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <any>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "event_loop/overlay_close.hpp"
#include "event_loop/seat/seat_devices.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/surfaces.hpp"
#include "../../support/test_seat.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test_support::RecordingCompositor;
constexpr uint32_t K = WL_SEAT_CAPABILITY_KEYBOARD, P = WL_SEAT_CAPABILITY_POINTER, T = WL_SEAT_CAPABILITY_TOUCH;
// Event opcodes of the compositor's side.
constexpr uint32_t SEAT_CAPABILITIES = 0;
constexpr uint32_t KEYBOARD_KEYMAP = 0, KEYBOARD_ENTER = 1, KEYBOARD_KEY = 3, KEYBOARD_REPEAT_INFO = 5;
constexpr uint32_t POINTER_ENTER = 0, POINTER_MOTION = 2, POINTER_BUTTON = 3, POINTER_FRAME = 5;
constexpr uint32_t TOUCH_DOWN = 0, TOUCH_UP = 1, TOUCH_MOTION = 2, TOUCH_FRAME = 3, TOUCH_CANCEL = 4;
constexpr size_t kFirstSeatGlobal = 2;  // after the compositor and the layer shell
constexpr WidgetIndex EDIT = 3, BUTTON = 1, SLIDER = 2, SECOND_BUTTON = 4;
constexpr OverlayId OVERLAY{77};

class QuietApp final : public App {
public:
    std::string app_id() const override { return "org.example.seats"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

uint32_t id_of(const void* proxy) { return wl_proxy_get_id(static_cast<wl_proxy*>(const_cast<void*>(proxy))); }

// An edit with the focus at the top, below it a button that posts `name` and one that posts
// "`name` second", and a slider below them.
void lay_out(SurfaceState& surface, std::string name) {
    surface.width = 400;
    surface.height = 400;
    surface.paint.records = {
        WidgetRecord{.kind = WidgetKind::TextEdit{}, .bounds = {0, 0, 400, 60}, .index = EDIT, .hit_rect = {0, 0, 400, 60}},
        WidgetRecord{.kind = WidgetKind::Pressable{.on_press = [name] { return Msg(name); }},
                     .bounds = {0, 100, 200, 80},
                     .index = BUTTON,
                     .hit_rect = {0, 100, 200, 80}},
        WidgetRecord{.kind = WidgetKind::Pressable{.on_press = [name] { return Msg(name + " second"); }},
                     .bounds = {220, 100, 180, 80},
                     .index = SECOND_BUTTON,
                     .hit_rect = {220, 100, 180, 80}},
        WidgetRecord{.kind = WidgetKind::Slider{.on_change = [name](float v) { return Msg(name + " " + std::to_string(v)); },
                                                .on_commit = [name](float v) { return Msg(name + " commit " + std::to_string(v)); }},
                     .bounds = {0, 300, 400, 40},
                     .index = SLIDER,
                     .hit_rect = {0, 300, 400, 40}},
    };
    surface.input.focus = EDIT;
}

struct Fixture {
    test_support::SurfaceServer wayland{{{&wl_seat_interface, 7}, {&wl_seat_interface, 7}}};
    std::unique_ptr<platform::Reactor> reactor = std::move(*platform::Reactor::create());
    AppData data{new_surface_state(wayland.layer(), "", 0.0f)};
    std::map<uint32_t, int> seat_index;  // wl_seat id: its place in the announcement order
    std::vector<uint32_t> seat_ids;
    uint32_t serial = 100;

    Fixture() {
        data.reactor = reactor.get();
        data.app = std::make_unique<QuietApp>();
        lay_out(data.surfaces.main, "main");
        lay_out(data.surfaces.overlays.emplace(OVERLAY, new_surface_state(wayland.layer(), "", 0.0f)).first->second,
                "overlay");
        track_seats(data, *wayland.registry);
        for (const auto& seat : data.globals.seats->list()) {
            seat_index[id_of(seat->wl())] = static_cast<int>(seat_ids.size());
            seat_ids.push_back(id_of(seat->wl()));
        }
        sync();
    }

    // The device requests of the seats since the last call, as "seat N get_keyboard".
    std::vector<std::string> sync() {
        wayland.sync();
        std::vector<std::string> out;
        for (const std::string& line : wayland.server.take()) {
            unsigned long seat = 0;
            char device[32] = {};
            if (std::sscanf(line.c_str(), "wl_seat@%lu.%31s", &seat, device) == 2 && std::string_view(device).starts_with("get_"))
                out.push_back(fmt::format("seat {} {}", seat_index.at(seat), device));
        }
        return out;
    }
    // Sends what `send` queues and waits until the client has dispatched it; the requests that
    // answer it stay for sync() to report.
    template <typename Send>
    void send(Send send) {
        wayland.server.with_client([&](wl_client* client) { send(client); });
        wayland.sync();
    }
    void capabilities(int seat, uint32_t capabilities) {
        send([&](wl_client* client) {
            wl_resource_post_event(RecordingCompositor::object(client, seat_ids.at(seat)), SEAT_CAPABILITIES, capabilities);
        });
    }
    void withdraw(int seat) {
        wayland.server.remove_global(kFirstSeatGlobal + seat);
        wayland.sync();
    }

    SeatInput* seat(int index) {
        for (SeatInput& seat : data.input.seats)
            if (id_of(seat.wl) == seat_ids.at(index)) return &seat;
        return nullptr;
    }
    static wl_resource* resource(wl_client* client, const void* proxy) { return RecordingCompositor::object(client, id_of(proxy)); }
    wl_surface* surface_of(SurfaceTarget target) { return data.surfaces.surface(target).role.wl_surface(); }

    // Seat `index`'s keyboard has the US keymap, repeats at `rate` after `delay` ms, and enters
    // `target`.
    void keyboard_enters(int index, SurfaceTarget target, int32_t rate = 0, int32_t delay = 0) {
        uint32_t size = 0;
        const int fd = test_support::us_keymap(size);
        ASSERT_GE(fd, 0) << "xkb-data has no US layout";
        send([&](wl_client* client) {
            wl_resource* keyboard = resource(client, seat(index)->devices->keyboard->wl());
            wl_resource_post_event(keyboard, KEYBOARD_KEYMAP, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
            wl_resource_post_event(keyboard, KEYBOARD_REPEAT_INFO, rate, delay);
            wl_array keys;
            wl_array_init(&keys);
            wl_resource_post_event(keyboard, KEYBOARD_ENTER, ++serial, resource(client, surface_of(target)), &keys);
            wl_array_release(&keys);
        });
        ::close(fd);
    }
    void key(int index, uint32_t code, bool pressed) {
        send([&](wl_client* client) {
            wl_resource_post_event(resource(client, seat(index)->devices->keyboard->wl()), KEYBOARD_KEY, ++serial, 1u,
                                   code, pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        });
    }
    void type(int index, uint32_t code) {
        key(index, code, true);
        key(index, code, false);
    }

    // One frame of seat `index`'s pointer: an enter on `target` (when given), a motion to (x, y)
    // surface-local, and the left button's `button` state (when given).
    void pointer(int index, std::optional<SurfaceTarget> target, double x, double y, std::optional<bool> button = {}) {
        send([&](wl_client* client) {
            wl_resource* pointer = resource(client, seat(index)->devices->pointer->wl());
            if (target)
                wl_resource_post_event(pointer, POINTER_ENTER, ++serial, resource(client, surface_of(*target)),
                                       wl_fixed_from_double(x), wl_fixed_from_double(y));
            wl_resource_post_event(pointer, POINTER_MOTION, 1u, wl_fixed_from_double(x), wl_fixed_from_double(y));
            if (button)
                wl_resource_post_event(pointer, POINTER_BUTTON, ++serial, 1u, BTN_LEFT,
                                       *button ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
            wl_resource_post_event(pointer, POINTER_FRAME);
        });
    }
    // Seat `index`'s pointer lets the left button go where it is.
    void release(int index) {
        send([&](wl_client* client) {
            wl_resource* pointer = resource(client, seat(index)->devices->pointer->wl());
            wl_resource_post_event(pointer, POINTER_BUTTON, ++serial, 1u, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
            wl_resource_post_event(pointer, POINTER_FRAME);
        });
    }
    void click(int index, double x, double y) {
        pointer(index, std::nullopt, x, y, true);
        pointer(index, std::nullopt, x, y, false);
    }

    // One frame of seat `index`'s touch: finger `id` goes down on the main surface at (x, y),
    // moves there, or lifts.
    enum class Finger { Down, Motion, Up };
    void finger(int index, Finger what, int32_t id, double x = 0, double y = 0) {
        send([&](wl_client* client) {
            wl_resource* touch = resource(client, seat(index)->devices->touch->wl());
            const wl_fixed_t fx = wl_fixed_from_double(x), fy = wl_fixed_from_double(y);
            switch (what) {
            case Finger::Down:
                wl_resource_post_event(touch, TOUCH_DOWN, ++serial, 1u, resource(client, surface_of(SurfaceTarget::main())),
                                       id, fx, fy);
                break;
            case Finger::Motion: wl_resource_post_event(touch, TOUCH_MOTION, 1u, id, fx, fy); break;
            case Finger::Up: wl_resource_post_event(touch, TOUCH_UP, ++serial, 1u, id); break;
            }
            wl_resource_post_event(touch, TOUCH_FRAME);
        });
    }
    void touch_cancel(int index) {
        send([&](wl_client* client) { wl_resource_post_event(resource(client, seat(index)->devices->touch->wl()), TOUCH_CANCEL); });
    }

    std::string text(SurfaceTarget target) {
        const auto& buffers = data.surfaces.surface(target).input.edits.edit_buffers;
        const auto it = buffers.find(EDIT);
        return it == buffers.end() ? std::string() : it->second.str();
    }
    std::vector<std::string> messages() {
        std::vector<std::string> out;
        for (const Msg& message : data.pending_messages) out.push_back(std::any_cast<std::string>(message));
        data.pending_messages.clear();
        return out;
    }
    // Turns the loop until `done` holds or a second has passed.
    template <typename Done>
    bool turn_until(Done done) {
        const auto deadline = platform::Clock::now() + 1s;
        while (!done() && platform::Clock::now() < deadline) (void)reactor->dispatch(5ms);
        return done();
    }
};

struct Step {
    enum { Capabilities, Withdraw } kind;
    int seat;
    uint32_t capabilities = 0;
};
Step caps(int seat, uint32_t capabilities) { return {Step::Capabilities, seat, capabilities}; }
Step withdraw(int seat) { return {Step::Withdraw, seat}; }

TEST(SeatDevices, EachSeatHasTheDevicesOfItsOwnCapabilities) {
    constexpr uint32_t kGone = ~0u;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::array<uint32_t, 2> devices;  // of seat 0 and seat 1; kGone for a seat withdrawn
        std::vector<std::string> requests;
    };
    const Case cases[] = {
        {"both seats with a keyboard and a pointer",
         {caps(0, K | P), caps(1, K | P)},
         {K | P, K | P},
         {"seat 0 get_keyboard", "seat 0 get_pointer", "seat 1 get_keyboard", "seat 1 get_pointer"}},
        {"seat 1 loses both while seat 0 keeps them",
         {caps(0, K | P), caps(1, K | P), caps(1, 0)},
         {K | P, 0},
         {"seat 0 get_keyboard", "seat 0 get_pointer", "seat 1 get_keyboard", "seat 1 get_pointer"}},
        {"seat 0 loses the keyboard: seat 1 keeps its own, nothing is made again",
         {caps(0, K | P), caps(1, K), caps(0, P)},
         {P, K},
         {"seat 0 get_keyboard", "seat 0 get_pointer", "seat 1 get_keyboard"}},
        {"seat 0 withdrawn: seat 1's devices stay",
         {caps(0, K | P | T), caps(1, K | P | T), withdraw(0)},
         {kGone, K | P | T},
         {"seat 0 get_keyboard", "seat 0 get_pointer", "seat 0 get_touch", "seat 1 get_keyboard", "seat 1 get_pointer",
          "seat 1 get_touch"}},
        {"seat 1 withdrawn, seat 0 then gains a pointer",
         {caps(0, K), caps(1, K | P), withdraw(1), caps(0, K | P)},
         {K | P, kGone},
         {"seat 0 get_keyboard", "seat 1 get_keyboard", "seat 1 get_pointer", "seat 0 get_pointer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::vector<std::string> requests;
        for (const Step& step : c.steps) {
            if (step.kind == Step::Capabilities)
                f.capabilities(step.seat, step.capabilities);
            else
                f.withdraw(step.seat);
            for (std::string& line : f.sync()) requests.push_back(std::move(line));
        }
        std::array<uint32_t, 2> devices{};
        for (int index : {0, 1}) {
            const SeatInput* seat = f.seat(index);
            devices[index] = !seat ? kGone
                                   : (seat->devices->keyboard ? K : 0) | (seat->devices->pointer ? P : 0) |
                                         (seat->devices->touch ? T : 0);
        }
        EXPECT_EQ(devices, c.devices);
        EXPECT_EQ(requests, c.requests);
    }
}

// A seat that loses its devices, or goes whole, takes what they began along: the repeat of a
// held key, the modifiers, the fingers on a surface.
TEST(SeatDevices, ASeatsLostDevicesTakeTheirKeyboardAndTouchStateAlong) {
    for (const Step step : {caps(0, 0), withdraw(0)}) {
        SCOPED_TRACE(step.kind == Step::Withdraw ? "withdrawn" : "capabilities lost");
        Fixture f;
        f.capabilities(0, K | T);
        SeatInput& seat = *f.seat(0);
        seat.keyboard.shift_held = true;
        const platform::SourceToken timer = f.reactor->add_timer(
            platform::Clock::now() + std::chrono::hours(1), [](platform::TimePoint) { return std::optional<platform::TimePoint>(); });
        seat.keyboard.held_key = HeldKey{.key = {.keysym = 0x61}, .timer = timer};
        seat.touch.fingers.emplace(3, Finger{.position = {10.0f, 20.0f}, .press = GestureState{.pressed = SLIDER}});
        f.data.surfaces.main.input.pressed = {SLIDER};

        testing::internal::CaptureStderr();
        if (step.kind == Step::Withdraw)
            f.withdraw(0);
        else
            f.capabilities(0, 0);
        const std::string warnings = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(f.reactor->remove(timer)) << "no repeat outlives its keyboard";
        EXPECT_TRUE(f.data.surfaces.main.input.pressed.empty()) << "the finger's press is shown no more";
        EXPECT_NE(warnings.find("reset stale touch state"), std::string::npos) << warnings;
        if (step.kind == Step::Withdraw) {
            EXPECT_EQ(f.seat(0), nullptr);
            EXPECT_EQ(f.data.input.seats.size(), 1u);
        } else {
            EXPECT_FALSE(seat.keyboard.held_key);
            EXPECT_FALSE(seat.keyboard.shift_held);
            EXPECT_TRUE(seat.touch.fingers.empty());
        }
    }
}

// Seat 0's keyboard is on the main surface and seat 1's on the overlay, each pointer over its
// surface's button; then one seat goes, and the other's keyboard and pointer go on working.
TEST(SeatDevices, TwoSeatsTypeAndPressEachOnItsOwnSurface) {
    for (const int removed : {0, 1}) {
        SCOPED_TRACE(fmt::format("seat {} withdrawn", removed));
        Fixture f;
        const SurfaceTarget main = SurfaceTarget::main(), overlay = SurfaceTarget::overlay(OVERLAY);
        f.capabilities(0, K | P);
        f.capabilities(1, K | P);
        f.keyboard_enters(0, main);
        f.keyboard_enters(1, overlay);
        f.type(0, KEY_A);
        f.type(1, KEY_B);
        f.type(0, KEY_C);
        EXPECT_EQ(f.text(main), "ac");
        EXPECT_EQ(f.text(overlay), "b");

        // The presses overlap: each release activates the button its own pointer pressed.
        f.pointer(0, main, 20, 120, true);
        f.pointer(1, overlay, 20, 120, true);
        f.pointer(0, std::nullopt, 20, 120, false);
        f.pointer(1, std::nullopt, 20, 120, false);
        EXPECT_EQ(f.messages(), (std::vector<std::string>{"main", "overlay"}));

        f.withdraw(removed);
        ASSERT_EQ(f.data.input.seats.size(), 1u);
        const int kept = 1 - removed;
        const SurfaceTarget kept_on = kept == 0 ? main : overlay, other = kept == 0 ? overlay : main;
        // The button took the focus: a click gives it back to the edit, which starts again from
        // its record's text.
        f.click(kept, 20, 20);
        f.type(kept, KEY_D);
        EXPECT_EQ(f.text(kept_on), "d");
        EXPECT_NE(f.data.surfaces.surface(other).input.focus, EDIT) << "untouched by the seat that stayed";
        f.click(kept, 20, 120);
        EXPECT_EQ(f.messages(), std::vector<std::string>{kept == 0 ? "main" : "overlay"});
    }
}

// A pointer that goes with its button down on a slider ends the press as a cancel: no change or
// commit after; a new pointer that moves over the slider without a button moves nothing.
TEST(SeatDevices, APointerRemovedMidPressEndsItsPress) {
    Fixture f;
    f.capabilities(0, P);
    f.pointer(0, SurfaceTarget::main(), 100, 320, true);
    f.pointer(0, std::nullopt, 200, 320);
    ASSERT_EQ(f.messages().size(), 2u) << "the press and the drag";
    ASSERT_TRUE(f.seat(0)->pointer.press && f.seat(0)->pointer.press->gesture.slider);
    f.data.surfaces.main.redraw = {};

    f.capabilities(0, 0);
    EXPECT_TRUE(f.data.surfaces.main.input.pressed.empty());
    EXPECT_TRUE(f.data.surfaces.main.redraw.dirty) << "drawn without the press";
    EXPECT_FALSE(f.seat(0)->pointer.press);

    f.capabilities(0, P);
    f.pointer(0, SurfaceTarget::main(), 300, 320);
    f.pointer(0, std::nullopt, 350, 320);
    EXPECT_EQ(f.messages(), std::vector<std::string>{}) << "no change without a button held";
}

// A pointer or a finger of one seat, pressing on the main surface.
struct Presser {
    int seat;
    bool finger = false;

    void press(Fixture& f, double x, double y) const {
        if (finger)
            f.finger(seat, Fixture::Finger::Down, 1, x, y);
        else
            f.pointer(seat, SurfaceTarget::main(), x, y, true);
    }
    void move(Fixture& f, double x, double y) const {
        if (finger)
            f.finger(seat, Fixture::Finger::Motion, 1, x, y);
        else
            f.pointer(seat, std::nullopt, x, y);
    }
    // Where the last press or move left it.
    void release(Fixture& f) const {
        if (finger)
            f.finger(seat, Fixture::Finger::Up, 1);
        else
            f.release(seat);
    }
    std::string name() const { return fmt::format("seat {}'s {}", seat, finger ? "finger" : "pointer"); }
};

// Both seats have a pointer and a touch.
Fixture& two_seats_on_main(Fixture& f) {
    f.capabilities(0, P | T);
    f.capabilities(1, P | T);
    return f;
}

// Seat 0's pointer drags the slider (its x over 400 is the value) while another device clicks
// the button: the drag goes on under the pointer, and its release commits once.
TEST(SeatDevices, ASliderDragSurvivesAnotherDevicesClick) {
    for (const Presser other : {Presser{1}, Presser{1, true}, Presser{0, true}}) {
        SCOPED_TRACE(other.name());
        Fixture f;
        two_seats_on_main(f);
        const Presser dragger{0};
        dragger.press(f, 40, 320);
        dragger.move(f, 144, 320);
        EXPECT_EQ(f.messages(), (std::vector<std::string>{"main 0.100000", "main 0.360000"}));
        other.press(f, 20, 120);
        other.release(f);
        EXPECT_EQ(f.messages(), std::vector<std::string>{"main"}) << "the click activates its button";
        dragger.move(f, 224, 320);
        dragger.release(f);
        EXPECT_EQ(f.messages(), (std::vector<std::string>{"main 0.560000", "main commit 0.560000"}));
    }
}

// Two devices press a button each on one surface; each release activates its own button, in
// either order.
TEST(SeatDevices, TwoPressesAtOnceEachActivateTheirOwnWidget) {
    const std::pair<Presser, Presser> pairs[] = {
        {Presser{0}, Presser{1}}, {Presser{0}, Presser{0, true}}, {Presser{1, true}, Presser{0}}};
    for (const auto& [first, second] : pairs) {
        for (const bool first_lets_go_first : {true, false}) {
            SCOPED_TRACE(fmt::format("{} and {}, {} released first", first.name(), second.name(),
                                     first_lets_go_first ? "the first" : "the second"));
            Fixture f;
            two_seats_on_main(f);
            const auto shown = [&] {  // in no order of its own
                std::vector<WidgetIndex> widgets = f.data.surfaces.main.input.pressed;
                std::ranges::sort(widgets);
                return widgets;
            };
            first.press(f, 20, 120);
            second.press(f, 300, 120);
            EXPECT_EQ(shown(), (std::vector<WidgetIndex>{BUTTON, SECOND_BUTTON})) << "both show pressed";
            if (first_lets_go_first) {
                first.release(f);
                EXPECT_EQ(f.messages(), std::vector<std::string>{"main"});
                EXPECT_EQ(shown(), std::vector<WidgetIndex>{SECOND_BUTTON});
                second.release(f);
                EXPECT_EQ(f.messages(), std::vector<std::string>{"main second"});
            } else {
                second.release(f);
                EXPECT_EQ(f.messages(), std::vector<std::string>{"main second"});
                EXPECT_EQ(shown(), std::vector<WidgetIndex>{BUTTON});
                first.release(f);
                EXPECT_EQ(f.messages(), std::vector<std::string>{"main"});
            }
            EXPECT_TRUE(shown().empty());
        }
    }
}

// A touch cancel, or a touch that goes, ends the presses of that touch's fingers and no other:
// the pointer's slider drag goes on and commits, the finger's button is never activated.
TEST(SeatDevices, ATouchEndsOnlyItsOwnPresses) {
    for (const int touch_seat : {0, 1}) {
        for (const bool cancel : {true, false}) {
            SCOPED_TRACE(fmt::format("seat {}'s touch {}", touch_seat, cancel ? "cancelled" : "removed"));
            Fixture f;
            two_seats_on_main(f);
            const Presser dragger{0}, finger{touch_seat, true};
            dragger.press(f, 40, 320);
            dragger.move(f, 144, 320);
            finger.press(f, 300, 120);
            testing::internal::CaptureStderr();
            if (cancel) {
                f.touch_cancel(touch_seat);
                finger.release(f);
            } else {
                f.capabilities(touch_seat, P);
            }
            const std::string warnings = testing::internal::GetCapturedStderr();
            if (!cancel) {
                EXPECT_NE(warnings.find("removed mid-gesture"), std::string::npos) << warnings;
            }
            dragger.move(f, 224, 320);
            dragger.release(f);
            EXPECT_EQ(f.messages(), (std::vector<std::string>{"main 0.100000", "main 0.360000", "main 0.560000",
                                                              "main commit 0.560000"}));
        }
    }
}

// A keyboard that goes while a key repeats stops its repeat and only its own: the other seat's
// key goes on repeating, and a new keyboard of the seat types nothing until a key of its own is
// pressed. The other seat's repeat is the clock: while it types ten more, the gone one's would
// have typed ten too.
TEST(SeatDevices, AKeyboardRemovedDuringARepeatStopsItsOwn) {
    Fixture f;
    const SurfaceTarget main = SurfaceTarget::main(), overlay = SurfaceTarget::overlay(OVERLAY);
    f.capabilities(0, K);
    f.capabilities(1, K);
    f.keyboard_enters(0, main, 200, 10);
    f.keyboard_enters(1, overlay, 200, 10);
    f.key(0, KEY_A, true);
    f.key(1, KEY_B, true);
    ASSERT_TRUE(f.turn_until([&] { return f.text(main).size() >= 3 && f.text(overlay).size() >= 3; }))
        << "both keys repeat";
    const auto ten_more_on_main = [&] {
        const size_t before = f.text(main).size();
        return f.turn_until([&] { return f.text(main).size() >= before + 10; });
    };

    f.capabilities(1, 0);
    const std::string typed = f.text(overlay);
    EXPECT_FALSE(f.seat(1)->keyboard.held_key);
    ASSERT_TRUE(ten_more_on_main()) << "seat 0's key repeats on";
    EXPECT_EQ(f.text(overlay), typed);

    f.capabilities(1, K);
    f.keyboard_enters(1, overlay, 200, 10);
    ASSERT_TRUE(ten_more_on_main());
    EXPECT_EQ(f.text(overlay), typed);
    f.type(1, KEY_C);
    EXPECT_EQ(f.text(overlay), typed + "c");
    f.key(0, KEY_A, false);
}

// An overlay the toolkit destroyed, while the compositor still sends the pointer's events for
// it: they reach nothing, least of all the main surface at the overlay's coordinates, until the
// pointer enters a surface again.
TEST(SeatDevices, PointerEventsForAnOverlayThatWentReachNothing) {
    Fixture f;
    f.capabilities(0, P);
    f.pointer(0, SurfaceTarget::overlay(OVERLAY), 10, 10);
    close_overlay(f.data, OVERLAY);
    f.sync();
    f.click(0, 20, 120);  // over the main surface's button
    EXPECT_EQ(f.messages(), std::vector<std::string>{});
    EXPECT_TRUE(f.data.surfaces.main.input.pressed.empty());
    EXPECT_NE(f.data.surfaces.main.input.focus, BUTTON);

    f.pointer(0, SurfaceTarget::main(), 20, 120);
    f.click(0, 20, 120);
    EXPECT_EQ(f.messages(), std::vector<std::string>{"main"}) << "after an enter";
}

}  // namespace
}  // namespace tovik
