#pragma once
// The loop's side of the accessibility bridge: the tree of the surfaces' last paints handed to
// the bridge, the requests of assistive technologies carried out, and the window's state the
// bridge shows.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "event_loop/app_data.hpp"

namespace tovik {

// The surfaces the tree lists, numbered as in node ids: the main surface (number 0), then each
// overlay with a size that lies at least partly on the main surface, numbered from 1 in map
// order, every one past the 254th numbered 255. `origin` is the overlay's logical position.
struct ListedSurface {
    SurfaceTarget target = SurfaceTarget::main();
    const SurfaceState* state = nullptr;
    uint8_t number = 0;
    std::pair<float, float> origin{};
};
std::vector<ListedSurface> listed_surfaces(const Surfaces& surfaces);

// Publishes the tree, only while an assistive technology listens.
void publish_a11y_tree(AppData& data);

// Carries out every request that came in since the last turn, oldest first.
void carry_out_a11y_requests(AppData& data);

// The main surface has the new logical size `width` × `height`: the root window's bounds follow,
// in physical pixels. Whether the window has the keyboard stays as its last enter or leave said.
void a11y_window_resized(AppData& data, uint32_t width, uint32_t height);

}  // namespace tovik
