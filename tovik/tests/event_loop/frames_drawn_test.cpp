// Whole runs over the recording compositor, told by the frames they commit: a screen without
// widgets draws its first frame and then nothing for clicks, wheel steps or the keyboard coming
// and going; a key or a click that changes one widget's look damages that widget alone.

#include <linux/input-event-codes.h>
#include <unistd.h>
#include <wayland-client-protocol.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/recording_compositor.hpp"
#include "../support/test_seat.hpp"
#include "event_loop/damage.hpp"
#include "event_loop/startup.hpp"
#include "event_loop/turn.hpp"
#include "platform/wayland/protocols/layer_shell.hpp"
#include "platform/wayland/protocols/xdg_shell.hpp"

namespace tovik {
namespace {

using test_support::RecordingCompositor;
using testing::IsEmpty;

// Event opcodes of the compositor's side.
constexpr uint32_t SEAT_CAPABILITIES = 0;
constexpr uint32_t POINTER_ENTER = 0, POINTER_BUTTON = 3, POINTER_AXIS = 4, POINTER_FRAME = 5, POINTER_AXIS_SOURCE = 6;
constexpr uint32_t KEYBOARD_KEYMAP = 0, KEYBOARD_ENTER = 1, KEYBOARD_LEAVE = 2, KEYBOARD_KEY = 3;
constexpr uint32_t OUTPUT_GEOMETRY = 0, OUTPUT_MODE = 1, OUTPUT_DONE = 2, OUTPUT_SCALE = 3;
constexpr uint32_t LAYER_CONFIGURE = 0, TOPLEVEL_CONFIGURE = 0, SURFACE_CONFIGURE = 0, CALLBACK_DONE = 0;
constexpr uint32_t BUFFER_RELEASE = 0;

// The scale of each output in the order they are bound, set before the compositor is made.
std::vector<int32_t> output_scales;
std::atomic<size_t> outputs_bound{0};
void describe_output(wl_resource* output) {
    const int32_t scale = output_scales.at(outputs_bound++);
    wl_resource_post_event(output, OUTPUT_GEOMETRY, 0, 0, 0, 0, 0, "make", "model", 0);
    wl_resource_post_event(output, OUTPUT_MODE, 3u, 1080, 1920, 60000);
    wl_resource_post_event(output, OUTPUT_SCALE, scale);
    wl_resource_post_event(output, OUTPUT_DONE);
}

void with_pointer_and_keyboard(wl_resource* seat) {
    wl_resource_post_event(seat, SEAT_CAPABILITIES, WL_SEAT_CAPABILITY_POINTER | WL_SEAT_CAPABILITY_KEYBOARD);
}

// The globals of a compositor with a layer shell, or of one with windows only, and one output
// for each scale.
std::vector<RecordingCompositor::Offer> offers(bool layer_shell, const std::vector<int32_t>& scales) {
    output_scales = scales;
    outputs_bound = 0;
    std::vector<RecordingCompositor::Offer> all = {{&wl_compositor_interface, 4},
                                                   {&wl_shm_interface, 1},
                                                   {&xdg_wm_base_interface, 2},
                                                   {&wl_seat_interface, 7, with_pointer_and_keyboard}};
    if (layer_shell) all.push_back({&zwlr_layer_shell_v1_interface, 4});
    for (size_t i = 0; i < scales.size(); ++i) all.push_back({&wl_output_interface, 4, describe_output});
    return all;
}

// The address line of a status screen, which draws no widget; or two check boxes.
class ScreenApp final : public App {
public:
    ScreenApp(bool widgets, bool window) : m_widgets(widgets), m_window(window) {}
    std::string app_id() const override { return "org.example.frames"; }
    std::optional<WindowConfig> window_config() const override {
        if (!m_window) return std::nullopt;
        return WindowConfig{.title = "frames", .app_id = app_id()};
    }
    Element view() const override {
        Element::Column column{.children = {}, .spacing = Length{.value = 16}, .padding = Length{.value = 24}};
        if (!m_widgets) {
            column.children.emplace_back(Element::Text{.text = "http://192.0.2.7:8080"});
            return column;
        }
        for (int i = 0; i < 2; ++i) {
            column.children.emplace_back(Element::Checkbox{.label = i == 0 ? "One" : "Two",
                                                           .key = WidgetId(i == 0 ? "one" : "two"),
                                                           .checked = m_checked[i],
                                                           .on_toggle = [i](bool on) { return Msg(std::pair(i, on)); }});
        }
        return column;
    }
    void on_message(Msg message) override {
        const auto [i, on] = std::any_cast<std::pair<int, bool>>(message);
        m_checked[i] = on;
    }
    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    bool m_widgets, m_window;
    bool m_checked[2] = {false, false};
};

// A frame of the main surface as the compositor got it.
struct Frame {
    std::pair<int, int> size{};  // of its buffer
    int32_t scale = 1;           // the buffer scale in force at its commit
    std::vector<Rect> damage{};
};

struct Client {
    RecordingCompositor server;
    tovik::Run run;
    unsigned layers_made = 0;
    unsigned surface = 0, layer = 0, xdg_surface = 0, toplevel = 0, pointer = 0, keyboard = 0;
    uint32_t serial = 100;
    std::map<unsigned, std::pair<int, int>> buffers;  // each buffer's size
    unsigned attached = 0, shown = 0;                 // the buffer of the frame being built, and of the last
    int32_t scale = 1;
    std::optional<Frame> building;

    Client(std::vector<RecordingCompositor::Offer> globals, bool widgets, bool window)
        : server(std::move(globals)) {
        setenv("TOVIK_FORCE_SOFTWARE", "1", 1);
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(start(run, std::make_unique<ScreenApp>(widgets, window)));
        // The outputs' and the seat's binds, their events, what answers them.
        for (int trip = 0; trip < 3; ++trip) EXPECT_TRUE(run.connection->roundtrip());
        testing::internal::GetCapturedStderr();
        EXPECT_THAT(frames(), IsEmpty()) << "nothing drawn before a configure";
    }

    SurfaceState& main() { return run.app_data->surfaces.main; }
    wl_resource* object(wl_client* client, unsigned id) { return RecordingCompositor::object(client, id); }

    // The frames of the main surface committed since the last look, each answered at once by its
    // callback and by the release of the buffer it replaced, as by a compositor that shows every
    // frame.
    std::vector<Frame> frames() {
        EXPECT_TRUE(run.connection->roundtrip());
        std::vector<Frame> out;
        std::vector<unsigned> callbacks, released;
        for (const std::string& line : server.take()) {
            unsigned a = 0, b = 0;
            int x = 0, y = 0, w = 0, h = 0;
            if (std::sscanf(line.c_str(), "zwlr_layer_shell_v1@%*u.get_layer_surface new@%u @%u", &a, &b) == 2) {
                layer = a, surface = b, scale = 1, ++layers_made;
            } else if (std::sscanf(line.c_str(), "xdg_wm_base@%*u.get_xdg_surface new@%u @%u", &a, &b) == 2) {
                xdg_surface = a, surface = b;
            } else if (std::sscanf(line.c_str(), "xdg_surface@%*u.get_toplevel new@%u", &a) == 1) {
                toplevel = a;
            } else if (std::sscanf(line.c_str(), "wl_seat@%*u.get_pointer new@%u", &a) == 1) {
                pointer = a;
            } else if (std::sscanf(line.c_str(), "wl_seat@%*u.get_keyboard new@%u", &a) == 1) {
                keyboard = a;
            } else if (std::sscanf(line.c_str(), "wl_shm_pool@%*u.create_buffer new@%u %*d %d %d", &a, &w, &h) == 3) {
                buffers[a] = {w, h};
            } else if (std::sscanf(line.c_str(), "wl_surface@%u.set_buffer_scale %d", &a, &x) == 2 && a == surface) {
                scale = x;
            } else if (std::sscanf(line.c_str(), "wl_surface@%u.attach @%u", &a, &b) == 2 && a == surface) {
                building = Frame{.size = buffers[b]};
                attached = b;
            } else if (std::sscanf(line.c_str(), "wl_surface@%u.damage_buffer %d %d %d %d", &a, &x, &y, &w, &h) == 5 &&
                       a == surface && building) {
                building->damage.push_back(
                    {static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)});
            } else if (std::sscanf(line.c_str(), "wl_surface@%u.frame new@%u", &a, &b) == 2) {
                callbacks.push_back(b);
            } else if (line.ends_with(".commit") && std::sscanf(line.c_str(), "wl_surface@%u.", &a) == 1 &&
                       a == surface && building) {
                building->scale = scale;
                out.push_back(*std::exchange(building, std::nullopt));
                if (shown != 0 && shown != attached) released.push_back(shown);
                shown = attached;
            }
        }
        server.with_client([&](wl_client* client) {
            for (unsigned id : callbacks) {
                wl_resource* done = object(client, id);
                wl_resource_post_event(done, CALLBACK_DONE, 0u);
                wl_resource_destroy(done);
            }
            for (unsigned id : released)
                if (wl_resource* buffer = object(client, id)) wl_resource_post_event(buffer, BUFFER_RELEASE);
        });
        EXPECT_TRUE(run.connection->roundtrip());
        return out;
    }

    // Sends what `send` queues, lets the run take it and paint what it asks for, and gives the
    // frames that came of it.
    template <typename Send>
    std::vector<Frame> turn(Send send) {
        server.with_client([&](wl_client* client) { send(client); });
        return settle();
    }
    // Lets the run take what the compositor sent and paint what it asks for.
    std::vector<Frame> settle() {
        EXPECT_TRUE(run.connection->roundtrip());
        finish_turn(*run.app_data);
        return frames();
    }

    std::vector<Frame> configure(uint32_t width, uint32_t height, std::vector<uint32_t> states = {}) {
        return turn([&](wl_client* client) {
            ++serial;
            if (layer != 0) {
                wl_resource_post_event(object(client, layer), LAYER_CONFIGURE, serial, width, height);
                return;
            }
            wl_array array;
            wl_array_init(&array);
            for (uint32_t state : states) *static_cast<uint32_t*>(wl_array_add(&array, sizeof state)) = state;
            wl_resource_post_event(object(client, toplevel), TOPLEVEL_CONFIGURE, width, height, &array);
            wl_array_release(&array);
            wl_resource_post_event(object(client, xdg_surface), SURFACE_CONFIGURE, serial);
        });
    }

    // The pointer enters at (x, y), surface-local.
    std::vector<Frame> pointer_enter(double x, double y) {
        return turn([&](wl_client* client) {
            wl_resource_post_event(object(client, pointer), POINTER_ENTER, ++serial, object(client, surface),
                                   wl_fixed_from_double(x), wl_fixed_from_double(y));
            wl_resource_post_event(object(client, pointer), POINTER_FRAME);
        });
    }
    std::vector<Frame> button(bool pressed) {
        return turn([&](wl_client* client) {
            wl_resource_post_event(object(client, pointer), POINTER_BUTTON, ++serial, 1u, BTN_LEFT,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
            wl_resource_post_event(object(client, pointer), POINTER_FRAME);
        });
    }
    // A press and a release where the pointer is, a turn each.
    std::vector<Frame> click() {
        std::vector<Frame> out = button(true);
        for (Frame& frame : button(false)) out.push_back(std::move(frame));
        return out;
    }
    std::vector<Frame> wheel(double value) {
        return turn([&](wl_client* client) {
            wl_resource_post_event(object(client, pointer), POINTER_AXIS_SOURCE, WL_POINTER_AXIS_SOURCE_WHEEL);
            wl_resource_post_event(object(client, pointer), POINTER_AXIS, 1u, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                   wl_fixed_from_double(value));
            wl_resource_post_event(object(client, pointer), POINTER_FRAME);
        });
    }

    // The keyboard, with the US keymap, enters the main surface.
    std::vector<Frame> keyboard_enter() {
        uint32_t size = 0;
        const int fd = test_support::us_keymap(size);
        EXPECT_GE(fd, 0) << "xkb-data has no US layout";
        std::vector<Frame> out = turn([&](wl_client* client) {
            wl_resource_post_event(object(client, keyboard), KEYBOARD_KEYMAP, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
            wl_array keys;
            wl_array_init(&keys);
            wl_resource_post_event(object(client, keyboard), KEYBOARD_ENTER, ++serial, object(client, surface), &keys);
            wl_array_release(&keys);
        });
        ::close(fd);
        return out;
    }
    std::vector<Frame> keyboard_leave() {
        return turn([&](wl_client* client) {
            wl_resource_post_event(object(client, keyboard), KEYBOARD_LEAVE, ++serial, object(client, surface));
        });
    }
    // A press and a release of the key of evdev code `code`, a turn each.
    std::vector<Frame> type(uint32_t code) {
        std::vector<Frame> out;
        for (const uint32_t state : {WL_KEYBOARD_KEY_STATE_PRESSED, WL_KEYBOARD_KEY_STATE_RELEASED}) {
            for (Frame& frame : turn([&](wl_client* client) {
                     wl_resource_post_event(object(client, keyboard), KEYBOARD_KEY, ++serial, 1u, code, state);
                 }))
                out.push_back(std::move(frame));
        }
        return out;
    }

    // The extent of the widget `key` in the last paint.
    Rect extent(std::string_view key) { return find_widget_by_key(main().paint.records, WidgetId(key))->hit_rect; }
};

TEST(FramesDrawn, AScreenWithoutWidgetsDrawsNothingForInput) {
    Client client(offers(true, {1}), false, false);
    EXPECT_EQ(client.configure(1080, 1920).size(), 1u) << "the first frame";
    // As on sway, the keyboard comes once the surface is shown.
    EXPECT_THAT(client.keyboard_enter(), IsEmpty()) << "the keyboard's arrival";
    EXPECT_THAT(client.pointer_enter(540, 960), IsEmpty());

    size_t clicks = 0, steps = 0;
    for (int i = 0; i < 20; ++i) clicks += client.click().size();
    EXPECT_EQ(clicks, 0u) << "frames for 20 clicks";
    for (int i = 0; i < 10; ++i) steps += client.wheel(i % 2 == 0 ? 15.0 : -15.0).size();
    EXPECT_EQ(steps, 0u) << "frames for 10 wheel steps";
    EXPECT_THAT(client.keyboard_leave(), IsEmpty());
    EXPECT_THAT(client.keyboard_enter(), IsEmpty()) << "the keyboard's return";
    EXPECT_FALSE(client.main().redraw.dirty);
}

// Each frame damages only what lies within `extent` (with the pixel a rebuilt view adds around
// a widget).
void damages_only(const std::vector<Frame>& frames, Rect extent, const char* what) {
    const Rect within = inflated(extent, 1.0f);
    for (const Frame& frame : frames) {
        ASSERT_THAT(frame.damage, testing::Not(IsEmpty())) << what;
        for (const Rect& r : frame.damage) {
            EXPECT_TRUE(r.x >= std::floor(within.x) && r.y >= std::floor(within.y) &&
                        r.x + r.width <= std::ceil(within.x + within.width) &&
                        r.y + r.height <= std::ceil(within.y + within.height))
                << what << ": damage " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        }
    }
}

TEST(FramesDrawn, AKeyOrAClickThatChangesOneWidgetDamagesItAlone) {
    Client client(offers(true, {1}), true, false);
    ASSERT_EQ(client.configure(1080, 1920).size(), 1u);
    EXPECT_THAT(client.keyboard_enter(), IsEmpty()) << "nothing shows the focus yet";

    struct Step {
        const char* what;
        std::function<std::vector<Frame>()> act;
        size_t least, most;  // frames
    };
    const Rect one = client.extent("one");
    const Step steps[] = {
        // Tab focuses the first check box: its focus ring, nothing else.
        {"Tab", [&] { return client.type(KEY_TAB); }, 1, 1},
        // The keyboard going and coming back repaints what shows the focus.
        {"the keyboard's leave", [&] { return client.keyboard_leave(); }, 0, 1},
        {"the keyboard's enter", [&] { return client.keyboard_enter(); }, 0, 1},
        // Its hover look.
        {"the pointer's enter", [&] { return client.pointer_enter(one.x + one.width / 2.0f, one.y + one.height / 2.0f); },
         0, 1},
        // A click on it presses it, and its release checks it.
        {"the press", [&] { return client.button(true); }, 1, 1},
        {"the release", [&] { return client.button(false); }, 1, 1},
    };
    for (const Step& step : steps) {
        const std::vector<Frame> frames = step.act();
        EXPECT_GE(frames.size(), step.least) << step.what;
        EXPECT_LE(frames.size(), step.most) << step.what;
        damages_only(frames, client.extent("one"), step.what);
    }
    EXPECT_TRUE(std::get<WidgetKind::Checkbox>(find_widget_by_key(client.main().paint.records, WidgetId("one"))->kind).on);
    EXPECT_EQ(client.extent("one"), one) << "the same layout throughout";
}

}  // namespace
}  // namespace tovik
