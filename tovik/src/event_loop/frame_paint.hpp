#pragma once
// The paint of one surface's frame, shared by the paint step (event_loop/frame.hpp) and the two
// ways a frame reaches the compositor (event_loop/shm_frame.hpp, event_loop/gles_frame.hpp): what
// is repainted, the layout-and-paint pass on the surface's canvas, and the input region.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wayland-client.h>

#include "draw/text_edit.hpp"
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
    // The input method's composition and the surface whose focused text edit shows it.
    const Preedit* preedit = nullptr;
    const SurfaceState* preedit_surface = nullptr;
};

// What every surface of one paint step shares.
struct FrameSettings {
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;      // where the pools of surfaces drawn in software are made
    EglContext* egl = nullptr;  // null when the run draws in software
    FramePaint paint;
};

// The format of every shared-memory frame, with the canvas's red and blue swapped into it.
// Compositors that blend in software (wlroots' and weston's pixman renderers) take ARGB8888
// through pixman's fast paths and ABGR8888, the canvas's own order, through its general one,
// which cost sway about 10 ms for the 1080 × 1920 frame it shows scaled after a scale change,
// before it told the client: far more than the swap.
inline constexpr uint32_t kShmFrameFormat = WL_SHM_FORMAT_ARGB8888;

// How a surface is repainted.
struct Repaint {
    bool partial = false;
    std::vector<Rect> damage{};  // partial only: the whole-pixel rectangles to repaint
};

// The repaint a width × height surface needs: none when it may be repainted in part and nothing
// shown changed; a partial one when its canvas has that size, no full repaint is asked for (so
// it was painted before, with widgets or without) and the damage covers less than half of it;
// else a full one. The damage is partial_damage's, and after a rebuild (RedrawFlags::rebuilt)
// also rebuilt_damage's, without which a rebuild is repainted in full, and not at all when the
// views built since the last pass drew as the ones before them (RedrawFlags::views).
std::optional<Repaint> plan_repaint(const SurfaceState& surface, uint32_t width, uint32_t height);

// The canvas work of a frame, on the surface's canvas (made or resized beforehand for a full
// repaint, kept from the last frame for a partial one): the content, the title bar, the
// decorations and the end of the paint pass, which replaces the surface's lists: a full pass, or
// a partial one with another over what a rebuilt view changed outside its damage, or a full one
// after it when that was too much. Returns the rectangles the compositor must take again, empty
// for the whole surface. `buffer_damage`
// asks a full repaint for the damage of a shared-memory buffer instead of the whole surface.
std::vector<Rect> paint_surface(SurfaceState& surface, const Repaint& repaint, const Element& element,
                                Color background, const FramePaint& paint, bool buffer_damage);

// Sets the input region of `surface` from physical-pixel rectangles, divided by max(scale, 1)
// and rounded: none gives the whole surface.
void apply_input_region(wl_surface* surface, wl_compositor* compositor,
                        const std::optional<std::vector<Rect>>& rects, uint32_t scale);

}  // namespace tovik
