#include "event_loop/text_scale.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "event_loop/loop_requests.hpp"
#include "platform/utf8.hpp"

namespace tovik {

using platform::UniqueFd;

namespace {

constexpr const char* kSchema = "org.gnome.desktop.interface";
constexpr const char* kKey = "text-scaling-factor";
// The kernel keeps 15 bytes of a thread's name: "tovik-text-scale" loses its last letter.
constexpr const char* kThreadName = "tovik-text-scal";
constexpr size_t kReadBuffer = 8192;
// The most a `get` may print, and a line of `monitor` may hold, before the tool counts as broken.
constexpr size_t kLongestOutput = 4096;

// Starts `argv` with its standard output on `out` (stdin too on /dev/null unless
// `inherit_stdin`) and no other descriptor; -1 when it cannot. Started by hand rather than with
// posix_spawn: the child must die with the calling thread even when the process is killed
// outright, and must not hold the process's other descriptors (a gsettings monitor otherwise
// outlives a crashed run, holding its sockets and locks). vfork, not fork: a fork copies the page
// tables and write-protects every private page, so that each page the other threads write next
// costs a fault, while they draw the first frame. The child borrows the process's memory until
// it execs: signals stay blocked until it has put the handlers the process installed back to
// their defaults, so none runs in it, and it makes only async-signal-safe calls. Kept out of line
// and free of objects, as a vfork wants.
[[gnu::noinline]] pid_t start_child(char* const* argv, int out, bool inherit_stdin) {
    const pid_t parent = getpid();
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = vfork();
    if (pid == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
        if (dup2(out, STDOUT_FILENO) < 0) _exit(127);
        const int null_out = open("/dev/null", O_WRONLY);
        if (null_out < 0 || dup2(null_out, STDERR_FILENO) < 0) _exit(127);
        if (!inherit_stdin) {
            const int null_in = open("/dev/null", O_RDONLY);
            if (null_in < 0 || dup2(null_in, STDIN_FILENO) < 0) _exit(127);
        }
        close_range(STDERR_FILENO + 1, ~0U, 0);
        // Handled signals, and SIGPIPE, which the process ignores, back to their defaults; then
        // every signal unblocked.
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        for (int number = 1; number < NSIG; ++number) {
            struct sigaction current {};
            if (sigaction(number, nullptr, &current) != 0) continue;
            if (number == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN))
                sigaction(number, &default_action, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        execvp(argv[0], argv);
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return pid;
}

// A child of the monitor thread with its standard output on a pipe; killed and reaped when it
// goes, unless it was reaped already.
class Child {
public:
    static std::optional<Child> spawn(const std::string& program, const char* command,
                                      bool inherit_stdin) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        UniqueFd read_end(fds[0]), write_end(fds[1]);

        std::string argv0 = program;
        std::array<char*, 5> argv = {argv0.data(), const_cast<char*>(command),
                                     const_cast<char*>(kSchema), const_cast<char*>(kKey), nullptr};
        const pid_t pid = start_child(argv.data(), write_end.get(), inherit_stdin);
        if (pid < 0) return std::nullopt;
        return Child(pid, std::move(read_end));
    }

    Child(Child&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1)), m_out(std::move(other.m_out)) {}
    Child& operator=(Child&&) = delete;
    ~Child() {
        m_out.reset();
        if (m_pid < 0) return;
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) return;
        kill(m_pid, SIGKILL);
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }

    int out() const { return m_out.get(); }

private:
    Child(pid_t pid, UniqueFd out) : m_pid(pid), m_out(std::move(out)) {}
    pid_t m_pid;
    UniqueFd m_out;
};

// Reads what the pipe has, waiting for it or for the stop signal. The size read; 0 at the end of
// the pipe, on an error or when told to stop.
size_t read_or_stop(int fd, int stop, char* buffer, size_t size) {
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (fds[1].revents) return 0;
        ssize_t n = read(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
}

void read_once(const std::string& program, int stop, const platform::Sender<float>& sender) {
    std::optional<Child> child = Child::spawn(program, "get", false);
    if (!child) return;
    std::string output;
    char buffer[kReadBuffer];
    while (size_t n = read_or_stop(child->out(), stop, buffer, sizeof buffer)) {
        output.append(buffer, n);
        // A factor is a few bytes: a tool that says more is not the settings tool, and is ended
        // (by the child's destructor) as one that failed.
        if (output.size() > kLongestOutput) return;
    }
    if (!platform::valid_utf8(output)) return;
    if (std::optional<float> factor = parse_text_scale(output)) sender.send(*factor);
}

void follow(const std::string& program, int stop, const platform::Sender<float>& sender) {
    std::optional<Child> child = Child::spawn(program, "monitor", true);
    if (!child) return;
    std::string pending;
    char buffer[kReadBuffer];
    while (size_t n = read_or_stop(child->out(), stop, buffer, sizeof buffer)) {
        // Only the bytes just read can end a line: what was pending has none.
        size_t searched = pending.size();
        pending.append(buffer, n);
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', searched)) != std::string::npos; start = searched = end + 1) {
            std::string_view line(pending.data() + start, end - start);
            if (line.ends_with('\r')) line.remove_suffix(1);
            if (!platform::valid_utf8(line)) return;
            if (std::optional<float> factor = parse_text_scale(line)) {
                if (!sender.send(*factor)) return;
            }
        }
        pending.erase(0, start);
        if (pending.size() > kLongestOutput) return;  // a line that never ends: as a tool that failed
    }
}

void watch_text_scaling_factor(platform::Sender<float> sender, std::string program,
                               std::shared_ptr<UniqueFd> stop) {
    pthread_setname_np(pthread_self(), kThreadName);
    read_once(program, stop->get(), sender);
    follow(program, stop->get(), sender);
}

}  // namespace

std::optional<float> parse_text_scale(std::string_view text) {
    size_t cut = text.find_last_of(" :");
    if (cut != std::string_view::npos) text.remove_prefix(cut + 1);
    text = platform::trim_white_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float value = 0.0f;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !(value > 0.0f))
        return std::nullopt;
    return value;
}

TextScaleMonitor& TextScaleMonitor::operator=(TextScaleMonitor&& other) noexcept {
    if (this != &other) {
        stop();
        m_stop = std::move(other.m_stop);
        m_thread = std::move(other.m_thread);
    }
    return *this;
}

TextScaleMonitor::~TextScaleMonitor() { stop(); }

void TextScaleMonitor::stop() noexcept {
    if (!m_thread.joinable()) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_stop->get(), &one, sizeof one);
    m_thread.join();
}

TextScaleMonitor spawn_text_scale_thread(platform::Sender<float> sender, std::string program) {
    TextScaleMonitor monitor;
    auto stop = std::make_shared<UniqueFd>(eventfd(0, EFD_CLOEXEC));
    if (!*stop) return monitor;
    try {
        monitor.m_thread =
            std::thread(watch_text_scaling_factor, std::move(sender), std::move(program), stop);
    } catch (const std::system_error&) {
        return monitor;
    }
    monitor.m_stop = std::move(stop);
    return monitor;
}

void apply_text_scale(float value, AppData& data) {
    if (!store_text_scale(value)) return;
    LoopRequests requests(data);
    requests.rebuild_view();
    requests.rebuild_overlays();
    requests.repaint(data.surfaces.main, RepaintArea::Full);
    for (auto& [id, overlay] : data.surfaces.overlays) requests.repaint(overlay, RepaintArea::Full);
}

}  // namespace tovik
