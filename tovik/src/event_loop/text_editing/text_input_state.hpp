#pragma once
// The toolkit's side of the text-input protocol: one text-input object for each seat, made
// as soon as the seat is there and kept for the seat's life. A compositor may enter a text input
// only when the keyboard focus moves onto a surface (sway does), so an object made after the
// click that gave the focus would never be entered and the input method's text would be lost.
// A text edit that gets the focus enables the object with its content type; the focus leaving
// text edits disables it. While it is enabled, the text around the caret (never a password's)
// and the caret's rectangle go to the input method whenever they differ from what it was last
// told, each time with a commit, so that it can convert again and place its candidates.
//
// The input method's events are double-buffered: what commit_string, delete_surrounding_text and
// preedit_string carry waits for the next done, which applies it as one change. A done that
// follows none of them changes neither the text nor the selection: compositors send such dones
// to answer a commit (kwin at every one, fcitx5 after its own). It does end a composition, as the
// protocol's empty initial preedit says. A done names the number of commits the compositor had
// seen; one that names an older commit is applied all the same but not answered, since the input
// method has not seen the state that came after it. What answers a commit made before the latest
// enable belongs to the edit that was focused then and is dropped, and nothing is applied while
// the object is disabled.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "draw/text_edit.hpp"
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
    std::optional<std::string> commit{};         // valid UTF-8, not empty
    size_t delete_before = 0, delete_after = 0;  // bytes around the selection (the caret)
    std::optional<Preedit> preedit{};            // none: the done ends the composition
    bool sent = false;                           // one of the three events came since the last done
};

// The text around the caret as the input method is told it: at most SURROUNDING_TEXT_LIMIT bytes
// cut on character boundaries, with the caret and the selection's other end as offsets in it.
struct SurroundingText {
    std::string text;
    int32_t cursor = 0, anchor = 0;
    bool operator==(const SurroundingText&) const = default;
};
inline constexpr size_t SURROUNDING_TEXT_LIMIT = 4000;  // the longest text the protocol carries

// A rectangle in a surface's logical coordinates.
struct LogicalRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const LogicalRect&) const = default;
};

// What the input method was last told of the focused edit since the object was enabled.
struct SentTextState {
    std::optional<SurroundingText> surrounding;
    std::optional<LogicalRect> caret;
};

struct TextInputState {
    std::unique_ptr<platform::TextInputRequests> object;  // its seat's
    const wl_seat* seat = nullptr;
    bool active = false;    // a text edit has the focus
    bool password = false;  // of the last text edit activated; used again when the input re-enters
    PendingInputMethod pending;
    // The composition shown in the focused edit of the keyboard's surface, from the done that
    // brought it to the next done, enable, disable or leave.
    std::optional<Preedit> preedit;
    uint32_t commits = 0;     // on this object: what the serial of a current done names
    uint32_t enabled_at = 0;  // the number of commits once the latest enable was committed
    SentTextState sent;
    bool changed_by_input_method = false;  // the text changed by a current done since it was last sent
    bool answer_held = false;              // a done named an older commit: the next report is skipped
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

// A text edit got the focus: the object is enabled and given the edit's content type, made first
// if there is none yet. Without a manager or a seat, one warning line per call and nothing else.
void activate_text_input(TextInputState& state, bool password, const MakeTextInput& make);

// The focus left text edits: the object is disabled and committed, and kept.
void deactivate_text_input(TextInputState& state);

// The compositor entered the text input: enabled again with the last content type while a text
// edit has the focus, since entering drops what was enabled before.
void reenter_text_input(TextInputState& state);

// The compositor left the text input: the composition goes. True when one was shown.
bool leave_text_input(TextInputState& state);

// A done with `serial`: what the input method sent since the last one, to be applied, and the
// preedit it leaves shown (none for a password edit, and after a done that sent none); none when
// there is nothing to apply: nothing was sent, the done answers a commit made before the latest
// enable (the composition shown then stays), or no text edit has the focus. The answer is held
// when a change is applied on a serial that is not the number of commits sent, and let go by any
// done that names the last.
std::optional<PendingInputMethod> finish_input_method_done(TextInputState& state, uint32_t serial);

// The text around `caret` that the input method is told, `anchor` kept in it where the limit
// allows.
SurroundingText surrounding_text(std::string_view text, size_t caret, size_t anchor);

// The focused text edit as the toolkit shows it: its text, caret and anchor (byte indexes,
// clamped here) and where the last paint drew its caret.
struct FocusedEditState {
    std::string_view text;
    size_t caret = 0, anchor = 0;
    std::optional<LogicalRect> caret_rect;
};

// Tells an enabled object what differs from what it was last told: the surrounding text with
// the cause of its change (never for a password edit) and the caret's rectangle, then commits.
// Nothing while no text edit has the focus, and nothing once after a done that named an older
// commit.
void report_text_input(TextInputState& state, const FocusedEditState& edit);

}  // namespace tovik
