// Software frames against a compositor of the test's own that records every request and offers
// ABGR8888, the canvas's own byte order, beside ARGB8888, as sway does; the frames go out in
// ARGB8888, with the canvas's red and blue swapped: the buffers it is given are read back from
// the pool's memory and compared with the same frames painted in full on a canvas of their own.

#include "event_loop/shm_frame.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "../support/canvas_pixels.hpp"
#include "../support/recording_compositor.hpp"
#include "event_loop/configure.hpp"
#include "event_loop/frame.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/protocols/xdg_shell.hpp"
#include "platform/wayland/registry.hpp"
#include "platform/wayland/xdg.hpp"
#include "theme/snapshot.hpp"

namespace tovik {
namespace {

using test_support::first_difference;
using test_support::RecordingCompositor;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

constexpr uint32_t kWidth = 320, kHeight = 400;

Element item(std::string title, std::string key) {
    return Element::ListItem{.title = std::move(title), .key = WidgetId(key), .height = Length{.value = 48}};
}

// A red band over two list items: red and blue trade places when the swap goes wrong.
Element view() {
    return Element::Column{
        .children = {Element::Panel{.background = Paint{Paint::Solid{{1.0f, 0.0f, 0.0f, 1.0f}}},
                                    .child = Element(Element::Text{.text = "red"})},
                     item("One", "one"), item("Two", "two")},
        .spacing = Length{.value = 16},
        .padding = Length{.value = 24}};
}

// wl_shm.format, the event of opcode 0.
void both_orders(wl_resource* shm) {
    for (const uint32_t format : {WL_SHM_FORMAT_ARGB8888, WL_SHM_FORMAT_ABGR8888}) wl_resource_post_event(shm, 0, format);
}

// The loop state around a main window drawn in software, over the recording compositor.
struct ShmLoop {
    ShmLoop()
        : server({{&wl_compositor_interface, 4}, {&wl_shm_interface, 1, both_orders}, {&xdg_wm_base_interface, 2}}) {
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        connection = std::move(platform::Connection::connect().value());
        registry = std::move(platform::Registry::create(*connection).value());
        data.globals.compositor = registry->bind<wl_compositor>({1, 4}).value();
        data.globals.shm = std::make_unique<platform::Shm>(registry->bind<wl_shm>({1, 1}).value());
        data.globals.xdg_shell = std::make_unique<platform::XdgShell>(registry->bind<xdg_wm_base>({1, 6}).value());
        auto window = platform::XdgWindow::create(data.globals.compositor.get(), nullptr, *data.globals.xdg_shell,
                                                  nullptr);
        data.surfaces.main = new_surface_state(SurfaceRole::Window{std::move(window.value())}, "", 0.0f);
        EXPECT_TRUE(connection->roundtrip());
        on_configure(data.surfaces.main, nullptr, kWidth, kHeight);
        data.cache.view = view();
        data.cache.overlays.emplace();
        sent();
    }
    ~ShmLoop() {
        for (int fd : fds) ::close(fd);
    }

    // Draws the main surface as the next turn would, once its last frame was shown.
    void draw() {
        EXPECT_TRUE(connection->roundtrip());
        SurfaceState& main = data.surfaces.main;
        main.redraw.frame_pending = false;
        main.redraw.dirty = true;
        draw_frame(data);
    }

    // What the client sent since the last call, with the buffers it made remembered.
    std::vector<std::string> sent() {
        EXPECT_TRUE(connection->roundtrip());
        std::vector<std::string> lines = server.take();
        for (int fd : server.take_fds()) fds.push_back(fd);
        for (const std::string& line : lines) {
            unsigned id = 0, offset = 0;
            if (std::sscanf(line.c_str(), "wl_shm_pool@%*u.create_buffer new@%u %u", &id, &offset) == 2)
                offsets[id] = offset;
            if (std::sscanf(line.c_str(), "wl_surface@%*u.attach @%u", &id) == 1) attached = id;
        }
        return lines;
    }

    // The pixels of the buffer attached last, as the compositor reads them.
    std::vector<uint8_t> shown() {
        std::vector<uint8_t> bytes(size_t{kWidth} * kHeight * 4);
        EXPECT_EQ(fds.size(), 1u) << "one pool";
        if (fds.empty() || !offsets.contains(attached)) return {};
        EXPECT_EQ(::pread(fds.front(), bytes.data(), bytes.size(), offsets[attached]),
                  static_cast<ssize_t>(bytes.size()));
        return bytes;
    }

    // The frame painted in full on a canvas of its own, in the bytes ARGB8888 puts in memory.
    std::vector<uint8_t> expected() const {
        SurfaceState fresh = new_surface_state(PendingLayer{}, "", 0.0f);
        fresh.width = kWidth;
        fresh.height = kHeight;
        fresh.input.hover = data.surfaces.main.input.hover;
        fresh.target.canvas = std::make_unique<Canvas>(Canvas::make_software(kWidth, kHeight));
        const FramePaint paint{.theme = ThemeSnapshot::current()};
        paint_surface(fresh, Repaint{}, *data.cache.view, paint.theme.palette().bg_page, paint, false);
        const auto rgba = fresh.target.canvas->software()->pixels();
        std::vector<uint8_t> bgra(rgba.begin(), rgba.end());
        for (size_t at = 0; at < bgra.size(); at += 4) std::swap(bgra[at], bgra[at + 2]);
        return bgra;
    }

    WidgetIndex index(std::string_view key) const {
        return find_widget_by_key(data.surfaces.main.paint.records, WidgetId(key))->index;
    }

    RecordingCompositor server;
    std::unique_ptr<platform::Connection> connection;
    std::unique_ptr<platform::Registry> registry;
    AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
    std::vector<int> fds;
    std::map<unsigned, unsigned> offsets;  // of each buffer made, by its id
    unsigned attached = 0;
};

TEST(SoftwareFrame, TheBuffersHoldEveryFrameInARGB8888WhereABGR8888IsOfferedToo) {
    ShmLoop loop;
    loop.draw();
    const std::vector<std::string> first = loop.sent();
    EXPECT_THAT(first, Contains(testing::EndsWith(fmt::format(" {} {} {} {}", kWidth, kHeight, kWidth * 4,
                                                              static_cast<uint32_t>(WL_SHM_FORMAT_ARGB8888)))));
    EXPECT_EQ(first_difference(loop.shown(), loop.expected(), kWidth), "none") << "full repaint";

    // Partial repaints: into a second buffer, which starts as a copy of the first, while the
    // compositor holds the first; then into the first again once it is released, a frame behind.
    const unsigned held = loop.attached;
    for (const std::optional<WidgetIndex> hover : {std::optional(loop.index("two")), std::optional<WidgetIndex>()}) {
        loop.data.surfaces.main.input.hover = hover;
        loop.draw();
        loop.sent();
        EXPECT_EQ(first_difference(loop.shown(), loop.expected(), kWidth), "none")
            << (hover ? "hover" : "hover gone");
        loop.server.post(held, 0);  // wl_buffer.release
    }
    EXPECT_EQ(loop.attached, held) << "the released buffer was drawn again";
}

TEST(SoftwareFrame, AFrameTakesAnotherBufferWhileTheCompositorHoldsEveryOneUpToFour) {
    ShmLoop loop;
    SurfaceState& main = loop.data.surfaces.main;
    std::vector<unsigned> attached;
    for (size_t n = 0; n < platform::ShmPool::kMaxBuffers; ++n) {
        if (n > 0) main.input.hover = n % 2 ? std::optional(loop.index("two")) : std::nullopt;
        loop.draw();
        loop.sent();
        attached.push_back(loop.attached);
        EXPECT_EQ(first_difference(loop.shown(), loop.expected(), kWidth), "none") << "frame " << n;
    }
    EXPECT_EQ(std::set<unsigned>(attached.begin(), attached.end()).size(), 4u);

    // A fifth frame waits for a release, still dirty and waiting for no callback.
    main.input.hover.reset();
    loop.draw();
    EXPECT_THAT(loop.sent(), Not(Contains(testing::HasSubstr("commit"))));
    EXPECT_TRUE(main.redraw.dirty);
    EXPECT_FALSE(main.redraw.frame_pending);
    loop.server.post(attached[1], 0);  // wl_buffer.release
    loop.draw();
    EXPECT_THAT(loop.sent(), Contains(testing::HasSubstr("commit")));
    EXPECT_EQ(loop.attached, attached[1]);
    EXPECT_EQ(first_difference(loop.shown(), loop.expected(), kWidth), "none");
}

TEST(SoftwareFrame, OnlyTheFirstFrameMakesAPoolAndFramesOfALargerSizeGrowIt) {
    ShmLoop loop;  // configured at 320 × 400, scale 1
    SurfaceState& main = loop.data.surfaces.main;
    struct Step {
        const char* change;
        uint32_t width, height;  // the configure, sent before the scale change
        int32_t scale;
        std::vector<std::string> pool;  // what the next frame asks of the pools, by the size in bytes
    };
    const Step steps[] = {
        {"the first frame", kWidth, kHeight, 1, {"create_pool 512000"}},
        {"the same frames at scale 2", kWidth / 2, kHeight / 2, 2, {}},
        {"turned, as many bytes", kHeight / 2, kWidth / 2, 2, {}},
        {"a smaller size configured at the old scale", 300, 300, 1, {}},
        {"scale 2 at that size", 300, 300, 2, {"resize 1440000"}},
        {"the first size again, in the room of the larger frames", kWidth, kHeight, 1, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        on_configure(main, nullptr, step.width, step.height);
        apply_buffer_scale(main, nullptr, step.scale);
        loop.draw();
        const std::vector<std::string> sent = loop.sent();
        std::vector<std::string> pools;
        for (const std::string& line : sent) {
            for (const char* request : {".create_pool ", ".resize "}) {
                if (line.find(request) == std::string::npos) continue;
                const std::string bytes = line.substr(line.rfind(' ') + 1);
                pools.push_back(std::string(request + 1) + bytes);
            }
        }
        EXPECT_EQ(pools, step.pool);
        const PhysicalSize size = physical_size(step.width, step.height, step.scale);
        ASSERT_TRUE(main.target.canvas != nullptr);
        EXPECT_EQ(main.target.canvas->width(), size.width);
        EXPECT_EQ(main.target.canvas->height(), size.height);
        EXPECT_THAT(sent, Contains(testing::HasSubstr(".commit")));
        loop.server.post(loop.attached, 0);  // wl_buffer.release
    }
}

TEST(SoftwareFrame, AnIdleSurfaceGivesItsExtraBuffersBack) {
    ShmLoop loop;
    auto reactor = platform::Reactor::create().value();
    loop.data.reactor = reactor.get();
    SurfaceState& main = loop.data.surfaces.main;
    std::vector<unsigned> attached;
    for (int n = 0; n < 3; ++n) {
        if (n > 0) main.input.hover = n % 2 ? std::optional(loop.index("two")) : std::nullopt;
        loop.draw();
        loop.sent();
        attached.push_back(loop.attached);
        EXPECT_EQ(reactor->next_timer().has_value(), n == 2) << "armed with the third buffer, frame " << n;
    }
    const platform::TimePoint drawn = main.target.shm_drawn;
    ASSERT_TRUE(reactor->next_timer());
    EXPECT_GE(*reactor->next_timer(), drawn + kBufferTrimIdle);
    EXPECT_TRUE(loop.data.buffer_trim_armed);

    // Held by the compositor: looked at again a while later.
    EXPECT_EQ(trim_idle_buffers(loop.data, drawn + kBufferTrimIdle), drawn + 2 * kBufferTrimIdle);
    EXPECT_EQ(main.target.shm_pool->buffers(), 3u);
    loop.server.post(attached[0], 0);
    loop.server.post(attached[1], 0);
    loop.sent();
    // Drawn too recently: looked at again once the surface has been idle long enough.
    EXPECT_EQ(trim_idle_buffers(loop.data, drawn + kBufferTrimIdle / 2), drawn + kBufferTrimIdle);
    EXPECT_EQ(main.target.shm_pool->buffers(), 3u);
    EXPECT_EQ(trim_idle_buffers(loop.data, drawn + kBufferTrimIdle), std::nullopt);
    EXPECT_EQ(main.target.shm_pool->buffers(), 2u);
    EXPECT_THAT(loop.sent(), ElementsAre(fmt::format("wl_buffer@{}.destroy", attached[0])));

    // The next frames still repaint only what changed, on the two buffers left.
    loop.server.post(attached[2], 0);
    main.input.hover = loop.index("one");
    loop.draw();
    loop.sent();
    EXPECT_EQ(loop.attached, attached[1]);
    EXPECT_EQ(first_difference(loop.shown(), loop.expected(), kWidth), "none");
}

}  // namespace
}  // namespace tovik
