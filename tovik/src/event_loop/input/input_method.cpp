#include "event_loop/input/input_method.hpp"

#include <string>
#include <utility>

#include "event_loop/input/text_edit_hooks.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace tovik {

namespace {

// A maker of the text-input object of `seat` (none: no seat), its events going to
// text_input_dispatch.
MakeTextInput maker_for(AppData& data, const platform::Seat* seat) {
    return [&data, seat]() -> std::expected<SeatTextInput, TextInputUnavailable> {
        if (!data.globals.text_input_manager) return std::unexpected(TextInputUnavailable::NoManager);
        if (seat == nullptr) return std::unexpected(TextInputUnavailable::NoSeat);
        auto input = platform::TextInput::create(data.globals.text_input_manager.get(), seat->wl(),
                                                 [&data](const platform::TextInputEvent& event) {
                                                     text_input_dispatch(data, event);
                                                 });
        if (!input) {
            warnf("tovik: activate_text_input: {}", input.error());
            return std::unexpected(TextInputUnavailable::NoSeat);
        }
        return SeatTextInput{.object = std::move(*input), .seat = seat->wl()};
    };
}

const platform::Seat* first_seat(const AppData& data) {
    return data.globals.seats ? data.globals.seats->first() : nullptr;
}

}  // namespace

MakeTextInput text_input_maker(AppData& data) { return maker_for(data, first_seat(data)); }

// Seats that come while an object exists have none: the object is the first seat's. The seats
// present at start are announced before the run's seat list is stored, so the seat comes along.
void text_input_seat_added(AppData& data, const platform::Seat& seat) {
    prepare_text_input(data.text_input, maker_for(data, &seat));
}

void text_input_seat_removed(AppData& data, const platform::Seat& seat) {
    if (forget_text_input_seat(data.text_input, seat.wl()))
        prepare_text_input(data.text_input, maker_for(data, first_seat(data)));
}

void text_input_dispatch(AppData& data, const platform::TextInputEvent& event) {
    using Event = platform::TextInputEvent;
    PendingInputMethod& pending = data.text_input.pending;
    if (std::holds_alternative<Event::Enter>(event.kind)) {
        reenter_text_input(data.text_input);
    } else if (const auto* commit = std::get_if<Event::CommitString>(&event.kind)) {
        pending.commit.reset();
        if (!commit->text || commit->text->empty()) return;
        if (!platform::valid_utf8(*commit->text)) {
            warn("tovik: text input: committed text is not valid UTF-8; dropped");
            return;
        }
        pending.commit = *commit->text;
    } else if (const auto* removal = std::get_if<Event::DeleteSurrounding>(&event.kind)) {
        pending.delete_before = removal->before;
        pending.delete_after = removal->after;
    } else if (std::holds_alternative<Event::Done>(event.kind)) {
        // The serial is not compared: a done that names an older commit is applied all the same,
        // and only state sent in answer to a done would wait for a current one; none is sent.
        const PendingInputMethod change = std::exchange(pending, {});
        const SurfaceTarget target = data.keyboard_focus;
        const std::optional<WidgetIndex> changed = run_edit_command(data, target, [&](EditSurface& edit) {
            return input_method_edit(edit, change.delete_before, change.delete_after, change.commit.value_or(""));
        });
        if (!changed) return;
        if (data.input_method_unheard != std::pair(target, *changed)) hear_input_method_changes(data);
        data.input_method_unheard = {target, *changed};
    }
    // Leave changes nothing; preedit text is not shown.
}

void hear_input_method_changes(AppData& data) {
    const auto unheard = std::exchange(data.input_method_unheard, std::nullopt);
    if (!unheard) return;
    const auto [target, index] = *unheard;
    // A popup that went in the meantime took its edit along.
    if (const auto id = target.overlay_id(); id && !data.surfaces.overlays.contains(*id)) return;
    run_edit_command(data, target, [index](EditSurface& edit) { return notify_text_edit(edit, index); });
}

}  // namespace tovik
