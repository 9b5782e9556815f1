#include "event_loop/run.hpp"

#include <csignal>
#include <utility>

#include "event_loop/startup.hpp"
#include "event_loop/turn.hpp"

namespace tovik {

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
