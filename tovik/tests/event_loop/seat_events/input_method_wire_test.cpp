// The text-input object on the wire, over the recording compositor: what the toolkit tells the
// input method of the focused edit and in which order against its commits, and what the input
// method's composition and commits do to the edit, with the done serials a compositor sends.

#include <wayland-client-protocol.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <any>
#include <cstdio>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../../support/recording_compositor.hpp"
#include "event_loop/seat_events/focus_moves.hpp"
#include "event_loop/seat_events/input_method.hpp"
#include "event_loop/seat_events/key_bindings.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/text_editing/commands.hpp"
#include "event_loop/surfaces.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/protocols/text_input.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik {
namespace {

using test_support::RecordingCompositor;
using testing::ElementsAre;

// zwp_text_input_v3 events.
constexpr uint32_t ENTER = 0, LEAVE = 1, PREEDIT = 2, COMMIT_STRING = 3, DELETE_SURROUNDING = 4, DONE = 5;

class QuietApp final : public App {
public:
    std::string app_id() const override { return "org.example.text-input"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

class TextInputWire : public testing::Test {
protected:
    void SetUp() override {
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        connection = std::move(platform::Connection::connect().value());
        registry = std::move(platform::Registry::create(*connection).value());
        data.reactor = reactor.get();
        data.app = std::make_unique<QuietApp>();
        data.globals.compositor = registry->bind<wl_compositor>({1, 4}).value();
        data.globals.text_input_manager = registry->bind<zwp_text_input_manager_v3>({1, 1}).value();
        track_seats(data, *registry);
        ASSERT_EQ(data.input.seats.size(), 1u);
        ASSERT_NE(data.input.seats.front().text_input.object, nullptr);

        SurfaceState& main = data.surfaces.main;
        main.buffer_scale = 2;
        main.paint.records = {edit_record(3, false), edit_record(4, true)};
        // Where the paint drew the caret, in canvas pixels at scale 2.
        main.paint.caret = Rect{41, 20, 2, 24};
        // A surface of the client's for the enter and leave events to name.
        surface = wl_compositor_create_surface(data.globals.compositor.get());
        ASSERT_TRUE(connection->roundtrip());
        for (const std::string& line : server.take())
            if (std::sscanf(line.c_str(), "zwp_text_input_manager_v3@%*u.get_text_input new@%u", &object) == 1) break;
        ASSERT_NE(object, 0u);
    }

    void TearDown() override {
        if (surface) wl_surface_destroy(surface);
    }

    static WidgetRecord edit_record(WidgetIndex index, bool password) {
        return WidgetRecord{.kind = WidgetKind::TextEdit{.text = "abc",
                                                         .on_change = [](std::string_view t) { return Msg(std::string(t)); },
                                                         .password = password},
                            .bounds = {10, 10, 300, 48},
                            .index = index};
    }

    // The requests since the last call, without object ids.
    std::vector<std::string> requests() {
        EXPECT_TRUE(connection->roundtrip());
        return test_support::without_ids(server.take());
    }
    // What the end of a turn tells the input method.
    std::vector<std::string> report() {
        report_text_input_state(input);
        return requests();
    }
    void focus(std::optional<WidgetIndex> widget) {
        focus_widget(input, SurfaceContext{data.surfaces.main, SurfaceTarget::main()}, widget);
    }
    // Sends the input method's events and dispatches them.
    template <typename... Args>
    void send(uint32_t opcode, Args... args) {
        server.with_client([&](wl_client* client) {
            wl_resource_post_event(RecordingCompositor::object(client, object), opcode, args...);
        });
    }
    // Sends enter or leave naming the client's surface.
    void focus_event(uint32_t opcode) {
        const uint32_t id = wl_proxy_get_id(reinterpret_cast<wl_proxy*>(surface));
        server.with_client([&](wl_client* client) {
            wl_resource_post_event(RecordingCompositor::object(client, object), opcode, RecordingCompositor::object(client, id));
        });
        EXPECT_TRUE(connection->roundtrip());
    }
    void done(uint32_t serial) {
        send(DONE, serial);
        EXPECT_TRUE(connection->roundtrip());
    }
    uint32_t commits() const { return data.input.seats.front().text_input.commits; }
    std::string buffer(WidgetIndex index = 3) const {
        const auto& buffers = data.surfaces.main.input.edits.edit_buffers;
        return buffers.contains(index) ? buffers.at(index).str() : "<none>";
    }
    // The caret and the anchor of edit 3.
    std::pair<size_t, size_t> selection() const {
        const TextEditState& edits = data.surfaces.main.input.edits;
        return {edits.cursors.at(3), edits.selection_anchors.at(3)};
    }
    std::vector<std::string> messages() {
        hear_input_method_changes(input);
        std::vector<std::string> out;
        for (const Msg& m : data.pending_messages) out.push_back(std::any_cast<std::string>(m));
        return out;
    }
    const std::optional<Preedit>& preedit() const { return data.input.seats.front().text_input.preedit; }

    RecordingCompositor server{{{&wl_compositor_interface, 4},
                                {&wl_seat_interface, 7},
                                {&zwp_text_input_manager_v3_interface, 1}}};
    std::unique_ptr<platform::Connection> connection;
    std::unique_ptr<platform::Registry> registry;
    std::unique_ptr<platform::Reactor> reactor = std::move(*platform::Reactor::create());
    AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
    InputContext input = input_context(data);
    uint32_t object = 0;  // the text-input object's id
    wl_surface* surface = nullptr;
};

TEST_F(TextInputWire, TheEditsStateGoesOutBeforeTheCommitItBelongsTo) {
    focus(3);
    EXPECT_THAT(requests(), ElementsAre("zwp_text_input_v3.enable", "zwp_text_input_v3.set_content_type 0 0",
                                        "zwp_text_input_v3.commit"));
    // The caret at (41, 20) 2 × 24 in pixels of scale 2 covers (20, 10) 2 × 12 logically.
    EXPECT_THAT(report(), ElementsAre("zwp_text_input_v3.set_surrounding_text \"abc\" 3 3",
                                      "zwp_text_input_v3.set_text_change_cause 1",
                                      "zwp_text_input_v3.set_cursor_rectangle 20 10 2 12", "zwp_text_input_v3.commit"));
    EXPECT_THAT(report(), ElementsAre()) << "told once";
    EXPECT_EQ(commits(), 2u);

    // The composition moves the caret the paint draws: only its rectangle goes out.
    send(PREEDIT, "ni", 2, 2);
    done(commits());
    EXPECT_EQ(preedit(), (Preedit{.text = "ni", .cursor = 2}));
    EXPECT_EQ(buffer(), "<none>") << "the composition is not the edit's text";
    EXPECT_TRUE(data.surfaces.main.redraw.full_repaint);
    data.surfaces.main.paint.caret = Rect{81, 20, 2, 24};
    EXPECT_THAT(report(), ElementsAre("zwp_text_input_v3.set_cursor_rectangle 40 10 2 12", "zwp_text_input_v3.commit"));

    // The commit ends the composition; its text is told as the input method's own change.
    send(COMMIT_STRING, "\u4f60\u597d");
    done(commits());
    EXPECT_EQ(preedit(), std::nullopt);
    EXPECT_EQ(buffer(), "abc\u4f60\u597d");
    EXPECT_THAT(report(), ElementsAre("zwp_text_input_v3.set_surrounding_text \"abc\u4f60\u597d\" 9 9",
                                      "zwp_text_input_v3.set_text_change_cause 0", "zwp_text_input_v3.commit"));
    EXPECT_THAT(messages(), ElementsAre("abc\u4f60\u597d")) << "nothing of the composition reached the callback";
}

TEST_F(TextInputWire, ADoneOfAnOlderCommitChangesTheTextButIsNotAnswered) {
    focus(3);
    report();
    ASSERT_EQ(commits(), 2u);
    // Sent while the compositor had seen only the enable's commit.
    send(PREEDIT, "x", -1, -1);
    send(COMMIT_STRING, "z");
    done(1);
    EXPECT_EQ(buffer(), "abcz");
    EXPECT_EQ(preedit(), (Preedit{.text = "x"})) << "shown without a cursor";
    // A cursor range puts the caret at its end.
    send(PREEDIT, "nihao", 0, 5);
    done(1);
    EXPECT_EQ(preedit(), (Preedit{.text = "nihao", .cursor = 5}));
    EXPECT_THAT(report(), ElementsAre());
    // The next turn tells what changed, as a change the input method did not make on what it knew.
    EXPECT_THAT(report(), ElementsAre("zwp_text_input_v3.set_surrounding_text \"abcz\" 4 4",
                                      "zwp_text_input_v3.set_text_change_cause 1", "zwp_text_input_v3.commit"));
}

TEST_F(TextInputWire, TheCompositionGoesAtLeaveAndWithTheFocus) {
    focus(3);
    report();
    send(PREEDIT, "\ud55c", 3, 3);
    done(commits());
    ASSERT_TRUE(preedit().has_value());
    data.surfaces.main.redraw = {};
    focus_event(LEAVE);
    EXPECT_EQ(preedit(), std::nullopt);
    EXPECT_TRUE(data.surfaces.main.redraw.full_repaint) << "the composition is drawn no more";

    focus_event(ENTER);
    EXPECT_THAT(requests(), ElementsAre("zwp_text_input_v3.enable", "zwp_text_input_v3.set_content_type 0 0",
                                        "zwp_text_input_v3.commit"));
    send(PREEDIT, "\ud55c", 3, 3);
    done(commits());
    ASSERT_TRUE(preedit().has_value());
    requests();
    focus(std::nullopt);
    EXPECT_EQ(preedit(), std::nullopt);
    EXPECT_THAT(requests(), ElementsAre("zwp_text_input_v3.disable", "zwp_text_input_v3.commit"));
    EXPECT_THAT(report(), ElementsAre()) << "nothing while no edit has the focus";
    EXPECT_EQ(buffer(), "<none>");
    EXPECT_THAT(messages(), ElementsAre());
}

// A done that follows no commit, deletion or composition is the compositor's answer to a commit
// (kwin sends one for each, fcitx5 one after each of its commits, and Escape with nothing composed
// one more): the text and the selection stay, nothing is heard or repainted. It ends a
// composition, which is all that Escape during one sends.
TEST_F(TextInputWire, ADoneThatBringsNothingChangesNothing) {
    focus(3);
    data.surfaces.main.input.edits.selection_anchors[3] = 0;  // the whole text selected, as by Ctrl+A
    const auto unchanged = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(buffer(), "<none>");
        EXPECT_EQ(selection(), (std::pair<size_t, size_t>(END_OF_TEXT, 0)));
        EXPECT_FALSE(data.surfaces.main.redraw.dirty);
        EXPECT_THAT(messages(), ElementsAre());
    };
    data.surfaces.main.redraw = {};
    done(commits());
    unchanged("a bare done");
    // kwin: every commit of the client's is answered by a bare done, also one behind the last.
    report();
    done(commits() - 1);
    done(commits());
    unchanged("kwin's answers");

    // A composition takes the selected text away; a bare done ends it and leaves the text. A
    // commit's text is not touched by the done that follows it.
    send(PREEDIT, "ni", 2, 2);
    done(commits());
    EXPECT_EQ(preedit(), (Preedit{.text = "ni", .cursor = 2}));
    EXPECT_EQ(buffer(), "");
    done(commits());
    EXPECT_EQ(preedit(), std::nullopt);
    EXPECT_EQ(buffer(), "");
    send(COMMIT_STRING, "\u4f60");
    done(commits());
    done(commits());
    EXPECT_EQ(preedit(), std::nullopt);
    EXPECT_EQ(buffer(), "\u4f60");
    EXPECT_THAT(messages(), ElementsAre("\u4f60"));
}

// Moving from one edit to another ends the composition with the edit it belongs to: the text input
// is disabled for the old edit before it is enabled for the new one, and what the input method
// sends for a commit made before that enable never reaches the new edit.
TEST_F(TextInputWire, AFocusMoveBetweenEditsDisablesBeforeItEnables) {
    focus(3);
    report();
    send(PREEDIT, "nihao", 0, 5);
    done(commits());
    ASSERT_TRUE(preedit().has_value());
    requests();
    const uint32_t before_move = commits();
    focus(4);
    EXPECT_THAT(requests(), ElementsAre("zwp_text_input_v3.disable", "zwp_text_input_v3.commit",
                                        "zwp_text_input_v3.enable", "zwp_text_input_v3.set_content_type 192 8",
                                        "zwp_text_input_v3.commit"));
    EXPECT_EQ(preedit(), std::nullopt) << "the old edit's composition went with it";
    // The input method commits its composition as the old state ends, answered before the enable.
    send(COMMIT_STRING, "nihao");
    send(DELETE_SURROUNDING, 1u, 0u);
    done(before_move + 1);
    send(PREEDIT, "ni", 2, 2);
    done(before_move);
    EXPECT_EQ(buffer(4), "<none>");
    EXPECT_EQ(buffer(3), "<none>");
    EXPECT_THAT(messages(), ElementsAre());
    // What answers the enable is the new edit's.
    send(COMMIT_STRING, "x");
    done(commits());
    EXPECT_EQ(buffer(4), "abcx");
    // Focusing the edit that has the focus again does not disable it.
    focus(4);
    EXPECT_THAT(requests(), ElementsAre("zwp_text_input_v3.enable", "zwp_text_input_v3.set_content_type 192 8",
                                        "zwp_text_input_v3.commit"));
}

// fcitx5 forwards the space that ends a Hangul syllable as a key right behind the syllable's
// commit: both reach the toolkit in one turn.
TEST_F(TextInputWire, AKeyBehindACommitInOneTurnComesAfterIt) {
    focus(3);
    report();
    send(COMMIT_STRING, "z");
    done(commits());
    handle_key(input, SurfaceContext{data.surfaces.main, SurfaceTarget::main()},
               platform::KeyEvent{.keysym = XKB_KEY_space, .text = " "});
    EXPECT_THAT(requests(), ElementsAre("zwp_text_input_v3.set_surrounding_text \"abcz\" 4 4",
                                        "zwp_text_input_v3.set_text_change_cause 0", "zwp_text_input_v3.commit"))
        << "the commit is told as the input method's before the key";
    EXPECT_THAT(report(), ElementsAre("zwp_text_input_v3.set_surrounding_text \"abcz \" 5 5",
                                      "zwp_text_input_v3.set_text_change_cause 1", "zwp_text_input_v3.commit"));
    EXPECT_THAT(messages(), ElementsAre("abcz", "abcz ")) << "each change heard once, in order";
}

TEST_F(TextInputWire, APasswordEditSendsNoTextAndShowsNoComposition) {
    focus(4);
    EXPECT_THAT(requests(), ElementsAre("zwp_text_input_v3.enable", "zwp_text_input_v3.set_content_type 192 8",
                                        "zwp_text_input_v3.commit"));
    EXPECT_THAT(report(), ElementsAre("zwp_text_input_v3.set_cursor_rectangle 20 10 2 12", "zwp_text_input_v3.commit"));
    send(PREEDIT, "x", 1, 1);
    done(commits());
    EXPECT_EQ(preedit(), std::nullopt);
    EXPECT_THAT(report(), ElementsAre());
}

}  // namespace
}  // namespace tovik
