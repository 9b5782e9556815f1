// The main surface against real compositors, driven by a reactor as the run loop drives it:
// surfaces_test.sh runs the Sway tests under headless sway and the Weston tests under headless
// weston, with WAYLAND_DEBUG=client so that the requests sent can be read from standard error.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "event_loop/app_data.hpp"
#include "event_loop/configure.hpp"
#include "event_loop/surfaces.hpp"
#include "main_surface.hpp"
#include "platform/wayland/surface.hpp"
#include "wayland_client.hpp"

namespace tovik {
namespace {

using e2e::Captured;
using e2e::count;
using e2e::Loop;
using e2e::Rgb;
using e2e::screenshot_pixel;
using e2e::swaymsg;
using Size = e2e::Size;

// Whether the client sent destroy on any wl_shm_pool ("wl_shm_pool@<id>.destroy()").
bool pool_destroyed(const std::string& sent) {
    const std::string object = "wl_shm_pool@";
    for (size_t at = sent.find(object); at != std::string::npos; at = sent.find(object, at + 1)) {
        size_t end = sent.find_first_not_of("0123456789", at + object.size());
        if (end != std::string::npos && sent.compare(end, 10, ".destroy()") == 0) return true;
    }
    return false;
}

// Follows the layer surface from its first configure to a shown frame, then checks the requests
// that led there.
TEST(SwayMain, LayerSurfaceCoversTheFirstOutput) {
    Loop loop;
    Captured requests;
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    const SurfaceState& main = loop.app_data.surfaces.main;
    ASSERT_TRUE(std::holds_alternative<SurfaceRole::Layer>(main.role.kind));
    EXPECT_EQ(loop.app_data.surfaces.main_output, loop.app_data.globals.outputs->list().at(0)->wl());
    ASSERT_FALSE(loop.app->sizes.empty());
    // However many resizes were reported, none may carry a provisional size.
    for (Size size : loop.app->sizes) EXPECT_EQ(size, (Size{1080, 1920}));
    EXPECT_FALSE(main.target.shm_pool != nullptr) << "the paint step makes the pool";
    // Nothing has been painted yet, so the marks set by the configure must still stand.
    EXPECT_TRUE(main.redraw.dirty && main.redraw.full_repaint);
    EXPECT_TRUE(loop.app_data.cache.view_dirty && loop.app_data.cache.overlays_dirty);
    // The seat was there before the loop started, and still has the data device.
    EXPECT_NE(loop.app_data.globals.data_device, nullptr);

    loop.draw({0x20, 0x80, 0xe0});
    ASSERT_TRUE(main.target.shm_pool != nullptr);
    // One frame exactly: 1080 × 1920 pixels of 4 bytes are 8294400 bytes.
    EXPECT_EQ(main.target.shm_pool->size(), 1080u * 1920 * 4);
    // Two opposite corners show that the frame covers the whole output.
    EXPECT_EQ(screenshot_pixel(0, 0), (Rgb{0x20, 0x80, 0xe0}));
    EXPECT_EQ(screenshot_pixel(1079, 1919), (Rgb{0x20, 0x80, 0xe0}));

    // Read only after the last draw, because reading ends the capture.
    const std::string& sent = requests.text();
    EXPECT_EQ(count(sent, ".get_layer_surface("), 1u);
    EXPECT_EQ(count(sent, ", 2, \"tovik-main\")"), 1u) << "top layer, the main namespace";
    EXPECT_EQ(count(sent, ".set_exclusive_zone(-1)"), 1u);
    // 15 is 1 + 2 + 4 + 8, all four edges. The protocol demands opposite anchors for a size of 0,
    // which leaves width and height to the compositor.
    EXPECT_EQ(count(sent, ".set_anchor(15)"), 1u);
    EXPECT_EQ(count(sent, ".set_keyboard_interactivity(2)"), 1u);
    EXPECT_EQ(count(sent, ".set_size(0, 0)"), 1u);
    EXPECT_GE(count(sent, ".set_buffer_scale(1)"), 1u) << "with every configure";
    // Equal counts mean that no scale other than 1 was ever sent.
    EXPECT_EQ(count(sent, ".set_buffer_scale("), count(sent, ".set_buffer_scale(1)"));
    EXPECT_EQ(count(sent, ".damage_buffer(0, 0, 1080, 1920)"), 1u);
    EXPECT_EQ(count(sent, ".activate("), 0u) << "no token, nothing to spend";
}

TEST(SwayMain, OutputResizeReachesTheApplicationWithANewTarget) {
    Loop loop;
    // Set before tracking starts, since the token is spent with the first resize.
    loop.app_data.activation_token = "tovik-test-token";
    Captured requests;
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    EXPECT_EQ(loop.app_data.activation_token, std::nullopt);
    loop.draw({0x10, 0x10, 0x10});

    swaymsg("output HEADLESS-1 resolution 720x1280");
    ASSERT_TRUE(loop.configured_at(720, 1280));
    EXPECT_EQ(loop.app->sizes.back(), (Size{720, 1280}));
    loop.draw({0xf0, 0x40, 0x00});
    // 2073600 pixels of the old frame and 921600 of the new one, at 4 bytes each, make 11980800
    // bytes.
    EXPECT_EQ(loop.app_data.surfaces.main.target.shm_pool->size(), (1080u * 1920 + 720u * 1280) * 4)
        << "grown by the new frame, beside the one the compositor still holds";
    EXPECT_EQ(screenshot_pixel(719, 1279), (Rgb{0xf0, 0x40, 0x00}));

    // The third frame must fit the same pool again. The resolution also outlives this client, and
    // other tests wait for 1080 by 1920.
    swaymsg("output HEADLESS-1 resolution 1080x1920");
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    loop.draw({0x10, 0x10, 0x10});
    const std::string& sent = requests.text();
    EXPECT_EQ(count(sent, ".activate(\"tovik-test-token\", wl_surface@"), 1u) << "spent once, with the first resize";
    EXPECT_EQ(count(sent, ".create_pool("), 1u) << "the first frame's pool serves every size";
}

TEST(SwayMain, FramesOfTheSameSizeKeepThePool) {
    Loop loop;
    Captured requests;
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    // sway configures a surface again, at the same size, once it is mapped; the configures are
    // counted on their way to the loop, which tells the application nothing of this one.
    platform::LayerSurface& layer = *std::get<SurfaceRole::Layer>(loop.app_data.surfaces.main.role.kind).surface;
    size_t configures = 0;
    // The capture copies the loop's own handler before it is replaced, and the wrapper passes
    // every event on, so the loop still handles the configures it counts.
    layer.on_event = [&configures, dispatch = layer.on_event](const platform::LayerSurface::Event& event) {
        if (std::holds_alternative<platform::LayerSurface::Configure>(event)) ++configures;
        dispatch(event);
    };
    for (uint8_t shade : {0x30, 0x60, 0x90, 0xc0}) loop.draw({shade, shade, shade});
    // The configure may already have come during the draws above; then this returns without
    // waiting for another.
    ASSERT_TRUE(loop.turn_until([&] {
        return configures >= 1;
    }));
    EXPECT_EQ(loop.app->sizes.size(), 1u) << "a configure of the same size is no resize";
    // Two more frames after the repeated configure show that it did not cost the surface its pool.
    for (uint8_t shade : {0x30, 0x60}) loop.draw({shade, shade, shade});

    const std::string& sent = requests.text();
    EXPECT_EQ(count(sent, ".create_pool("), 1u);
    EXPECT_FALSE(pool_destroyed(sent));
    // Six frames get by with two buffers: one may still be held by the compositor while the other
    // is filled.
    EXPECT_LE(count(sent, ".create_buffer("), 2u) << "released buffers come back";
}

// Doubling the output's scale halves the surface's logical size and leaves its physical size
// alone, so the application hears 1080 by 1920 throughout.
TEST(SwayMain, ScaleChangeResizesTheTargetAndTellsTheApplication) {
    Loop loop;
    Captured requests;
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    loop.draw({0, 0, 0});  // mapped, so it is on the output

    swaymsg("output HEADLESS-1 scale 2");
    // Waits for scale and size together, because a state with only one of them changed would give
    // a wrong physical size: 540 × 2 is 1080, but 1080 × 2 is 2160.
    ASSERT_TRUE(loop.turn_until([&] {
        const SurfaceState& main = loop.app_data.surfaces.main;
        return main.buffer_scale == 2 && main.width == 540 && main.height == 960;
    }));
    EXPECT_EQ(loop.app->sizes.back(), (Size{1080, 1920}));
    loop.draw({0x00, 0xa0, 0x50});
    EXPECT_EQ(screenshot_pixel(1079, 1919), (Rgb{0x00, 0xa0, 0x50}));

    // Checks the way back and leaves the output at the scale other tests expect.
    swaymsg("output HEADLESS-1 scale 1");
    ASSERT_TRUE(loop.turn_until([&] {
        const SurfaceState& main = loop.app_data.surfaces.main;
        return main.buffer_scale == 1 && main.width == 1080;
    }));
    EXPECT_EQ(loop.app->sizes.back(), (Size{1080, 1920}));
    loop.draw({0x50, 0x00, 0xa0});
    EXPECT_EQ(screenshot_pixel(1079, 1919), (Rgb{0x50, 0x00, 0xa0}));
    const std::string& sent = requests.text();
    EXPECT_GE(count(sent, ".set_buffer_scale(2)"), 1u);
    // The configure at the old scale and the scale change make no pool of their own: the
    // surface's physical size stayed that of the output.
    EXPECT_EQ(count(sent, ".create_pool("), 1u);
}

TEST(SwayMain, WindowGivesItsTitleBarToServerSideDecorations) {
    Loop loop;
    Captured requests;
    loop.make_window("Window test", 36.0f);
    // Sway chooses the window's size, so this waits for any configure and compares later values
    // with the size that main holds.
    ASSERT_TRUE(loop.turn_until([&] {
        return loop.app_data.surfaces.main.redraw.configured;
    }));
    const SurfaceState& main = loop.app_data.surfaces.main;
    // The compositor draws the decorations, so the height in use drops to 0, while the requested
    // 36 is kept as the default.
    EXPECT_EQ(main.title_bar_height, 0.0f);
    EXPECT_EQ(main.default_title_bar_height, 36.0f);
    EXPECT_TRUE(loop.app_data.cache.view_dirty);
    ASSERT_EQ(loop.app->sizes.size(), 1u);
    EXPECT_EQ(loop.app->sizes[0], (Size{main.width, main.height}));

    const std::string& sent = requests.text();
    // In the decoration protocol mode 2 is server-side.
    EXPECT_EQ(count(sent, ".set_mode(2)"), 1u);
    EXPECT_EQ(count(sent, ".set_title(\"Window test\")"), 1u);
    EXPECT_EQ(count(sent, ".set_app_id(\"org.example.tovik-test\")"), 1u);
    EXPECT_EQ(count(sent, ".set_min_size(360, 480)"), 1u);
    EXPECT_EQ(count(sent, fmt::format(".set_window_geometry(0, 0, {}, {})", main.width,
                                      main.height)),
              1u);
}

// Buffer scale came with version 3 of wl_surface and buffer damage with version 4, so each case
// shows which requests are used below those versions.
TEST(SwayMain, OlderSurfacesGetSurfaceDamageAndNoBufferScale) {
    struct Case {
        uint32_t version;
        int32_t scale;
        const char* damage;  // for the buffer rectangle (1, 3, 5, 7)
        bool scales;
    };
    // In the version 3 case the buffer rectangle spans x 1 to 6 and y 3 to 10. Halved, that is 0.5
    // to 3 and 1.5 to 5; rounded outward it becomes 0 to 3 and 1 to 5, hence (0, 1, 3, 4).
    const Case cases[] = {
        {4, 2, ".damage_buffer(1, 3, 5, 7)", true},
        {3, 2, ".damage(0, 1, 3, 4)", true},  // rounded outward to surface pixels
        {2, 1, ".damage(1, 3, 5, 7)", false},
    };
    e2e::Client client;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The upper bound caps the version bound, and a surface inherits the version of the
        // compositor object that creates it.
        auto compositor = client.registry->bind<wl_compositor>({1, c.version});
        ASSERT_TRUE(compositor.has_value());
        platform::WlPtr<wl_surface> surface(wl_compositor_create_surface(compositor->get()));
        EXPECT_EQ(platform::can_scale_buffers(surface.get()), c.scales);
        // Lives for one pass of the loop, so its capture ends before the next case starts one.
        Captured requests;
        platform::set_buffer_scale(surface.get(), 2);
        platform::damage_buffer(surface.get(), 1, 3, 5, 7, c.scale);
        // Makes the compositor process the requests, so one that it rejects as a protocol error
        // fails here.
        ASSERT_TRUE(client.connection->roundtrip().has_value());
        const std::string& sent = requests.text();
        EXPECT_EQ(count(sent, c.damage), 1u);
        EXPECT_EQ(count(sent, ".set_buffer_scale(2)"), c.scales ? 1u : 0u);
    }
}

TEST(SwayOutputs, ASecondOutputGetsNoSecondMainSurface) {
    Loop loop;
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    // Kept to compare identity: a surface recreated for the new output would have the same kind
    // and could have the same size.
    auto* first = std::get<SurfaceRole::Layer>(loop.app_data.surfaces.main.role.kind).surface.get();
    swaymsg("create_output");
    ASSERT_TRUE(loop.turn_until([&] {
        const auto& outputs = loop.app_data.globals.outputs->list();
        return outputs.size() == 2 && outputs[1]->ready();
    }));
    // One more exchange after the output is ready, so that a reaction to it has had time to show.
    EXPECT_TRUE(loop.client.connection->roundtrip().has_value());
    EXPECT_EQ(std::get<SurfaceRole::Layer>(loop.app_data.surfaces.main.role.kind).surface.get(),
              first);
    EXPECT_EQ(loop.app_data.surfaces.main_output, loop.app_data.globals.outputs->list()[0]->wl());
}

TEST(Weston, FallbackWindowTakesTheDefaultSizeForAZeroProposal) {
    for (float title_bar : {0.0f, 36.0f}) {
        SCOPED_TRACE(title_bar);
        // Leaves the layer shell unbound whatever the compositor offers, so the main surface has
        // to be a window.
        Loop loop(false);
        Captured requests;
        loop.make_window("tovik", title_bar);
        ASSERT_TRUE(loop.configured_at(800, 600));
        const SurfaceState& main = loop.app_data.surfaces.main;
        // Both title bar heights give 800 by 600: the client's own bar lies within that size and
        // is not added to it.
        EXPECT_EQ(loop.app->sizes, (std::vector<Size>{{800, 600}}));
        // No decoration manager: the client draws its own title bar.
        EXPECT_EQ(main.title_bar_height, title_bar);
        EXPECT_EQ(loop.app_data.globals.data_device, nullptr) << "weston has no seat";
        EXPECT_EQ(count(requests.text(), ".set_window_geometry(0, 0, 800, 600)"), 1u);
        loop.draw({0x80, 0x80, 0x80});
        ASSERT_TRUE(main.target.shm_pool != nullptr);
        // 800 × 600 pixels of 4 bytes are 1920000 bytes, room for a single frame.
        EXPECT_EQ(main.target.shm_pool->size(), 800u * 600 * 4);
    }
}

}  // namespace
}  // namespace tovik
