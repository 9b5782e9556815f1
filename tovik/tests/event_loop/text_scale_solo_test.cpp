// The text-scale monitor with a stand-in for gsettings, and the factor's effect on the loop
// state. Solo: the factor is process-wide.

#include "event_loop/text_scale.hpp"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "event_loop/surfaces.hpp"
#include "../support/temp_dir.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test_support::TempDir;

// The cases fit a cut at the last space followed by a trim of the rest. "2 " leaves an empty field
// and fails, while the line feed of "1.25\n" is trimmed away. In "1.5 px" the field is "px", so
// the number before it does not count. Zero, negative values and NaN are refused as factors.
TEST(TextScale, ParsesTheLastFieldOfALine) {
    struct Case {
        const char* text;
        std::optional<float> factor;
    };
    const Case cases[] = {
        {"1.25\n", 1.25f},
        {"text-scaling-factor: 1.5", 1.5f},
        {"\t 2", 2.0f},
        {"2 ", std::nullopt},  // nothing after the last space
        {"+1.5e0", 1.5f},
        {"text-scaling-factor: 0.0", std::nullopt},
        {"-1.0", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"text-scaling-factor:", std::nullopt},
        {"1.5 px", std::nullopt},
        {"\u00a01.75\u2003", 1.75f},  // Unicode white space around the number
    };
    for (const Case& c : cases) EXPECT_EQ(parse_text_scale(c.text), c.factor) << c.text;
}

// The marks that one change of the factor left on the cache and on the main surface.
struct Marks {
    bool view, overlays, main_dirty, main_full;
};

// Clears the four flags before applying the value, so those returned were set by this call.
// Overlays and lock surfaces are not cleared here; the caller resets the ones it looks at.
Marks apply(AppData& app_data, float value) {
    app_data.cache.view_dirty = app_data.cache.overlays_dirty = false;
    app_data.surfaces.main.redraw.dirty = app_data.surfaces.main.redraw.full_repaint = false;
    apply_text_scale(value, app_data);
    const SurfaceState& main = app_data.surfaces.main;
    return {app_data.cache.view_dirty, app_data.cache.overlays_dirty, main.redraw.dirty, main.redraw.full_repaint};
}

TEST(TextScale, ChangesMarkEverythingForAFullRedraw) {
    AppData app_data(new_surface_state(pending_main_layer(), "", 0.0f));
    app_data.surfaces.overlays.emplace(OverlayId{7}, new_surface_state(pending_main_layer(), "", 0.0f));
    app_data.surfaces.locks.push_back({nullptr, new_surface_state(pending_main_layer(), "", 0.0f)});
    struct Step {
        float value;
        float stored;
        bool marks;
    };
    // The order matters, as each step starts from the factor the one before it stored. The first
    // relies on the process still having 1.0 in force. After 5.0 is stored as 3, the 4.0 is
    // compared unclamped with that 3, so it marks a redraw although the stored value stays 3.
    const Step steps[] = {
        {1.0f, 1.0f, false},   // the factor in force
        {1.25f, 1.25f, true},  //
        {1.25f, 1.25f, false}, // the same value again
        {5.0f, 3.0f, true},    // clamped
        {4.0f, 3.0f, true},    // differs from the stored 3 though it clamps to it
        {0.2f, 0.5f, true},
    };
    for (const Step& step : steps) {
        SurfaceState& overlay = app_data.surfaces.overlays.at(OverlayId{7});
        overlay.redraw.dirty = overlay.redraw.full_repaint = false;
        app_data.surfaces.locks[0].state.redraw.dirty = false;
        Marks marks = apply(app_data, step.value);
        EXPECT_EQ(text_scale(), step.stored) << step.value;
        // Two checks, because "not all set" would also hold with some flags set. This one demands
        // all of them when a redraw is due, and the next demands that none of view, overlays and
        // main is set when it is not.
        EXPECT_EQ(marks.view && marks.overlays && marks.main_dirty && marks.main_full, step.marks);
        EXPECT_EQ(marks.view || marks.overlays || marks.main_dirty, step.marks);
        EXPECT_EQ(overlay.redraw.dirty && overlay.redraw.full_repaint, step.marks);
        EXPECT_FALSE(app_data.surfaces.locks[0].state.redraw.dirty) << "lock surfaces keep their marks";
    }
    // The factor outlives `app_data`, so it is put back to 1 for whatever runs next in this
    // process.
    apply(app_data, 1.0f);
}

// A gsettings stand-in running the shell commands `get` and `monitor` for its two runs; the
// monitor records its pid first.
std::string stand_in(const TempDir& dir, const std::string& name, const std::string& get,
                     const std::string& monitor) {
    // `get` and `monitor` are pasted in as shell code, so they must be complete commands with
    // their own quoting. `$$` is the shell's pid, and a later `exec` keeps it, so the recorded pid
    // stays that of the process the monitor started.
    std::string script = "#!/bin/sh\n"
                         "case \"$1 $2 $3\" in\n"
                         "'get org.gnome.desktop.interface text-scaling-factor') " + get + " ;;\n"
                         "'monitor org.gnome.desktop.interface text-scaling-factor')\n"
                         "  echo $$ > '" + (dir.path() / "monitor.pid").native() + "'\n"
                         "  " + monitor + "\n"
                         "  ;;\n"
                         "esac\n";
    std::filesystem::path path = dir.write(name, script);
    // The script is run as a program, so it needs the execute permission.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.native();
}

// A gsettings stand-in: `get` prints `get_output`; `monitor` prints `monitor_output` and then
// either waits (`monitor_waits`) or exits.
std::string fake_gsettings(const TempDir& dir, const std::string& name, const std::string& get_output,
                           const std::string& monitor_output, bool monitor_waits) {
    // Both outputs become printf formats inside single quotes. Callers therefore write "\\n" for
    // printf to turn into a line feed, and must avoid a single quote or a bare percent sign.
    // `exec` makes the sleep replace the shell, so killing that one pid leaves no sleeper holding
    // the output open.
    return stand_in(dir, name, "printf '" + get_output + "'",
                    "printf '" + monitor_output + "'" + (monitor_waits ? "; exec sleep 600" : ""));
}

// Everything the channel carries until it closes or `count` values came, waiting up to 10 s.
std::vector<float> receive(platform::Receiver<float>& receiver, size_t count) {
    // Polls every 5 ms instead of blocking, so a monitor that sends too little shows up as a short
    // list after the deadline and not as a hang. A `count` above what can come makes this wait for
    // the channel to close.
    std::vector<float> values;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (values.size() < count && !receiver.closed() && std::chrono::steady_clock::now() < deadline) {
        if (std::optional<float> value = receiver.try_recv())
            values.push_back(*value);
        else
            std::this_thread::sleep_for(5ms);
    }
    return values;
}

// Gives 0 while the file is missing or still empty, which is never a child's pid, so callers can
// test for a value above 0.
pid_t read_pid(const TempDir& dir) {
    pid_t pid = 0;
    std::ifstream(dir.path() / "monitor.pid") >> pid;
    return pid;
}

TEST(TextScaleMonitor, ReadsOnceThenFollowsAndReapsItsChildWhenStopped) {
    TempDir dir;
    std::string program = fake_gsettings(dir, "follows", "1.25\\n", "text-scaling-factor: 1.5\\r\\nnot a number\\n"
                                                          "text-scaling-factor: 2\\n", true);
    auto channel = platform::waking_channel<float>();
    ASSERT_TRUE(channel.has_value());
    auto& [sender, receiver] = *channel;
    std::optional<TextScaleMonitor> monitor = spawn_text_scale_thread(std::move(sender), program);
    ASSERT_TRUE(monitor->running());
    // The 1.25 comes from `get`. From `monitor`, "1.5\r\n" yields 1.5 without its carriage return,
    // "not a number" is skipped without ending the following, and 2 arrives after it.
    EXPECT_EQ(receive(receiver, 3), (std::vector<float>{1.25f, 1.5f, 2.0f}));
    // No waiting is needed here: the script writes its pid before it prints, and values printed by
    // `monitor` have already arrived.
    pid_t child = read_pid(dir);
    ASSERT_GT(child, 0);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(kill(child, 0), 0) << "following";

    // Destroying the monitor must both kill the child and wait for it. A child killed but not
    // reaped would be a zombie, for which `kill` with signal 0 still succeeds.
    monitor.reset();
    EXPECT_EQ(kill(child, 0), -1) << "killed and reaped";
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(receiver.closed());
}

TEST(TextScaleMonitor, EndsWhenTheToolEndsOrIsMissing) {
    TempDir dir;
    struct Case {
        std::string program;
        std::vector<float> values;
    };
    // In the first case `get` prints nothing, yet the monitor run still starts and delivers 1.5.
    // In the second the 0.0 is refused as a factor, and the byte that is not UTF-8 ends the
    // following, so the valid 3 on the next line is not delivered. In the third there is no
    // program to start.
    const Case cases[] = {
        {fake_gsettings(dir, "exits", "", "text-scaling-factor: 1.5\\n", false), {1.5f}},
        {fake_gsettings(dir, "not-utf8", "0.0\\n", "\\377\\n text-scaling-factor: 3\\n", false), {}},
        {(dir.path() / "missing").native(), {}},
    };
    for (const Case& c : cases) {
        auto channel = platform::waking_channel<float>();
        ASSERT_TRUE(channel.has_value());
        auto& [sender, receiver] = *channel;
        TextScaleMonitor monitor = spawn_text_scale_thread(std::move(sender), c.program);
        // No case sends ten values, so this returns when the channel closes, or with a failure to
        // follow after 10 s.
        EXPECT_EQ(receive(receiver, 10), c.values) << c.program;
        EXPECT_TRUE(receiver.closed()) << "the thread ended by itself";
    }
}

// A tool that keeps talking is cut off after a few KiB, with what it said discarded: a `get`
// that never ends counts as a failed one and the monitor starts; a `monitor` line that never ends
// ends the following. Neither stand-in closes its output, so a reader that waits for the end or
// for a line feed never goes on.
TEST(TextScaleMonitor, AToolThatNeverStopsTalkingIsEndedAsOneThatFailed) {
    TempDir dir;
    // `head` bounds the output to 64 KiB, and the `exec sleep` added to it below then keeps the
    // pipe open. A reader waiting for the end of the output would be stuck there.
    const std::string chatter = "yes 1.25 | head -c 65536";
    // Turns 64 KiB of zero bytes into the digit 1, giving a single line that never ends.
    const std::string no_line_feed = "head -c 65536 /dev/zero | tr '\\000' 1";
    struct Case {
        std::string program;
        std::vector<float> values;
        bool ends;  // the thread ends by itself
    };
    const Case cases[] = {
        {stand_in(dir, "endless-get", chatter + "; exec sleep 600",
                  "printf 'text-scaling-factor: 1.5\\n'; exec sleep 600"),
         {1.5f}, false},
        {stand_in(dir, "endless-line", "printf '1.25\\n'",
                  "printf 'text-scaling-factor: 1.5\\n'; " + no_line_feed + "; exec sleep 600"),
         {1.25f, 1.5f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // Both scripts write the same pid file. Without the removal, a pid left by the first case
        // could be taken for the second one's child.
        std::filesystem::remove(dir.path() / "monitor.pid");
        auto channel = platform::waking_channel<float>();
        ASSERT_TRUE(channel.has_value());
        auto& [sender, receiver] = *channel;
        std::optional<TextScaleMonitor> monitor = spawn_text_scale_thread(std::move(sender), c.program);
        // A case that ends by itself asks for more values than come, so that it waits for the
        // close. The other stops at its one value, as its channel stays open. That value is 1.5
        // and not 1.25, since the endless `get` output was dropped.
        EXPECT_EQ(receive(receiver, c.ends ? 10 : c.values.size()), c.values);
        EXPECT_EQ(receiver.closed(), c.ends);
        const pid_t child = read_pid(dir);
        ASSERT_GT(child, 0);
        if (c.ends) {
            EXPECT_EQ(kill(child, 0), -1) << "the monitor was killed and reaped";
        }
        monitor.reset();
    }
}

// The hexadecimal signal set `field` ("SigBlk", "SigIgn", ...) of /proc/`path`/status.
uint64_t signal_set(const std::string& path, std::string_view field) {
    // The colon must follow the name directly, so a field that merely begins with `field` is not
    // taken. `stoull` skips the tab before the digits. A missing field records a failure and gives
    // 0, which reads as an empty set.
    std::ifstream status("/proc/" + path + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    ADD_FAILURE() << "no " << field << " in /proc/" << path << "/status";
    return 0;
}

// Signal numbers start at 1 and bits at 0. SIGPIPE is 13, for example, so its bit is 1 << 12, or
// 0x1000 in the status file.
uint64_t bit(int signal_number) { return uint64_t{1} << (signal_number - 1); }

TEST(TextScaleMonitor, ItsChildStartsWithSignalsUnblockedAndItsThreadKeepsItsMask) {
    TempDir dir;
    std::string program = fake_gsettings(dir, "signals", "1\\n", "", true);
    // The monitor thread inherits this thread's mask; the process ignores SIGPIPE and SIGUSR2.
    sigset_t usr1, saved_mask;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // This has to come before the spawn, as a thread takes its mask from the one that creates it.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &saved_mask), 0);
    struct sigaction ignore {}, saved_pipe {}, saved_usr2 {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_pipe);
    sigaction(SIGUSR2, &ignore, &saved_usr2);

    auto channel = platform::waking_channel<float>();
    ASSERT_TRUE(channel.has_value());
    auto& [sender, receiver] = *channel;
    std::optional<TextScaleMonitor> monitor = spawn_text_scale_thread(std::move(sender), program);
    EXPECT_EQ(receive(receiver, 1), std::vector<float>{1.0f});
    auto deadline = std::chrono::steady_clock::now() + 10s;
    pid_t child = 0;
    // Here the only value comes from `get`, which runs before `monitor`, so the pid file may not
    // exist yet and has to be waited for.
    while ((child = read_pid(dir)) <= 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(child, 0);

    // Blocked and ignored signals both survive an exec, so the child has these settings only if
    // they were arranged for it before the exec.
    EXPECT_EQ(signal_set(std::to_string(child), "SigBlk"), 0u) << "the child blocks nothing";
    const uint64_t ignored = signal_set(std::to_string(child), "SigIgn");
    EXPECT_EQ(ignored & bit(SIGPIPE), 0u) << "SIGPIPE is back to its default in the child";
    EXPECT_NE(ignored & bit(SIGUSR2), 0u) << "what the process ignores otherwise stays ignored";
    std::string thread;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // Linux keeps 15 characters of a thread's name, which is where this one is cut.
        if (std::getline(comm, name) && name == "tovik-text-scal") thread = "self/task/" + task.path().filename().native();
    }
    ASSERT_FALSE(thread.empty());
    // Its child has execed, so the thread is past the spawn or about to be.
    while (signal_set(thread, "SigBlk") != bit(SIGUSR1) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(signal_set(thread, "SigBlk"), bit(SIGUSR1)) << "the monitor thread has its own mask back";

    // The thread is stopped first, while the settings it started under still hold. The
    // dispositions belong to the whole process and the mask to this thread, so both are put back
    // for later tests.
    monitor.reset();
    sigaction(SIGPIPE, &saved_pipe, nullptr);
    sigaction(SIGUSR2, &saved_usr2, nullptr);
    pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
}

// Whether `pid` has ended: gone, or a zombie nobody reaped yet.
bool ended(pid_t pid) {
    // The line reads "pid (name) state ...". The name may itself contain a parenthesis, so the
    // state is looked for after the last one: ") Z" is a zombie. A file that cannot be read counts
    // as a process that is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    size_t name_end = line.rfind(')');
    return name_end != std::string::npos && line.compare(name_end, 3, ") Z") == 0;
}

TEST(TextScaleMonitor, ItsChildDiesWithTheProcessAndHoldsNoneOfItsDescriptors) {
    TempDir dir;
    std::string program = fake_gsettings(dir, "waits", "1\\n", "", true);
    int held[2];  // not close-on-exec, as a descriptor a parent hands down
    ASSERT_EQ(pipe(held), 0);
    // The monitor runs in a forked process, so that it can be killed outright without taking the
    // test along.
    pid_t run = fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        close(held[0]);
        auto channel = platform::waking_channel<float>();
        // `_exit` skips the exit handlers and buffered output copied from the test process.
        if (!channel) _exit(1);
        auto& [sender, receiver] = *channel;
        TextScaleMonitor monitor = spawn_text_scale_thread(std::move(sender), program);
        // Stays here until killed, so the monitor's destructor never runs.
        for (;;) pause();
    }
    // The test's own write end must go, or the poll at the end would never see the pipe close.
    close(held[1]);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    pid_t child = 0;
    while ((child = read_pid(dir)) <= 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(child, 0);

    // SIGKILL cannot be caught, so no cleanup code runs in that process. The child has to end
    // without its help.
    kill(run, SIGKILL);
    int status = 0;
    waitpid(run, &status, 0);
    while (!ended(child) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(ended(child)) << "the monitor's child outlived its process";
    // Keeps a failed run from leaving a process asleep for ten minutes.
    if (!ended(child)) kill(child, SIGKILL);
    // Nobody writes to the pipe, so the poll can return 1 only because every write end is closed,
    // which it reports as a hang-up even though only POLLIN was asked for. If the monitor's child
    // had inherited the write end and lived on, this would time out and return 0.
    pollfd end{held[0], POLLIN, 0};
    EXPECT_EQ(poll(&end, 1, 5000), 1) << "the descriptor is still held";
    close(held[0]);
}

}  // namespace
}  // namespace tovik
