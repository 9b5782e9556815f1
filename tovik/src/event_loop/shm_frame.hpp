#pragma once
// The shared-memory half of a frame: a surface drawn on the software canvas takes a buffer from
// its pool for every frame and the canvas draws straight into it, so no frame is copied. A
// buffer the pool hands out again still holds an older frame: the frame repaints what changed
// since then as well (the surface's FrameDamageHistory). The pool makes another buffer only while
// the compositor holds every one, so that a frame never waits for a release; it starts as a copy
// of the last frame, or painted in full. Once no frame was drawn on a surface for a while, its
// pool gives the extra buffers back, and the memory frames of an older size held, so that an
// idle screen keeps only two buffers of its size.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "event_loop/app_data.hpp"
#include "event_loop/frame_paint.hpp"
#include "event_loop/surface_state.hpp"
#include "platform/reactor.hpp"

namespace tovik {

// How long a surface goes without a frame before its pool gives back its extra buffers.
inline constexpr std::chrono::milliseconds kBufferTrimIdle{1000};

// The surface's pool: made at its first software frame, for one frame of width × height pixels,
// and kept for frames of every later size, which take the room and the pages of the old frames'
// buffers where they fit and grow the pool where they do not (an idle pool gives back what the
// new size does not use, trim_idle_buffers); a resize or a scale change makes no pool. Null, with
// a warning, when none can be made, and null without `shm` (a loop without a compositor).
platform::ShmPool* fit_shm_pool(DrawTarget& target, wl_shm* shm, uint32_t width, uint32_t height);

// Paints the surface into a buffer of width × height pixels (its physical size) from its pool
// (fit_shm_pool) as `repaint` plans, then attaches it, damages what the frame changed, sets the
// input region, runs the frame hook and commits; the surface then waits for its frame callback.
// Then starts the scaled copies of pictures the frame asked for (SoftwareCanvas::start_kept_copies).
// Failed without a pool or when the pool cannot give a buffer.
FrameOutcome draw_software_frame(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                                 Color background, const std::optional<std::vector<Rect>>& input_region,
                                 Repaint repaint, uint32_t width, uint32_t height, const FrameHook& frame_hook);

// Hands `buffer`, a frame of w × h pixels of the surface's pool, to the compositor: records the
// frame's damage (empty: the whole surface) in the surface's history and damages it, sets the
// input region, runs the frame hook and commits; the surface then waits for its frame callback.
void commit_shm_frame(SurfaceState& surface, const FrameSettings& settings, platform::ShmBuffer& buffer, int32_t w,
                      int32_t h, std::span<const Rect> damage, const std::optional<std::vector<Rect>>& input_region,
                      const FrameHook& frame_hook);

// After a paint step: arms the loop's timer that runs trim_idle_buffers while some pool has
// something to give back (ShmPool::has_spare). Nothing without a loop.
void schedule_buffer_trim(AppData& app_data);

// Trims every pool whose surface has had no frame for kBufferTrimIdle at `now` (ShmPool::trim).
// Returns when to look again while some pool still has something to give back: a surface drawn
// meanwhile, or buffers the compositor still held.
std::optional<platform::TimePoint> trim_idle_buffers(AppData& app_data, platform::TimePoint now);

}  // namespace tovik
