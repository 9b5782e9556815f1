#include "event_loop/turn.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "event_loop/frame.hpp"
#include "event_loop/overlays_reconcile.hpp"
#include "platform/diag.hpp"

namespace tovik {
namespace {

bool any_ready(const Surfaces& surfaces) {
    return surfaces.main.redraw.ready() ||
           std::ranges::any_of(surfaces.overlays, [](const auto& entry) { return entry.second.redraw.ready(); }) ||
           std::ranges::any_of(surfaces.locks, [](const OutputSurface& lock) { return lock.state.redraw.ready(); });
}

// Rebuilds what is marked and paints every surface that may be painted; false when none may.
bool draw(AppData& data) {
    if (!any_ready(data.surfaces)) return false;
    // A text being edited shows until the application's next view or overlay list takes over;
    // an application that follows the change callback returns the edited text in it.
    if (data.cache.view_dirty) {
        data.cache.view = data.app->view();
        data.cache.view_dirty = false;
        data.surfaces.main.input.edits.edit_buffers.clear();
    }
    if (data.cache.overlays_dirty) {
        for (auto& [id, overlay] : data.surfaces.overlays) overlay.input.edits.edit_buffers.clear();
        std::vector<OverlaySpec> overlays = data.app->overlays();
        if (std::optional<OverlaySpec> tooltip = tooltip_overlay(data)) overlays.push_back(std::move(*tooltip));
        data.cache.overlays = std::move(overlays);
        data.cache.overlays_dirty = false;
    }
    draw_frame(data);
    return true;
}

}  // namespace

void finish_turn(AppData& data) {
    promote_pending_tooltip(data);
    // Clipboard texts were taken by their source during the dispatch.
    if (data.clipboard.drop_receiver) data.clipboard.drop_receiver->drain();
    // Widget callbacks of this toolkit make no messages, so the queue is only emptied.
    data.pending_messages.clear();
    if (!data.pending_requests.empty()) {
        data.pending_requests.clear();
        data.cache.view_dirty = true;
        data.cache.overlays_dirty = true;
        data.surfaces.main.redraw.mark_full();
    }
    reconcile_overlays(data);
    draw(data);
    destroy_stale_subsurfaces(data);
}

std::expected<void, RunError> turn_until_exit(Run& run) {
    AppData& data = *run.app_data;
    std::optional<RunError> failure;
    while (!data.exit_requested) {
        // Without a deadline to keep the loop sleeps until a source is ready.
        if (auto dispatched = run.reactor->dispatch(std::nullopt); !dispatched) {
            std::optional<platform::ProtocolError> protocol = run.connection->protocol_error();
            std::optional<std::string> line = dispatch_failure_line(dispatched.error(), protocol);
            if (!line) fatal(fmt::format("dispatch: {}", dispatched.error()));
            warn(*line);
            if (protocol) failure = RunError::protocol(*protocol);
            data.exit_requested = true;
            continue;
        }
        finish_turn(data);
    }
    if (data.session) finish_session(*data.session, *data.app);
    if (failure) return std::unexpected(std::move(*failure));
    return {};
}

}  // namespace tovik
