/*
 * Gives a test a Wayland client whose loop state is filled by hand and whose reactor is turned
 * until an expected condition holds. Constructing Loop binds the globals; tracking the outputs and
 * seats, or making a window, then brings up the main surface. Once the surface is configured, draw
 * can fit a pool to its size, attach a frame and wait for the frame callback. ResizeLog is the
 * application in that state and records the sizes it is told, while Captured and count turn the
 * protocol trace into numbers of requests.
 */
#pragma once
// The main surface's loop state as start-up makes it (the globals bound, the application, the
// pending layer surface), driven by the test client's reactor, and what its tests share.

#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "event_loop/app_data.hpp"
#include "event_loop/configure.hpp"
#include "event_loop/shm_frame.hpp"
#include "event_loop/surfaces.hpp"
#include "platform/wayland/surface.hpp"
#include "wayland_client.hpp"

namespace tovik::e2e {

using Size = std::pair<uint32_t, uint32_t>;

// Sizes are logged in the order they arrive and in physical pixels: a 540 by 960 surface at scale
// 2 is logged as 1080 by 1920.
struct ResizeLog final : App {
    std::string app_id() const override { return "org.example.tovik-test"; }
    Element view() const override { return Element::Spacer{}; }
    void on_surface_resized(uint32_t width, uint32_t height) override {
        sizes.emplace_back(width, height);
    }
    std::vector<Size> sizes;
};

// Standard error while it lives; with WAYLAND_DEBUG=client that includes every request sent.
class Captured {
public:
    // GoogleTest allows one capture of standard error at a time, so two of these must not overlap.
    Captured() { testing::internal::CaptureStderr(); }
    // Ends the capture even when a failed ASSERT leaves the test before it read the text.
    ~Captured() { text(); }
    const std::string& text() {
        // Reading ends the capture, so this happens once: later calls return the same text,
        // without the requests sent since.
        if (!m_done) m_text = testing::internal::GetCapturedStderr();
        m_done = true;
        return m_text;
    }

private:
    bool m_done = false;
    std::string m_text;
};

inline size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The loop state with the globals start-up binds, and the loop around it.
struct Loop {
    explicit Loop(bool layer_shell = true) {
        platform::Registry& registry = *client.registry;
        // The compositor and shared memory are taken as given; the globals below stay unset when
        // they cannot be bound.
        app_data.globals.compositor = std::move(*registry.bind<wl_compositor>({1, 6}));
        app_data.globals.shm = std::make_unique<platform::Shm>(std::move(*registry.bind<wl_shm>({1, 1})));
        if (layer_shell) {
            if (auto shell = registry.bind<zwlr_layer_shell_v1>({1, 4}))
                app_data.globals.layer_shell = std::move(*shell);
        }
        if (auto shell = registry.bind<xdg_wm_base>({1, 6}))
            app_data.globals.xdg_shell = std::make_unique<platform::XdgShell>(std::move(*shell));
        if (auto manager = registry.bind<zxdg_decoration_manager_v1>({1, 1}))
            app_data.globals.decoration_manager = std::move(*manager);
        if (auto manager = registry.bind<wl_data_device_manager>({1, 3}))
            app_data.globals.data_device_manager = std::move(*manager);
        if (auto activation = registry.bind<xdg_activation_v1>({1, 1}))
            app_data.globals.xdg_activation = std::move(*activation);
        auto log = std::make_unique<ResizeLog>();
        // The pointer is taken before ownership moves into app_data.
        app = log.get();
        app_data.app = std::move(log);
    }

    void track() {
        track_outputs(app_data, *client.registry);
        track_seats(app_data, *client.registry);
    }

    // A main window as start-up makes one.
    void make_window(const std::string& title, float title_bar_height) {
        track();
        auto window = create_main_window(app_data, title, "org.example.tovik-test", false);
        // ASSERT returns from the enclosing function, which must therefore return void.
        ASSERT_TRUE(window.has_value()) << window.error().to_string();
        app_data.surfaces.main =
            new_surface_state(SurfaceRole::Window{std::move(*window)}, title, title_bar_height);
    }

    bool turn_until(const std::function<bool()>& done) { return client.turn_until(done, 10s); }

    // Takes surface coordinates, not buffer pixels: a 1080 by 1920 output at scale 2 is awaited as
    // 540 by 960.
    bool configured_at(uint32_t width, uint32_t height) {
        return turn_until([&] {
            const SurfaceState& main = app_data.surfaces.main;
            return main.redraw.configured && main.width == width && main.height == height;
        });
    }

    // A buffer of the main surface's physical size from its pool, which is fitted to that size as
    // the paint step fits it, filled with one colour.
    platform::ShmBuffer buffer(Rgb colour) {
        SurfaceState& main = app_data.surfaces.main;
        PhysicalSize size = physical_size(main.width, main.height, main.buffer_scale);
        platform::ShmPool* pool = fit_shm_pool(main.target, app_data.globals.shm->wl(), size.width, size.height);
        EXPECT_NE(pool, nullptr);
        auto taken = pool->buffer(static_cast<int32_t>(size.width), static_cast<int32_t>(size.height),
                                  static_cast<int32_t>(size.width * 4), WL_SHM_FORMAT_XRGB8888);
        EXPECT_TRUE(taken.has_value());
        std::span<uint8_t> pixels = taken->pixels();
        // XRGB8888 is little-endian, so the bytes run blue, green, red, unused: red 0x20, green
        // 0x80, blue 0xe0 is stored as e0 80 20 ff.
        for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
            pixels[i] = static_cast<uint8_t>(colour.b);
            pixels[i + 1] = static_cast<uint8_t>(colour.g);
            pixels[i + 2] = static_cast<uint8_t>(colour.r);
            pixels[i + 3] = 0xff;
        }
        return *taken;
    }

    // Commits a frame of one colour from the pool, as the paint pass would, and waits until it is
    // shown.
    void draw(Rgb colour) {
        SurfaceState& main = app_data.surfaces.main;
        // Needs a configured surface: its size comes from the configure, and the shells forbid
        // attaching a buffer before the first one.
        platform::ShmBuffer frame = buffer(colour);
        PhysicalSize size = physical_size(main.width, main.height, main.buffer_scale);
        wl_surface* surface = main.role.wl_surface();
        frame.attach(surface);
        platform::damage_buffer(surface, 0, 0, static_cast<int32_t>(size.width),
                                static_cast<int32_t>(size.height), main.buffer_scale);
        bool presented = false;
        // Static because libwayland keeps the listener's address instead of copying it.
        static constexpr wl_callback_listener kDone = {
            .done =
                [](void* data, wl_callback*, uint32_t) {
                    *static_cast<bool*>(data) = true;
                },
        };
        // The callback must be requested before the commit that it reports on. Its owner destroys
        // it on return, so a late event cannot write to the local flag.
        platform::WlPtr<wl_callback> callback(wl_surface_frame(surface));
        wl_callback_add_listener(callback.get(), &kDone, &presented);
        wl_surface_commit(surface);
        EXPECT_TRUE(turn_until([&] {
            return presented;
        }));
        // No paint pass runs here to clear the marks that the configure left.
        main.redraw.dirty = false;
        main.redraw.full_repaint = false;
    }

    // Declared first, so it is destroyed last: the Wayland objects in app_data still have their
    // connection when they go.
    e2e::Client client;
    AppData app_data{new_surface_state(pending_main_layer(), "", 0.0f)};
    ResizeLog* app = nullptr;
};

// Success means that sway took the command; its events reach the client later, so a test still has
// to wait for their effect.
inline void swaymsg(const std::string& command) {
    ASSERT_EQ(std::system(("swaymsg -q " + command).c_str()), 0) << command;
}


}  // namespace tovik::e2e
