/*
 * Checks how surface records start out and how they are found again, with no compositor involved.
 * Each record is built from the same pending layer, so none has a wl_surface behind it. AppData
 * takes the main record, overlays are added to its map by id, and a target or wl_surface pointer
 * then selects among them. An unregistered overlay target ends the process, whereas an unmatched
 * pointer gives nullopt.
 */
#include "event_loop/surface_state.hpp"

#include <gtest/gtest.h>

#include "event_loop/app_data.hpp"

namespace tovik {
namespace {

PendingLayer main_layer() {
    return {.namespace_ = "tovik-main",
            .exclusive_zone = -1,
            .layer = 2,
            .anchor_top = true,
            .anchor_bottom = true,
            .anchor_left = true,
            .anchor_right = true};
}

TEST(SurfaceState, NewRecordIsNotPaintedBeforeItsFirstConfigure) {
    SurfaceState state = new_surface_state(main_layer(), "title", 36.0f);
    EXPECT_FALSE(state.redraw.configured);
    EXPECT_FALSE(state.redraw.dirty);
    EXPECT_TRUE(state.redraw.full_repaint);
    EXPECT_FALSE(state.redraw.frame_pending);
    EXPECT_EQ(state.buffer_scale, 1);
    EXPECT_EQ(state.width, 0u);
    EXPECT_EQ(state.height, 0u);
    EXPECT_EQ(state.title, "title");
    EXPECT_EQ(state.title_bar_height, 36.0f);
    // The single height argument seeds both the current and the default height.
    EXPECT_EQ(state.default_title_bar_height, 36.0f);
    EXPECT_FALSE(state.target.shm_pool != nullptr);
    EXPECT_EQ(state.role.wl_surface(), nullptr);
}

TEST(SurfaceState, PendingRolesNeverMatchAWlSurface) {
    AppData app_data(new_surface_state(main_layer(), "", 0.0f));
    app_data.surfaces.overlays.emplace(OverlayId{7}, new_surface_state(main_layer(), "", 0.0f));
    int unknown = 0;
    // The int's address serves only as a non-null pointer that matches no surface; dereferencing
    // it as a wl_surface would be undefined.
    EXPECT_EQ(surface_for_wl_surface(app_data.surfaces, reinterpret_cast<wl_surface*>(&unknown)),
              std::nullopt);
    // A missing surface is not the pending main surface's missing one.
    EXPECT_EQ(surface_for_wl_surface(app_data.surfaces, nullptr), std::nullopt);
}

TEST(SurfaceState, LookupByTarget) {
    AppData app_data(new_surface_state(main_layer(), "main", 0.0f));
    app_data.surfaces.overlays.emplace(OverlayId{7}, new_surface_state(main_layer(), "seven", 0.0f));
    EXPECT_EQ(app_data.surfaces.surface(SurfaceTarget::main()).title, "main");
    EXPECT_EQ(app_data.surfaces.surface(SurfaceTarget::overlay(OverlayId{7})).title, "seven");
    // Written through the accessor and read back through the map, so returning a copy would fail
    // here.
    app_data.surfaces.surface_mut(SurfaceTarget::overlay(OverlayId{7})).redraw.dirty = true;
    EXPECT_TRUE(app_data.surfaces.overlays.at(OverlayId{7}).redraw.dirty);
    EXPECT_EQ(fmt::format("{}", OverlayId{42}), "OverlayId(42)");
    // Id 0 is an ordinary overlay id and must not compare equal to main.
    EXPECT_NE(SurfaceTarget::main(), SurfaceTarget::overlay(OverlayId{0}));
    EXPECT_EQ(SurfaceTarget::overlay(OverlayId{3}).overlay_id(), OverlayId{3});
}

TEST(SurfaceStateDeathTest, UnknownOverlayStopsTheProgram) {
    AppData app_data(new_surface_state(main_layer(), "", 0.0f));
    // The exit happens in a child process, so app_data remains usable for the second check.
    EXPECT_EXIT(app_data.surfaces.surface(SurfaceTarget::overlay(OverlayId{9})),
                testing::ExitedWithCode(101), "^surface\\(\\): overlay not registered\n$");
    EXPECT_EXIT(app_data.surfaces.surface_mut(SurfaceTarget::overlay(OverlayId{9})),
                testing::ExitedWithCode(101), "^surface_mut\\(\\): overlay not registered\n$");
}

}  // namespace
}  // namespace tovik
