#pragma once
// The accessibility bridge: publishes the toolkit's accessible tree on the AT-SPI bus from a
// thread of its own. It finds the accessibility bus through the session bus, and only while the
// bus says assistive technologies are enabled does it connect, register the application with the
// registry and count as active; a connection that fails or drops on its own is tried again after
// a delay that grows with each failure in a row. While inactive the toolkit builds no tree and
// the thread sleeps in poll without a timeout, so an idle program costs nothing. Requests of
// assistive technologies come back through the action callback, on the bridge's thread.

#include <chrono>
#include <memory>
#include <utility>

#include "platform/a11y_bridge/callbacks.hpp"
#include "platform/a11y_tree.hpp"

namespace tovik::platform {

namespace a11y_bridge {
struct Shared;
}  // namespace a11y_bridge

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

    // Whether an assistive technology listens to keys (a screen reader's echo and commands).
    bool listens_to_keys() const noexcept;
    // Hands a key to the registry's keystroke listeners while there are any: true when one of
    // them consumed it, which the widgets then never see. Waits for the answer kKeyAnswerBound
    // at most: a registry that is late costs the key its echo, and the keys after it go without
    // waiting (consumed by none) until its answer comes.
    bool key_consumed(const A11yKeyEvent& key);
    static constexpr std::chrono::milliseconds kKeyAnswerBound{100};

private:
    void publish(A11yTreeUpdate update);

    std::shared_ptr<a11y_bridge::Shared> m_shared;
};

}  // namespace tovik::platform
