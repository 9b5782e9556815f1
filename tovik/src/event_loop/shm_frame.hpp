#pragma once
// The shared-memory half of a frame: a surface drawn on the software canvas takes a buffer from
// its pool for every frame and the canvas draws straight into it, so no frame is copied. A
// buffer the pool hands out again still holds an older frame: the frame repaints what changed
// since then as well (the surface's FrameDamageHistory). The pool makes a second buffer only while
// the compositor holds the first; it starts as a copy of the last frame, or painted in full.

#include <cstdint>
#include <optional>
#include <vector>

#include "event_loop/frame.hpp"
#include "event_loop/surface_state.hpp"

namespace tovik {

// Paints the surface into a buffer of width × height pixels (its physical size) from its pool
// as `repaint` plans, then attaches it, damages what the frame changed, sets the input region,
// runs the frame hook and commits; the surface then waits for its frame callback. Failed without
// a pool or when the pool cannot give a buffer.
FrameOutcome draw_software_frame(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                                 Color background, const std::optional<std::vector<Rect>>& input_region,
                                 Repaint repaint, uint32_t width, uint32_t height, const FrameHook& frame_hook);

}  // namespace tovik
