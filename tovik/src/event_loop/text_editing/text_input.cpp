/*
 * Keeps a text-input object in step with the focus of text edits. TextInputState carries the
 * object, its seat, and the active and password flags, which outlast the object; activation and
 * re-entry both go through enable, which sends the requests and ends with a commit.
 */
#include "event_loop/text_editing/text_input.hpp"

#include "platform/diag.hpp"
#include "platform/wayland/protocols/text_input.hpp"

namespace tovik {
namespace {

// Enabling also resets what the input method sent and had not applied yet.
void enable(TextInputState& state) {
    const ContentType type = text_input_content_type(state.password);
    state.pending = {};
    state.object->enable();
    state.object->set_content_type(type.hint, type.purpose);
    // The protocol holds enable and the content type back until this commit, so it has to come
    // last.
    state.object->commit();
}

void take(TextInputState& state, SeatTextInput made) {
    state.object = std::move(made.object);
    state.seat = made.seat;
}

}  // namespace

ContentType text_input_content_type(bool password) noexcept {
    if (password)
        return {ZWP_TEXT_INPUT_V3_CONTENT_HINT_HIDDEN_TEXT | ZWP_TEXT_INPUT_V3_CONTENT_HINT_SENSITIVE_DATA,
                ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD};
    return {ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE, ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL};
}

void prepare_text_input(TextInputState& state, const MakeTextInput& make) {
    if (state.object) return;
    if (auto made = make()) take(state, std::move(*made));
}

bool forget_text_input_seat(TextInputState& state, const wl_seat* seat) {
    // Another seat's departure leaves the object alone. The active flag is not touched, so an
    // object made later can still be enabled on entering.
    if (!state.object || state.seat != seat) return false;
    state.object.reset();
    state.seat = nullptr;
    return true;
}

void activate_text_input(TextInputState& state, bool password, const MakeTextInput& make) {
    // Both flags are set before an object is sought: if none can be made now, prepare_text_input
    // may supply one later and reenter_text_input then enables it with the right content type.
    state.password = password;
    state.active = true;
    if (!state.object) {
        auto made = make();
        if (!made) {
            if (made.error() == TextInputUnavailable::NoManager)
                warn("tovik: activate_text_input: no text_input_manager (compositor did not advertise "
                     "zwp_text_input_manager_v3)");
            else
                warn("tovik: activate_text_input: no seat available");
            return;
        }
        take(state, std::move(*made));
    }
    // Every new text edit is enabled again: enabling resets what the input method knew of the last.
    enable(state);
}

void deactivate_text_input(TextInputState& state) {
    // Cleared even without an object, so that a later enter does not enable one for an edit that
    // lost the focus.
    state.active = false;
    if (!state.object) return;
    state.object->disable();
    state.object->commit();
}

void reenter_text_input(TextInputState& state) {
    if (state.object && state.active) enable(state);
}

}  // namespace tovik
