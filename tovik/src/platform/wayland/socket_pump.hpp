#pragma once
// A thread of its own between the compositor's socket and the descriptor libwayland reads and
// writes. A compositor drops a client whose socket it finds full, and some bursts (a selection of
// thousands of types, an input method's commits) are larger than the socket holds and written in
// one go, faster than libwayland takes them apart: the pump takes whatever the compositor wrote
// in a few large reads, the moment it comes, and hands it on as libwayland reads. Requests and
// their descriptors pass the other way in the order they were written.

#include <cstddef>
#include <expected>
#include <memory>
#include <thread>

#include "platform/fd.hpp"
#include "platform/reactor.hpp"

namespace tovik::platform {

class SocketPump {
public:
    // What the pump holds for libwayland before it stops reading the compositor: no more than
    // this many bytes, and no more descriptors than a quarter of what the process may have open.
    static constexpr size_t kMostHeldBytes = size_t{64} << 20;

    // Puts a pump on `fd`, the connected socket libwayland uses: the number `fd` is from then on
    // one end of a socket pair whose other end the pump serves, and the compositor's socket is the
    // pump's. When the compositor closes the connection, libwayland's end closes once it has
    // been handed everything that came before; when libwayland's end closes, so does the
    // compositor's.
    static LoopResult<std::unique_ptr<SocketPump>> insert(int fd);

    // Stops the thread and closes the compositor's socket.
    ~SocketPump();
    SocketPump(const SocketPump&) = delete;
    SocketPump& operator=(const SocketPump&) = delete;

private:
    SocketPump(UniqueFd compositor, UniqueFd client, UniqueFd stop);
    void run() noexcept;

    UniqueFd m_compositor;
    UniqueFd m_client;  // the pair's end libwayland does not use
    UniqueFd m_stop;
    std::thread m_thread;
};

}  // namespace tovik::platform
