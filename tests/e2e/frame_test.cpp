// The frame step against headless sway: draw_frame on the main layer surface, in shared memory
// and on an EGL window surface, with the requests read from WAYLAND_DEBUG=client and the result
// from screenshots. frame_test.sh runs it with no theme on the search path, so the fallback
// theme's banner shows at the top.

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "event_loop/damage.hpp"
#include "egl_context.hpp"
#include "event_loop/frame.hpp"
#include "main_surface.hpp"
#include "theme/active.hpp"

namespace tovik {
namespace {

using e2e::Captured;
using e2e::count;
using e2e::Rgb;
using e2e::screenshot_pixel;

// Within one step of every channel: the GL back end rounds 0.1 × 255 the other way.
bool near(std::optional<Rgb> shot, Rgb expected) {
    return shot && std::abs(shot->r - expected.r) <= 1 && std::abs(shot->g - expected.g) <= 1 &&
           std::abs(shot->b - expected.b) <= 1;
}

Element item(std::string title, std::string key) {
    return Element::ListItem{.title = std::move(title), .key = WidgetId(key), .height = Length{.value = 96}};
}

// The main surface under the frame step, its frame callbacks handled as the run loop handles them.
struct FrameLoop : e2e::Loop {
    FrameLoop() {
        app_data.cache.view = Element::Column{.children = {item("One", "one"), item("Two", "two")},
                                              .spacing = Length{.value = 24},
                                              .padding = Length{.value = 48}};
        app_data.cache.overlays.emplace();
    }

    void draw() { draw_frame(app_data); }
    bool presented() {
        return turn_until([&] { return !app_data.surfaces.main.redraw.frame_pending; });
    }
    // Draws whatever configures arrived meanwhile (sway configures a layer surface again once it
    // shows its first frame) until nothing is left to draw.
    bool settle() {
        for (int k = 0; k < 5; ++k) {
            if (!client.connection->roundtrip()) return false;
            if (!app_data.surfaces.main.redraw.dirty) return true;
            draw();
            if (!presented()) return false;
        }
        return false;
    }
    const WidgetRecord& record(std::string_view key) const {
        return *find_widget_by_key(app_data.surfaces.main.paint.records, WidgetId(key));
    }
};

TEST(SwayFrame, HoverChangesReachTheCompositorAsTheirRectanglesOnly) {
    FrameLoop loop;
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    SurfaceState& main = loop.app_data.surfaces.main;
    ASSERT_TRUE(active_theme().is_fallback);

    {
        Captured requests;
        loop.draw();
        EXPECT_TRUE(main.redraw.frame_pending);
        EXPECT_FALSE(main.redraw.dirty);
        const std::string& sent = requests.text();
        EXPECT_EQ(count(sent, ".attach("), 1u);
        EXPECT_EQ(count(sent, ".damage_buffer(0, 0, 1080, 1920)"), 1u);
        EXPECT_EQ(count(sent, ".set_input_region(nil)"), 1u);
        EXPECT_EQ(count(sent, ".frame("), 1u);
        EXPECT_EQ(count(sent, ".commit()"), 1u);
        // The order pixman blends fast, though sway offers the canvas's own as well.
        EXPECT_EQ(count(sent, fmt::format(", 1080, 1920, 4320, {})", static_cast<uint32_t>(WL_SHM_FORMAT_ARGB8888))), 1u)
            << sent;
    }
    ASSERT_TRUE(loop.presented());
    // The fallback banner over the white page, red and blue where they belong.
    EXPECT_EQ(screenshot_pixel(2, 2), (Rgb{191, 26, 26}));
    const Rect two = loop.record("two").bounds;
    const int x = static_cast<int>(two.x) + 8, y = static_cast<int>(two.y) + 8;
    EXPECT_EQ(screenshot_pixel(x, y), (Rgb{255, 255, 255}));

    // The pointer enters the second item: only its extent is repainted and damaged.
    ASSERT_TRUE(loop.settle());
    main.input.hover = loop.record("two").index;
    main.redraw.dirty = true;
    const Rect extent = snap_to_pixels(loop.record("two").hit_rect, 1080, 1920);
    {
        Captured requests;
        loop.draw();
        const std::string& sent = requests.text();
        EXPECT_EQ(count(sent, ".damage_buffer("), 1u) << sent;
        EXPECT_EQ(count(sent, fmt::format(".damage_buffer({}, {}, {}, {})", extent.x, extent.y, extent.width,
                                          extent.height)),
                  1u)
            << sent;
        EXPECT_EQ(count(sent, ".commit()"), 1u);
    }
    ASSERT_TRUE(loop.presented());
    EXPECT_EQ(screenshot_pixel(x, y), (Rgb{240, 240, 240}));
    EXPECT_EQ(screenshot_pixel(2, 2), (Rgb{191, 26, 26}));

    // Nothing changed: nothing is committed, and the surface is not left waiting.
    main.redraw.dirty = true;
    {
        Captured requests;
        loop.draw();
        EXPECT_EQ(count(requests.text(), ".commit()"), 0u);
        EXPECT_FALSE(main.redraw.frame_pending);
        EXPECT_FALSE(main.redraw.dirty);
    }

    // A configure asks for the whole surface again.
    main.redraw.full_repaint = true;
    main.redraw.dirty = true;
    {
        Captured requests;
        loop.draw();
        EXPECT_EQ(count(requests.text(), ".damage_buffer(0, 0, 1080, 1920)"), 1u);
    }
    ASSERT_TRUE(loop.presented());
}

// The same frames on an EGL window surface: a GLES canvas presented and swapped.
TEST(SwayFrame, TheEglTargetShowsFullAndPartialRepaints) {
    FrameLoop loop;
    auto egl = EglContext::create(loop.client.connection->display());
    ASSERT_TRUE(egl.has_value()) << egl.error().to_string();
    loop.app_data.egl = *egl;
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    SurfaceState& main = loop.app_data.surfaces.main;
    ASSERT_TRUE(main.target.egl_surface != nullptr);

    {
        Captured requests;
        loop.draw();
        EXPECT_TRUE(main.redraw.frame_pending);
        EXPECT_GE(count(requests.text(), ".commit()"), 1u);
        EXPECT_EQ(count(requests.text(), ".set_input_region(nil)"), 1u);
    }
    ASSERT_TRUE(main.target.canvas != nullptr);
    EXPECT_EQ(main.target.canvas->kind(), Canvas::Kind::Gles);
    ASSERT_TRUE(loop.presented());
    ASSERT_TRUE(loop.settle());
    EXPECT_TRUE(near(screenshot_pixel(2, 2), {191, 26, 26}));
    const Rect two = loop.record("two").bounds;
    const int x = static_cast<int>(two.x) + 8, y = static_cast<int>(two.y) + 8;
    EXPECT_EQ(screenshot_pixel(x, y), (Rgb{255, 255, 255}));

    main.input.hover = loop.record("two").index;
    main.redraw.dirty = true;
    ASSERT_TRUE(plan_repaint(main, 1080, 1920)->partial);
    loop.draw();
    EXPECT_TRUE(main.redraw.frame_pending);
    ASSERT_TRUE(loop.presented());
    EXPECT_TRUE(near(screenshot_pixel(x, y), {240, 240, 240}));
    EXPECT_TRUE(near(screenshot_pixel(2, 2), {191, 26, 26}));
}

}  // namespace
}  // namespace tovik
