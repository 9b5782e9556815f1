/*
 * Wraps a Linux eventfd counter as a channel's wake-up signal: each signal adds one, and a single
 * clear takes however many have gathered back to zero.
 */
#include "platform/channel.hpp"

#include <cerrno>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tovik::platform::detail {

LoopResult<UniqueFd> make_eventfd() {
    UniqueFd fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fd) return std::unexpected(LoopError::io("eventfd", errno));
    return fd;
}

void signal_eventfd(const UniqueFd& fd) noexcept {
    // A plain channel has no descriptor, so signalling it does nothing.
    if (!fd) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd.get(), &one, sizeof one);
}

void clear_eventfd(const UniqueFd& fd) noexcept {
    uint64_t count;
    [[maybe_unused]] ssize_t n = ::read(fd.get(), &count, sizeof count);
}

}  // namespace tovik::platform::detail
