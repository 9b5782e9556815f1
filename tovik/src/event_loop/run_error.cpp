/*
 * Turns each failure into text as the error is built, so a RunError holds no reference to the
 * platform object behind it; to_string() later only adds the wording of its kind.
 */
#include "event_loop/run_error.hpp"

#include <utility>

#include <fmt/format.h>

#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik {

RunError RunError::connect(std::string detail) { return {Kind::Connect, std::move(detail), {}}; }

RunError RunError::registry(std::string detail) { return {Kind::Registry, std::move(detail), {}}; }

// Step "timer" and error "failed" become "timer: failed", which to_string() prints as "event-loop
// setup failed: timer: failed".
RunError RunError::event_loop(std::string_view step, std::string_view error) {
    return {Kind::EventLoop, fmt::format("{}: {}", step, error), {}};
}

RunError RunError::protocol_unavailable(std::string interface, platform::BindError error) {
    // Filled by position: detail comes before interface, and as both are strings, swapping them
    // would still compile.
    return {Kind::ProtocolUnavailable, std::string(platform::to_string(error)), std::move(interface)};
}

RunError RunError::protocol(const platform::ProtocolError& error) {
    return {Kind::Protocol, error.to_string(), {}};
}

std::string RunError::to_string() const {
    switch (kind) {
    case Kind::Connect: return fmt::format("Wayland connection failed: {}", detail);
    case Kind::Registry: return fmt::format("Wayland registry init failed: {}", detail);
    case Kind::EventLoop: return fmt::format("event-loop setup failed: {}", detail);
    case Kind::ProtocolUnavailable:
        return fmt::format("Wayland protocol `{}` unavailable: {}", interface, detail);
    case Kind::Protocol: return fmt::format("Wayland protocol error: {}", detail);
    }
    // Reached only by a kind outside the enumerators; without a default case, compilers can warn
    // about an unhandled Kind.
    return detail;
}

}  // namespace tovik
