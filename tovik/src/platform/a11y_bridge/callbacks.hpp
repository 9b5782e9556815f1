#pragma once
// What the bridge's thread calls in the toolkit: when an assistive technology starts and stops
// listening, and each request it makes.

#include <functional>

#include "platform/a11y_tree.hpp"

namespace tovik::platform {

struct A11yCallbacks {
    // An assistive technology starts listening: the tree to show until the first update.
    std::function<A11yTreeUpdate()> activate;
    std::function<void(A11yActionRequest)> action;
    std::function<void()> deactivate;
};

}  // namespace tovik::platform
