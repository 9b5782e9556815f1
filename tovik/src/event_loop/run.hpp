#pragma once
// tovik::run: the one call through which an application hands itself to the toolkit. It connects
// to the compositor, builds the event loop and the main surface, and turns the loop until an exit
// path ends it: SIGINT or SIGTERM, the compositor closing the main window or layer surface, the
// title bar's close box, a lost connection, or a protocol error.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "event_loop/app.hpp"
#include "platform/error.hpp"

namespace tovik {

namespace platform {
enum class BindError : uint8_t;
struct ProtocolError;
}  // namespace platform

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

}  // namespace tovik
