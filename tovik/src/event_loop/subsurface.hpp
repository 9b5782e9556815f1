#pragma once
// Subsurfaces drawn over a parent surface. Each turn, once the main surface is configured, every
// subsurface is taken down and each parent committed once so the removal shows.

#include <cstdint>
#include <optional>
#include <vector>

#include "event_loop/app_data.hpp"

namespace tovik {

void destroy_stale_subsurfaces(AppData& app_data);

struct SubsurfaceParentInfo {
    wl_surface* surface = nullptr;
    uint32_t width = 0, height = 0;  // physical pixels
    int32_t scale = 1;               // at least 1
};
// The drawable surface `target` names; none when it is missing, not configured, has no size or
// no wl_surface yet.
std::optional<SubsurfaceParentInfo> subsurface_parent_info(const AppData& app_data, SurfaceTarget target);

struct SubsurfaceParent {
    SurfaceTarget target = SurfaceTarget::main();
    wl_surface* surface = nullptr;
};
// The entry of `list` for `target`, appended with `surface` when there is none yet.
SubsurfaceParent& subsurface_parent_entry(std::vector<SubsurfaceParent>& list, SurfaceTarget target,
                                          wl_surface* surface);

}  // namespace tovik
