#pragma once
// The toolkit's side of the text-input protocol: one text-input object for the whole program
// while a text edit has the focus, enabled once and told the content type of each edit that
// gets the focus; disabled and destroyed when the focus leaves text edits. Surrounding text,
// the cursor rectangle and preedit text are not reported or shown.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "platform/wayland/text_input.hpp"

namespace tovik {

struct TextInputState {
    std::unique_ptr<platform::TextInputRequests> object;  // at most one
    bool password = false;  // of the last text edit activated; used again when the input re-enters
};

// Why no text-input object can be made.
enum class TextInputUnavailable { NoManager, NoSeat };
using MakeTextInput =
    std::function<std::expected<std::unique_ptr<platform::TextInputRequests>, TextInputUnavailable>()>;

// The content type's hint and purpose: hidden, sensitive password text, or normal text.
struct ContentType {
    uint32_t hint = 0;
    uint32_t purpose = 0;
};
ContentType text_input_content_type(bool password) noexcept;

// A text edit got the focus: an existing object gets the new content type, else one is made,
// enabled and given it. Without a manager or a seat, one warning line per call and nothing else.
void activate_text_input(TextInputState& state, bool password, const MakeTextInput& make);

// The focus left text edits: the object is disabled, committed and destroyed.
void deactivate_text_input(TextInputState& state);

// The compositor entered the text input again: enabled with the last content type.
void reenter_text_input(TextInputState& state);

}  // namespace tovik
