#pragma once
// Session state, for an application that asks for it (App::session_config): in its session
// directory, "session.json" says which session the run belongs to, whether it ended cleanly and
// which process wrote it, and "state.bin" holds the application's blob (App::save_state). The
// blob is saved every 30 seconds and both files when the loop ends; "session.json" says false
// from start-up on and true only after an orderly exit, so a run that fails or is killed leaves
// false for the next one to read. Every failure is one line on standard error, naming the file
// but not the directory, and the run goes on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "event_loop/app.hpp"
#include "fwd.hpp"
#include "platform/wayland/protocols/session_management.hpp"
#include "platform/wayland/proxy.hpp"

namespace tovik {

inline constexpr std::chrono::seconds SESSION_SAVE_PERIOD{30};

using StateBlob = std::optional<std::vector<uint8_t>>;

// "state.bin" in `dir` and the blob last written to it.
struct StateBlobFile {
    std::filesystem::path dir;
    StateBlob last_blob;
};

// Writes `blob` to "state.bin" unless it equals the blob last written; none removes the file.
// A blob that failed to be written is not taken as written, so the next call tries again.
void write_state_blob(StateBlobFile& file, const StateBlob& blob);

// The compact text of "session.json":
// {"version":1,"session_id":<the id as a JSON string, or null>,"clean_exit":<bool>,"pid":<pid>}.
// Fails with the reason when the id is not UTF-8, which JSON cannot carry.
std::expected<std::string, std::string> session_json(const std::optional<std::string>& session_id, bool clean_exit,
                                                     pid_t pid);

// Writes "session.json" in `dir` for this process.
void write_session_json(const std::filesystem::path& dir, const std::optional<std::string>& session_id,
                        bool clean_exit);

// Writes blobs on a thread of its own, so that the file operations, fsync included, never hold
// up the loop; a blob handed over while another waits replaces it.
class StateBlobWriter {
public:
    explicit StateBlobWriter(StateBlobFile file);
    ~StateBlobWriter();
    StateBlobWriter(const StateBlobWriter&) = delete;
    StateBlobWriter& operator=(const StateBlobWriter&) = delete;

    void save(StateBlob blob);

    // Writes what waits, stops the thread and gives the file back, for the last writes on the
    // caller's thread. Nothing may be saved afterwards.
    StateBlobFile finish();

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<StateBlob> m_waiting;
    bool m_stopping = false;
    StateBlobFile m_file;  // the thread's alone while it runs
    std::thread m_thread;
};

// The session state of a run, in the loop state while the run lasts.
struct SessionState {
    std::filesystem::path dir;
    std::optional<std::string> session_id;
    std::unique_ptr<StateBlobWriter> writer;  // keeps the blob last written
    // The compositor's session, when it offers session management; toplevels are added to it.
    platform::WlPtr<xdg_session_v1> manager_session;
    platform::WlPtr<xdg_toplevel_session_v1> toplevel_session;  // the main window's, once added
    bool saving_disabled = false;
};

// The session state for `config`: "session.json" says the run has not ended cleanly (unless
// saving is disabled), and with `manager` the compositor opens the session by its id.
std::unique_ptr<SessionState> create_session_state(const SessionConfig& config, xdg_session_manager_v1* manager);

// Inserts the save timer of the run's session: the first firing 30 seconds from now, then 30
// seconds after each. `session` and `app` live as long as the reactor's timers.
void insert_save_timer(platform::Reactor& reactor, SessionState& session, const App& app);

// One firing of the save timer: hands the application's blob to the writer.
void session_save_timer(SessionState& session, const App& app);

// Adds the main window to the compositor's session under the name "main", replacing an earlier
// registration; nothing without a session from the compositor.
void create_toplevel_session(SessionState& session, xdg_toplevel* toplevel);

// The writes at the end of the run: the blob, then "session.json" saying whether the run ended
// cleanly (an orderly exit) or through a failure.
void finish_session(SessionState& session, const App& app, bool clean_exit);

}  // namespace tovik
