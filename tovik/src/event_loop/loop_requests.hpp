#pragma once
// The loop's request interface: how a handler asks the turn for work it does later (a message
// for the application, the view or the overlay list again, a paint of a surface, the end of the
// run), asks the compositor for what the main window and the pointer show, and reaches the
// clipboard and the accessibility bridge. Every such request in the toolkit is a call of one of
// these verbs, so one search for them finds every repaint and rebuild; only this interface and
// the frame and configure steps (event_loop/redraw.hpp) write the loop's redraw flags.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "event_loop/ids.hpp"
#include "event_loop/redraw.hpp"
#include "fwd.hpp"
#include "input/pointer_rules.hpp"
#include "platform/a11y_tree.hpp"
#include "widget/activation.hpp"
#include "widget/element.hpp"
#include "widget/msg.hpp"

namespace tovik {

struct SeatInput;

class LoopRequests {
public:
    explicit LoopRequests(AppData& data) noexcept : data_(&data) {}

    // Hands `message` to App::on_message at the end of the turn, after those posted before it.
    void post(Msg message);
    // Asks App::view() or the overlay list again before the next paint.
    void rebuild_view() noexcept;
    void rebuild_overlays() noexcept;
    // Paints the surface at the next opportunity, its damage or the whole of it.
    void repaint(SurfaceState& surface, RepaintArea area) noexcept;
    void repaint(SurfaceTarget target, RepaintArea area);
    // Paints the surface in full at this turn's end, without waiting for its frame callback.
    void draw_before_frame(SurfaceState& surface) noexcept;
    // Ends the run at the start of the next turn.
    void request_exit() noexcept;

    // The main window: minimized, maximized or restored, or the run ended for Close. A layer
    // surface can only be closed.
    void window_action(WindowControlKind action);
    // Lets the compositor move the main window, or resize it by `edge`, for the press of
    // `serial` on `seat`; nothing without an xdg window.
    void move_window(const SeatInput& seat, uint32_t serial);
    void resize_window(const SeatInput& seat, ResizeEdge edge, uint32_t serial);
    // Shows `shape` as the cursor of `seat`'s pointer for its last enter: through the
    // cursor-shape manager, or else as the cursor theme's image at `scale`. False when no cursor
    // could be set.
    bool show_cursor(const SeatInput& seat, CursorShape shape, int32_t scale);
    // Tells the accessibility bridge whether the window has the keyboard focus.
    void window_focus(bool focused);
    // Hands a key to the screen reader while it listens to keys: true when it kept the key for
    // itself (one of its commands), which then reaches no widget.
    bool screen_reader_keeps(const platform::A11yKeyEvent& key);

    // The run's loop, where a handler arms its timers (key repeat); none where no loop runs.
    platform::Reactor* reactor() const noexcept;

    // The clipboard's text as it is now; a read finishing later replaces it, not this one.
    std::shared_ptr<const std::string> clipboard_text() const noexcept;
    // Puts `text` on the clipboard for the input event with `serial`, and offers it.
    void copy(std::string text, uint32_t serial);

    // The turn's side: what was asked for since it last looked, the asks cleared.
    std::vector<Msg> take_messages();
    bool take_view_rebuild() noexcept;
    bool take_overlays_rebuild() noexcept;

private:
    AppData* data_;
};

}  // namespace tovik
