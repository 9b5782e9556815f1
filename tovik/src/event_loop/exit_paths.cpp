/*
 * Turns signals into bytes on a pipe, so that the exit is requested from ordinary code and not
 * inside a handler. SignalPipe::create publishes the write end in signal_pipe_fd, then installs
 * on_signal, which writes the signal's number there; signal_pipe_source reads it back and sets the
 * exit flag. The destructor undoes these steps in reverse. Apart from that, dispatch_failure_line
 * words the report of a failed Wayland connection.
 */
#include "event_loop/exit_paths.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/diag.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/connection.hpp"

namespace tovik {

std::atomic<int> signal_pipe_fd{-1};

extern "C" void on_signal(int signal_number) {
    // The write may change errno while the interrupted code has yet to read its own.
    int saved = errno;
    int fd = signal_pipe_fd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        auto byte = static_cast<unsigned char>(signal_number);
        // On a full pipe the non-blocking write drops the byte, but those already waiting still
        // ask for the exit.
        [[maybe_unused]] ssize_t written = write(fd, &byte, 1);
    }
    errno = saved;
}

std::expected<std::unique_ptr<SignalPipe>, SignalPipe::Failure> SignalPipe::create() {
    auto pipe = std::unique_ptr<SignalPipe>(new SignalPipe);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(Failure{"signal pipe2", std::strerror(errno)});
    pipe->m_read.reset(fds[0]);
    pipe->m_write.reset(fds[1]);
    signal_pipe_fd.store(fds[1], std::memory_order_relaxed);

    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (Saved& saved : pipe->m_saved) {
        // A failure here destroys `pipe`, whose destructor restores just the handlers marked
        // installed.
        if (sigaction(saved.signal, &action, &saved.action) != 0)
            return std::unexpected(Failure{"sigaction", std::strerror(errno)});
        saved.installed = true;
    }
    return pipe;
}

SignalPipe::~SignalPipe() {
    for (const Saved& saved : m_saved) {
        if (saved.installed) sigaction(saved.signal, &saved.action, nullptr);
    }
    if (m_write) signal_pipe_fd.store(-1, std::memory_order_relaxed);
}

void signal_pipe_source(int read_fd, bool& exit_requested) {
    unsigned char chunk[16];
    std::optional<unsigned char> signal_number;
    for (;;) {
        ssize_t n = read(read_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Keeps the first byte of the last chunk: of 20 waiting bytes, read as 16 and 4, the 17th
        // is named.
        signal_number = chunk[0];
    }
    if (!signal_number) return;
    const char* name = *signal_number == SIGINT    ? "SIGINT"
                       : *signal_number == SIGTERM ? "SIGTERM"
                                                   : "signal";
    warnf("tovik: {} received, exiting cleanly", name);
    exit_requested = true;
}

std::optional<std::string> dispatch_failure_line(const platform::LoopError& error,
                                                 const std::optional<platform::ProtocolError>& protocol) {
    if (error.kind != platform::LoopError::Kind::Io) return std::nullopt;
    // A protocol error goes first, whatever the error code, as it names the object at fault.
    if (protocol)
        return fmt::format("tovik: wayland protocol error — interface={} object_id={} code={}: {}",
                           protocol->interface, protocol->object_id, protocol->code, protocol->message);
    if (error.code == ECONNRESET || error.code == EPIPE)
        return fmt::format("tovik: wayland connection lost ({}); exiting", error.to_string());
    return std::nullopt;
}

}  // namespace tovik
