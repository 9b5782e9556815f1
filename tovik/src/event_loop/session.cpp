/*
 * Saves the application's state and a small session record to disk, and registers the run with the
 * compositor's session manager when there is one. A timer takes the state on the loop's side and
 * hands it to StateBlobWriter, whose thread does the slow file writing. At exit finish_session
 * joins that thread, takes back the file record and writes the last state itself, so the two sides
 * never write the blob at once.
 */
#include "event_loop/session.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/diag.hpp"
#include "platform/file.hpp"
#include "platform/reactor.hpp"
#include "platform/utf8.hpp"

namespace tovik {
namespace {

constexpr const char* kStateFile = "state.bin";
constexpr const char* kSessionFile = "session.json";

// Events of the compositor's session objects carry nothing the toolkit acts on.
const xdg_session_v1_listener kSessionListener = {
    .created = [](void*, xdg_session_v1*, const char*) {},
    .restored = [](void*, xdg_session_v1*) {},
    .replaced = [](void*, xdg_session_v1*) {},
};
const xdg_toplevel_session_v1_listener kToplevelSessionListener = {
    .restored = [](void*, xdg_toplevel_session_v1*) {},
};

}  // namespace

void write_state_blob(StateBlobFile& file, const StateBlob& blob) {
    const std::filesystem::path path = file.dir / kStateFile;
    if (blob) {
        // Unchanged state costs no disk write. A failed write leaves `last_blob` as it was, so the
        // next save of the same state tries again.
        if (file.last_blob == blob) return;
        const std::string_view bytes(reinterpret_cast<const char*>(blob->data()), blob->size());
        if (auto written = platform::write_file_atomically(path, bytes); !written) {
            warnf("tovik: session state: cannot write {}: {}", kStateFile, written.error());
            return;
        }
        file.last_blob = blob;
        return;
    }
    // No blob means no file: one that is already absent counts as removed. Forgetting `last_blob`
    // lets an equal blob be written again later.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        warnf("tovik: session state: cannot remove {}: {}", kStateFile, std::strerror(errno));
    file.last_blob.reset();
}

std::expected<std::string, std::string> session_json(const std::optional<std::string>& session_id, bool clean_exit,
                                                     pid_t pid) {
    std::string id = "null";
    if (session_id) {
        // Checked first because nlohmann's dump() throws on invalid UTF-8. The dumped id brings
        // its own quotes and escapes, while a missing id stays a bare null, as in
        // {"version":1,"session_id":null,"clean_exit":false,"pid":42}.
        if (!platform::valid_utf8(*session_id)) return std::unexpected(std::string("session id is not valid UTF-8"));
        id = nlohmann::json(*session_id).dump();
    }
    return fmt::format(R"({{"version":1,"session_id":{},"clean_exit":{},"pid":{}}})", id, clean_exit, pid);
}

void write_session_json(const std::filesystem::path& dir, const std::optional<std::string>& session_id,
                        bool clean_exit) {
    auto text = session_json(session_id, clean_exit, ::getpid());
    if (!text) {
        warnf("tovik: session state: cannot encode {}: {}", kSessionFile, text.error());
        return;
    }
    if (auto written = platform::write_file_atomically(dir / kSessionFile, *text); !written)
        warnf("tovik: session state: cannot write {}: {}", kSessionFile, written.error());
}

// The thread may enter work() at once, so the members it uses must be declared before `m_thread`.
StateBlobWriter::StateBlobWriter(StateBlobFile file) : m_file(std::move(file)), m_thread([this] { work(); }) {}

StateBlobWriter::~StateBlobWriter() {
    if (m_thread.joinable()) finish();
}

// There is one waiting slot: three saves during one slow write leave only the third to be written.
void StateBlobWriter::save(StateBlob blob) {
    {
        std::lock_guard lock(m_mutex);
        m_waiting = std::move(blob);
    }
    m_changed.notify_one();
}

// To be called once, since a second join would throw. `m_file` is moved out only after the join,
// when the thread can no longer use it.
StateBlobFile StateBlobWriter::finish() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_one();
    m_thread.join();
    return std::move(m_file);
}

void StateBlobWriter::work() {
    pthread_setname_np(pthread_self(), "tovik-session");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_waiting || m_stopping; });
        // A waiting blob is written even when stopping. An empty blob also counts as waiting,
        // since it asks for the file's removal.
        if (!m_waiting) return;
        StateBlob blob = std::move(*m_waiting);
        m_waiting.reset();
        // Unlocked during the write so that save() does not wait for the disk.
        lock.unlock();
        write_state_blob(m_file, blob);
        lock.lock();
    }
}

std::unique_ptr<SessionState> create_session_state(const SessionConfig& config, xdg_session_manager_v1* manager) {
    auto session = std::make_unique<SessionState>();
    session->dir = config.dir;
    session->session_id = config.session_id;
    session->saving_disabled = config.saving_disabled;
    if (!session->saving_disabled) {
        // Recorded as not clean from the start, so a run that dies before finish_session leaves
        // false behind.
        write_session_json(session->dir, session->session_id, false);
        session->writer = std::make_unique<StateBlobWriter>(StateBlobFile{session->dir, std::nullopt});
    }
    if (manager) {
        const char* id = session->session_id ? session->session_id->c_str() : nullptr;
        session->manager_session.reset(
            xdg_session_manager_v1_get_session(manager, XDG_SESSION_MANAGER_V1_REASON_LAUNCH, id));
        xdg_session_v1_add_listener(session->manager_session.get(), &kSessionListener, nullptr);
    }
    return session;
}

void insert_save_timer(platform::Reactor& reactor, SessionState& session, const App& app) {
    // The timer holds references, so `session` and `app` must outlive it. The next deadline counts
    // from the end of this tick, so late ticks do not pile up.
    reactor.add_timer(platform::Clock::now() + SESSION_SAVE_PERIOD,
                      [&session, &app](platform::TimePoint) -> std::optional<platform::TimePoint> {
                          session_save_timer(session, app);
                          return platform::Clock::now() + SESSION_SAVE_PERIOD;
                      });
}

void session_save_timer(SessionState& session, const App& app) {
    if (session.saving_disabled || !session.writer) return;
    session.writer->save(app.save_state());
}

void create_toplevel_session(SessionState& session, xdg_toplevel* toplevel) {
    if (!session.manager_session) return;
    session.toplevel_session.reset(
        xdg_session_v1_add_toplevel(session.manager_session.get(), toplevel, "main"));
    xdg_toplevel_session_v1_add_listener(session.toplevel_session.get(), &kToplevelSessionListener, nullptr);
}

void finish_session(SessionState& session, const App& app, bool clean_exit) {
    if (session.saving_disabled || !session.writer) return;
    // The returned record carries `last_blob`, so an unchanged final state is not written again.
    // With the writer reset, a later timer tick or second call does nothing.
    StateBlobFile file = session.writer->finish();
    session.writer.reset();
    write_state_blob(file, app.save_state());
    write_session_json(session.dir, session.session_id, clean_exit);
}

}  // namespace tovik
