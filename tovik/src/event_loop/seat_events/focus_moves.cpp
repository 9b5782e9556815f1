#include "event_loop/seat_events/focus_moves.hpp"

#include <utility>

#include "event_loop/seat_events/input_method.hpp"
#include "event_loop/text_editing/focus.hpp"

namespace tovik {
namespace {

// The text-input objects that follow a surface's focus: those of the seats whose keyboard is on
// the surface, since a compositor enters a seat's text input with its keyboard; when none is,
// the seat whose device moved the focus, else the first seat. True when the focus moved into or
// out of text edits.
bool follow_text_inputs(InputContext& input, SurfaceTarget target, const FocusChange& change) {
    bool followed = false, edits_changed = false;
    for (SeatInput& seat : input.state.seats) {
        if (seat.keyboard.surface != target) continue;
        followed = true;
        edits_changed = follow_focus(seat.text_input, change, seat.make_text_input) || edits_changed;
    }
    if (followed) return edits_changed;
    SeatInput* seat = input.seat ? input.seat : input.state.seats.empty() ? nullptr : &input.state.seats.front();
    if (seat) return follow_focus(seat->text_input, change, seat->make_text_input);
    TextInputState none;
    return follow_focus(none, change, [] { return std::unexpected(TextInputUnavailable::NoSeat); });
}

}  // namespace

void focus_widget(InputContext& input, SurfaceContext at, std::optional<WidgetIndex> widget) {
    // The edit losing the focus drops the text being edited.
    hear_input_method_changes(input);
    const FocusChange change = set_focus(at.surface.input, at.surface.paint.records, widget);
    // The widgets that lose and get the focus, or the text edit that keeps it with its caret
    // moved; an open context menu goes with its edit's focus.
    if (change.repaint) input.loop.repaint(at.surface, at.surface.context_menu ? RepaintArea::Full : RepaintArea::Focus);
    if (follow_text_inputs(input, at.target, change)) {
        input.loop.rebuild_view();
        input.loop.rebuild_overlays();
    }
}

void focus_pending_key(InputContext& input, bool drew) {
    std::optional<PendingFocusKey>& pending = input.state.pending_focus_key;
    if (!pending || (pending->view_asked && !drew)) return;
    Surfaces& surfaces = input.surfaces;
    std::optional<std::pair<SurfaceContext, WidgetIndex>> found;
    if (const WidgetRecord* record = find_widget_by_key(surfaces.main.paint.records, pending->key))
        found.emplace(SurfaceContext{surfaces.main, SurfaceTarget::main()}, record->index);
    for (auto it = surfaces.overlays.begin(); !found && it != surfaces.overlays.end(); ++it)
        if (const WidgetRecord* record = find_widget_by_key(it->second.paint.records, pending->key))
            found.emplace(SurfaceContext{it->second, SurfaceTarget::overlay(it->first)}, record->index);
    if (found) {
        pending.reset();
        focus_widget(input, found->first, found->second);
        return;
    }
    if (pending->view_asked) return;
    pending->view_asked = true;
    input.loop.rebuild_view();
    input.loop.repaint(surfaces.main, RepaintArea::Full);
}

}  // namespace tovik
