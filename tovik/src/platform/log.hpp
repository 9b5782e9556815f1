#pragma once
// The structured log: one line per event on standard output with time stamp, level, target and
// message. The application installs it once; the toolkit's own records (keyboard layer warnings
// and the like) go to the same sinks through logger().

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace tovik::platform {

// Makes the process-wide log write INFO and above to standard output, with ANSI colours on the
// level when `color` is set.
void install_log(bool color);

// The logger named after `target` ("beamlet", "beamlet::beamlet", ...), made on first use with
// the installed sinks. Safe from any thread.
std::shared_ptr<spdlog::logger> logger(std::string_view target);

}  // namespace tovik::platform
