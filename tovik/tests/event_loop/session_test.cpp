/*
 * Checks what a run leaves on disk for the next one: session.json, which tells whether the run
 * ended in order, and state.bin, which holds the application's own saved bytes. The tests climb
 * from the encoder and the two writers to a session driven by its timer, and last to a whole event
 * loop over a recording compositor. A blob passes from save_state() through the session's writer
 * into state.bin, and the last blob written is kept so that an equal one is skipped. Files are
 * written to a fresh temporary directory in each test, and state.bin is read after the writer or
 * session has finished.
 */
#include "event_loop/session.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "event_loop/turn.hpp"
#include "platform/file.hpp"
#include "platform/wayland/connection.hpp"
#include "../support/recording_compositor.hpp"
#include "../support/temp_dir.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test_support::RecordingCompositor;
using test_support::TempDir;

// An empty text still gives a blob, one of zero bytes, which differs from std::nullopt, the value
// that stands for no blob at all.
StateBlob blob_of(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::string read(const fs::path& path) { return platform::read_file(path, platform::MIB).value(); }

// Sorted because a directory iterator promises no order. Tests compare the whole list, so a file
// left over from writing fails them too.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An application whose blob the test sets.
class BlobApp final : public App {
public:
    std::string app_id() const override { return "org.example.session-test"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
    // Counts its calls so that a test can tell an application that was not asked from one that had
    // nothing to save; the counter is mutable because the method is const.
    StateBlob save_state() const override {
        ++calls;
        return blob;
    }

    StateBlob blob;
    mutable int calls = 0;
};

TEST(SessionJson, IsCompactWithItsMembersInOrder) {
    struct Case {
        std::optional<std::string> id;
        bool clean_exit;
        const char* expected;
    } cases[] = {
        {"abc", true, R"({"version":1,"session_id":"abc","clean_exit":true,"pid":4242})"},
        {std::nullopt, false, R"({"version":1,"session_id":null,"clean_exit":false,"pid":4242})"},
        {"a\"b\\c\n\x01é", true, R"({"version":1,"session_id":"a\"b\\c\n\u0001é","clean_exit":true,"pid":4242})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(session_json(c.id, c.clean_exit, 4242).value(), c.expected);
    }
    // The byte 0xff occurs nowhere in UTF-8, so the call must give an error instead of text.
    EXPECT_EQ(session_json("\xff", true, 1).error(), "session id is not valid UTF-8");
}

TEST(SessionJson, IsWrittenWithTheProcessId) {
    TempDir dir;
    write_session_json(dir.path(), "abc", true);
    EXPECT_EQ(read(dir.path() / "session.json"),
              fmt::format(R"({{"version":1,"session_id":"abc","clean_exit":true,"pid":{}}})", ::getpid()));
    write_session_json(dir.path(), std::nullopt, false);
    EXPECT_EQ(read(dir.path() / "session.json"),
              fmt::format(R"({{"version":1,"session_id":null,"clean_exit":false,"pid":{}}})", ::getpid()));
    // The second write replaced the first, and neither left another file beside it.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"session.json"});

    // Both failures are only reported: the first stops at encoding, the second at the directory
    // "gone", which was not created. The expected text also fixes their order.
    testing::internal::CaptureStderr();
    write_session_json(dir.path(), "\xff", true);
    write_session_json(dir.path() / "gone", "abc", true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tovik: session state: cannot encode session.json: session id is not valid UTF-8\n"
              "tovik: session state: cannot write session.json: No such file or directory\n");
}

TEST(StateBlob, AnUnchangedBlobIsWrittenOnce) {
    TempDir dir;
    StateBlobFile file{dir.path(), std::nullopt};
    write_state_blob(file, blob_of("one"));
    EXPECT_EQ(read(dir.path() / "state.bin"), "one");
    // Written again, the file would lose this mark.
    dir.write("state.bin", "marked");
    // The comparison is with the blob remembered in `file`, not with what is on disk, so the
    // foreign content "marked" goes unnoticed and stays.
    write_state_blob(file, blob_of("one"));
    EXPECT_EQ(read(dir.path() / "state.bin"), "marked");
    write_state_blob(file, blob_of("two"));
    EXPECT_EQ(read(dir.path() / "state.bin"), "two");
    EXPECT_EQ(file.last_blob, blob_of("two"));
}

TEST(StateBlob, NoBlobRemovesTheFile) {
    TempDir dir;
    StateBlobFile file{dir.path(), std::nullopt};
    write_state_blob(file, blob_of("one"));
    write_state_blob(file, std::nullopt);
    EXPECT_FALSE(fs::exists(dir.path() / "state.bin"));
    // Forgetting the blob along with the file matters for the last step below: were "one" still
    // remembered, writing it again would be skipped and no file would come back.
    EXPECT_EQ(file.last_blob, std::nullopt);
    // Nothing to remove is no failure; the same blob as before is written anew.
    testing::internal::CaptureStderr();
    write_state_blob(file, std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    write_state_blob(file, blob_of("one"));
    EXPECT_EQ(read(dir.path() / "state.bin"), "one");
}

TEST(StateBlob, AFailedWriteIsReportedAndTriedAgain) {
    TempDir dir;
    // Starts with "old" remembered and a directory that does not exist, so that a failed write can
    // be seen to leave the remembered blob as it was.
    StateBlobFile file{dir.path() / "gone", blob_of("old")};
    testing::internal::CaptureStderr();
    write_state_blob(file, blob_of("new"));
    write_state_blob(file, blob_of("new"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tovik: session state: cannot write state.bin: No such file or directory\n"
              "tovik: session state: cannot write state.bin: No such file or directory\n");
    // Had the failure stored "new", the second call would have taken it for unchanged and printed
    // nothing. With "old" kept, each call tries again, hence two messages.
    EXPECT_EQ(file.last_blob, blob_of("old"));

    fs::create_directory(dir.path() / "gone");
    write_state_blob(file, blob_of("new"));
    EXPECT_EQ(read(dir.path() / "gone" / "state.bin"), "new");
}

TEST(SessionState, TheRunSaysUncleanUntilItsOrderlyExit) {
    TempDir dir;
    BlobApp app;
    app.blob = blob_of("state");
    // Creating the session writes session.json at once with clean_exit false. A run that dies
    // later therefore leaves a file that already says so; no state.bin exists until a save.
    auto session = create_session_state({.dir = dir.path(), .session_id = "abc"}, nullptr);
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(read(dir.path() / "session.json"),
              R"({"version":1,"session_id":"abc","clean_exit":false,"pid":)" + pid + "}");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"session.json"});

    session_save_timer(*session, app);
    session_save_timer(*session, app);
    finish_session(*session, app, true);
    // Two timer firings and the final save in finish_session ask once each, 2 + 1 = 3, even though
    // the blob stays the same.
    EXPECT_EQ(app.calls, 3);
    EXPECT_EQ(read(dir.path() / "state.bin"), "state");
    EXPECT_EQ(read(dir.path() / "session.json"),
              R"({"version":1,"session_id":"abc","clean_exit":true,"pid":)" + pid + "}");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"session.json", "state.bin"}));
}

// Runs the real loop twice, once ended by exit_requested and once by a fatal error from the
// compositor, and compares the files left behind.
TEST(SessionState, TheLoopEndsCleanOnlyThroughAnOrderlyExit) {
    for (const bool protocol_error : {false, true}) {
        SCOPED_TRACE(protocol_error ? "protocol error" : "exit requested");
        TempDir dir;
        RecordingCompositor server(std::vector<RecordingCompositor::Offer>{});
        // libwayland takes its connection from the descriptor named here and removes the variable
        // when it connects, so it is set anew in each round.
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        tovik::Run run;  // qualified: a test body sees testing::Test::Run
        run.connection = std::move(platform::Connection::connect().value());
        run.reactor = std::move(platform::Reactor::create().value());
        ASSERT_TRUE(platform::add_wayland_source(*run.reactor, *run.connection));
        run.app_data = std::make_unique<AppData>(new_surface_state(PendingLayer{}, "", 0.0f));
        AppData& data = *run.app_data;
        auto app = std::make_unique<BlobApp>();
        app->blob = blob_of("state");
        data.app = std::move(app);
        data.reactor = run.reactor.get();
        data.session = create_session_state({.dir = dir.path(), .session_id = "abc"}, nullptr);

        if (protocol_error) {
            // An implementation error is fatal to the client's connection; the loop meets it when
            // it reads from the socket.
            server.with_client([](wl_client* client) { wl_client_post_implementation_error(client, "broken on purpose"); });
        } else {
            data.exit_requested = true;
        }
        testing::internal::CaptureStderr();
        const auto ran = turn_until_exit(run);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(ran.has_value(), !protocol_error);
        EXPECT_EQ(read(dir.path() / "session.json"),
                  fmt::format(R"({{"version":1,"session_id":"abc","clean_exit":{},"pid":{}}})", !protocol_error,
                              ::getpid()));
        // The blob is saved on both ways out; only clean_exit tells them apart.
        EXPECT_EQ(read(dir.path() / "state.bin"), "state");
    }
}

TEST(SessionState, TheTimerWritesAnUnchangedBlobOnceAndRemovesAWithdrawnOne) {
    TempDir dir;
    BlobApp app;
    app.blob = blob_of("state");
    auto session = create_session_state({.dir = dir.path(), .session_id = std::nullopt}, nullptr);
    session_save_timer(*session, app);
    // finish() hands back the file together with its remembered blob. Passing it to a new writer
    // carries that memory on, without which the next firing would overwrite the mark.
    StateBlobFile file = session->writer->finish();
    EXPECT_EQ(read(dir.path() / "state.bin"), "state");

    // A second firing with the same blob leaves the file alone.
    session->writer = std::make_unique<StateBlobWriter>(std::move(file));
    dir.write("state.bin", "marked");
    session_save_timer(*session, app);
    file = session->writer->finish();
    EXPECT_EQ(read(dir.path() / "state.bin"), "marked");

    session->writer = std::make_unique<StateBlobWriter>(std::move(file));
    // From here the application has no state, and the next firing must remove the file instead of
    // keeping the last blob.
    app.blob.reset();
    session_save_timer(*session, app);
    session->writer->finish();
    EXPECT_FALSE(fs::exists(dir.path() / "state.bin"));
}

TEST(SessionState, SavingDisabledWritesNothing) {
    TempDir dir;
    BlobApp app;
    app.blob = blob_of("state");
    // State of an earlier run: with saving disabled it must survive untouched, no session.json may
    // appear beside it, and the application is not even asked for its blob.
    dir.write("state.bin", "earlier");
    auto session = create_session_state({.dir = dir.path(), .session_id = "abc", .saving_disabled = true}, nullptr);
    session_save_timer(*session, app);
    finish_session(*session, app, true);
    EXPECT_EQ(app.calls, 0);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.bin"});
    EXPECT_EQ(read(dir.path() / "state.bin"), "earlier");
}

}  // namespace
}  // namespace tovik
