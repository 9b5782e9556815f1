#pragma once
// tovik::run: the one call through which an application hands itself to the toolkit. It connects
// to the compositor, builds the event loop and the main surface, and turns the loop until an exit
// path ends it: SIGINT or SIGTERM, the compositor closing the main window or layer surface, the
// title bar's close box, a lost connection, or a protocol error.

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "event_loop/app.hpp"
#include "event_loop/app_data.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik {

// Why tovik::run failed: a start-up step, or a protocol error that ended the run.
struct RunError {
    enum class Kind : uint8_t {
        Connect,              // "Wayland connection failed: {detail}"
        Registry,             // "Wayland registry init failed: {detail}"
        EventLoop,            // "event-loop setup failed: {detail}", detail "<step>: <error>"
        ProtocolUnavailable,  // "Wayland protocol `{interface}` unavailable: {detail}"
        Protocol,             // "Wayland protocol error: {detail}"; the run had started
    };

    Kind kind = Kind::Connect;
    std::string detail;
    std::string interface;  // ProtocolUnavailable only

    static RunError connect(std::string detail);
    static RunError registry(std::string detail);
    static RunError event_loop(std::string_view step, std::string_view error);
    static RunError protocol_unavailable(std::string interface, platform::BindError error);
    static RunError protocol(const platform::ProtocolError& error);

    // True for the failures of start-up, false for a protocol error met while running.
    bool during_init() const { return kind != Kind::Protocol; }

    std::string to_string() const;
};

// Runs `app` until an exit path ends the run. Success after an orderly stop; a RunError when
// start-up fails (everything built so far, the application included, is released first) or when
// the compositor reported a protocol error.
std::expected<void, RunError> run(std::unique_ptr<App> app);

// The write end of the signal pipe while a run has its handlers installed, else -1.
extern std::atomic<int> signal_pipe_fd;

// The handler of SIGINT and SIGTERM: writes the signal's number as one byte to signal_pipe_fd.
extern "C" void on_signal(int signal_number);

// The signal pipe's read end is readable: drains it and, when a byte came, says which signal
// ("tovik: SIGTERM received, exiting cleanly") and asks the run to end.
void signal_pipe_source(int read_fd, AppData& app_data);

// What the loop writes when a dispatch fails, and then ends the run; none for a failure it
// cannot go on from, which stops the program with "dispatch: " and the error.
std::optional<std::string> dispatch_failure_line(const platform::LoopError& error,
                                                 const std::optional<platform::ProtocolError>& protocol);

// The frame hooks of the paint step. request_frame_callback asks the compositor for the frame
// callback of `surface`, the wl_surface of `target`, just before its frame is committed; when
// it arrives the surface may be painted again. Lock surfaces are not paced: skip_frame_callback.
void request_frame_callback(AppData& app_data, SurfaceTarget target, wl_surface* surface);
inline void skip_frame_callback(wl_surface*) noexcept {}

// The compositor answered `callback`: its surface is no longer waiting. An overlay that went
// meanwhile is ignored.
void frame_callback_done(AppData& app_data, wl_callback* callback);

}  // namespace tovik
