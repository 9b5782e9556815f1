#pragma once
// The paint step of a loop turn. Every surface that is configured, dirty and not waiting for a
// frame callback is painted with one layout-and-paint pass (layout/walk.hpp) on the canvas it
// keeps from frame to frame, then handed to the compositor with a new frame callback: through a
// buffer of its shared-memory pool, which the software canvas draws into, or through its EGL
// window surface.
//
// A surface is repainted in full when asked to (configures and most state changes ask), or when
// it has no usable canvas or last paint; otherwise only the paint extents of the widgets whose
// focus, hover or press changed are repainted, as long as they cover less than half of it, and
// the kept image (the OpenGL ES canvas's framebuffer, or a buffer's older frame brought up to
// date) supplies the rest. The compositor is told only what was repainted,
// or, after a full software repaint of an unmoved layout, what changed.
//
// A frame that could not reach the compositor (no buffer, no target, a failed make-current or
// swap) leaves the surface dirty and not waiting for a callback, so the next turn draws it again.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <span>
#include <vector>

#include <wayland-client.h>

#include "event_loop/app_data.hpp"
#include "event_loop/surface_state.hpp"
#include "render/render.hpp"
#include "theme/snapshot.hpp"
#include "widget/element.hpp"

namespace tovik {

// Runs once per drawn frame of a surface, just before its commit or swap, with its wl_surface.
using FrameHook = std::function<void(wl_surface*)>;

// What happened to one surface's frame.
enum class FrameOutcome : uint8_t {
    Committed,  // a frame reached the compositor; its callback is awaited
    Unchanged,  // nothing to draw: a size of 0, or nothing shown changed
    Failed,     // no target, no buffer, or EGL failed: the surface must be drawn again
};

// What every surface of one paint step is painted with, taken once per step.
struct FramePaint {
    ThemeSnapshot theme;
    bool debug_layout = false;  // TOVIK_DEBUG_LAYOUT: outline every widget after a full repaint
    std::shared_ptr<const std::string> language = std::make_shared<const std::string>("en");  // of the menu's labels
};

// What every surface of one paint step shares.
struct FrameSettings {
    wl_compositor* compositor = nullptr;
    EglContext* egl = nullptr;  // null when the run draws in software
    // ABGR8888, the canvas's own byte order, when the compositor offers it; else ARGB8888 with
    // red and blue swapped.
    uint32_t shm_format = WL_SHM_FORMAT_ARGB8888;
    bool swap_red_blue = true;
    FramePaint paint;
};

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

// How a surface is repainted.
struct Repaint {
    bool partial = false;
    std::vector<Rect> damage{};  // partial only: the whole-pixel rectangles to repaint
};

// The repaint a width × height surface needs: none when it may be repainted in part and nothing
// shown changed; a partial one when its canvas has that size, no full repaint is asked for, it
// was painted before and the damage covers less than half of it; else a full one.
std::optional<Repaint> plan_repaint(const SurfaceState& surface, uint32_t width, uint32_t height);

// The canvas work of a frame, on the surface's canvas (made or resized beforehand for a full
// repaint, kept from the last frame for a partial one): the content, the title bar, the
// decorations and the end of the paint pass, which replaces the surface's lists. Returns the
// rectangles the compositor must take again, empty for the whole surface. `buffer_damage`
// asks a full repaint for the damage of a shared-memory buffer instead of the whole surface.
std::vector<Rect> paint_surface(SurfaceState& surface, const Repaint& repaint, const Element& element,
                                Color background, const FramePaint& paint, bool buffer_damage);

// Sets the input region of `surface` from physical-pixel rectangles, divided by max(scale, 1)
// and rounded: none gives the whole surface.
void apply_input_region(wl_surface* surface, wl_compositor* compositor,
                        const std::optional<std::vector<Rect>>& rects, uint32_t scale);

}  // namespace tovik
