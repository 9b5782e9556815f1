#pragma once
// When a surface is painted, and how much of it. Handlers ask for a paint through the loop's
// request interface (event_loop/loop_requests.hpp); the configure and frame steps record here what
// happened to the surface. These members and loop_requests.cpp are the only writers of the flags.

#include <cstdint>

namespace tovik {

enum class RepaintArea {
    Damage,   // what the paint step finds changed (a hover or press, a focus moved, a scroll)
    Focus,    // that damage, and what shows the focus: the focused widget, its caret, a composition
    Changed,  // the view was rebuilt, or a text edit changed: what the rebuild changed
    Full,     // the whole surface
};

// A surface is painted when it is configured and asked for, and no frame callback is outstanding.
struct RedrawFlags {
    bool configured = false;     // accepted a configure, which chose its kind of target; never cleared
    bool dirty = false;          // must be painted at the next opportunity
    bool full_repaint = true;    // the next paint repaints everything, not only the damage
    // The view was rebuilt; repaint what the rebuild changed. Only records, items and
    // fingerprints tell the paint what that is, so the paint also takes the widgets whose edits
    // and states never reach them: the focused, hovered, pressed and edited ones.
    bool rebuilt = false;
    // Whether views were built since the last pass, and whether each drew as the one before it:
    // then they changed nothing but what `rebuilt` takes.
    enum class Views : uint8_t { NoneBuilt, Alike, Changed };
    Views views = Views::NoneBuilt;
    // The focused widget is drawn again though the focus stayed on it: a text edit's caret was
    // reset, or the keyboard that a composition follows came or went.
    bool focus_shown = false;
    bool frame_pending = false;  // a committed frame's callback has not arrived

    bool ready() const noexcept { return configured && dirty && !frame_pending; }

    // A paint at the next opportunity.
    void ask(RepaintArea area) noexcept {
        dirty = true;
        if (area == RepaintArea::Full) full_repaint = true;
        if (area == RepaintArea::Changed) rebuilt = true;
        if (area == RepaintArea::Focus) focus_shown = true;
    }
    // The view was built again, drawing alike the last one or not.
    void view_built(bool alike) noexcept {
        if (views != Views::Changed) views = alike ? Views::Alike : Views::Changed;
    }
    // A frame was committed; the surface waits for its callback.
    void frame_committed() noexcept { frame_pending = true; }
    // The callback came, or the surface may draw without waiting for it.
    void frame_released() noexcept { frame_pending = false; }
    // A paint pass ended: what comes next is damage again.
    void pass_finished() noexcept {
        full_repaint = false;
        rebuilt = false;
        views = Views::NoneBuilt;
        focus_shown = false;
    }
    // The surface's frame went out.
    void drawn() noexcept { dirty = false; }
};

}  // namespace tovik
