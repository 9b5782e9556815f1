// The clipboard and drops against a compositor of the test's own: what the toolkit asks of it
// when text is copied, how it answers other clients' requests, which selections it reads and
// what their data makes of the clipboard text, and the order of a drop's requests. Data goes
// through real pipes, read and written on a real reactor.

#include "event_loop/clipboard.hpp"

#include <algorithm>
#include <csignal>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_loop/seat_events/context_menu_control.hpp"
#include "event_loop/seat_events/key_bindings.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/surfaces.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"
#include "../support/recording_compositor.hpp"
#include "../support/test_seat.hpp"

namespace tovik {
namespace {

using namespace std::chrono_literals;
using test_support::RecordingCompositor;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using Types = std::vector<std::string>;

// Event opcodes of the core protocol.
constexpr uint32_t DEVICE_DATA_OFFER = 0, DEVICE_ENTER = 1, DEVICE_LEAVE = 2, DEVICE_MOTION = 3, DEVICE_DROP = 4,
                   DEVICE_SELECTION = 5, OFFER_OFFER = 0, SOURCE_SEND = 1, SOURCE_CANCELLED = 2;
// This one index keys the widget record, the focus, the selection anchor and the cursor, so all
// four have to agree for the edit to count as focused with a selection.
constexpr WidgetIndex kEdit = 3;

// Takes `void*` so that any generated Wayland type can be passed; each is a `wl_proxy` underneath.
// Client and compositor know an object by the same id, which is why it can be matched against the
// "@id" parts of the recorded requests.
uint32_t id_of(void* proxy) { return wl_proxy_get_id(static_cast<wl_proxy*>(proxy)); }

// Writes `data` into `fd` and closes it, from a thread of its own when it is more than a pipe
// holds; a reader that leaves early ends the write.
std::thread write_and_close(int fd, std::string data) {
    // The thread owns both the descriptor and the bytes, so the caller must not close `fd` itself.
    // It must join the returned thread, because destroying a joinable std::thread ends the
    // process.
    return std::thread([fd, data = std::move(data)] {
        size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            // A reader that has gone shows up here as -1 only because SetUp ignores SIGPIPE;
            // otherwise the signal would end the test process.
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ::close(fd);
    });
}

// Everything `fd` gives until its end.
std::string read_all(int fd) {
    // Takes over `fd` and blocks until every write end is closed. Callers therefore first let the
    // loop finish its writes: the loop runs on this same thread and could not go on while this
    // waits.
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

class Clipboard : public testing::Test {
protected:
    // The position in this list matters: the test that removes a seat names entry 2, counted from
    // zero, which is the first of the two seats. Two seats are announced so that one is left to
    // take over.
    Clipboard()
        : server({{&wl_compositor_interface, 4},
                  {&wl_data_device_manager_interface, 3},
                  {&wl_seat_interface, 7},
                  {&wl_seat_interface, 7}}) {}

    void SetUp() override {
        // As the run does: a requester that left makes a write fail, not the process end.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        // Signal dispositions belong to the whole process, so the previous one is kept here for
        // TearDown to put back.
        ASSERT_EQ(sigaction(SIGPIPE, &ignore, &m_sigpipe), 0);
        // libwayland takes an already open descriptor from WAYLAND_SOCKET instead of looking for a
        // socket by name, so the variable has to be set before the connection is made.
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        connection = std::move(platform::Connection::connect().value());
        registry = std::move(platform::Registry::create(*connection).value());
        reactor = std::move(platform::Reactor::create().value());
        data.reactor = reactor.get();
        data.app = std::make_unique<QuietApp>();
        data.globals.compositor = registry->bind<wl_compositor>({1, 4}).value();
        surface.reset(wl_compositor_create_surface(data.globals.compositor.get()));
        // The manager has to be in place before the seats are tracked: the data device is made
        // from a manager and a seat, and the assertion below relies on it existing by then.
        data.globals.data_device_manager = registry->bind<wl_data_device_manager>({1, 3}).value();
        track_seats(data, *registry);
        auto [sender, receiver] = platform::channel<DropResult>();
        data.clipboard.drop_sender.emplace(std::move(sender));
        data.clipboard.drop_receiver.emplace(std::move(receiver));
        // A known starting text, so that a test can tell "kept" from "replaced" and from
        // "emptied".
        data.clipboard.text = std::make_shared<const std::string>("old");
        ASSERT_NE(data.globals.data_device, nullptr);
        // Drains the requests made during setup; the exact lists that tests compare against would
        // otherwise begin with them.
        sync();
    }
    void TearDown() override { sigaction(SIGPIPE, &m_sigpipe, nullptr); }

    // Everything sent so far, as the compositor read it, after the events it sent were
    // dispatched and the requests they made were sent too.
    std::vector<std::string> sync() {
        // The first roundtrip delivers pending requests and dispatches the events already posted.
        // Handlers may answer those with new requests, such as a `receive` after a selection, and
        // the second roundtrip ensures that the compositor has read these as well.
        EXPECT_TRUE(connection->roundtrip());
        EXPECT_TRUE(connection->roundtrip());
        return server.take();
    }

    // Turns the loop in steps of at most 10 ms and gives up after five seconds, so a broken
    // transfer fails the test instead of hanging it. The condition is tested before the first
    // turn: if it already holds, the loop does not run at all.
    template <typename Pred>
    bool turn_until(Pred done) {
        const auto deadline = platform::Clock::now() + 5s;
        while (!done()) {
            if (platform::Clock::now() >= deadline) return false;
            EXPECT_TRUE(reactor->dispatch(10ms));
        }
        return true;
    }

    std::string text() const { return *data.clipboard.text; }
    // Looked up on each call because the device is replaced when its seat goes; an id kept from
    // before then names the old one.
    uint32_t device_id() const { return id_of(data.globals.data_device->wl()); }

    // A new offer of `types` on the data device; its id.
    uint32_t introduce(const Types& types) {
        // The data_offer event has to come first, since it creates the client's object for the
        // offer and the events listing the types are addressed to that object. Posting only queues
        // them: the toolkit sees the offer at the next sync().
        uint32_t id = 0;
        const uint32_t device = device_id();
        server.with_client([&](wl_client* client) {
            wl_resource* offer = RecordingCompositor::make_object(client, &wl_data_offer_interface, 3);
            id = wl_resource_get_id(offer);
            wl_resource_post_event(RecordingCompositor::object(client, device), DEVICE_DATA_OFFER, offer);
            for (const std::string& type : types) wl_resource_post_event(offer, OFFER_OFFER, type.c_str());
        });
        return id;
    }
    // Announces the offer `offer` (0: none) as the selection.
    void selection(uint32_t offer) {
        const uint32_t device = device_id();
        server.with_client([&](wl_client* client) {
            wl_resource_post_event(RecordingCompositor::object(client, device), DEVICE_SELECTION,
                                   offer ? RecordingCompositor::object(client, offer) : nullptr);
        });
    }
    // Posts an event of the data device with no arguments (leave, drop).
    void device_event(uint32_t opcode) {
        const uint32_t device = device_id();
        server.with_client([&](wl_client* client) {
            wl_resource_post_event(RecordingCompositor::object(client, device), opcode);
        });
    }
    // Asks our selection source for its data as `type`; the read end of the pipe.
    int request(const std::string& type) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // There must be a live source, so a copy has to come before any request. The event is only
        // posted here; the toolkit starts to write after a sync().
        const uint32_t source = id_of(data.clipboard.source->wl());
        server.with_client([&](wl_client* client) {
            wl_resource_post_event(RecordingCompositor::object(client, source), SOURCE_SEND, type.c_str(), fds[1]);
        });
        ::close(fds[1]);  // sent as a copy
        // With our own write end closed, the copy sent to the client is the only one left. The
        // reader thus sees the end of the data as soon as the toolkit closes its copy.
        return fds[0];
    }

    // A focused edit holding "hello world" with "hello" selected.
    void edit_with_selection() {
        SurfaceState& main = data.surfaces.main;
        main.width = 800;
        main.height = 600;
        main.target.canvas = std::make_unique<Canvas>(Canvas::make_software(800, 600));
        main.paint.records = {WidgetRecord{.kind = WidgetKind::TextEdit{.text = "hello world"},
                                           .bounds = {10, 10, 300, 48},
                                           .index = kEdit,
                                           .focusable = true}};
        main.input.focus = kEdit;
        // The selection lies between anchor and cursor: 0 and 5 cover "hello", while 6 and 11
        // would cover "world" in this text of eleven bytes.
        main.input.edits.selection_anchors[kEdit] = 0;
        main.input.edits.cursors[kEdit] = 5;
    }
    // Hands the key straight to the handler instead of sending it through the compositor, so the
    // test picks the serial and can look for that very number in `set_selection`. Ctrl stays held
    // afterwards.
    void control_c(uint32_t serial) {
        seat.keyboard.ctrl_held = true;
        handle_key(input, input.at(SurfaceTarget::main()), platform::KeyEvent{.keysym = 'c', .text = "c", .serial = serial});
    }

    // The least an App can be: an empty column that ignores resizes.
    class QuietApp final : public App {
    public:
        std::string app_id() const override { return "org.example.clipboard"; }
        Element view() const override { return Element::Column{}; }
        void on_surface_resized(uint32_t, uint32_t) override {}
    };

    // Members are destroyed in reverse order, so the order here is a rule: the proxies in `data`
    // and `surface` go before the connection they belong to, `data` goes before the reactor it
    // points to, and the server outlasts its client.
    RecordingCompositor server;
    std::unique_ptr<platform::Connection> connection;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<platform::Reactor> reactor;
    AppData data{new_surface_state(pending_main_layer(), "", 0.0f)};
    // Refers to a seat input found through `data`, and `input` in turn keeps a pointer to it, so
    // these two must stay declared after `data` and in this order.
    SeatInput& seat = test_support::entered_seat(data);
    InputContext input = input_context(data, &seat);
    // Gives the drag's enter events a surface to name.
    platform::WlPtr<wl_surface> surface;

private:
    struct sigaction m_sigpipe {};
};

// The order of preference decides, not the order of the offer: UTF8_STRING listed first still
// loses to text/plain. A drop ranks text/uri-list above plain text, while a selection does not
// take it at all. Matching is by exact bytes, so a capital letter or a trailing space is enough to
// miss.
TEST(PreferredMime, FirstOfThePreferenceThatIsOfferedExactly) {
    struct Case {
        Types offered;
        std::optional<std::string> selection, drop;
    };
    const Case cases[] = {
        {{"text/plain"}, "text/plain", "text/plain"},
        {{"UTF8_STRING", "text/plain"}, "text/plain", "text/plain"},
        {{"UTF8_STRING", "text/plain", "text/plain;charset=utf-8"}, "text/plain;charset=utf-8",
         "text/plain;charset=utf-8"},
        {{"text/plain", "text/uri-list"}, "text/plain", "text/uri-list"},
        {{"text/uri-list"}, std::nullopt, "text/uri-list"},
        {{"UTF8_STRING"}, "UTF8_STRING", "UTF8_STRING"},
        {{"image/png"}, std::nullopt, std::nullopt},
        {{"TEXT/PLAIN", "text/plain;charset=UTF-8", "text/plain "}, std::nullopt, std::nullopt},
        {{}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.offered));
        EXPECT_EQ(preferred_text_mime(c.offered), c.selection);
        EXPECT_EQ(preferred_drop_mime(c.offered), c.drop);
    }
}

// Both conditions are needed. The types are compared as a whole set in which order does not count:
// two extra types make the selection someone else's, and so does a lone text/plain, even while our
// source is alive.
TEST(OwnSelection, OnlyOursWhileOurSourceLivesAndTheTypesAreOurs) {
    struct Case {
        bool source_live;
        Types offered;
        bool own;
    };
    const Case cases[] = {
        {true, {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}, true},
        {true, {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}, true},
        {false, {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}, false},
        // wl-copy's types: a selection request of ours was refused, our source never cancelled.
        {true, {"text/plain;charset=utf-8", "text/plain", "TEXT", "STRING", "UTF8_STRING"}, false},
        {true, {"text/plain"}, false},
        {true, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.offered));
        EXPECT_EQ(is_own_selection(c.source_live, c.offered), c.own);
    }
}

// How the read ended decides what a broken last character means. At the limit the reader itself
// made the cut, so the partial character is dropped and the rest kept; at a normal end the
// sender's data is itself incomplete and all of it is refused. A failed or timed-out read gives
// nothing, even when its bytes are valid.
TEST(TextFromRead, OnlyAWholeValidReadOrACutCharacterGivesText) {
    using End = platform::TransferEnd;
    const std::string cut_euro = std::string(10, 'a') + "\xe2\x82";  // € cut after two bytes
    struct Case {
        const char* name;
        std::string bytes;
        End end;
        std::optional<std::string> text;
    };
    // The limit cases separate a cut character from bytes that could never become one. E2 82 is
    // the start of a three-byte character and is trimmed, but 28 is no continuation byte after E2,
    // and C0 is never a valid lead byte, so those reads are refused whole.
    const Case cases[] = {
        {"whole", "h\xc3\xa9llo", End::Complete, "h\xc3\xa9llo"},
        {"empty close", "", End::Complete, std::nullopt},
        {"invalid", "ab\xff" "cd", End::Complete, std::nullopt},
        {"cut at the end of the data", "ab\xe2\x82", End::Complete, std::nullopt},
        {"failed part-way", "valid", End::Failed, std::nullopt},
        {"timed out", "valid", End::TimedOut, std::nullopt},
        {"limit on a boundary", "abc\xc3\xa9", End::Limit, "abc\xc3\xa9"},
        {"limit inside a character", cut_euro, End::Limit, std::string(10, 'a')},
        {"limit after the lead byte of E0", "ab\xe0", End::Limit, "ab"},
        {"limit after the lead byte of F4", "ab\xf4\x8f", End::Limit, "ab"},
        {"limit inside invalid bytes", "ab\xe2\x28", End::Limit, std::nullopt},
        {"invalid before the limit", "a\xff" "b\xc3", End::Limit, std::nullopt},
        {"a lead byte that starts nothing", "ab\xc0", End::Limit, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_from_read({.bytes = c.bytes, .end = c.end}), c.text) << c.name;
    }
}

TEST_F(Clipboard, AnotherClientsSelectionIsReadAtOnceAndOnlyValidTextReplacesOurs) {
    constexpr size_t MiB = 1 << 20;
    struct Case {
        const char* name;
        Types types;
        std::optional<std::string> read_as;  // none: not read at all
        std::string data;
        std::string text_after;
    };
    const std::string ascii_20(20 * MiB, 'a');
    // The limit falls inside the euro sign: LIMIT - 1 letters and its first byte fit, the other
    // two bytes do not. The expected text is therefore one byte shorter than the limit.
    const std::string euro_at_limit = std::string(platform::PIPE_READ_LIMIT - 1, 'b') + "\xe2\x82\xac";
    const Case cases[] = {
        {"text/plain only", {"text/plain"}, "text/plain", "theirs", "theirs"},
        {"UTF8_STRING and text/plain", {"UTF8_STRING", "text/plain"}, "text/plain", "t\xc3\xa9", "t\xc3\xa9"},
        {"no text type", {"image/png"}, std::nullopt, "", "old"},
        {"invalid UTF-8", {"text/plain"}, "text/plain", "bad\xff", "old"},
        {"closed empty", {"text/plain;charset=utf-8"}, "text/plain;charset=utf-8", "", "old"},
        {"20 MiB of ASCII", {"text/plain"}, "text/plain", ascii_20, ascii_20.substr(0, platform::PIPE_READ_LIMIT)},
        {"a character cut by the limit", {"text/plain"}, "text/plain", euro_at_limit,
         euro_at_limit.substr(0, platform::PIPE_READ_LIMIT - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set back for each case, so that a refused read is compared with "old" and not with the
        // text of the case before.
        data.clipboard.text = std::make_shared<const std::string>("old");
        const uint32_t offer = introduce(c.types);
        selection(offer);
        // The selection before is destroyed, whatever follows.
        const std::vector<std::string> sent = sync();
        if (!c.read_as) {
            // Each also passes on an empty list, so this says that nothing but destroys may be
            // sent; a `receive` would fail it.
            EXPECT_THAT(sent, Each(EndsWith(".destroy")));
            EXPECT_FALSE(data.clipboard.selection_read.active());
            EXPECT_EQ(text(), c.text_after);
            continue;
        }
        EXPECT_THAT(sent, Contains(fmt::format("wl_data_offer@{}.receive \"{}\" fd", offer, *c.read_as)));
        std::vector<int> fds = server.take_fds();
        ASSERT_EQ(fds.size(), 1u);
        // The large cases exceed what a pipe holds, so writing on this thread would block before
        // the loop could read. If the toolkit stops at its limit and closes its end, the next
        // write fails and the thread ends, which lets join() return.
        std::thread writer = write_and_close(fds[0], c.data);
        // Nothing but the loop's turns: no paste asks for it.
        EXPECT_TRUE(turn_until([&] { return !data.clipboard.selection_read.active(); }));
        writer.join();
        // Compared with EXPECT_TRUE so that a failure prints a size and not megabytes of text.
        EXPECT_TRUE(text() == c.text_after) << text().size() << " bytes";
    }
}

TEST_F(Clipboard, ANewerSelectionCancelsTheReadOfTheOlderOne) {
    // Nothing is written for this first selection, so its read is still waiting when the second
    // one arrives.
    selection(introduce({"text/plain"}));
    sync();
    const std::vector<int> older = server.take_fds();
    selection(introduce({"text/plain"}));
    sync();
    const std::vector<int> newer = server.take_fds();
    ASSERT_EQ(older.size(), 1u);
    ASSERT_EQ(newer.size(), 1u);
    // The older read is gone with its descriptor: its owner's write fails.
    EXPECT_EQ(::write(older[0], "older", 5), -1);
    // EPIPE means that no read end is left. Had the older read stayed open, the pipe would have
    // taken the five bytes and a late owner could still have replaced the text.
    EXPECT_EQ(errno, EPIPE);
    ::close(older[0]);
    // Joining before the loop turns is fine here, as five bytes fit into the pipe without a
    // reader.
    write_and_close(newer[0], "newer").join();
    EXPECT_TRUE(turn_until([&] { return !data.clipboard.selection_read.active(); }));
    EXPECT_EQ(text(), "newer");

    // A cleared selection reads nothing and keeps the text.
    selection(0);
    EXPECT_THAT(sync(), Each(EndsWith(".destroy")));
    EXPECT_EQ(text(), "newer");
}

TEST_F(Clipboard, ACopyOffersTheTextWithTheKeysSerialAndAnswersEveryRequest) {
    edit_with_selection();
    control_c(77);
    ASSERT_NE(data.clipboard.source, nullptr);
    const uint32_t source = id_of(data.clipboard.source->wl());
    // ElementsAre fixes the order too: all three types are offered before the source becomes the
    // selection, and 77 is the serial given to control_c.
    EXPECT_THAT(sync(), ElementsAre(fmt::format("wl_data_device_manager@{}.create_data_source new@{}",
                                                id_of(data.globals.data_device_manager.get()), source),
                                    fmt::format("wl_data_source@{}.offer \"text/plain;charset=utf-8\"", source),
                                    fmt::format("wl_data_source@{}.offer \"text/plain\"", source),
                                    fmt::format("wl_data_source@{}.offer \"UTF8_STRING\"", source),
                                    fmt::format("wl_data_device@{}.set_selection @{} 77", device_id(), source)));
    EXPECT_EQ(text(), "hello");

    // The compositor offers our selection back: it is not read.
    selection(introduce({"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}));
    // Not even a destroy is sent: there was no earlier offer to replace, and the new one is kept
    // although it is not read.
    EXPECT_THAT(sync(), IsEmpty());

    // Every type gets the same bytes, and a requester that leaves ends only its own transfer.
    const int leaving = request("text/plain");
    ::close(leaving);
    const int plain = request("text/plain");
    const int utf8 = request("text/plain;charset=utf-8");
    // Needed before the wait: until the requests are dispatched no write is active, and turn_until
    // would return at once without having waited for anything.
    sync();
    EXPECT_TRUE(turn_until([&] { return data.clipboard.writes.active() == 0; }));
    EXPECT_EQ(read_all(plain), "hello");
    EXPECT_EQ(read_all(utf8), "hello");
}

TEST_F(Clipboard, RequestersThatStopReadingHoldOnlySoManyDescriptors) {
    // More than a pipe holds, so every write stalls on its reader.
    data.clipboard.text = std::make_shared<const std::string>(256 * 1024, 'x');
    // Makes a source directly from the clipboard text, with no edit or key involved.
    offer_clipboard(data, 1);
    sync();
    std::vector<platform::UniqueFd> stalled;
    // The `<=` makes one request more than the cap, and the vector keeps every read end open
    // without reading from it.
    for (size_t i = 0; i <= CLIPBOARD_WRITES_IN_FLIGHT; ++i) stalled.emplace_back(request("text/plain"));
    sync();
    ASSERT_TRUE(reactor->dispatch(0ms));
    EXPECT_EQ(data.clipboard.writes.active(), CLIPBOARD_WRITES_IN_FLIGHT);
    // The request past the cap was closed unanswered: its reader sees the end at once.
    char byte;
    // A result of 0 means the write end is closed and nothing was written. If the toolkit had
    // queued the request instead, this read would block.
    EXPECT_EQ(::read(stalled.back().get(), &byte, 1), 0);
    // One that ends makes room for the next.
    stalled.front().reset();
    // With its reader gone the stalled write fails, but its slot is freed only when the loop gets
    // to it, hence the wait.
    ASSERT_TRUE(turn_until([&] { return data.clipboard.writes.active() < CLIPBOARD_WRITES_IN_FLIGHT; }));
    const platform::UniqueFd next(request("text/plain"));
    sync();
    EXPECT_TRUE(turn_until([&] { return data.clipboard.writes.active() == CLIPBOARD_WRITES_IN_FLIGHT; }));
}

TEST_F(Clipboard, TwoQuickCopiesKeepTheLastTextAndReadNothingBack) {
    edit_with_selection();
    control_c(10);
    const uint32_t first = id_of(data.clipboard.source->wl());
    // Moves the selection to "world". No sync() comes between the two copies, so the second is
    // made before the compositor has answered the first.
    data.surfaces.main.input.edits.selection_anchors[kEdit] = 6;
    data.surfaces.main.input.edits.cursors[kEdit] = 11;
    control_c(11);
    const uint32_t second = id_of(data.clipboard.source->wl());
    std::vector<std::string> sent = sync();
    // The first source goes only once the second holds the selection.
    const auto at = [&](const std::string& line) { return std::find(sent.begin(), sent.end(), line) - sent.begin(); };
    EXPECT_LT(at(fmt::format("wl_data_device@{}.set_selection @{} 11", device_id(), second)),
              at(fmt::format("wl_data_source@{}.destroy", first)));
    // A missing line gets the position one past the end, which would satisfy the comparison above;
    // this check makes sure the destroy was really sent.
    EXPECT_NE(at(fmt::format("wl_data_source@{}.destroy", first)), static_cast<long>(sent.size()));

    // Both selections come back, the first after the second copy was made.
    const Types ours = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"};
    // The first of these stands for the copy of "hello", whose source is already gone. It still
    // counts as ours because a source is alive and the types match, so it is not read back over
    // "world".
    selection(introduce(ours));
    selection(introduce(ours));
    EXPECT_THAT(sync(), Each(EndsWith(".destroy")));
    EXPECT_EQ(text(), "world");
    const int reader = request("UTF8_STRING");
    sync();
    EXPECT_TRUE(turn_until([&] { return data.clipboard.writes.active() == 0; }));
    EXPECT_EQ(read_all(reader), "world");
}

TEST_F(Clipboard, ACancelledSourceGoesAndTheNextSelectionIsRead) {
    edit_with_selection();
    control_c(5);
    const uint32_t source = id_of(data.clipboard.source->wl());
    sync();
    // The compositor cancels a source when another selection has replaced it.
    server.with_client([&](wl_client* client) {
        wl_resource_post_event(RecordingCompositor::object(client, source), SOURCE_CANCELLED);
    });
    EXPECT_THAT(sync(), ElementsAre(fmt::format("wl_data_source@{}.destroy", source)));
    EXPECT_EQ(data.clipboard.source, nullptr);
    EXPECT_EQ(text(), "hello") << "the text outlives the selection";

    // Another client with our very types is read now.
    const uint32_t offer = introduce({"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"});
    selection(offer);
    // The types are the same as ours, but with no live source they no longer mark the selection as
    // our own, so it is read.
    EXPECT_THAT(sync(), ElementsAre(fmt::format("wl_data_offer@{}.receive \"text/plain;charset=utf-8\" fd", offer)));
    write_and_close(server.take_fds().at(0), "theirs").join();
    EXPECT_TRUE(turn_until([&] { return !data.clipboard.selection_read.active(); }));
    EXPECT_EQ(text(), "theirs");
}

TEST_F(Clipboard, TheMenusCopyUsesThePressSerialAndAPasswordOffersNothing) {
    edit_with_selection();
    // A click on the menu brings no key event with it, so the copy has to take its serial from the
    // last input recorded here.
    data.input.last_input.serial = 91;  // the left press on the menu's row
    open_context_menu(input, input.at(SurfaceTarget::main()), kEdit, 100, 200);
    ASSERT_TRUE(context_menu_click(input, input.at(SurfaceTarget::main()), 150, 210));  // Copy
    ASSERT_NE(data.clipboard.source, nullptr);
    EXPECT_THAT(sync(), Contains(fmt::format("wl_data_device@{}.set_selection @{} 91", device_id(),
                                             id_of(data.clipboard.source->wl()))));

    auto& record = std::get<WidgetKind::TextEdit>(data.surfaces.main.paint.records[0].kind);
    // Only this flag changes; text, focus and selection stay as they were, so the silence that
    // follows is due to the flag alone.
    record.password = true;
    control_c(93);
    open_context_menu(input, input.at(SurfaceTarget::main()), kEdit, 100, 200);
    // The click is still reported as handled; it just copies nothing.
    ASSERT_TRUE(context_menu_click(input, input.at(SurfaceTarget::main()), 150, 210));
    EXPECT_THAT(sync(), IsEmpty());
    EXPECT_EQ(text(), "hello");
}

TEST_F(Clipboard, ADropIsFinishedOnlyAfterItsDataWasRead) {
    const uint32_t offer = introduce({"text/plain", "text/uri-list"});
    const uint32_t device = device_id(), surface_id = id_of(surface.get());
    server.with_client([&](wl_client* client) {
        wl_resource_post_event(RecordingCompositor::object(client, device), DEVICE_ENTER, 5u,
                               RecordingCompositor::object(client, surface_id), wl_fixed_from_int(10),
                               wl_fixed_from_int(20), RecordingCompositor::object(client, offer));
        // The motion moves the drag from (10, 20) to (30, 40), and the result must carry the later
        // point. Here 6 is a time, whereas the 5 of the enter event is the serial that `accept`
        // has to repeat.
        wl_resource_post_event(RecordingCompositor::object(client, device), DEVICE_MOTION, 6u, wl_fixed_from_int(30),
                               wl_fixed_from_int(40));
    });
    // Action 1 is "copy" in the protocol, given both as the supported set and as the preferred
    // action.
    EXPECT_THAT(sync(), ElementsAre(fmt::format("wl_data_offer@{}.accept 5 \"text/uri-list\"", offer),
                                    fmt::format("wl_data_offer@{}.set_actions 1 1", offer)));
    device_event(DEVICE_DROP);
    device_event(DEVICE_LEAVE);  // the compositor leaves right after a drop
    // The leave must not destroy the offer, because its data is still to be read; the list holding
    // only `receive` shows that it survives.
    EXPECT_THAT(sync(), ElementsAre(fmt::format("wl_data_offer@{}.receive \"text/uri-list\" fd", offer)));
    // The drag's state ends with the leave while the drop goes on by itself in `clipboard.drop`,
    // with its own position.
    EXPECT_FALSE(data.clipboard.drag.position.has_value());

    write_and_close(server.take_fds().at(0), "file:///tmp/a\r\n").join();
    EXPECT_TRUE(turn_until([&] { return !data.clipboard.drop.has_value(); }));
    // `finish` tells the source that the transfer is done, so it may follow only after the read
    // has ended, and it must precede the destroy since it is a request on the offer.
    EXPECT_THAT(sync(), ElementsAre(fmt::format("wl_data_offer@{}.finish", offer),
                                    fmt::format("wl_data_offer@{}.destroy", offer)));
    std::deque<DropResult> results = data.clipboard.drop_receiver->drain();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].mime_type, "text/uri-list");
    EXPECT_EQ(results[0].text, "file:///tmp/a\r\n");
    EXPECT_EQ(results[0].position, (std::pair{30.0, 40.0}));
    EXPECT_EQ(text(), "old") << "a drop is not the clipboard";
}

TEST_F(Clipboard, ADropWithNoTextTypeIsRefusedAndNeverFinished) {
    const uint32_t offer = introduce({"image/png"});
    const uint32_t device = device_id(), surface_id = id_of(surface.get());
    server.with_client([&](wl_client* client) {
        wl_resource_post_event(RecordingCompositor::object(client, device), DEVICE_ENTER, 8u,
                               RecordingCompositor::object(client, surface_id), wl_fixed_from_int(1),
                               wl_fixed_from_int(2), RecordingCompositor::object(client, offer));
    });
    // A refusal is an `accept` without a type, which the recorder writes as an empty string.
    EXPECT_THAT(sync(), ElementsAre(fmt::format("wl_data_offer@{}.accept 8 \"\"", offer),
                                    fmt::format("wl_data_offer@{}.set_actions 1 1", offer)));
    EXPECT_EQ(data.clipboard.drag.accepted_type, std::nullopt);
    device_event(DEVICE_DROP);
    // With no accepted type the drop reads nothing, and a `finish` would be a protocol error. The
    // offer simply lives on until the leave destroys it.
    EXPECT_THAT(sync(), IsEmpty());
    device_event(DEVICE_LEAVE);
    EXPECT_THAT(sync(), ElementsAre(fmt::format("wl_data_offer@{}.destroy", offer)));
    EXPECT_TRUE(data.clipboard.drop_receiver->drain().empty());
}

TEST_F(Clipboard, TheNextSeatGetsTheDataDeviceWhenItsSeatGoes) {
    const std::vector<std::unique_ptr<platform::Seat>>& seats = data.globals.seats->list();
    ASSERT_EQ(seats.size(), 2u);
    ASSERT_EQ(data.globals.data_device->seat(), seats[0]->wl());
    // Both ids are taken before the removal: afterwards the device is a new one, and the seat now
    // at index 1 moves to the front of the list.
    const uint32_t old_device = device_id();
    const uint32_t second_seat = id_of(seats[1]->wl());
    edit_with_selection();
    control_c(3);
    sync();

    // Entry 2 of the fixture's globals is the first seat, the one that holds the data device.
    server.remove_global(2);
    const std::vector<std::string> sent = sync();
    ASSERT_NE(data.globals.data_device, nullptr);
    EXPECT_EQ(data.globals.data_device->seat(), data.globals.seats->first()->wl());
    EXPECT_THAT(sent, Contains(fmt::format("wl_data_device@{}.release", old_device)));
    EXPECT_THAT(sent, Contains(fmt::format("wl_data_device_manager@{}.get_data_device new@{} @{}",
                                                    id_of(data.globals.data_device_manager.get()), device_id(),
                                                    second_seat)));
    EXPECT_EQ(data.clipboard.source, nullptr) << "the selection was the old seat's";
    EXPECT_EQ(text(), "hello");

    // The new device works: a copy goes to it.
    control_c(4);
    // device_id() now gives the new device, so a copy still sent to the released one would not
    // match.
    EXPECT_THAT(sync(), Contains(HasSubstr(fmt::format("wl_data_device@{}.set_selection", device_id()))));
}

}  // namespace
}  // namespace tovik
