#include "event_loop/turn.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_loop/accessibility.hpp"
#include "event_loop/frame.hpp"
#include "event_loop/loop_requests.hpp"
#include "event_loop/overlays_reconcile.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/seat_events/focus_moves.hpp"
#include "event_loop/seat_events/input_method.hpp"
#include "event_loop/seat_events/surface_press.hpp"
#include "event_loop/subsurface.hpp"
#include "platform/diag.hpp"
#include "widget/look.hpp"

namespace tovik {
namespace {

bool any_ready(const Surfaces& surfaces) {
    return surfaces.main.redraw.ready() ||
           std::ranges::any_of(surfaces.overlays, [](const auto& entry) { return entry.second.redraw.ready(); }) ||
           std::ranges::any_of(surfaces.locks, [](const OutputSurface& lock) { return lock.state.redraw.ready(); });
}

// Hands the queued messages to the application, oldest first; the view it shows may have changed.
void deliver_messages(AppData& data) {
    LoopRequests requests(data);
    std::vector<Msg> messages = requests.take_messages();
    if (messages.empty()) return;
    for (Msg& message : messages) data.app->on_message(std::move(message));
    requests.rebuild_view();
    requests.rebuild_overlays();
    requests.repaint(data.surfaces.main, RepaintArea::Changed);
}

// Repaints in full each overlay whose content the rebuilt list `now` draws otherwise than the
// list `before` (none: the first list), or whose input region changed: what an overlay shows can
// follow the application's state as much as the view does.
void repaint_changed_overlays(LoopRequests& requests, Surfaces& surfaces,
                              const std::optional<std::vector<OverlaySpec>>& before,
                              const std::vector<OverlaySpec>& now) {
    for (const OverlaySpec& spec : now) {
        auto surface = surfaces.overlays.find(spec.id);
        if (surface == surfaces.overlays.end()) continue;
        const OverlaySpec* last = nullptr;
        if (before) {
            auto it = std::ranges::find(*before, spec.id, &OverlaySpec::id);
            if (it != before->end()) last = &*it;
        }
        if (last && last->input_region == spec.input_region && trees_look_alike(last->content, spec.content)) continue;
        requests.repaint(surface->second, RepaintArea::Full);
    }
}

// Rebuilds what is marked and paints every surface that may be painted; false when none may.
bool draw(AppData& data) {
    if (!any_ready(data.surfaces)) return false;
    LoopRequests requests(data);
    // A held press shows the widgets' pressed look, which the view decides.
    if (data.surfaces.any_pressed()) {
        requests.rebuild_view();
        requests.rebuild_overlays();
    }
    // A text being edited shows until the application's next view or overlay list takes over;
    // an application that follows the change callback returns the edited text in it, and the
    // buffer stays for the next key.
    if (requests.take_view_rebuild()) {
        Element view = data.app->view();
        data.surfaces.main.redraw.view_built(data.cache.view && trees_look_alike(*data.cache.view, view));
        data.cache.view = std::move(view);
        data.surfaces.main.input.edits.view_rebuilt();
    }
    if (requests.take_overlays_rebuild()) {
        for (auto& [id, overlay] : data.surfaces.overlays) overlay.input.edits.view_rebuilt();
        std::vector<OverlaySpec> overlays = data.app->overlays();
        if (std::optional<OverlaySpec> tooltip = tooltip_overlay(data)) overlays.push_back(std::move(*tooltip));
        repaint_changed_overlays(requests, data.surfaces, data.cache.overlays, overlays);
        data.cache.overlays = std::move(overlays);
    }
    draw_frame(data);
    return true;
}

}  // namespace

bool PaintHold::hold(size_t bytes_waiting, platform::Clock::time_point now) {
    if (bytes_waiting <= kBurstBytes) {
        m_since.reset();
        return false;
    }
    if (!m_since) m_since = now;
    if (now - *m_since < kLongest) return true;
    m_since.reset();
    return false;
}

void finish_turn(AppData& data, bool paint) {
    InputContext input = input_context(data);
    fire_expired_holds(input, platform::Clock::now());
    promote_pending_tooltip(data);
    // Clipboard reads took effect as they ended, during the dispatch.
    if (data.clipboard.drop_receiver) data.clipboard.drop_receiver->drain();
    hear_input_method_changes(input);
    deliver_messages(data);
    if (!data.pending_requests.empty()) {
        data.pending_requests.clear();
        LoopRequests requests(data);
        requests.rebuild_view();
        requests.rebuild_overlays();
        requests.repaint(data.surfaces.main, RepaintArea::Full);
    }
    reconcile_overlays(data);
    // A listener that arrived after the last frame gets the tree of that frame at once.
    const bool drew = paint && draw(data);
    report_text_input_state(input);
    if (data.a11y && (drew || data.a11y->bridge->take_tree_request())) publish_a11y_tree(data);
    destroy_stale_subsurfaces(data);
    carry_out_a11y_requests(data);
    focus_pending_key(input, drew);
    data.surfaces.drop_retired();
}

std::expected<void, RunError> turn_until_exit(Run& run) {
    AppData& data = *run.app_data;
    std::optional<RunError> failure;
    PaintHold hold;
    while (!data.exit_requested) {
        // Without a hold or tooltip deadline the loop sleeps until a source is ready.
        if (auto dispatched = run.reactor->dispatch(loop_timeout(data.input, platform::Clock::now())); !dispatched) {
            std::optional<platform::ProtocolError> protocol = run.connection->protocol_error();
            std::optional<std::string> line = dispatch_failure_line(dispatched.error(), protocol);
            if (!line) fatal(fmt::format("dispatch: {}", dispatched.error()));
            warn(*line);
            if (protocol) failure = RunError::protocol(*protocol);
            data.exit_requested = true;
            continue;
        }
        finish_turn(data, !hold.hold(run.connection->bytes_waiting(), platform::Clock::now()));
    }
    if (data.session) finish_session(*data.session, *data.app, !failure);
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

}  // namespace tovik
