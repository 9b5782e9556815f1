#pragma once
// The accessibility bridge: publishes the toolkit's accessible tree on the AT-SPI bus from a
// thread of its own. It finds the accessibility bus through the session bus, and only while the
// bus says assistive technologies are enabled does it connect, register the application with the
// registry and count as active; a connection that fails or drops on its own is tried again after
// a delay that grows with each failure in a row. While inactive the toolkit builds no tree and
// the thread sleeps in poll without a timeout, so an idle program costs nothing. Requests of
// assistive technologies come back through the action callback, on the bridge's thread.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/a11y_tree.hpp"

struct sd_bus_message;

namespace tovik::platform {

struct A11yCallbacks {
    // An assistive technology starts listening: the tree to show until the first update.
    std::function<A11yTreeUpdate()> activate;
    std::function<void(A11yActionRequest)> action;
    std::function<void()> deactivate;
};

class A11yBridge {
public:
    // Starts the thread, which connects by itself; without a session bus it ends quietly and the
    // bridge stays inactive. Start-up never waits for the bus.
    explicit A11yBridge(A11yCallbacks callbacks);
    ~A11yBridge();
    A11yBridge(const A11yBridge&) = delete;
    A11yBridge& operator=(const A11yBridge&) = delete;

    bool active() const noexcept;

    // True once after each activation, until the next update: the tree the toolkit can build now
    // should replace the initial one without waiting for a redraw.
    bool take_tree_request() noexcept;

    // Runs `build` on the calling thread and publishes its tree, only while active.
    template <typename Build>
    void update_if_active(Build&& build) {
        if (!active()) return;
        publish(std::forward<Build>(build)());
    }

    // The root window's rectangle on screen and inside its decorations, in the tree's unit.
    void set_root_window_bounds(A11yBounds outer, A11yBounds inner);
    // Whether the window has the keyboard focus.
    void set_window_focus(bool focused);

    struct Shared;
    class Worker;

private:
    void publish(A11yTreeUpdate update);

    std::shared_ptr<Shared> m_shared;
};

// The bridge's objects answering calls over a fixed tree with no bus to carry them, as the
// bridge's thread would: what a hostile caller can do to the handlers, for the fuzz target.
class A11yCallRunner {
public:
    struct Member {
        enum class Kind : uint8_t { Method, Get, Set };
        std::string interface;
        std::string name;
        std::string signature;  // of the arguments, or of the property's value
        Kind kind = Kind::Method;
    };

    A11yCallRunner(A11yTreeUpdate tree, std::function<void(A11yActionRequest)> action);
    ~A11yCallRunner();
    A11yCallRunner(const A11yCallRunner&) = delete;
    A11yCallRunner& operator=(const A11yCallRunner&) = delete;

    // Every method and property of every interface the objects have, the cache's too.
    const std::vector<Member>& members() const;
    // Calls `member` on the object at `path` (a valid object path) with the arguments that
    // `append` adds, if the object offers the member's interface and the arguments match its
    // signature: the handler's result, negative for an error; -ENOENT when no handler ran.
    int call(const std::string& path, const Member& member, const std::function<int(sd_bus_message*)>& append);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace tovik::platform
