#pragma once
// Channels from other threads to the loop thread: a mutex-guarded queue with any number of
// senders and one receiver. A waking channel also carries an eventfd, so its receiver can be a
// reactor source that runs when a message arrives or the last sender goes away; a plain channel
// never wakes anything and is drained when the loop wakes for another reason.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/epoll.h>

#include "platform/fd.hpp"
#include "platform/reactor.hpp"

namespace tovik::platform {

namespace detail {

template <typename T>
struct ChannelState {
    explicit ChannelState(UniqueFd fd) : wake_fd(std::move(fd)) {}
    std::mutex mutex;
    std::deque<T> queue;
    size_t senders = 1;
    bool receiver_alive = true;
    const UniqueFd wake_fd;  // absent for a plain channel
};

}  // namespace detail

template <typename T>
class Receiver;

template <typename T>
class Sender {
public:
    Sender(const Sender& other) : m_state(other.m_state) {
        std::lock_guard lock(m_state->mutex);
        ++m_state->senders;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender other) noexcept {
        std::swap(m_state, other.m_state);
        return *this;
    }
    ~Sender() {
        if (!m_state) return;
        bool last;
        {
            std::lock_guard lock(m_state->mutex);
            last = --m_state->senders == 0;
        }
        if (last) detail::signal_eventfd(m_state->wake_fd);  // the receiver sees the close
    }

    // Queues `value`; false (and the value dropped) when the receiver is gone.
    bool send(T value) const {
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->receiver_alive) return false;
            m_state->queue.push_back(std::move(value));
        }
        detail::signal_eventfd(m_state->wake_fd);
        return true;
    }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(UniqueFd fd);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <typename T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
        if (!m_state) return;
        std::deque<T> dropped;  // destroyed outside the lock
        std::lock_guard lock(m_state->mutex);
        m_state->receiver_alive = false;
        dropped.swap(m_state->queue);
    }

    std::optional<T> try_recv() {
        std::lock_guard lock(m_state->mutex);
        if (m_state->queue.empty()) return std::nullopt;
        T value = std::move(m_state->queue.front());
        m_state->queue.pop_front();
        return value;
    }

    // Everything queued now, oldest first.
    std::deque<T> drain() {
        std::deque<T> all;
        std::lock_guard lock(m_state->mutex);
        all.swap(m_state->queue);
        return all;
    }

    // Every sender is gone and nothing is left to receive.
    bool closed() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->senders == 0 && m_state->queue.empty();
    }

    bool wakes() const { return static_cast<bool>(m_state->wake_fd); }

private:
    template <typename U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(UniqueFd fd);
    template <typename U>
    friend LoopResult<SourceToken> add_channel(Reactor&, Receiver<U>,
                                               std::function<void(std::optional<U>)>);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::ChannelState<T>> m_state;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(UniqueFd fd) {
    auto state = std::make_shared<detail::ChannelState<T>>(std::move(fd));
    return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that never wakes the loop.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
    return make_channel<T>(UniqueFd());
}

// A channel whose receiver can be added to a reactor with add_channel().
template <typename T>
LoopResult<std::pair<Sender<T>, Receiver<T>>> waking_channel() {
    return make_channel<T>(TOVIK_TRY(detail::make_eventfd()));
}

// Makes the receiver of a waking channel a source of `reactor`. `on_event` receives each message
// in order, then none once, when the last sender is gone and every message was delivered. A turn
// delivers only what was queued when it began, so a busy sender cannot hold the loop. The
// receiver of a plain channel is refused.
template <typename T>
LoopResult<SourceToken> add_channel(Reactor& reactor, Receiver<T> receiver,
                                    std::function<void(std::optional<T>)> on_event) {
    if (!receiver.wakes())
        return std::unexpected(LoopError::other("channel does not wake the loop"));
    int fd = receiver.m_state->wake_fd.get();
    auto shared = std::make_shared<Receiver<T>>(std::move(receiver));
    return reactor.add_fd(
        fd, EPOLLIN,
        [shared, on_event = std::move(on_event), closed = false](uint32_t) mutable -> LoopResult<> {
            detail::clear_eventfd(shared->m_state->wake_fd);
            for (T& value : shared->drain()) on_event(std::move(value));
            if (!closed && shared->closed()) {
                closed = true;
                on_event(std::nullopt);
            }
            return {};
        });
}

}  // namespace tovik::platform
