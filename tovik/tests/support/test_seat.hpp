#pragma once
// Seats and surfaces for the tests of input routing. A seat of the tests' own has no devices:
// handlers of a device's events are lent it as a run's device would lend its seat. Surfaces that
// input is routed to by their wl_surface are layer surfaces on a recording compositor.

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "event_loop/app_data.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/layer.hpp"
#include "platform/wayland/protocols/layer_shell.hpp"
#include "platform/wayland/registry.hpp"
#include "recording_compositor.hpp"

namespace tovik::test_support {

// A new seat whose pointer is on the main surface, as after an enter there.
inline SeatInput& entered_seat(AppData& data) {
    SeatInput& seat = data.input.seats.emplace_back();
    seat.pointer.surface = SurfaceTarget::main();
    return seat;
}

// The text of the US keymap, with its NUL, in a memory file, for a wl_keyboard.keymap event; -1
// when xkb-data has no such layout.
inline int us_keymap(uint32_t& size) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names{.rules = "evdev", .model = "pc105", .layout = "us", .variant = "", .options = ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
    int fd = -1;
    if (text) {
        size = static_cast<uint32_t>(std::strlen(text) + 1);
        fd = memfd_create("keymap", MFD_CLOEXEC);
        if (::write(fd, text, size) != static_cast<ssize_t>(size)) fd = -1;
    }
    std::free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return fd;
}

// A recording compositor with a compositor and a layer shell, `more` offered after them, and a
// client connected to it.
struct SurfaceServer {
    RecordingCompositor server;
    std::unique_ptr<platform::Connection> connection;
    std::unique_ptr<platform::Registry> registry;
    platform::WlPtr<wl_compositor> compositor;
    platform::WlPtr<zwlr_layer_shell_v1> layer_shell;

    explicit SurfaceServer(std::vector<RecordingCompositor::Offer> more = {}) : server(offers(std::move(more))) {
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        connection = std::move(platform::Connection::connect().value());
        registry = std::move(platform::Registry::create(*connection).value());
        compositor = registry->bind<wl_compositor>({1, 4}).value();
        layer_shell = registry->bind<zwlr_layer_shell_v1>({1, 4}).value();
    }

    // A layer surface's role, its surface made and never committed.
    SurfaceRole layer() {
        return SurfaceRole::Layer{platform::LayerSurface::create(compositor.get(), nullptr, layer_shell.get(), nullptr,
                                                                 ZWLR_LAYER_SHELL_V1_LAYER_TOP, "test")
                                      .value()};
    }

    // Everything the client sent has been read, and everything the compositor sent dispatched.
    void sync() {
        EXPECT_TRUE(connection->roundtrip());
        EXPECT_TRUE(connection->roundtrip());
    }

private:
    static std::vector<RecordingCompositor::Offer> offers(std::vector<RecordingCompositor::Offer> more) {
        std::vector<RecordingCompositor::Offer> all = {{&wl_compositor_interface, 4}, {&zwlr_layer_shell_v1_interface, 4}};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
};

}  // namespace tovik::test_support
