#include "event_loop/seat_events/key_bindings.hpp"

#include <string>
#include <utility>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "event_loop/seat_events/activation_delivery.hpp"
#include "event_loop/seat_events/context_menu_control.hpp"
#include "event_loop/seat_events/focus_moves.hpp"
#include "event_loop/seat_events/input_method.hpp"
#include "event_loop/seat_events/text_edit_hooks.hpp"
#include "event_loop/text_editing/cursor.hpp"
#include "event_loop/text_editing/insert_delete.hpp"
#include "input/key_rules.hpp"
#include "input/nav.hpp"
#include "platform/utf8.hpp"
#include "widget/slider_step.hpp"

namespace tovik {
namespace {

const WidgetKind::TextEdit* focused_text_edit_record(const SurfaceState& surface) {
    if (!surface.input.focus) return nullptr;
    const WidgetRecord* record = record_by_index(surface.paint.records, *surface.input.focus);
    return record ? std::get_if<WidgetKind::TextEdit>(&record->kind) : nullptr;
}

// Space and Return activate the focused widget once, however long they are held.
void activate_by_key(LoopRequests& loop, const WidgetRecord& record, const platform::KeyEvent& key) {
    if (!key.repeat) carry_out_activation(loop, activate(record));
}

// A focused slider that takes changes moves with its keys as a drag moves it: the change callback
// with the new value, then the commit callback. A key at the end it moves to posts nothing. False
// when the key is not the slider's, so that it does what it does elsewhere.
bool move_slider(LoopRequests& loop, const SurfaceState& surface, uint32_t keysym) {
    if (!surface.input.focus) return false;
    const WidgetRecord* record = record_by_index(surface.paint.records, *surface.input.focus);
    const auto* slider = record ? std::get_if<WidgetKind::Slider>(&record->kind) : nullptr;
    if (!slider || !slider->on_change) return false;
    const std::optional<float> value = slider_key_value(keysym, slider->value);
    if (!value) return false;
    for (Msg& message : slider_move_messages(*slider, *value)) loop.post(std::move(message));
    return true;
}

void tab(InputContext& input, SurfaceContext at, bool backwards) {
    const std::vector<WidgetIndex> order = focus_order(at.surface.paint.records);
    if (const std::optional<WidgetIndex> next = next_in_focus_order(order, at.surface.input.focus, backwards))
        focus_widget(input, at, *next);
}

void escape(InputContext& input, SurfaceContext at) {
    if (close_context_menu(input.loop, at.surface)) return;
    if (!run_edit_command(input.loop, at.surface, collapse_selection)) focus_widget(input, at, std::nullopt);
}

void up_down(InputContext& input, SurfaceState& surface, bool down) {
    const bool extend = input.seat && input.seat->keyboard.shift_held;
    if (run_edit_command(input.loop, surface, [&](EditSurface& edit) { return move_by_line(edit, down, extend); }))
        return;
    const std::optional<ListHover> step = step_list_hover(surface.paint, surface.input.hover, !down);
    if (!step) return;
    std::pair<float, float>& offset = surface.paint.scroll_offsets[step->scroll];
    if (surface.input.hover == step->hover && offset == step->offset) return;  // the last item stays
    surface.input.hover = step->hover;
    offset = step->offset;
    input.loop.repaint(surface, RepaintArea::Full);
}

// A copy or cut offers its text with the serial of the key that made it.
void copy(LoopRequests& loop, SurfaceState& surface, uint32_t serial) {
    const WidgetKind::TextEdit* edit = focused_text_edit_record(surface);
    if (edit == nullptr || edit->password) return;
    if (std::optional<std::string> text = selected_text(edit_surface(surface))) loop.copy(std::move(*text), serial);
}

void cut(LoopRequests& loop, SurfaceState& surface, uint32_t serial) {
    CutResult cut = run_edit_command(loop, surface, cut_selection);
    if (cut.message) loop.post(std::move(*cut.message));
    if (cut.clipboard) loop.copy(std::move(*cut.clipboard), serial);
}

void insert(LoopRequests& loop, SurfaceState& surface, std::string_view text) {
    run_edit_command(loop, surface, [&](EditSurface& edit) { return insert_text(edit, text); });
}

// Control with a letter: select all, copy, cut and paste; every other key does nothing.
void shortcut(LoopRequests& loop, SurfaceState& surface, const platform::KeyEvent& key) {
    const bool text_edit = focused_text_edit_record(surface) != nullptr;
    switch (key.keysym) {
    case XKB_KEY_a:
    case XKB_KEY_A:
        if (text_edit) run_edit_command(loop, surface, select_all);
        break;
    case XKB_KEY_c:
    case XKB_KEY_C: copy(loop, surface, key.serial); break;
    case XKB_KEY_x:
    case XKB_KEY_X: cut(loop, surface, key.serial); break;
    case XKB_KEY_v:
    case XKB_KEY_V:
        // Held for the insert: a read finishing meanwhile may replace the clipboard's text.
        if (const std::shared_ptr<const std::string> text = loop.clipboard_text(); text_edit && !text->empty())
            insert(loop, surface, *text);
        break;
    default: break;
    }
}

}  // namespace

void handle_key(InputContext& input, SurfaceContext at, platform::KeyEvent key) {
    settle_input_method_changes(input);
    LoopRequests& loop = input.loop;
    SurfaceState& surface = at.surface;
    const bool shift = input.seat && input.seat->keyboard.shift_held, ctrl = input.seat && input.seat->keyboard.ctrl_held;
    const bool has_focus = surface.input.focus.has_value();
    if (move_slider(loop, surface, key.keysym)) return;
    switch (key.keysym) {
    case XKB_KEY_BackSpace: run_edit_command(loop, surface, delete_backward); break;
    case XKB_KEY_Delete: run_edit_command(loop, surface, delete_forward); break;
    case XKB_KEY_Tab:
    case XKB_KEY_ISO_Left_Tab: tab(input, at, shift || key.keysym == XKB_KEY_ISO_Left_Tab); break;
    case XKB_KEY_Return:
    case XKB_KEY_KP_Enter: {
        const WidgetKind::TextEdit* edit = focused_text_edit_record(surface);
        if (const WidgetRecord* record = activatable_focus(surface)) {
            activate_by_key(loop, *record, key);
        } else if (edit && edit->multiline) {
            insert(loop, surface, "\n");
        }
        break;
    }
    case XKB_KEY_Escape: escape(input, at); break;
    case XKB_KEY_Home:
    case XKB_KEY_End:
        run_edit_command(loop, surface,
                         [&](EditSurface& edit) { move_to_line_edge(edit, key.keysym == XKB_KEY_End, shift); });
        break;
    case XKB_KEY_Left:
    case XKB_KEY_Right:
        run_edit_command(loop, surface,
                         [&](EditSurface& edit) { move_by_character(edit, key.keysym == XKB_KEY_Right, shift); });
        break;
    case XKB_KEY_Up:
    case XKB_KEY_Down: up_down(input, surface, key.keysym == XKB_KEY_Down); break;
    case XKB_KEY_space:
        if (const WidgetRecord* record = activatable_focus(surface)) {
            activate_by_key(loop, *record, key);
        } else if (has_focus) {
            insert(loop, surface, " ");
        }
        break;
    default:
        if (ctrl)
            shortcut(loop, surface, key);
        else if (has_focus && key.text && typeable(*key.text))
            insert(loop, surface, *key.text);
        break;
    }
    // Each binding repaints what it changed itself: a key that changes nothing (a modifier, a
    // function key) repaints nothing.
}

}  // namespace tovik
