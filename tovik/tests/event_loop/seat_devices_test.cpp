// The seats' devices over the recording compositor with two seats: each device stays with the
// seat that made it, goes only with that seat's loss or withdrawal, and is then taken from the
// first other seat that has the capability.

#include <wayland-client-protocol.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "event_loop/seat_input.hpp"
#include "event_loop/surfaces.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"
#include "../support/recording_compositor.hpp"

namespace tovik {
namespace {

using test_support::RecordingCompositor;
// Runs the client's seat handling against a server that records requests. A Fixture connects the
// two, lets track_seats follow both seats and numbers them 0 and 1. A test then posts capabilities
// or removes a seat's global, and sync() carries that to the client and returns the get_ requests
// it caused. The outcome is read twice: from those requests, and from the seat pointers kept
// beside the devices in data.devices. Nothing a step does reaches the client before the next
// sync().
constexpr uint32_t K = WL_SEAT_CAPABILITY_KEYBOARD, P = WL_SEAT_CAPABILITY_POINTER, T = WL_SEAT_CAPABILITY_TOUCH;
constexpr uint32_t SEAT_CAPABILITIES = 0;  // wl_seat.capabilities
// Seats are numbered from 0, so -1 can't be mistaken for one.
constexpr int kNone = -1;

class QuietApp final : public App {
public:
    std::string app_id() const override { return "org.example.seats"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

// The object id is the same number on both ends of the connection, so it finds the seat in the
// server's log lines and among its resources. The cast is there because libwayland takes a
// non-const proxy.
uint32_t id_of(const void* proxy) { return wl_proxy_get_id(static_cast<wl_proxy*>(const_cast<void*>(proxy))); }

struct Fixture {
    // The order matters: the compositor is global 0 and the seats are 1 and 2, which withdraw()
    // counts on.
    RecordingCompositor server{{{&wl_compositor_interface, 4}, {&wl_seat_interface, 7}, {&wl_seat_interface, 7}}};
    std::unique_ptr<platform::Connection> connection;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<platform::Reactor> reactor = std::move(*platform::Reactor::create());
    // Declared after the reactor, registry and connection, so it is destroyed before them;
    // data.reactor is a plain pointer into the Fixture.
    AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
    std::map<uint32_t, int> seat_index;  // wl_seat id: its place in the announcement order
    std::vector<uint32_t> seat_ids;

    Fixture() {
        // libwayland takes an already open socket from this variable, so it has to be set before
        // connect().
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        connection = std::move(platform::Connection::connect().value());
        registry = std::move(platform::Registry::create(*connection).value());
        data.reactor = reactor.get();
        data.app = std::make_unique<QuietApp>();
        data.globals.compositor = registry->bind<wl_compositor>({1, 4}).value();
        track_seats(data, *registry);
        // Filled once, so a seat keeps its number after it is withdrawn.
        for (const auto& seat : data.globals.seats->list()) {
            seat_index[id_of(seat->wl())] = static_cast<int>(seat_ids.size());
            seat_ids.push_back(id_of(seat->wl()));
        }
        // Lets the server handle the binds, so that capabilities() can find the seat resources,
        // and drops whatever was recorded during setup.
        sync();
    }

    // The device requests of the seats since the last call, as "seat N get_keyboard".
    std::vector<std::string> sync() {
        // Two roundtrips: the first brings the server's events to the client, whose handlers may
        // answer with requests; the second returns after the server has handled those requests.
        // With one, take() could miss them.
        EXPECT_TRUE(connection->roundtrip());
        EXPECT_TRUE(connection->roundtrip());
        std::vector<std::string> out;
        for (const std::string& line : server.take()) {
            unsigned long seat = 0;
            char device[32] = {};
            if (std::sscanf(line.c_str(), "wl_seat@%lu.%31s", &seat, device) == 2 && std::string_view(device).starts_with("get_"))
                out.push_back(fmt::format("seat {} {}", seat_index.at(seat), device));
        }
        return out;
    }
    // The value is the seat's whole new set, not a change to it: 0 takes away all it had.
    void capabilities(int seat, uint32_t capabilities) {
        server.with_client([&](wl_client* client) {
            wl_resource_post_event(RecordingCompositor::object(client, seat_ids.at(seat)), SEAT_CAPABILITIES, capabilities);
        });
    }
    void withdraw(int seat) { server.remove_global(1 + seat); }

    int owner(const platform::Seat* seat) const { return seat ? seat_index.at(id_of(seat->wl())) : kNone; }
    // A device and its seat must be set and cleared together; a device without its seat, or the
    // reverse, fails here whatever the owners are.
    std::array<int, 3> owners() const {
        const Devices& d = data.devices;
        EXPECT_EQ(d.keyboard != nullptr, d.keyboard_seat != nullptr);
        EXPECT_EQ(d.pointer != nullptr, d.pointer_seat != nullptr);
        EXPECT_EQ(d.touch != nullptr, d.touch_seat != nullptr);
        return {owner(d.keyboard_seat), owner(d.pointer_seat), owner(d.touch_seat)};
    }
};

// One server action. A withdrawal leaves capabilities at 0, and the test doesn't read it.
struct Step {
    enum { Capabilities, Withdraw } kind;
    int seat;
    uint32_t capabilities = 0;
};
Step caps(int seat, uint32_t capabilities) { return {Step::Capabilities, seat, capabilities}; }
Step withdraw(int seat) { return {Step::Withdraw, seat}; }

TEST(SeatDevices, EachDeviceFollowsItsOwnSeat) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::array<int, 3> owners;  // keyboard, pointer, touch: the seat each came from
        std::vector<std::string> requests;
    };
    // In the last case seat 1 offers K | P while seat 0 holds the keyboard, so just the pointer is
    // requested from it. When seat 1 goes, seat 0 has no pointer to offer and the pointer ends
    // with no owner.
    const Case cases[] = {
        {"seat 1 loses both while seat 0 keeps them",
         {caps(0, K | P), caps(1, K | P), caps(1, 0)},
         {0, 0, kNone},
         {"seat 0 get_keyboard", "seat 0 get_pointer"}},
        {"seat 0 loses the keyboard: seat 1's is taken",
         {caps(0, K | P), caps(1, K), caps(0, P)},
         {1, 0, kNone},
         {"seat 0 get_keyboard", "seat 0 get_pointer", "seat 1 get_keyboard"}},
        {"seat 0 withdrawn, seat 1 then announces a keyboard",
         {caps(0, K | P | T), withdraw(0), caps(1, K)},
         {1, kNone, kNone},
         {"seat 0 get_keyboard", "seat 0 get_pointer", "seat 0 get_touch", "seat 1 get_keyboard"}},
        {"seat 0 withdrawn: seat 1's devices take over",
         {caps(0, K | P | T), caps(1, K | P | T), withdraw(0)},
         {1, 1, 1},
         {"seat 0 get_keyboard", "seat 0 get_pointer", "seat 0 get_touch", "seat 1 get_keyboard", "seat 1 get_pointer",
          "seat 1 get_touch"}},
        {"seat 1 withdrawn: seat 0 keeps its own",
         {caps(0, K), caps(1, K | P), withdraw(1)},
         {0, kNone, kNone},
         {"seat 0 get_keyboard", "seat 1 get_pointer"}},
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
            // Syncing after each step keeps the requests in step order and lets the client see the
            // states in between.
            for (std::string& line : f.sync()) requests.push_back(std::move(line));
        }
        EXPECT_EQ(f.owners(), c.owners);
        EXPECT_EQ(requests, c.requests);
    }
}

TEST(SeatDevices, AWithdrawnSeatTakesItsKeyboardAndTouchStateAlong) {
    Fixture f;
    f.capabilities(0, K | T);
    f.sync();
    ASSERT_EQ(f.owners(), (std::array{0, kNone, 0}));
    // As if a key were held, Shift down, and a finger on the main surface.
    f.data.input.keys.shift_held = true;
    // An hour ahead, so it can't fire during the test; the held key carries a real reactor token.
    const platform::SourceToken timer = f.reactor->add_timer(platform::Clock::now() + std::chrono::hours(1),
                                                             [](platform::TimePoint) { return std::optional<platform::TimePoint>(); });
    f.data.input.keys.held_key = HeldKey{.key = {.keysym = 0x61}, .timer = timer};
    // Touch point 3 is kept in two places, its target surface here and its position on the surface
    // below. Losing the seat has to empty both.
    f.data.input.pointer.touch_targets.emplace(3, SurfaceTarget::main());
    f.data.surfaces.main.input.touch_points[3] = {10.0f, 20.0f};

    // The capture spans just the withdrawal and its sync, so the warning checked below comes from
    // the loss of the seat.
    testing::internal::CaptureStderr();
    f.withdraw(0);
    f.sync();
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.owners(), (std::array{kNone, kNone, kNone}));
    EXPECT_FALSE(f.data.input.keys.held_key) << "no repeat outlives its keyboard";
    EXPECT_FALSE(f.data.input.keys.shift_held);
    EXPECT_TRUE(f.data.input.pointer.touch_targets.empty());
    EXPECT_TRUE(f.data.surfaces.main.input.touch_points.empty());
    EXPECT_NE(warnings.find("reset stale touch state"), std::string::npos) << warnings;
}

}  // namespace
}  // namespace tovik
