#pragma once
// The loop's turns: wait for the sources and dispatch what is ready, then the toolkit's own steps
// of the turn, until the exit flag is set.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>

#include "event_loop/app_data.hpp"
#include "event_loop/startup.hpp"
#include "platform/reactor.hpp"

namespace tovik {

// Whether a turn's paint waits for the compositor's burst. A compositor drops a client whose
// socket it finds full, and a paint in software can take longer than a burst (an input method's
// commits relayed as fast as it sends them, say) takes to fill the socket: while more than one
// read's worth waits unread, the turn reads again instead of painting. A peer that never stops
// cannot keep the screen from being painted: a paint waits at most kLongest.
class PaintHold {
public:
    static constexpr size_t kBurstBytes = 4096;  // what libwayland takes in one read
    static constexpr std::chrono::milliseconds kLongest{500};

    // Whether the paint waits, with `bytes_waiting` unread in the socket at `now`.
    bool hold(size_t bytes_waiting, platform::Clock::time_point now);

private:
    std::optional<platform::Clock::time_point> m_since;  // the first paint that waited
};

// The toolkit's steps after each dispatch: the paint of every surface that is ready (unless
// `paint` is false: the surfaces then wait for a later turn) and what follows it, up to the
// pending focus request by key.
void finish_turn(AppData& data, bool paint = true);

// Turns until the exit flag is set. Fails with the protocol error that ended the run, if any.
std::expected<void, RunError> turn_until_exit(Run& run);

}  // namespace tovik
