// Beamlet's entry point.

#include <csignal>
#include <cstdlib>
#include <thread>

#include "beamlet.hpp"
#include "platform/log.hpp"
#include "platform/utf8.hpp"

namespace {

// NO_COLOR turns colours off only when it holds non-empty UTF-8 text.
bool log_colors_wanted() {
    const char* value = std::getenv("NO_COLOR");
    if (value == nullptr || *value == '\0') return true;
    return !tovik::platform::valid_utf8(value);
}

int app_main() {
    // A peer that hangs up must come back as a write error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    tovik::platform::install_log(log_colors_wanted());
    tovik::platform::logger("beamlet")->info("Velquin Beamlet starting...");

    std::thread server(beamlet::run_rest_server, beamlet::STATUS_PORT);
    server.join();
    return 0;
}

}  // namespace

int main() { return app_main(); }
