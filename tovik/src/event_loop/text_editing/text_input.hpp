#pragma once
// The toolkit's side of the text-input protocol: one text-input object for each seat, made
// as soon as the seat is there and kept for the seat's life. A compositor may enter a text input
// only when the keyboard focus moves onto a surface (sway does), so an object made after the
// click that gave the focus would never be entered and the input method's text would be lost.
// A text edit that gets the focus enables the object with its content type; the focus leaving
// text edits disables it. Surrounding text, the cursor rectangle and preedit text are not
// reported or shown.
//
// The input method's events are double-buffered: what commit_string and delete_surrounding_text
// carry waits for the next done, which applies it as one change.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/wayland/input_events.hpp"

namespace tovik {

// A text-input object and the seat it was made for.
struct SeatTextInput {
    std::unique_ptr<platform::TextInputRequests> object;
    const wl_seat* seat = nullptr;
};

// What the input method asked for since its last done; a later event of a kind replaces the
// earlier one.
struct PendingInputMethod {
    std::optional<std::string> commit;           // valid UTF-8
    size_t delete_before = 0, delete_after = 0;  // bytes around the caret
};

struct TextInputState {
    std::unique_ptr<platform::TextInputRequests> object;  // its seat's
    const wl_seat* seat = nullptr;
    bool active = false;    // a text edit has the focus
    bool password = false;  // of the last text edit activated; used again when the input re-enters
    PendingInputMethod pending;
};

// Why no text-input object can be made.
enum class TextInputUnavailable { NoManager, NoSeat };
using MakeTextInput = std::function<std::expected<SeatTextInput, TextInputUnavailable>()>;

// The content type's hint and purpose: hidden, sensitive password text, or normal text.
struct ContentType {
    uint32_t hint = 0;
    uint32_t purpose = 0;
};
ContentType text_input_content_type(bool password) noexcept;

// A seat is there: the object is made now unless one exists, and nothing is sent until a text
// edit gets the focus. Says nothing when none can be made: the activations do.
void prepare_text_input(TextInputState& state, const MakeTextInput& make);

// The seat `seat` went: so does its object. True when the object was that seat's.
bool forget_text_input_seat(TextInputState& state, const wl_seat* seat);

// A text edit got the focus: the object is enabled and given the edit's content type, made first
// if there is none yet. Without a manager or a seat, one warning line per call and nothing else.
void activate_text_input(TextInputState& state, bool password, const MakeTextInput& make);

// The focus left text edits: the object is disabled and committed, and kept.
void deactivate_text_input(TextInputState& state);

// The compositor entered the text input: enabled again with the last content type while a text
// edit has the focus, since entering drops what was enabled before.
void reenter_text_input(TextInputState& state);

}  // namespace tovik
