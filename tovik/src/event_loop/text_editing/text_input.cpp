#include "event_loop/text_editing/text_input.hpp"

#include "platform/diag.hpp"

namespace tovik {
namespace {

void send_content_type(platform::TextInputRequests& input, bool password) {
    const ContentType type = text_input_content_type(password);
    input.set_content_type(type.hint, type.purpose);
    input.commit();
}

}  // namespace

ContentType text_input_content_type(bool password) noexcept {
    if (password)
        return {ZWP_TEXT_INPUT_V3_CONTENT_HINT_HIDDEN_TEXT | ZWP_TEXT_INPUT_V3_CONTENT_HINT_SENSITIVE_DATA,
                ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_PASSWORD};
    return {ZWP_TEXT_INPUT_V3_CONTENT_HINT_NONE, ZWP_TEXT_INPUT_V3_CONTENT_PURPOSE_NORMAL};
}

void activate_text_input(TextInputState& state, bool password, const MakeTextInput& make) {
    state.password = password;
    if (state.object) {
        send_content_type(*state.object, password);
        return;
    }
    auto made = make();
    if (!made) {
        if (made.error() == TextInputUnavailable::NoManager)
            warn("tovik: activate_text_input: no text_input_manager (compositor did not advertise "
                 "zwp_text_input_manager_v3)");
        else
            warn("tovik: activate_text_input: no seat available");
        return;
    }
    state.object = std::move(*made);
    state.object->enable();
    send_content_type(*state.object, password);
}

void deactivate_text_input(TextInputState& state) {
    if (!state.object) return;
    state.object->disable();
    state.object->commit();
    state.object.reset();
}

void reenter_text_input(TextInputState& state) {
    if (!state.object) return;
    state.object->enable();
    send_content_type(*state.object, state.password);
}

}  // namespace tovik
