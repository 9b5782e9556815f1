/*
 * Turns the callbacks of a zwp_text_input_v3 into TextInputEvent values for a single handler, and
 * passes the toolkit's requests straight to the proxy. Events are handed on one at a time as they
 * arrive, so the receiver has to gather preedit, commit and deletion itself until Done says the
 * group is complete. State requests likewise stay pending in the compositor until commit() applies
 * them together.
 */
#include "platform/wayland/text_input.hpp"

#include <utility>

namespace tovik::platform {

struct TextInputListeners {
    // Runs the handler inside libwayland's dispatch; with an empty handler the event is dropped.
    static void deliver(void* data, TextInputEvent event) {
        auto& self = *static_cast<TextInput*>(data);
        if (self.m_on_event) self.m_on_event(event);
    }

    static constexpr zwp_text_input_v3_listener kInput = {
        .enter = [](void* data, zwp_text_input_v3*, wl_surface*) { deliver(data, {TextInputEvent::Enter{}}); },
        .leave = [](void* data, zwp_text_input_v3*, wl_surface*) { deliver(data, {TextInputEvent::Leave{}}); },
        .preedit_string =
            [](void* data, zwp_text_input_v3*, const char* text, int32_t begin, int32_t end) {
                // A null text becomes nullopt, which keeps it distinct from an empty string. The
                // bytes are copied because the argument belongs to libwayland and does not outlast
                // the callback.
                deliver(data, {TextInputEvent::Preedit{text ? std::optional<std::string>(text) : std::nullopt, begin, end}});
            },
        .commit_string =
            [](void* data, zwp_text_input_v3*, const char* text) {
                deliver(data, {TextInputEvent::CommitString{text ? std::optional<std::string>(text) : std::nullopt}});
            },
        .delete_surrounding_text =
            [](void* data, zwp_text_input_v3*, uint32_t before, uint32_t after) {
                deliver(data, {TextInputEvent::DeleteSurrounding{before, after}});
            },
        .done = [](void* data, zwp_text_input_v3*, uint32_t serial) { deliver(data, {TextInputEvent::Done{serial}}); },
    };
};

std::expected<std::unique_ptr<TextInput>, WaylandError> TextInput::create(
    zwp_text_input_manager_v3* manager, wl_seat* seat, std::function<void(const TextInputEvent&)> on_event) {
    WlPtr<zwp_text_input_v3> proxy(zwp_text_input_manager_v3_get_text_input(manager, seat));
    if (!proxy) return std::unexpected(WaylandError{"zwp_text_input_manager_v3.get_text_input failed"});
    std::unique_ptr<TextInput> input(new TextInput());
    input->m_input = std::move(proxy);
    input->m_on_event = std::move(on_event);
    // Added last, when the proxy and handler are in place; the plain pointer it keeps is valid
    // only while the returned object lives.
    zwp_text_input_v3_add_listener(input->m_input.get(), &TextInputListeners::kInput, input.get());
    return input;
}

// The protocol resets earlier state on enable, so content type, surrounding text and cursor
// rectangle are sent after it and before commit().
void TextInput::enable() { zwp_text_input_v3_enable(m_input.get()); }
void TextInput::disable() { zwp_text_input_v3_disable(m_input.get()); }
void TextInput::set_content_type(uint32_t hint, uint32_t purpose) {
    zwp_text_input_v3_set_content_type(m_input.get(), hint, purpose);
}
void TextInput::set_surrounding_text(std::string_view text, int32_t cursor, int32_t anchor) {
    // The request carries a C string: the text is cut before any NUL byte it holds.
    const std::string copy(text.substr(0, text.find('\0')));
    // The copy also supplies the terminator a string_view may lack. Without a NUL, find() gives
    // npos and the whole text is kept; "ab", NUL, "cd" is sent as "ab".
    zwp_text_input_v3_set_surrounding_text(m_input.get(), copy.c_str(), cursor, anchor);
}
void TextInput::set_text_change_cause(uint32_t cause) { zwp_text_input_v3_set_text_change_cause(m_input.get(), cause); }
void TextInput::set_cursor_rectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
    zwp_text_input_v3_set_cursor_rectangle(m_input.get(), x, y, width, height);
}
void TextInput::commit() { zwp_text_input_v3_commit(m_input.get()); }

}  // namespace tovik::platform
