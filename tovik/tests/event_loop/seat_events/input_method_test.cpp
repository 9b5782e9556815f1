// The input method's events on the loop state: at each done they edit the focused text edit of
// the surface with the keyboard focus and repaint it; the change callback's message is queued
// when the turn hears of the changes.

#include <gtest/gtest.h>

#include <any>
#include <string>

#include "event_loop/seat_events/input_method.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/surfaces.hpp"
#include "../../support/logged_text_input.hpp"
#include "../../support/test_seat.hpp"

namespace tovik {
namespace {

using Event = platform::TextInputEvent;

class TextInputEvents : public testing::Test {
protected:
    void SetUp() override {
        SurfaceState& main = data.surfaces.main;
        main.target.canvas = std::make_unique<Canvas>(Canvas::make_software(412, 100));
        main.paint.records = {WidgetRecord{
            .kind = WidgetKind::TextEdit{.text = "abc", .on_change = [](std::string_view t) { return Msg(std::string(t)); }},
            .bounds = {10, 10, 300, 48},
            .index = 3}};
        main.input.focus = 3;
        main.input.edits.cursors[3] = 3;
        main.redraw = {};
        // The edit's text input enabled: its commit is the one a current done names.
        activate_text_input(seat.text_input, false, test_support::logged_maker(log, made));
    }
    std::string buffer() const {
        const auto& buffers = data.surfaces.main.input.edits.edit_buffers;
        return buffers.contains(3) ? buffers.at(3).str() : "<none>";
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const Msg& m : data.pending_messages) out.push_back(std::any_cast<std::string>(m));
        return out;
    }
    bool repainted() const { return data.surfaces.main.redraw.dirty && data.surfaces.main.redraw.full_repaint; }

    std::vector<std::string> log;  // outlives the text-input object that writes it
    int made = 0;
    AppData data{new_surface_state(pending_main_layer(), "", 0.0f)};
    SeatInput& seat = test_support::entered_seat(data);
    InputContext input = input_context(data, &seat);
};

TEST_F(TextInputEvents, ADoneAppliesTheDeletionThenTheCommitAsOneChange) {
    // The order sway relays one change of its input method in.
    text_input_dispatch(input, {Event::CommitString{"x"}});
    text_input_dispatch(input, {Event::DeleteSurrounding{1, 0}});
    EXPECT_EQ(buffer(), "<none>") << "nothing before the done";
    EXPECT_FALSE(repainted());
    text_input_dispatch(input, {Event::Done{1}});
    EXPECT_EQ(buffer(), "abx");
    hear_input_method_changes(input);
    EXPECT_EQ(messages(), std::vector<std::string>{"abx"});
    EXPECT_TRUE(repainted());
    // Applied once: the next done finds nothing.
    data.surfaces.main.redraw = {.full_repaint = false};
    text_input_dispatch(input, {Event::Done{1}});
    hear_input_method_changes(input);
    EXPECT_EQ(buffer(), "abx");
    EXPECT_EQ(messages().size(), 1u);
    EXPECT_FALSE(repainted());
}

TEST_F(TextInputEvents, ALaterEventReplacesAnEarlierOneAndEnablingDropsThem) {
    text_input_dispatch(input, {Event::CommitString{"x"}});
    text_input_dispatch(input, {Event::CommitString{"y"}});
    text_input_dispatch(input, {Event::DeleteSurrounding{3, 0}});
    text_input_dispatch(input, {Event::DeleteSurrounding{1, 0}});
    text_input_dispatch(input, {Event::Done{1}});
    EXPECT_EQ(buffer(), "aby");
    // Entering again enables the input again, which resets what was not applied.
    text_input_dispatch(input, {Event::CommitString{"z"}});
    text_input_dispatch(input, {Event::Enter{}});
    text_input_dispatch(input, {Event::Done{2}});
    EXPECT_EQ(buffer(), "aby");
    hear_input_method_changes(input);
    EXPECT_EQ(messages(), std::vector<std::string>{"aby"});
}

TEST_F(TextInputEvents, CommittedTextReplacesTheSelection) {
    data.surfaces.main.input.edits.selection_anchors[3] = 0;
    text_input_dispatch(input, {Event::CommitString{"x"}});
    text_input_dispatch(input, {Event::Done{1}});
    EXPECT_EQ(buffer(), "x");
    hear_input_method_changes(input);
    EXPECT_EQ(messages(), std::vector<std::string>{"x"});
    EXPECT_TRUE(repainted());
}

TEST_F(TextInputEvents, EmptyOrMissingTextChangesNothing) {
    text_input_dispatch(input, {Event::CommitString{""}});
    text_input_dispatch(input, {Event::CommitString{std::nullopt}});
    text_input_dispatch(input, {Event::Leave{}});
    text_input_dispatch(input, {Event::Preedit{}});
    text_input_dispatch(input, {Event::Done{1}});
    hear_input_method_changes(input);
    EXPECT_EQ(buffer(), "<none>");
    EXPECT_TRUE(data.pending_messages.empty());
    EXPECT_FALSE(repainted());
}

TEST_F(TextInputEvents, ABurstOfChangesIsHeardOnceWithTheLastText) {
    // Sway relays an input method's commits as fast as it sends them; a callback per commit
    // would cost the application the whole text each time.
    int calls = 0;
    std::get<WidgetKind::TextEdit>(data.surfaces.main.paint.records[0].kind).on_change = [&calls](std::string_view t) {
        ++calls;
        return Msg(std::string(t));
    };
    for (int i = 0; i < 1000; ++i) {
        text_input_dispatch(input, {Event::CommitString{"x"}});
        text_input_dispatch(input, {Event::Done{1}});
    }
    EXPECT_EQ(calls, 0);
    hear_input_method_changes(input);
    const std::string want = "abc" + std::string(1000, 'x');
    EXPECT_EQ(buffer(), want);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(messages(), std::vector<std::string>{want});
    hear_input_method_changes(input);
    EXPECT_EQ(calls, 1) << "heard twice";
}

TEST_F(TextInputEvents, TextThatIsNotUtf8IsDroppedWithAWarning) {
    testing::internal::CaptureStderr();
    text_input_dispatch(input, {Event::CommitString{"a\xff"}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tovik: text input: committed text is not valid UTF-8; dropped\n");
    text_input_dispatch(input, {Event::Done{1}});
    EXPECT_EQ(buffer(), "<none>");
    EXPECT_FALSE(repainted());
}

TEST_F(TextInputEvents, WithoutAFocusNothingIsEdited) {
    data.surfaces.main.input.focus.reset();
    text_input_dispatch(input, {Event::CommitString{"x"}});
    text_input_dispatch(input, {Event::DeleteSurrounding{1, 1}});
    text_input_dispatch(input, {Event::Done{7}});
    hear_input_method_changes(input);
    EXPECT_EQ(buffer(), "<none>");
    EXPECT_TRUE(data.pending_messages.empty());
}

}  // namespace
}  // namespace tovik
