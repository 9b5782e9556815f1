#pragma once
// tovik::run: the one call through which an application hands itself to the toolkit. It connects
// to the compositor, builds the event loop and the main surface, and turns the loop until an exit
// path ends it: SIGINT or SIGTERM, the compositor closing the main window or layer surface, the
// title bar's close box, a lost connection, or a protocol error.

#include <expected>
#include <memory>

#include "event_loop/app.hpp"
#include "event_loop/run_error.hpp"

namespace tovik {

// Runs `app` until an exit path ends the run. Success after an orderly stop; a RunError when
// start-up fails (everything built so far, the application included, is released first) or when
// the compositor reported a protocol error.
std::expected<void, RunError> run(std::unique_ptr<App> app);

}  // namespace tovik
