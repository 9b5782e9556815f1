#pragma once
// The exit paths that do not come from the compositor's surfaces: SIGINT and SIGTERM, written by
// their handler into a pipe the loop reads, and the dispatch failures that end the run.

#include <atomic>
#include <csignal>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/fd.hpp"

namespace tovik {

namespace platform {
struct LoopError;
struct ProtocolError;
}  // namespace platform

// The write end of the signal pipe while a run has its handlers installed, else -1.
extern std::atomic<int> signal_pipe_fd;

// The handler of SIGINT and SIGTERM: writes the signal's number as one byte to signal_pipe_fd.
extern "C" void on_signal(int signal_number);

// The signal pipe and the handlers that write it, for as long as the value lasts; afterwards the
// signals get back what they had. `create` fails with the step and the system's reason.
class SignalPipe {
public:
    struct Failure {
        const char* step;  // "signal pipe2" or "sigaction"
        std::string reason;
    };
    static std::expected<std::unique_ptr<SignalPipe>, Failure> create();
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    int read_fd() const { return m_read.get(); }

private:
    struct Saved {
        int signal;
        struct sigaction action {};
        bool installed = false;
    };
    SignalPipe() = default;

    platform::UniqueFd m_read, m_write;
    Saved m_saved[2] = {{SIGTERM}, {SIGINT}};
};

// The signal pipe's read end is readable: drains it and, when a byte came, says which signal
// ("tovik: SIGTERM received, exiting cleanly") and sets `exit_requested`.
void signal_pipe_source(int read_fd, bool& exit_requested);

// What the loop writes when a dispatch fails, and then ends the run; none for a failure it
// cannot go on from, which stops the program with "dispatch: " and the error.
std::optional<std::string> dispatch_failure_line(const platform::LoopError& error,
                                                 const std::optional<platform::ProtocolError>& protocol);

}  // namespace tovik
