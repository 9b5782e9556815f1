/*
 * Publishes the interface as an accessibility tree and carries out the actions that come back from
 * it. Both directions start from the same surface listing: the main surface first, then the
 * overlays that show inside it. Publishing turns that listing into tree input, while requests are
 * drained from a queue, resolved against a fresh listing into one effect each, and applied through
 * the loop's own focus, edit, activation and repaint paths. Everything here except the listing
 * does nothing when the application data holds no accessibility state.
 */
#include "event_loop/accessibility.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "a11y/actions.hpp"
#include "a11y/tree.hpp"
#include "event_loop/loop_requests.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/seat_events/activation_delivery.hpp"
#include "event_loop/seat_events/focus_moves.hpp"
#include "event_loop/seat_events/text_edit_hooks.hpp"
#include "event_loop/text_editing/commands.hpp"
#include "platform/atspi_model.hpp"
#include "widget/slider_step.hpp"

namespace tovik {
namespace {

// Gives nothing for a surface that listed_surfaces left out, such as an overlay without a size, so
// the caller must choose a fallback.
std::optional<uint8_t> listed_number(const std::vector<ListedSurface>& listed, SurfaceTarget target) {
    for (const ListedSurface& surface : listed)
        if (surface.target == target) return surface.number;
    return std::nullopt;
}

// Applies the edit to the current text, the one being edited if any, else the record's, which
// for a password edit is the real one the tree never shows. The result is then the text being
// edited, so that the next edit starts from it before the application's next view is built.
std::optional<Msg> edit_text(EditSurface& surface, WidgetIndex index, const platform::A11yTextEdit& edit) {
    const std::optional<TextEditSnapshot> snapshot = text_edit_snapshot(surface, index);
    if (!snapshot) return std::nullopt;
    // The edit's positions count characters and are turned into offsets in the snapshot's text. An
    // end before the start is raised to it, so start 5 and end 2 insert at 5 and delete nothing.
    const size_t from = platform::atspi::character_start(snapshot->text, edit.start);
    const size_t to = std::max(from, platform::atspi::character_start(snapshot->text, edit.end));
    // Typed, pasted or sent over the bus, an edit's text passes the same filter.
    return replace_edit(surface, index, from, to, insertable_text(surface, index, edit.text));
}

}  // namespace

std::vector<ListedSurface> listed_surfaces(const Surfaces& surfaces) {
    // The main surface is entry 0 whatever its size; the filters below apply to overlays only.
    std::vector<ListedSurface> listed{{.target = SurfaceTarget::main(), .state = &surfaces.main}};
    const auto main_width = static_cast<float>(surfaces.main.width);
    const auto main_height = static_cast<float>(surfaces.main.height);
    unsigned number = 0;
    for (const auto& [id, overlay] : surfaces.overlays) {
        if (overlay.width == 0 || overlay.height == 0) continue;
        const auto [x, y] = overlay_origin(surfaces, SurfaceTarget::overlay(id));
        const auto width = static_cast<float>(overlay.width), height = static_cast<float>(overlay.height);
        // Touching an edge does not count as showing: in a main surface 800 wide, an overlay at x
        // = 800 is left out, and so is one 100 wide at x = -100.
        if (x + width <= 0.0f || y + height <= 0.0f || x >= main_width || y >= main_height) continue;
        // Numbers start at 1 because 0 means the main surface. The count stops at 255, since a
        // 256th overlay would otherwise wrap to 0 in the uint8_t and pass for the main one.
        number = std::min(number + 1, 255u);
        listed.push_back({.target = SurfaceTarget::overlay(id),
                          .state = &overlay,
                          .number = static_cast<uint8_t>(number),
                          .origin = {x, y}});
    }
    return listed;
}

void publish_a11y_tree(AppData& data) {
    if (!data.a11y) return;
    // The listing and the tree are built inside the callback, so they cost nothing unless the
    // bridge calls it.
    data.a11y->bridge->update_if_active([&data] {
        const std::vector<ListedSurface> listed = listed_surfaces(data.surfaces);
        std::vector<A11ySurface> surfaces;
        surfaces.reserve(listed.size());
        for (const ListedSurface& entry : listed) {
            const SurfaceState& s = *entry.state;
            surfaces.push_back({
                .focus = s.input.focus,
                .pressed = s.input.pressed,
                .records = s.paint.records,
                .items = s.paint.a11y_items,
                .edit_buffers = &s.input.edits.edit_buffers,
                .cursors = &s.input.edits.cursors,
                .width = static_cast<float>(s.width),
                .height = static_cast<float>(s.height),
                .origin_x = entry.origin.first,
                .origin_y = entry.origin.second,
                .buffer_scale = static_cast<float>(std::max(s.buffer_scale, 1)),
                .is_main = entry.number == 0,
                .number = entry.number,
            });
        }
        // When the surface with keyboard focus is not listed, focus is reported on the main
        // surface.
        const uint8_t focus_number = listed_number(listed, data.input.keyboard_focus()).value_or(0);
        return build_tree_update(surfaces, focus_number, data.app->app_id());
    });
}

void carry_out_a11y_requests(AppData& data) {
    if (!data.a11y) return;
    std::deque<ActionRequest> requests = data.a11y->requests.drain();
    // Returning here also skips the wake at the end, so a turn without requests does not cause
    // another one.
    if (requests.empty()) return;
    InputContext input = input_context(data);
    for (const ActionRequest& request : requests) {
        // Each request sees the surfaces as the previous one left them.
        const std::vector<ListedSurface> listed = listed_surfaces(data.surfaces);
        // Filled in the order of the listing, because the surface index in the resulting effect is
        // used to look up `listed` below.
        std::vector<A11yActionSurface> surfaces;
        surfaces.reserve(listed.size());
        for (const ListedSurface& entry : listed)
            surfaces.push_back({.records = entry.state->paint.records,
                                .scroll_regions = entry.state->paint.scroll_regions,
                                .scroll_offsets = &entry.state->paint.scroll_offsets});
        const A11yEffect effect = a11y_action_effect(request, surfaces);
        // An effect of a type not named in these branches changes nothing.
        std::visit(
            [&](const auto& what) {
                using Effect = std::decay_t<decltype(what)>;
                if constexpr (std::is_same_v<Effect, a11y::FocusWidget>) {
                    focus_widget(input, input.at(listed[what.surface].target), what.index);
                } else if constexpr (std::is_same_v<Effect, a11y::CallSlider>) {
                    for (Msg& message : slider_move_messages(what.slider, what.value))
                        input.loop.post(std::move(message));
                } else if constexpr (std::is_same_v<Effect, a11y::ScrollTo>) {
                    SurfaceState& surface = input.at(listed[what.surface].target).surface;
                    // The offset is stored before the repaint is requested, and an entry is
                    // created if the target had none yet.
                    surface.paint.scroll_offsets[what.target] = what.offset;
                    input.loop.repaint(surface, RepaintArea::Full);
                } else if constexpr (std::is_same_v<Effect, a11y::ActivateWidget>) {
                    const SurfaceState& surface = *listed[what.surface].state;
                    // A widget index without a record is ignored.
                    if (const WidgetRecord* record = record_by_index(surface.paint.records, what.index))
                        carry_out_activation(input.loop, activate(*record));
                } else if constexpr (std::is_same_v<Effect, a11y::EditText>) {
                    run_edit_command(input.loop, input.at(listed[what.surface].target).surface,
                                     [&](EditSurface& surface) { return edit_text(surface, what.index, what.edit); });
                }
            },
            effect);
    }
    // What they changed is drawn, and the messages they queued are delivered, by the next turn,
    // which must not wait for an unrelated event.
    data.a11y->waker.wake();
}

void a11y_window_resized(AppData& data, uint32_t width, uint32_t height) {
    if (!data.a11y) return;
    // Sizes are multiplied by the buffer scale, taken as at least 1: 800 × 600 at scale 2 gives
    // 1600 × 1200. The same rectangle serves as both bounds.
    const double s = std::max(data.surfaces.main.buffer_scale, 1);
    const platform::A11yBounds bounds{0.0, 0.0, width * s, height * s};
    data.a11y->bridge->set_root_window_bounds(bounds, bounds);
}

}  // namespace tovik
