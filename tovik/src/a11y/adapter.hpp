#pragma once
// The accessibility bridge as the run sets it up: its activation shows the one-node tree and
// wakes the loop, which then publishes the tree of what it last painted; the requests of
// assistive technologies go into a channel the loop drains, each waking it.

#include <memory>
#include <utility>

#include "platform/a11y_bridge/a11y_bridge.hpp"
#include "platform/channel.hpp"
#include "platform/reactor.hpp"

namespace tovik {

using ActionRequest = platform::A11yActionRequest;

struct A11yAdapter {
    std::unique_ptr<platform::A11yBridge> bridge;
    platform::Receiver<ActionRequest> requests;
    platform::Waker waker;  // the loop's
};

// Starts the bridge; `waker` wakes the loop on activation and after each request.
A11yAdapter create_a11y_adapter(platform::Waker waker);

// Queues `request` for the loop; dropped without a word once the loop's end is gone.
void forward_action_request(const platform::Sender<ActionRequest>& sender, const platform::Waker& waker,
                            ActionRequest request);

// The listener went away: the loop simply stops publishing, so nothing is left to do.
void deactivate_a11y();

}  // namespace tovik
