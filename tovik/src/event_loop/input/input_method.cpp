#include "event_loop/input/input_method.hpp"

#include <string>
#include <utility>

#include "event_loop/input/text_edit_hooks.hpp"
#include "platform/diag.hpp"
#include "platform/utf8.hpp"

namespace tovik {

void text_input_dispatch(InputContext& input, const platform::TextInputEvent& event) {
    using Event = platform::TextInputEvent;
    TextInputState& text_input = input.seat->text_input;
    PendingInputMethod& pending = text_input.pending;
    if (std::holds_alternative<Event::Enter>(event.kind)) {
        reenter_text_input(text_input);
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
        const SurfaceTarget target = input.seat->keys.surface;
        const std::optional<SurfaceContext> at = input.find(target);
        if (!at) return;
        const std::optional<WidgetIndex> changed = run_edit_command(input.loop, at->surface, [&](EditSurface& edit) {
            return input_method_edit(edit, change.delete_before, change.delete_after, change.commit.value_or(""));
        });
        if (!changed) return;
        if (input.state.input_method_unheard != std::pair(target, *changed)) hear_input_method_changes(input);
        input.state.input_method_unheard = {target, *changed};
    }
    // Leave changes nothing; preedit text is not shown.
}

void hear_input_method_changes(InputContext& input) {
    const auto unheard = std::exchange(input.state.input_method_unheard, std::nullopt);
    if (!unheard) return;
    const auto [target, index] = *unheard;
    // A popup that went in the meantime took its edit along.
    const std::optional<SurfaceContext> at = input.find(target);
    if (!at) return;
    run_edit_command(input.loop, at->surface, [index](EditSurface& edit) { return notify_text_edit(edit, index); });
}

}  // namespace tovik
