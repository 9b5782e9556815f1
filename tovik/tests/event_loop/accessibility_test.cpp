// The requests of assistive technologies carried out on the loop state, and the surfaces the tree
// lists, without a bus or a compositor.

#include <any>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "a11y/tree.hpp"
#include "event_loop/accessibility.hpp"
#include "../support/a11y_call_runner.hpp"

namespace tovik {
namespace {

using platform::A11yAction;

// The tests fill paint.records by hand, so the app has nothing to show.
class NullApp final : public App {
public:
    std::string app_id() const override { return "org.example.a11y"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

// A surface that looks configured. Passing a width of 0 gives one that is not yet, which
// listed_surfaces leaves out.
SurfaceState sized(uint32_t width, uint32_t height) {
    SurfaceState surface = new_surface_state(PendingLayer{}, "", 0.0f);
    surface.width = width;
    surface.height = height;
    return surface;
}

// Loop state with an adapter but no bridge: the test holds the sending end of the request channel
// and plays the bus. The reactor is declared before data and therefore destroyed after it, so it
// outlives the adapter holding its waker.
struct Fixture {
    std::unique_ptr<platform::Reactor> reactor = platform::Reactor::create().value();
    AppData data{sized(540, 960)};
    std::optional<platform::Sender<ActionRequest>> sender;

    Fixture() {
        data.app = std::make_unique<NullApp>();
        auto [send, receive] = platform::channel<ActionRequest>();
        sender.emplace(std::move(send));
        data.a11y.emplace(A11yAdapter{.bridge = nullptr, .requests = std::move(receive), .waker = reactor->waker()});
        SurfaceState& main = data.surfaces.main;
        // Tests replace a kind by position but address a widget by index: records[0] is the slider
        // with index 2, and records[1] is the text edit with index 3.
        main.paint.records = {
            WidgetRecord{.kind = WidgetKind::Slider{.on_change = [](float v) { return Msg(v); }},
                         .bounds = {100, 300, 400, 40},
                         .index = 2},
            WidgetRecord{.kind = WidgetKind::TextEdit{}, .bounds = {100, 400, 400, 60}, .index = 3},
        };
        // Target 7 is the key under which the scroll offset is found afterwards.
        main.paint.scroll_regions = {{.rect = {0, 1000, 1080, 600}, .target = 7, .axis = ScrollAxis::Vertical}};
        // Starts with nothing to redraw, so any flag seen later was set by a request.
        main.redraw = {};
    }
    // Only queues the request. Nothing changes until carry_out_a11y_requests drains the channel.
    void request(A11yAction action, NodeId target, decltype(platform::A11yActionRequest::data) data_ = {}) {
        sender->send({.action = action, .target = target, .data = std::move(data_)});
    }
};

// Surface 0 is the main one; overlays are numbered from 1 in the order they are listed.
NodeId widget(uint8_t surface, uint32_t index) { return a11y_node_id(surface, A11yNodeKind::Widget, index); }

TEST(A11yRequests, CarriedOutInArrivalOrderOnTheLoopState) {
    Fixture f;
    f.request(A11yAction::SetValue, widget(0, 2), 0.7);
    f.request(A11yAction::Increment, widget(0, 2));
    f.request(A11yAction::ScrollDown, widget(0, 2));
    f.request(A11yAction::ScrollDown, widget(0, 2));
    f.request(A11yAction::Focus, widget(0, 3));
    f.request(A11yAction::Focus, widget(1, 3));  // no overlay is listed
    carry_out_a11y_requests(f.data);

    // Six requests give two messages: scrolling and focus change the loop's own state and tell the
    // app nothing, and the request for a surface that is not listed is dropped.
    ASSERT_EQ(f.data.pending_messages.size(), 2u);
    EXPECT_FLOAT_EQ(std::any_cast<float>(f.data.pending_messages[0]), 0.7f);
    // The record still holds the painted value (0): the step goes from there.
    EXPECT_FLOAT_EQ(std::any_cast<float>(f.data.pending_messages[1]), 0.05f);
    // Each scroll step starts from the offset the one before left, so two in the same turn add up
    // to 160. The slider steps differ, as they start from the painted record.
    EXPECT_EQ(f.data.surfaces.main.paint.scroll_offsets.at(7), std::pair(0.0f, 160.0f));
    EXPECT_EQ(f.data.surfaces.main.input.focus, 3u);
    EXPECT_TRUE(f.data.surfaces.main.redraw.dirty);
    EXPECT_TRUE(f.data.surfaces.main.redraw.full_repaint);
    EXPECT_TRUE(f.data.a11y->requests.drain().empty());
}

// A click activates as a release over the widget would: the button's message is queued, and a
// window control without a callback closes the window as the title bar's close box does.
TEST(A11yRequests, ClickActivatesTheWidget) {
    Fixture f;
    f.data.surfaces.main.paint.records.push_back(
        WidgetRecord{.kind = WidgetKind::Pressable{.on_press = [] { return Msg(1.5f); }}, .index = 4});
    f.data.surfaces.main.paint.records.push_back(
        WidgetRecord{.kind = WidgetKind::WindowControl{.action = WindowControlKind::Close}, .index = 5});
    f.request(A11yAction::Click, widget(0, 4));
    f.request(A11yAction::Click, widget(0, 3));  // a text edit has no activation
    carry_out_a11y_requests(f.data);
    // Two clicks, one message: a click on a widget that cannot be activated is ignored and does
    // not stop the requests around it.
    ASSERT_EQ(f.data.pending_messages.size(), 1u);
    EXPECT_FLOAT_EQ(std::any_cast<float>(f.data.pending_messages[0]), 1.5f);
    EXPECT_FALSE(f.data.exit_requested);
    // Sent in a second turn, so that the check above can show the first clicks did not ask for an
    // exit.
    f.request(A11yAction::Click, widget(0, 5));
    carry_out_a11y_requests(f.data);
    EXPECT_TRUE(f.data.exit_requested);
}

// A slider moved through the bus (Value's number, Action's steps) ends its move as a key does:
// its change message, then its commit message; a step past an end sends neither.
TEST(A11yRequests, ASliderMovedThroughTheBusCommitsAsAKeyDoes) {
    struct Case {
        float from;
        A11yAction action;
        decltype(platform::A11yActionRequest::data) data;
        // The value expected in both messages. Empty means that neither callback may run, since
        // the slider would stay where it is.
        std::optional<float> to;  // none: no message
    };
    // In the last row 0.3 travels as a double while the slider holds a float, and the two are not
    // exactly equal. It must still count as no change, so comparing the raw double with the
    // painted value would wrongly send messages.
    const Case cases[] = {
        {0.5f, A11yAction::SetValue, 0.8, 0.8f},          // Value's number
        {0.5f, A11yAction::Increment, {}, 0.55f},         // Action's steps
        {0.5f, A11yAction::Decrement, {}, 0.45f},         // and back
        {1.0f, A11yAction::Increment, {}, std::nullopt},  // past the top
        {0.0f, A11yAction::Decrement, {}, std::nullopt},  // past the bottom
        {0.3f, A11yAction::SetValue, 0.3, std::nullopt},  // where it is
    };
    // Stores the callback's name with the value, so the messages show which callback made them and
    // in what order.
    const auto tagged = [](const char* tag) {
        return ValueCallback([tag](float v) { return Msg(std::pair{std::string(tag), v}); });
    };
    for (const Case& c : cases) {
        // A new fixture for each case, so that messages from one do not count in the next.
        Fixture f;
        f.data.surfaces.main.paint.records[0].kind =
            WidgetKind::Slider{.on_change = tagged("change"), .on_commit = tagged("commit"), .value = c.from};
        f.request(c.action, widget(0, 2), c.data);
        carry_out_a11y_requests(f.data);
        SCOPED_TRACE(static_cast<int>(c.action));
        if (!c.to) {
            EXPECT_TRUE(f.data.pending_messages.empty());
            continue;
        }
        ASSERT_EQ(f.data.pending_messages.size(), 2u);
        // The cast needs the exact type that tagged stored, a pair of std::string and float; any
        // other type throws std::bad_any_cast. The references point into the queued message, which
        // stays in place until the end of the case.
        const auto& [first, change] = std::any_cast<const std::pair<std::string, float>&>(f.data.pending_messages[0]);
        const auto& [second, commit] = std::any_cast<const std::pair<std::string, float>&>(f.data.pending_messages[1]);
        EXPECT_EQ(first, "change");
        EXPECT_FLOAT_EQ(change, *c.to);
        EXPECT_EQ(second, "commit");
        EXPECT_FLOAT_EQ(commit, *c.to);
    }
}

TEST(A11yRequests, TextForAnEditBecomesItsChangeMessage) {
    Fixture f;
    std::string seen;
    f.data.surfaces.main.paint.records[1].kind = WidgetKind::TextEdit{.on_change = [&seen](std::string_view text) {
        seen = text;
        return Msg(1);
    }};
    f.request(A11yAction::SetValue, widget(0, 3), std::string("typed"));
    // The type held by the request's data must suit the widget: a string for an edit, a number for
    // a slider. The mismatch is dropped and not turned into the text "0.5", so one message
    // remains.
    f.request(A11yAction::SetValue, widget(0, 3), 0.5);  // a number is no text
    carry_out_a11y_requests(f.data);
    EXPECT_EQ(seen, "typed");
    EXPECT_EQ(f.data.pending_messages.size(), 1u);
}

// EditableText calls answered by the bridge over the tree last published, sent back to back and
// carried out in one turn: each edits the text the one before left, and a password edit's real
// text, which the tree never shows, is edited, never replaced.
TEST(A11yRequests, EditableTextCallsEditTheCurrentText) {
    // The meaning of a and b depends on the member: position and length for InsertText, start and
    // end for DeleteText, unused for SetTextContents.
    struct Call {
        const char* member;
        int32_t a = 0, b = 0;
        const char* text = nullptr;
    };
    struct Case {
        const char* text;
        bool password;
        std::vector<Call> calls;
        const char* want;
        bool multiline = false;
    };
    // First row: abc, abcX, abcXY, bcXY. Position 4 lies past the three characters published, so
    // positions have to be limited against the current text. Third row: deleting 1 to 2 takes the
    // é as one character, leaving hllo; position -4 becomes 0 and gives öhllo; an end of -1 means
    // the end of the text, leaving öhl; 99 becomes the end. In the row that wants ax!b, the first
    // insert shrinks to x, and the next position counts the text after that filtering.
    const Case cases[] = {
        {"abc", false, {{"InsertText", 3, 1, "X"}, {"InsertText", 4, 1, "Y"}, {"DeleteText", 0, 1}}, "bcXY"},
        {"abc", false, {{"SetTextContents", 0, 0, "new"}, {"InsertText", 3, 1, "!"}}, "new!"},
        {"h\xc3\xa9llo",
         false,
         {{"DeleteText", 1, 2}, {"InsertText", -4, 2, "\xc3\xb6"}, {"DeleteText", 3, -1}, {"InsertText", 99, 1, "!"}},
         "\xc3\xb6hl!"},
        {"secret", true, {{"InsertText", 6, 1, "X"}}, "secretX"},
        {"secret", true, {{"DeleteText", 5, 6}}, "secre"},
        // What a single-line or password field cannot show never gets in, as from a paste.
        {"ab", false, {{"SetTextContents", 0, 0, "one\ntwo\tthree\r"}}, "onetwothree"},
        {"ab",
         false,
         {{"InsertText", 1, -1,
           "\n\x7f"
           "x\xe2\x80\xa8"},
          {"InsertText", 2, 1, "!"}},
         "ax!b"},
        {"secret", true, {{"InsertText", 6, 2, "\r\n"}, {"SetTextContents", 0, 0, "new\tone"}}, "newone"},
        {"ab", false, {{"SetTextContents", 0, 0, "one\ntwo"}}, "one\ntwo", true},
    };
    for (const Case& c : cases) {
        Fixture f;
        std::string seen;
        f.data.surfaces.main.paint.records[1].kind = WidgetKind::TextEdit{.text = c.text,
                                                                          .on_change =
                                                                              [&seen](std::string_view text) {
                                                                                  seen = text;
                                                                                  return Msg(1);
                                                                              },
                                                                          .password = c.password,
                                                                          .multiline = c.multiline};
        const NodeId entry = widget(0, 3);
        // Answers calls as the bridge would, over a tree that stays the same for the whole case,
        // and passes the resulting requests into the fixture's channel. The value is empty for a
        // password, so the answer cannot depend on the real text.
        test_support::A11yCallRunner bridge(
            platform::A11yTreeUpdate{
                .nodes = {{entry, platform::A11yNode{.role = platform::A11yRole::TextInput,
                                                     .actions = {A11yAction::SetValue},
                                                     .value = c.password ? "" : c.text}}}},
            [&f](platform::A11yActionRequest request) { f.sender->send(std::move(request)); });
        for (const Call& call : c.calls) {
            const std::string_view member = call.member;
            // Looked up by interface as well as name, since a member name alone need not be unique
            // on the bus.
            const auto found = std::ranges::find_if(bridge.members(), [&](const auto& m) {
                return m.interface == "org.a11y.atspi.EditableText" && m.name == member;
            });
            ASSERT_NE(found, bridge.members().end());
            // The arguments follow each member's D-Bus signature. For InsertText the text stands
            // between the position and the length, hence a, text, b.
            const int r = bridge.call("/org/a11y/atspi/accessible/" + std::to_string(entry), *found, [&](sd_bus_message* m) {
                if (member == "SetTextContents") return sd_bus_message_append(m, "s", call.text);
                if (member == "InsertText") return sd_bus_message_append(m, "isi", call.a, call.text, call.b);
                return sd_bus_message_append(m, "ii", call.a, call.b);
            });
            // sd-bus reports failure as a negative number, so zero and above mean that the call
            // was answered.
            ASSERT_GE(r, 0) << member;
        }
        // Runs after all the calls were answered, so the later requests were made without knowing
        // what the earlier ones did to the text.
        carry_out_a11y_requests(f.data);
        EXPECT_EQ(seen, c.want) << c.text;
        // One change message per call, even for the insert of "\r\n" into a password, from which
        // nothing is left after filtering.
        EXPECT_EQ(f.data.pending_messages.size(), c.calls.size()) << c.text;
    }
}

// Numbers are given to the surfaces that are listed, without gaps: overlay 2 has no width yet and
// is skipped, so overlay 3 gets number 2. A number therefore need not match the overlay's id.
TEST(A11ySurfaces, OverlaysListedWhenSizedAndOnTheMainSurface) {
    Fixture f;
    f.data.surfaces.overlays.emplace(OverlayId{1}, sized(100, 50));
    f.data.surfaces.overlays.emplace(OverlayId{2}, sized(0, 50));  // not configured yet
    f.data.surfaces.overlays.emplace(OverlayId{3}, sized(20, 20));
    const std::vector<ListedSurface> listed = listed_surfaces(f.data.surfaces);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].target, SurfaceTarget::main());
    EXPECT_EQ(listed[0].number, 0);
    EXPECT_EQ(listed[1].number, 1);
    EXPECT_EQ(listed[2].number, 2);
    for (const ListedSurface& entry : listed) EXPECT_NE(entry.target, SurfaceTarget::overlay(OverlayId{2}));
}

// The surface number in a node id is 8 bits wide. The main surface and 300 overlays make 301
// entries, all of them listed; from position 255 on they share the number 255. Wrapping would
// instead give the last one 300 - 256 = 44, the number of another overlay.
TEST(A11ySurfaces, NumbersStopAt255) {
    Fixture f;
    for (uint32_t id = 1; id <= 300; ++id) f.data.surfaces.overlays.emplace(OverlayId{id}, sized(10, 10));
    const std::vector<ListedSurface> listed = listed_surfaces(f.data.surfaces);
    ASSERT_EQ(listed.size(), 301u);
    EXPECT_EQ(listed[254].number, 254);
    EXPECT_EQ(listed[255].number, 255);
    EXPECT_EQ(listed[300].number, 255);
}

}  // namespace
}  // namespace tovik
