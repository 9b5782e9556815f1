#pragma once
// Start-up of a run: from the connection to the loop state ready for its first turn, each step
// failing with its own RunError. A Run holds what start-up built, in the order it must go.

#include <expected>
#include <memory>
#include <optional>

#include "event_loop/app_data.hpp"
#include "event_loop/exit_paths.hpp"
#include "event_loop/run_error.hpp"
#include "event_loop/text_scale.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik {

// Everything of one run, declared so that it goes in the safe order: the monitor thread first,
// then the loop state (in its own order, the application last) while the connection and its
// globals still exist, then the loop with its sources (the Wayland source among them) before the
// connection closes.
struct Run {
    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    std::unique_ptr<platform::Connection> connection;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<SignalPipe> signals;
    std::unique_ptr<platform::Reactor> reactor;
    std::unique_ptr<AppData> app_data;
    TextScaleMonitor text_scale;
};

// Builds `run` for `app`. On failure whatever was built stays in `run`, to be released with it.
std::expected<void, RunError> start(Run& run, std::unique_ptr<App> app);

}  // namespace tovik
