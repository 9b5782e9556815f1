// Focus moves over a password edit, a plain edit and a button: what the input method hears of
// each, and which moves repaint.

#include "event_loop/text_editing/focus.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../support/logged_text_input.hpp"

namespace tovik {
namespace {

TEST(SetFocus, TheTextInputFollowsTheFocusInAndOutOfTextEdits) {
    const std::vector<WidgetRecord> records = {
        {.kind = WidgetKind::TextEdit{.text = "secret", .password = true}, .index = 0},
        {.kind = WidgetKind::TextEdit{.text = "plain"}, .index = 1},
        {.kind = WidgetKind::Pressable{}, .index = 2},
    };
    struct Step {
        std::optional<WidgetIndex> to;
        std::vector<std::string> requests;
        bool new_view;
        bool repaint;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> plain = {"enable", "content_type 0 0", "commit"};
    const std::vector<std::string> leave = {"disable", "commit"};
    const Step steps[] = {
        {0, {"enable", "content_type 192 8", "commit"}, true, true},
        // From one edit to another: the old one is let go before the new one is enabled.
        {1, {"disable", "commit", "enable", "content_type 0 0", "commit"}, false, true},
        // A text edit that keeps the focus has its caret and selection reset.
        {1, plain, false, true},
        {2, leave, true, true},
        {std::nullopt, none, false, true},
        {2, none, false, true},
        // Another widget that keeps it shows nothing new.
        {2, none, false, false},
        {1, plain, true, true},
        {std::nullopt, leave, true, true},
        // An index the last paint did not leave is no text edit.
        {9, none, false, true},
        {std::nullopt, none, false, true},
        {std::nullopt, none, false, false},
    };
    std::vector<std::string> log;
    int made = 0;
    SurfaceInput input;
    TextInputState text_input;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.to ? std::to_string(*step.to) : "none");
        log.clear();
        const FocusChange change = set_focus(input, records, step.to);
        EXPECT_EQ(change.repaint, step.repaint);
        EXPECT_EQ(follow_focus(text_input, change, test_support::logged_maker(log, made)), step.new_view);
        EXPECT_EQ(log, step.requests);
        EXPECT_EQ(input.focus, step.to);
        EXPECT_EQ(text_input.active, step.to == 0u || step.to == 1u);
    }
    EXPECT_EQ(made, 1) << "one object throughout";
}

}  // namespace
}  // namespace tovik
