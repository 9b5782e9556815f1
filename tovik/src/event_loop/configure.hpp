#pragma once
// The drawing target of a surface, sized by its configures and its buffer scale. A surface draws
// into an EGL window surface when the run has an EGL context, else into buffers of a
// shared-memory pool; it chooses once, at its first accepted configure, and keeps that kind for
// the rest of its life, but for one change: a surface whose size outgrows what the context's
// textures can hold moves to shared memory for good, with a warning. Sizes come in logical
// pixels; the target is the physical size, logical times max(buffer_scale, 1). An EGL target is
// resized here; a pool only records the size, and the paint step makes the pool for the size
// and scale it finds (event_loop/shm_frame.hpp), so that a configure and a scale change that
// come together make one pool. No target is ever made before the first configure or for a zero
// size, so the compositor never sees an empty pool.

#include <cstdint>
#include <optional>
#include <utility>

#include <wayland-client.h>

#include "event_loop/app_data.hpp"
#include "event_loop/surface_state.hpp"

namespace tovik {

// Whether a configure of this logical size asks for anything new: the surface's first, or
// another size (a configure never changes the scale).
bool configure_changes(const SurfaceState& surface, uint32_t width, uint32_t height);

// Takes a configured logical size: resizes an EGL target, or makes one at the first configure
// when the run has a context, sets the buffer scale and marks the surface configured, dirty and
// for a full repaint. A configure that changes nothing (configure_changes) only commits the
// surface, so that the ack takes effect without a new frame. `egl` is the run's context, null
// when it draws in software. A size the target cannot take (0 on an axis, more than
// max_target_bytes) is reported on standard error and changes nothing. An EGL window surface
// that cannot be made is reported and the surface draws in software. Stops the program for a
// role that has no wl_surface yet.
void on_configure(SurfaceState& surface, EglContext* egl, uint32_t width, uint32_t height);

// Moves the surface to buffer scale `scale` (above 0) and gives its new physical size; none when
// the scale is the one in force. Before the first configure the scale is only recorded (none):
// the first configure sizes the target. A scale whose target would be too large is reported and
// not taken (none).
std::optional<std::pair<uint32_t, uint32_t>> apply_buffer_scale(SurfaceState& surface, EglContext* egl, int32_t scale);

// The scale factor the Wayland layer tracks for `surface` changed: applies it to the surface's
// record and tells the application or the overlays. Factors of 0 or less are ignored, and so
// is every factor but 1 on a surface too old to take a buffer scale.
void scale_factor_changed(AppData& app_data, wl_surface* surface, int32_t factor);

// Follows the scale factor of `surface` for the record whose role holds it.
void watch_scale(AppData& app_data, platform::Surface& surface);

}  // namespace tovik
