#pragma once
// Why tovik::run failed. Apart from run.hpp, so that start-up and the turn name it without
// including the run.

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace tovik
