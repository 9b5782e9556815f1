#include "event_loop/run.hpp"

#include <csignal>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "event_loop/startup.hpp"
#include "event_loop/turn.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik {

RunError RunError::connect(std::string detail) { return {Kind::Connect, std::move(detail), {}}; }

RunError RunError::registry(std::string detail) { return {Kind::Registry, std::move(detail), {}}; }

RunError RunError::event_loop(std::string_view step, std::string_view error) {
    return {Kind::EventLoop, fmt::format("{}: {}", step, error), {}};
}

RunError RunError::protocol_unavailable(std::string interface, platform::BindError error) {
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
    return detail;
}

namespace {

// A pipe whose reader left must fail the write, not end the process: ignored for the length of
// the run, then the previous disposition is back.
class IgnoreSigpipe {
public:
    IgnoreSigpipe() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        m_saved = sigaction(SIGPIPE, &ignore, &m_previous) == 0;
    }
    ~IgnoreSigpipe() {
        if (m_saved) sigaction(SIGPIPE, &m_previous, nullptr);
    }
    IgnoreSigpipe(const IgnoreSigpipe&) = delete;
    IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

private:
    struct sigaction m_previous {};
    bool m_saved = false;
};

}  // namespace

std::expected<void, RunError> run(std::unique_ptr<App> app) {
    const IgnoreSigpipe sigpipe;
    Run run;
    TOVIK_TRY(start(run, std::move(app)));
    return turn_until_exit(run);
}

}  // namespace tovik
