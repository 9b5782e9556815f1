#pragma once
// The EGL half of a frame: a surface with an EGL window surface draws on a GLES canvas with the
// run's context made current on it, presents the canvas to the window surface and swaps with the
// damage of the frame. Where the driver rasterizes in memory and cannot swap with damage, a
// window surface would take a copy of the whole canvas and the whole surface's damage at every
// frame; there the frame goes through the surface's shared-memory buffers instead, each of which
// takes from the canvas only what changed since the frame it holds (event_loop/shm_frame.hpp).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "egl_context.hpp"
#include "event_loop/frame_paint.hpp"
#include "event_loop/surface_state.hpp"

namespace tovik {

// Damage rectangles (top-left origin, physical pixels) as a window surface of height `height`
// takes them: whole pixels with their origin at the bottom-left corner.
std::vector<DamageRect> window_damage(std::span<const Rect> damage, uint32_t height);

// Copies the canvas to the window, sets the input region, runs the frame hook and swaps with
// `damage` (empty: the whole surface).
// A failed swap leaves the surface not waiting for a callback, so that it is drawn again.
FrameOutcome swap_gles_frame(SurfaceState& surface, const FrameSettings& settings,
                             const std::optional<std::vector<Rect>>& input_region, std::span<const Rect> damage,
                             const FrameHook& frame_hook);

// Repaints the damaged rectangles of a surface whose GLES canvas holds its last frame and swaps
// them (the whole surface when the repaint had to grow to a full one).
FrameOutcome draw_partial_gles(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                               Color background, const std::optional<std::vector<Rect>>& input_region,
                               const Repaint& repaint, const FrameHook& frame_hook);

// Paints the surface's GLES canvas, made current and fitted beforehand, as `repaint` plans, and
// copies what a width × height buffer of its pool lacks out of it; then commits the buffer with
// the frame's damage as a software frame is committed. Failed without a pool or a free buffer.
FrameOutcome draw_gles_through_shm(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                                   Color background, const std::optional<std::vector<Rect>>& input_region,
                                   const Repaint& repaint, uint32_t width, uint32_t height,
                                   const FrameHook& frame_hook);

}  // namespace tovik
