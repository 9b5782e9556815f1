/*
 * Applies a seat's text-input events to the focused edit of the surface its keyboard is on, and
 * reports that edit's state back. text_input_dispatch gathers composition, commit and deletion in
 * the seat's pending state; Done applies them as one edit and records the edit in
 * input_method_unheard. hear_input_method_changes later runs the change callback for that record,
 * and settle_input_method_changes does this and then reports at once for the seats flagged as
 * changed by their input method.
 */
#include "event_loop/seat_events/input_method.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "event_loop/seat_events/text_edit_hooks.hpp"
#include "platform/diag.hpp"
#include "platform/num.hpp"
#include "platform/utf8.hpp"

namespace tovik {
namespace {

// Needs input.seat. Nothing is repainted when the keyboard's surface was an overlay that went.
void repaint_keyboard_surface(InputContext& input) {
    if (const std::optional<SurfaceContext> at = input.find(input.seat->keyboard.surface))
        input.loop.repaint(at->surface, RepaintArea::Full);
}

// The composition as the edit shows it: none for an empty or missing text or one that is not
// valid UTF-8, no cursor where the input method hides it (-1) or names none inside the text. A
// cursor range (fcitx5 names the whole composition) puts the caret at its end, where typing
// goes on.
std::optional<Preedit> shown_preedit(const platform::TextInputEvent::Preedit& event) {
    if (!event.text || event.text->empty()) return std::nullopt;
    if (!platform::valid_utf8(*event.text)) {
        warn("tovik: text input: preedit text is not valid UTF-8; dropped");
        return std::nullopt;
    }
    Preedit preedit{.text = *event.text};
    // The larger offset is the end whichever way round the two come. For "abc", 0 and 3 put the
    // cursor at 3, just after the text; 0 and 4 lie outside it and give no cursor, as does a begin
    // of -1.
    const int32_t cursor = std::max(event.cursor_begin, event.cursor_end);
    if (event.cursor_begin >= 0 && static_cast<size_t>(cursor) <= preedit.text.size())
        preedit.cursor = static_cast<size_t>(cursor);
    return preedit;
}

// Canvas pixels to the surface's logical coordinates, the caret's whole pixels covered.
LogicalRect logical_rect(Rect r, float scale) {
    // Left and top round down, right and bottom round up. At scale 2, y 3 and height 20 give 1 to
    // 12, so a height of 11. A caret of zero width at x 4 gives 2 to 2, which the minimum turns
    // into a width of 1.
    const float x = std::floor(r.x / scale), y = std::floor(r.y / scale);
    const float right = std::ceil((r.x + r.width) / scale), bottom = std::ceil((r.y + r.height) / scale);
    return {saturating_cast<int32_t>(x), saturating_cast<int32_t>(y), saturating_cast<int32_t>(std::fmax(right - x, 1.0f)),
            saturating_cast<int32_t>(std::fmax(bottom - y, 1.0f))};
}

// What `report_text_input_state` tells one seat's input method.
void report_seat_text_input(InputContext& input, SeatInput& seat) {
    TextInputState& text_input = seat.text_input;
    if (!text_input.object || !text_input.active) return;
    const std::optional<SurfaceContext> at = input.find(seat.keyboard.surface);
    // An overlay that went, or a surface without focus, has nothing to report.
    if (!at || !at->surface.input.focus) return;
    const EditSurface edit = edit_surface(at->surface);
    const WidgetIndex index = *at->surface.input.focus;
    const std::optional<std::string_view> text = text_edit_view(edit, index);
    if (!text) return;
    const std::optional<Rect>& caret = at->surface.paint.caret;
    // Keeps the divisor at 1 or more.
    const float scale = static_cast<float>(std::max(at->surface.buffer_scale, 1));
    report_text_input(text_input, {.text = *text,
                                   .caret = caret_of(edit, index, *text),
                                   .anchor = anchor_of(edit, index, *text),
                                   .caret_rect = caret ? std::optional(logical_rect(*caret, scale)) : std::nullopt});
}

}  // namespace

void text_input_dispatch(InputContext& input, const platform::TextInputEvent& event) {
    using Event = platform::TextInputEvent;
    // input.seat must be set, as it is in the context that the text-input object's callback
    // builds.
    TextInputState& text_input = input.seat->text_input;
    PendingInputMethod& pending = text_input.pending;
    if (std::holds_alternative<Event::Enter>(event.kind)) {
        reenter_text_input(text_input);
    } else if (std::holds_alternative<Event::Leave>(event.kind)) {
        if (leave_text_input(text_input)) repaint_keyboard_surface(input);
    } else if (const auto* preedit = std::get_if<Event::Preedit>(&event.kind)) {
        pending.sent = true;
        pending.preedit = shown_preedit(*preedit);
    } else if (const auto* commit = std::get_if<Event::CommitString>(&event.kind)) {
        pending.sent = true;
        // Cleared before the checks, so an empty or invalid commit also cancels an earlier one
        // that is still waiting for Done.
        pending.commit.reset();
        if (!commit->text || commit->text->empty()) return;
        if (!platform::valid_utf8(*commit->text)) {
            warn("tovik: text input: committed text is not valid UTF-8; dropped");
            return;
        }
        pending.commit = *commit->text;
    } else if (const auto* removal = std::get_if<Event::DeleteSurrounding>(&event.kind)) {
        pending.sent = true;
        // A later deletion replaces the waiting one: 2 and then 3 before the same Done leaves 3,
        // not 5.
        pending.delete_before = removal->before;
        pending.delete_after = removal->after;
    } else if (const auto* done = std::get_if<Event::Done>(&event.kind)) {
        // Copied first, because finishing the Done can change the composition; the surface is
        // repainted only if it differs.
        const std::optional<Preedit> before = text_input.preedit;
        const std::optional<PendingInputMethod> change = finish_input_method_done(text_input, done->serial);
        if (text_input.preedit != before) repaint_keyboard_surface(input);
        if (!change) return;
        const SurfaceTarget target = input.seat->keyboard.surface;
        const std::optional<SurfaceContext> at = input.find(target);
        if (!at) return;
        // Deletion, commit and composition go into one command, with a missing commit passed as
        // empty text. The result names the edit that changed, or is empty if none did.
        const std::optional<WidgetIndex> changed = run_edit_command(input.loop, at->surface, [&](EditSurface& edit) {
            return input_method_edit(edit, {.before = change->delete_before,
                                            .after = change->delete_after,
                                            .commit = change->commit.value_or(""),
                                            .composing = change->preedit.has_value()});
        });
        if (!changed) return;
        // Told with the cause "input method" only when the change was made on the current state.
        if (!text_input.answer_held) text_input.changed_by_input_method = true;
        // Only one edit can be recorded. Three commits into edit 4 leave one record, and a commit
        // into edit 7 then runs the callback of edit 4 before 7 takes its place.
        if (input.state.input_method_unheard != std::pair(target, *changed)) hear_input_method_changes(input);
        input.state.input_method_unheard = {target, *changed};
    }
}

void report_text_input_state(InputContext& input) {
    for (SeatInput& seat : input.state.seats) report_seat_text_input(input, seat);
}

void settle_input_method_changes(InputContext& input) {
    hear_input_method_changes(input);
    for (SeatInput& seat : input.state.seats)
        if (seat.text_input.changed_by_input_method) report_seat_text_input(input, seat);
}

void hear_input_method_changes(InputContext& input) {
    // The record is emptied before the callback runs, so a second call returns at once and a
    // change is heard only once.
    const auto unheard = std::exchange(input.state.input_method_unheard, std::nullopt);
    if (!unheard) return;
    const auto [target, index] = *unheard;
    // A popup that went in the meantime took its edit along.
    const std::optional<SurfaceContext> at = input.find(target);
    if (!at) return;
    run_edit_command(input.loop, at->surface, [index](EditSurface& edit) { return notify_text_edit(edit, index); });
}

}  // namespace tovik
