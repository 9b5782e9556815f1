#pragma once
// The loop's turns: wait for the sources and dispatch what is ready, then the toolkit's own steps
// of the turn, until the exit flag is set.

#include <expected>

#include "event_loop/app_data.hpp"
#include "event_loop/startup.hpp"

namespace tovik {

// The toolkit's steps after each dispatch: the paint of every surface that is ready and what
// follows it, up to the pending focus request by key.
void finish_turn(AppData& data);

// Turns until the exit flag is set. Fails with the protocol error that ended the run, if any.
std::expected<void, RunError> turn_until_exit(Run& run);

}  // namespace tovik
