#pragma once
// The shared-memory half of a frame: a surface drawn on the software canvas takes a new buffer
// from its pool for every frame, and the canvas's pixels are copied into it and committed with
// the damage of the frame.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "event_loop/frame.hpp"
#include "event_loop/surface_state.hpp"
#include "platform/wayland/shm.hpp"

namespace tovik {

// A buffer of width × height pixels (stride 4 × width) in `format` that the compositor does not
// hold; none without a pool, or when the pool cannot give one.
std::optional<platform::ShmBuffer> take_shm_buffer(SurfaceState& surface, uint32_t width, uint32_t height,
                                                   uint32_t format);

// Copies the canvas into `buffer`, attaches it, damages `damage` (whole pixels; empty for the
// whole width × height buffer), sets the input region, runs the frame hook and commits; the
// surface then waits for its frame callback.
void commit_shm_frame(SurfaceState& surface, const platform::ShmBuffer& buffer, std::span<const Rect> damage,
                      const FrameSettings& settings, const std::optional<std::vector<Rect>>& input_region,
                      const FrameHook& frame_hook);

// Repaints the damaged rectangles of a software surface whose canvas holds its last frame and
// commits them in a new buffer (the whole surface when the repaint had to grow to a full one).
FrameOutcome draw_partial_software(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                                   Color background, const std::optional<std::vector<Rect>>& input_region,
                                   const Repaint& repaint, const FrameHook& frame_hook);

}  // namespace tovik
