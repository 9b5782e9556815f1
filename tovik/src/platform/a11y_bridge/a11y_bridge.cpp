/*
 * Hands toolkit state to the thread that owns the accessibility buses and reads its flags back.
 * Tree, bounds, focus and keys go into slots of one Shared object under its mutex, and an eventfd
 * then wakes the thread to collect them. Flags such as active and key_listeners are read without
 * the lock. Only key_consumed waits for an answer, and only for a bounded time.
 */
#include "platform/a11y_bridge/a11y_bridge.hpp"

#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/eventfd.h>

#include "platform/a11y_bridge/worker.hpp"

namespace tovik::platform {

A11yBridge::A11yBridge(A11yCallbacks callbacks) : m_shared(std::make_shared<a11y_bridge::Shared>()) {
    m_shared->callbacks = std::move(callbacks);
    m_shared->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_shared->wake) return;
    // The lambda holds a plain pointer, which stays valid because the destructor joins the thread
    // before m_shared is released.
    m_shared->thread = std::thread([shared = m_shared.get()] {
        a11y_bridge::Worker worker(*shared);
        worker.run();
        // The thread may end early (no session bus); the bridge then stays inactive.
    });
}

A11yBridge::~A11yBridge() {
    if (!m_shared->thread.joinable()) return;
    // The stop flag must be set before the sockets are shut and the wake-up is sent, so that the
    // thread finds it set when either of them rouses it.
    m_shared->stop = true;
    m_shared->shut_sockets();
    m_shared->signal();
    m_shared->thread.join();
}

bool A11yBridge::active() const noexcept { return m_shared->active.load(); }

bool A11yBridge::take_tree_request() noexcept { return m_shared->tree_request.exchange(false); }

void A11yBridge::publish(A11yTreeUpdate update) {
    // Cleared before the update is handed over, so a request raised after this line is kept for
    // the next take_tree_request. An update the thread has not yet collected is replaced, as only
    // the newest tree matters.
    m_shared->tree_request = false;
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->pending = std::move(update);
    }
    m_shared->signal();
}

void A11yBridge::set_root_window_bounds(A11yBounds outer, A11yBounds inner) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->bounds = std::pair{outer, inner};
    }
    m_shared->signal();
}

void A11yBridge::set_window_focus(bool focused) {
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->window_focus = focused;
    }
    m_shared->signal();
}

bool A11yBridge::listens_to_keys() const noexcept { return m_shared->key_listeners.load(); }

bool A11yBridge::key_consumed(const A11yKeyEvent& key) {
    a11y_bridge::Shared& shared = *m_shared;
    if (!shared.key_listeners) return false;
    std::unique_lock lock(shared.mutex);
    // The number ties an answer to its key: the wait below ends only on an answer with this
    // number, not on one for an earlier key.
    const uint64_t number = ++shared.key_number;
    shared.keys.emplace_back(number, key);
    // A late registry still gets the key queued, but the caller no longer waits, so typing is not
    // slowed by the full bound at each key.
    const bool wait = !shared.key_late;
    lock.unlock();
    shared.signal();
    if (!wait) return false;
    lock.lock();
    const bool answered = shared.key_answered.wait_for(
        lock, kKeyAnswerBound, [&] { return shared.key_answer && shared.key_answer->first == number; });
    if (!answered) {
        shared.key_late = true;
        return false;
    }
    return shared.key_answer->second;
}

}  // namespace tovik::platform
