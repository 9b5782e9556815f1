#pragma once
// The paint step of a loop turn. Every surface that is configured, dirty and not waiting for a
// frame callback is painted with one layout-and-paint pass (layout/walk.hpp) on the canvas it
// keeps from frame to frame, then handed to the compositor with a new frame callback: through a
// buffer of its shared-memory pool, which the software canvas draws into, or through its EGL
// window surface.
//
// A surface is repainted in full when asked to (configures and most state changes ask), or when
// it has no usable canvas or last paint; otherwise only the paint extents of the widgets whose
// focus, hover or press changed are repainted, with, after a text edit's command or a delivered
// message, those of the focused, hovered, pressed and edited widgets and what the rebuilt view
// drew otherwise, as long as they cover less than half of it, and the kept image (the OpenGL ES
// canvas's framebuffer, or a buffer's older frame brought up to date) supplies the rest. The
// compositor is told only what was repainted, or, after a full software repaint of an unmoved
// layout, what changed.
//
// A frame that could not reach the compositor (no buffer, no target, a failed make-current or
// swap) leaves the surface dirty and not waiting for a callback, so the next turn draws it again.

#include <optional>
#include <vector>

#include "event_loop/app_data.hpp"
#include "event_loop/frame_paint.hpp"

namespace tovik {

// Paints every surface that is ready: the main surface with the cached view, each per-output
// lock surface with the background alone, each overlay of the cached overlay list with its own
// content on a transparent background; the main surface and each overlay ask for their frame
// callback with the run loop's request_frame_callback. Each drawn surface is no longer dirty,
// unless its frame failed. An empty view or overlay cache stops the program.
void draw_frame(AppData& app_data);

// The frame hooks of the paint step. request_frame_callback asks the compositor for the frame
// callback of `surface`, the wl_surface of `target`, just before its frame is committed; when
// it arrives the surface may be painted again. Lock surfaces are not paced: skip_frame_callback.
void request_frame_callback(AppData& app_data, SurfaceTarget target, wl_surface* surface);
inline void skip_frame_callback(wl_surface*) noexcept {}

// The compositor answered `callback`: its surface is no longer waiting. An overlay that went
// meanwhile is ignored.
void frame_callback_done(AppData& app_data, wl_callback* callback);

// Paints one surface and hands the frame to the compositor. `input_region`: none lets the whole
// surface take input, a list (physical pixels) only those rectangles, an empty list none.
FrameOutcome draw_surface(SurfaceState& surface, const FrameSettings& settings, const Element& element,
                          Color background, const std::optional<std::vector<Rect>>& input_region,
                          const FrameHook& frame_hook);

}  // namespace tovik
