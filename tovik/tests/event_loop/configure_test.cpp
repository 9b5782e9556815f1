/*
 * Checks how a surface takes on a size or a scale, and how an overlay is closed, by calling the
 * functions directly with no compositor behind them. Every surface here has a pending role, so
 * there is no Wayland object to draw to, and null is passed where a call wants one. The tests
 * prepare the surface's fields by hand, make the call and then look at those fields, the return
 * value or the line written to stderr. A refused size or scale has to leave the surface as it was.
 */
#include "event_loop/configure.hpp"

#include <string>

#include <gtest/gtest.h>

#include "event_loop/overlay_close.hpp"
#include "event_loop/overlays_reconcile.hpp"
#include "../support/test_seat.hpp"
#include "event_loop/surfaces.hpp"

namespace tovik {
namespace {

// The largest 32-bit value, at which a physical side stops instead of wrapping round.
constexpr uint32_t kMax = 4'294'967'295u;

// The limit is on bytes, at four per pixel: 8192 × 8192 × 4 is exactly 256 MiB and passes, while
// one more row adds 32,768 bytes and fails. A side of zero is not drawable either.
TEST(PhysicalSize, IsTheLogicalSizeTimesTheScaleWithinTheLimit) {
    struct Case {
        uint32_t width, height;
        int32_t scale;
        uint32_t physical_width, physical_height;
        bool drawable;
    };
    const Case cases[] = {
        {1920, 1080, 2, 3840, 2160, true},
        {8192, 8192, 1, 8192, 8192, true},  // exactly 256 MiB
        {8192, 8193, 1, 8192, 8193, false},
        {4096, 4096, 2, 8192, 8192, true},
        {800, 600, 0, 800, 600, true},  // a scale below 1 counts as 1
        {800, 600, -3, 800, 600, true},
        {2'147'483'648u, 1, 2, kMax, 2, false},  // overflow saturates
        {0, 600, 1, 0, 600, false},
        {800, 0, 1, 800, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.scale);
        PhysicalSize size = physical_size(c.width, c.height, c.scale);
        EXPECT_EQ(size.width, c.physical_width);
        EXPECT_EQ(size.height, c.physical_height);
        // Widened before multiplying: the saturated case gives 4294967295 × 2 × 4 =
        // 34,359,738,360, which does not fit in 32 bits.
        EXPECT_EQ(size.bytes, uint64_t{c.physical_width} * c.physical_height * 4);
        EXPECT_EQ(size.drawable(), c.drawable);
    }
}

TEST(OnConfigure, ReportsAndIgnoresASizeItCannotDraw) {
    struct Case {
        uint32_t width, height;
        int32_t scale;
        const char* line;
    };
    const Case cases[] = {
        {0, 600, 1, "[tovik] on_configure: size 0×600 (physical 0×600) out of range — ignoring\n"},
        {8192, 8193, 1,
         "[tovik] on_configure: size 8192×8193 (physical 8192×8193) out of range — ignoring\n"},
        {2'147'483'648u, 10, 2,
         "[tovik] on_configure: size 2147483648×10 (physical 4294967295×20) out of range — "
         "ignoring\n"},
    };
    for (const Case& c : cases) {
        // A pending role has no wl_surface: nothing past the size check may touch it.
        SurfaceState surface = new_surface_state(pending_main_layer(), "", 0.0f);
        surface.buffer_scale = c.scale;
        // Both flags are cleared first, so that a refused size which still asked for a repaint
        // would show up in the checks below.
        surface.redraw.dirty = false;
        surface.redraw.full_repaint = false;
        testing::internal::CaptureStderr();
        on_configure(surface, nullptr, c.width, c.height);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_FALSE(surface.redraw.configured);
        EXPECT_FALSE(surface.redraw.dirty);
        EXPECT_FALSE(surface.redraw.full_repaint);
        EXPECT_EQ(surface.width, 0u);
        EXPECT_EQ(surface.height, 0u);
        EXPECT_FALSE(surface.target.shm_pool != nullptr);
    }
}

// Width and height are compared one by one: 1920 × 1080 has the same area as 1080 × 1920 and still
// counts as a change. The first configure counts even when the size is already the stored one.
TEST(OnConfigure, OnlyTheFirstConfigureOrANewSizeAsksForAFrame) {
    struct Case {
        bool configured;
        uint32_t width, height;
        bool changes;
    };
    // The surface was last configured at 1080 × 1920.
    const Case cases[] = {
        {false, 1080, 1920, true},
        {true, 1080, 1920, false},  // compositors repeat a configure after the first commit
        {true, 1080, 1921, true},
        {true, 1920, 1080, true},
    };
    for (const Case& c : cases) {
        SurfaceState surface = new_surface_state(pending_main_layer(), "", 0.0f);
        surface.width = 1080;
        surface.height = 1920;
        surface.redraw.configured = c.configured;
        EXPECT_EQ(configure_changes(surface, c.width, c.height), c.changes)
            << c.configured << " " << c.width << "x" << c.height;
    }
}

// Without a configured size there is no target to rebuild, so the new scale is only stored. The
// return value is empty in all three calls, whether or not the scale differed, and cannot be used
// to tell the two apart.
TEST(ApplyBufferScale, BeforeTheFirstConfigureOnlyRecordsTheScale) {
    SurfaceState surface = new_surface_state(pending_main_layer(), "", 0.0f);
    EXPECT_EQ(apply_buffer_scale(surface, nullptr, 1), std::nullopt);
    EXPECT_EQ(apply_buffer_scale(surface, nullptr, 2), std::nullopt);
    EXPECT_EQ(surface.buffer_scale, 2);
    EXPECT_FALSE(surface.redraw.dirty);
    EXPECT_FALSE(surface.target.shm_pool != nullptr);
    EXPECT_EQ(apply_buffer_scale(surface, nullptr, 2), std::nullopt);
}

TEST(ApplyBufferScale, RefusesAScaleWhoseTargetIsTooLarge) {
    SurfaceState surface = new_surface_state(pending_main_layer(), "", 0.0f);
    // Marks the surface as configured, so that the call goes on to check the size and does not
    // merely record the scale.
    surface.redraw.configured = true;
    surface.width = 8192;
    surface.height = 4096;
    surface.redraw.dirty = false;
    testing::internal::CaptureStderr();
    // At scale 2 the target would be 16384 × 8192 × 4 bytes, or 512 MiB, twice the limit; at scale
    // 1 it is 128 MiB. The old scale stays, so size and scale still fit together.
    EXPECT_EQ(apply_buffer_scale(surface, nullptr, 2), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tovik] apply_buffer_scale: scale 2 gives physical 16384×8192, out of range — "
              "keeping scale 1\n");
    EXPECT_EQ(surface.buffer_scale, 1);
    EXPECT_FALSE(surface.redraw.dirty);
}

TEST(WindowSize, AProposedZeroTakesTheDefaultOrTheRequestedSize) {
    EXPECT_EQ(main_window_size(0, 0), std::pair(800u, 600u));
    EXPECT_EQ(main_window_size(0, 700), std::pair(800u, 700u));
    EXPECT_EQ(main_window_size(1024, 0), std::pair(1024u, 600u));
    // A negative proposal is treated like zero and takes the default.
    EXPECT_EQ(main_window_size(-5, 480), std::pair(800u, 480u));
    EXPECT_EQ(main_window_size(1080, 1920), std::pair(1080u, 1920u));

    SurfaceState overlay = new_surface_state(pending_main_layer(), "", 0.0f);
    overlay.placement.requested_width = 301;  // physical
    overlay.placement.requested_height = 0;
    overlay.buffer_scale = 2;
    // The requested size is physical and is divided by the scale: 301 / 2 = 150.5 gives 151. A
    // requested height of 0 becomes 1, as a window needs at least one pixel.
    EXPECT_EQ(overlay_window_size(0, 0, overlay), std::pair(151u, 1u));  // 150.5 rounds up
    EXPECT_EQ(overlay_window_size(40, 30, overlay), std::pair(40u, 30u));
    overlay.buffer_scale = 0;
    // A scale of 0 counts as 1, so the requested 301 is used undivided, while the proposed height
    // of 9 is taken as it is.
    EXPECT_EQ(overlay_window_size(0, 9, overlay), std::pair(301u, 9u));
}

// In the layer shell protocol 0 is none, 1 is exclusive and 2 is on demand, a value that exists
// only from version 4. Older versions fall back to none; exclusive works with every version
// tested.
TEST(LayerKeyboardInteractivity, OnDemandOnlyFromVersionFour) {
    EXPECT_EQ(layer_keyboard_interactivity(4, false), 2u);
    EXPECT_EQ(layer_keyboard_interactivity(3, false), 0u);
    EXPECT_EQ(layer_keyboard_interactivity(1, false), 0u);
    EXPECT_EQ(layer_keyboard_interactivity(4, true), 1u);
    EXPECT_EQ(layer_keyboard_interactivity(1, true), 1u);
}

TEST(CloseOverlay, ForgetsTheRecordAndClearsOnlyWhatNamedIt) {
    AppData app_data(new_surface_state(pending_main_layer(), "", 0.0f));
    app_data.surfaces.overlays.emplace(OverlayId{3}, new_surface_state(pending_main_layer(), "", 0));
    app_data.surfaces.overlays.emplace(OverlayId{4}, new_surface_state(pending_main_layer(), "", 0));
    SeatInput& seat = test_support::entered_seat(app_data);
    // Pointer and keyboard are put on different overlays, so closing one shows that each is judged
    // by the surface it names: the pointer is cleared and the keyboard stays.
    seat.pointer.surface = SurfaceTarget::overlay(OverlayId{3});
    seat.keyboard.surface = SurfaceTarget::overlay(OverlayId{4});
    close_overlay(app_data, OverlayId{3});
    EXPECT_FALSE(app_data.surfaces.overlays.contains(OverlayId{3}));
    EXPECT_TRUE(app_data.surfaces.overlays.contains(OverlayId{4}));
    EXPECT_EQ(seat.pointer.surface, std::nullopt);
    EXPECT_EQ(seat.keyboard.surface, SurfaceTarget::overlay(OverlayId{4}));
}

}  // namespace
}  // namespace tovik
