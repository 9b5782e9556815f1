/*
 * Joins the bridge's callbacks to the run loop through one channel and one waker; the callbacks
 * only queue or wake, and the loop does the rest.
 */
#include "a11y/adapter.hpp"

#include "a11y/tree.hpp"

namespace tovik {

void forward_action_request(const platform::Sender<ActionRequest>& sender, const platform::Waker& waker,
                            ActionRequest request) {
    // Queued before the wake, so the woken loop finds the request; a failed send wakes nothing.
    if (sender.send(std::move(request))) waker.wake();
}

void deactivate_a11y() {}

A11yAdapter create_a11y_adapter(platform::Waker waker) {
    auto [sender, receiver] = platform::channel<ActionRequest>();
    platform::A11yCallbacks callbacks{
        .activate =
            [waker] {
                waker.wake();
                return initial_a11y_tree();
            },
        .action = [sender = std::move(sender), waker](ActionRequest request) {
            forward_action_request(sender, waker, std::move(request));
        },
        .deactivate = deactivate_a11y,
    };
    auto bridge = std::make_unique<platform::A11yBridge>(std::move(callbacks));
    // The waker is moved only here, after both callbacks have taken their copies.
    return A11yAdapter{std::move(bridge), std::move(receiver), std::move(waker)};
}

}  // namespace tovik
