#include "event_loop/text_editing/text_input_state.hpp"

#include <algorithm>
#include <utility>

#include "platform/diag.hpp"
#include "platform/utf8.hpp"
#include "platform/wayland/protocols/text_input.hpp"

namespace tovik {
namespace {

// Every commit counts: a done's serial names how many the compositor had seen.
void commit(TextInputState& state) {
    state.object->commit();
    ++state.commits;
}

// Enabling also resets what the input method sent and had not applied yet, the composition and
// what it was told of the last edit.
void enable(TextInputState& state) {
    const ContentType type = text_input_content_type(state.password);
    state.pending = {};
    state.preedit.reset();
    state.sent = {};
    state.changed_by_input_method = false;
    state.answer_held = false;
    state.object->enable();
    state.object->set_content_type(type.hint, type.purpose);
    commit(state);
    state.enabled_at = state.commits;
}

void take(TextInputState& state, SeatTextInput made) {
    state.object = std::move(made.object);
    state.seat = made.seat;
    state.commits = 0;
}

// The smallest character boundary at or after `index`.
size_t ceil_char_boundary(std::string_view text, size_t index) noexcept {
    if (index >= text.size()) return text.size();
    const size_t floor = platform::floor_char_boundary(text, index);
    if (floor == index) return index;
    const auto decoded = platform::decode_utf8(text.substr(floor));
    return std::min(floor + (decoded ? decoded->length : 1), text.size());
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

void activate_text_input(TextInputState& state, bool password, const MakeTextInput& make) {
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
    state.active = false;
    state.preedit.reset();
    if (!state.object) return;
    state.object->disable();
    commit(state);
}

void reenter_text_input(TextInputState& state) {
    if (state.object && state.active) enable(state);
}

bool leave_text_input(TextInputState& state) {
    state.pending.preedit.reset();
    return std::exchange(state.preedit, std::nullopt).has_value();
}

std::optional<PendingInputMethod> finish_input_method_done(TextInputState& state, uint32_t serial) {
    PendingInputMethod change = std::exchange(state.pending, {});
    // Serials count commits and may wrap: one before the enable lies "behind" it.
    const bool before_enable = static_cast<int32_t>(serial - state.enabled_at) < 0;
    const bool applied = change.sent && !before_enable && state.active;
    // Every done of the edit's own leaves the composition it names, none after a done without one:
    // sway passes fcitx5's end of a composition (Escape) on as a bare done.
    if (!before_enable && state.active) state.preedit = state.password ? std::nullopt : change.preedit;
    if (!applied) {
        if (serial == state.commits) state.answer_held = false;
        return std::nullopt;
    }
    state.answer_held = serial != state.commits;
    return change;
}

SurroundingText surrounding_text(std::string_view text, size_t caret, size_t anchor) {
    caret = platform::floor_char_boundary(text, std::min(caret, text.size()));
    anchor = platform::floor_char_boundary(text, std::min(anchor, text.size()));
    size_t start = 0, end = text.size();
    if (text.size() > SURROUNDING_TEXT_LIMIT) {
        // The window holds the selection when it fits, else the caret, with as much text on either
        // side as the limit leaves; a character cut at an edge is left out.
        const size_t lo = std::min(caret, anchor), hi = std::max(caret, anchor);
        const bool both = hi - lo <= SURROUNDING_TEXT_LIMIT;
        const size_t from = both ? lo : caret, span = both ? hi - lo : 0;
        const size_t side = (SURROUNDING_TEXT_LIMIT - span) / 2;
        start = std::min(from - std::min(from, side), text.size() - SURROUNDING_TEXT_LIMIT);
        start = ceil_char_boundary(text, start);
        end = platform::floor_char_boundary(text, std::min(start + SURROUNDING_TEXT_LIMIT, text.size()));
    }
    const auto offset = [&](size_t at) { return static_cast<int32_t>(std::clamp(at, start, end) - start); };
    return {std::string(text.substr(start, end - start)), offset(caret), offset(anchor)};
}

void report_text_input(TextInputState& state, const FocusedEditState& edit) {
    if (!state.object || !state.active) return;
    // The input method changed the text on a state it had not seen: the change is not answered.
    if (std::exchange(state.answer_held, false)) {
        state.changed_by_input_method = false;
        return;
    }
    bool told = false;
    if (!state.password) {
        SurroundingText now = surrounding_text(edit.text, edit.caret, edit.anchor);
        if (now != state.sent.surrounding) {
            state.object->set_surrounding_text(now.text, now.cursor, now.anchor);
            state.object->set_text_change_cause(state.changed_by_input_method
                                                    ? ZWP_TEXT_INPUT_V3_CHANGE_CAUSE_INPUT_METHOD
                                                    : ZWP_TEXT_INPUT_V3_CHANGE_CAUSE_OTHER);
            state.sent.surrounding = std::move(now);
            told = true;
        }
    }
    state.changed_by_input_method = false;
    if (edit.caret_rect && edit.caret_rect != state.sent.caret) {
        const LogicalRect& r = *edit.caret_rect;
        state.object->set_cursor_rectangle(r.x, r.y, r.width, r.height);
        state.sent.caret = r;
        told = true;
    }
    if (told) commit(state);
}

}  // namespace tovik
