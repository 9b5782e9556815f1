#pragma once
// What an input handler is lent instead of the loop state: the surfaces an event is routed to,
// what input keeps between events with the seat whose device the event came from, and the
// loop's request interface, through which every paint,
// rebuild, message, window and cursor request and clipboard copy is asked for. A handler that
// acts on one surface also takes that surface's SurfaceContext, looked up once where the event
// was routed.

#include <optional>

#include "event_loop/seat_events/input_state.hpp"
#include "event_loop/loop_requests.hpp"
#include "event_loop/surface_state.hpp"
#include "event_loop/text_editing/text_input_state.hpp"

namespace tovik {

// The surface a handler acts on, and its name for what outlives the call (a repeat, a tooltip).
struct SurfaceContext {
    SurfaceState& surface;
    SurfaceTarget target;
};

struct InputContext {
    Surfaces& surfaces;
    InputState& state;
    LoopRequests loop;
    // The seat whose device sent the event being handled; none for what the turn does.
    SeatInput* seat = nullptr;

    // The surface `target` names; an overlay that is not there is an internal error.
    SurfaceContext at(SurfaceTarget target) const { return {surfaces.surface_mut(target), target}; }
    // None for an overlay that went.
    std::optional<SurfaceContext> find(SurfaceTarget target) const {
        SurfaceState* surface = surfaces.find(target);
        if (!surface) return std::nullopt;
        return SurfaceContext{*surface, target};
    }
};

}  // namespace tovik
