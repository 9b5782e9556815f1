// The text-input object's requests, on an object that writes each request into a log, and the
// text around the caret that the input method is told.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "event_loop/text_editing/text_input_state.hpp"
#include "platform/utf8.hpp"
#include "../../support/logged_text_input.hpp"

namespace tovik {
namespace {

using testing::ElementsAre;

struct TextInputRequestsTest : testing::Test {
    MakeTextInput maker(std::optional<TextInputUnavailable> unavailable = std::nullopt,
                        const wl_seat* seat = nullptr) {
        return test_support::logged_maker(log, made, unavailable, seat);
    }
    std::vector<std::string> log;
    int made = 0;
    TextInputState state;
};

TEST_F(TextInputRequestsTest, OneObjectFromTheSeatOnEnabledWhileATextEditHasTheFocus) {
    prepare_text_input(state, maker());
    prepare_text_input(state, maker());
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(log.empty()) << "nothing is sent before a text edit has the focus";
    // Entered before any edit has the focus, as when a click gives the surface the keyboard.
    reenter_text_input(state);
    EXPECT_TRUE(log.empty());

    activate_text_input(state, true, maker());
    EXPECT_THAT(log, ElementsAre("enable", "content_type 192 8", "commit"));
    log.clear();
    activate_text_input(state, false, maker());
    EXPECT_THAT(log, ElementsAre("enable", "content_type 0 0", "commit"));
    log.clear();
    // The compositor's re-enter enables it again with the last edit's content type.
    reenter_text_input(state);
    EXPECT_THAT(log, ElementsAre("enable", "content_type 0 0", "commit"));
    log.clear();
    deactivate_text_input(state);
    EXPECT_THAT(log, ElementsAre("disable", "commit"));
    log.clear();
    reenter_text_input(state);
    EXPECT_TRUE(log.empty()) << "no edit has the focus";
    activate_text_input(state, false, maker());
    EXPECT_THAT(log, ElementsAre("enable", "content_type 0 0", "commit"));
    EXPECT_EQ(made, 1);
}

TEST_F(TextInputRequestsTest, WithoutAManagerOrASeatEachActivationWarnsOnce) {
    const std::string no_manager =
        "tovik: activate_text_input: no text_input_manager (compositor did not advertise "
        "zwp_text_input_manager_v3)\n";
    testing::internal::CaptureStderr();
    prepare_text_input(state, maker(TextInputUnavailable::NoManager));
    activate_text_input(state, false, maker(TextInputUnavailable::NoManager));
    activate_text_input(state, true, maker(TextInputUnavailable::NoManager));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), no_manager + no_manager);
    testing::internal::CaptureStderr();
    activate_text_input(state, false, maker(TextInputUnavailable::NoSeat));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tovik: activate_text_input: no seat available\n");
    EXPECT_EQ(state.object, nullptr);
    EXPECT_TRUE(log.empty());
    // The flag is kept for a later re-enter all the same.
    EXPECT_FALSE(state.password);
}

// The focused edit "héllo" with its caret after the é and the caret drawn at (40, 8).
FocusedEditState hello(size_t caret = 3, std::optional<LogicalRect> rect = LogicalRect{40, 8, 1, 12}) {
    return {.text = "h\u00e9llo", .caret = caret, .anchor = caret, .caret_rect = rect};
}

TEST_F(TextInputRequestsTest, WhatChangedGoesOutBeforeItsCommitAndOnlyOnce) {
    report_text_input(state, hello());
    EXPECT_TRUE(log.empty()) << "no object, no edit";
    prepare_text_input(state, maker());
    activate_text_input(state, false, maker());
    log.clear();
    report_text_input(state, hello());
    EXPECT_THAT(log, ElementsAre("surrounding \"h\u00e9llo\" 3 3", "cause 1", "cursor_rectangle 40 8 1 12", "commit"));
    log.clear();
    report_text_input(state, hello());
    EXPECT_TRUE(log.empty()) << "nothing changed";
    // The caret drawn elsewhere alone, then the text alone: each with its own commit.
    report_text_input(state, hello(3, LogicalRect{48, 8, 1, 12}));
    EXPECT_THAT(log, ElementsAre("cursor_rectangle 48 8 1 12", "commit"));
    log.clear();
    report_text_input(state, hello(6, LogicalRect{48, 8, 1, 12}));
    EXPECT_THAT(log, ElementsAre("surrounding \"h\u00e9llo\" 6 6", "cause 1", "commit"));
    log.clear();
    // Enabling again makes the input method forget: everything is told again.
    reenter_text_input(state);
    report_text_input(state, hello(6, LogicalRect{48, 8, 1, 12}));
    EXPECT_THAT(log, ElementsAre("enable", "content_type 0 0", "commit", "surrounding \"h\u00e9llo\" 6 6", "cause 1",
                                 "cursor_rectangle 48 8 1 12", "commit"));
    log.clear();
    deactivate_text_input(state);
    report_text_input(state, hello(1));
    EXPECT_THAT(log, ElementsAre("disable", "commit")) << "nothing while no edit has the focus";
}

TEST_F(TextInputRequestsTest, APasswordEditTellsOnlyWhereItsCaretIs) {
    activate_text_input(state, true, maker());
    log.clear();
    report_text_input(state, hello());
    report_text_input(state, hello(6));
    EXPECT_THAT(log, ElementsAre("cursor_rectangle 40 8 1 12", "commit"));
    // The composition a password edit is sent is not shown either.
    state.pending = {.preedit = Preedit{.text = "x"}, .sent = true};
    EXPECT_TRUE(finish_input_method_done(state, state.commits).has_value());
    EXPECT_EQ(state.preedit, std::nullopt);
}

TEST_F(TextInputRequestsTest, ADoneOfAnOlderCommitIsAppliedButNotAnswered) {
    activate_text_input(state, false, maker());
    report_text_input(state, hello());
    ASSERT_EQ(state.commits, 2u);
    log.clear();

    // The input method answered the enable's commit while the second was on its way.
    state.pending = {.commit = "x", .preedit = Preedit{.text = "ni", .cursor = 2}, .sent = true};
    const std::optional<PendingInputMethod> older = finish_input_method_done(state, 1);
    ASSERT_TRUE(older.has_value());
    EXPECT_EQ(older->commit, "x");
    EXPECT_EQ(state.preedit, (Preedit{.text = "ni", .cursor = 2}));
    report_text_input(state, hello(4, LogicalRect{50, 8, 1, 12}));
    EXPECT_TRUE(log.empty()) << "the state after an older done is not answered";
    // What it held goes out with the next report, caused by something else than the input method.
    report_text_input(state, hello(4, LogicalRect{50, 8, 1, 12}));
    EXPECT_THAT(log, ElementsAre("surrounding \"h\u00e9llo\" 4 4", "cause 1", "cursor_rectangle 50 8 1 12", "commit"));
    log.clear();

    // A current done's change is told with the cause "input method"; a later done that names the
    // last commit lets a held answer go, also one that brings nothing.
    state.pending = {.commit = "y", .sent = true};
    finish_input_method_done(state, 1);
    EXPECT_EQ(state.preedit, std::nullopt) << "a change without a composition ends the one shown";
    EXPECT_EQ(finish_input_method_done(state, state.commits), std::nullopt);
    state.changed_by_input_method = true;
    report_text_input(state, hello(5, LogicalRect{50, 8, 1, 12}));
    EXPECT_THAT(log, ElementsAre("surrounding \"h\u00e9llo\" 5 5", "cause 0", "commit"));
}

// What is applied at a done: nothing when nothing came since the last one, when it answers a
// commit made before the latest enable, or while no text edit has the focus.
TEST_F(TextInputRequestsTest, ADoneAppliesOnlyWhatCameForTheEnabledEdit) {
    const PendingInputMethod commit{.commit = "x", .sent = true};
    state.pending = commit;
    EXPECT_EQ(finish_input_method_done(state, 0), std::nullopt) << "never enabled";
    activate_text_input(state, false, maker());
    state.pending = {.preedit = Preedit{.text = "ni"}, .sent = true};
    finish_input_method_done(state, state.commits);
    EXPECT_EQ(finish_input_method_done(state, state.commits), std::nullopt) << "a bare done";
    EXPECT_EQ(state.preedit, std::nullopt) << "which ends the composition";
    deactivate_text_input(state);
    activate_text_input(state, false, maker());  // another edit
    const uint32_t enabled = state.commits;
    state.pending = {.preedit = Preedit{.text = "ni"}, .sent = true};
    finish_input_method_done(state, enabled);
    for (const uint32_t serial : {enabled - 2, enabled - 1, 0u - 1u}) {
        state.pending = commit;
        EXPECT_EQ(finish_input_method_done(state, serial), std::nullopt) << serial;
    }
    EXPECT_EQ(state.preedit, (Preedit{.text = "ni"})) << "the old edit's dones leave the new composition";
    state.pending = commit;
    EXPECT_EQ(finish_input_method_done(state, enabled)->commit, "x");
    deactivate_text_input(state);
    state.pending = commit;
    EXPECT_EQ(finish_input_method_done(state, state.commits), std::nullopt) << "disabled";
}

TEST_F(TextInputRequestsTest, TheCompositionGoesAtEnableDisableAndLeave) {
    activate_text_input(state, false, maker());
    const auto compose = [&] {
        state.pending = {.preedit = Preedit{.text = "\ud55c"}, .sent = true};
        finish_input_method_done(state, state.commits);
        ASSERT_TRUE(state.preedit.has_value());
    };
    compose();
    EXPECT_TRUE(leave_text_input(state));
    EXPECT_EQ(state.preedit, std::nullopt);
    EXPECT_FALSE(leave_text_input(state)) << "nothing was shown";
    compose();
    activate_text_input(state, false, maker());  // another edit got the focus
    EXPECT_EQ(state.preedit, std::nullopt);
    compose();
    deactivate_text_input(state);
    EXPECT_EQ(state.preedit, std::nullopt);
    // A composition sent before a leave does not come back at the next done.
    activate_text_input(state, false, maker());
    state.pending.preedit = Preedit{.text = "a"};
    leave_text_input(state);
    finish_input_method_done(state, state.commits);
    EXPECT_EQ(state.preedit, std::nullopt);
}

TEST(SurroundingText, IsCutToTheLimitOnCharacterBoundariesAroundTheCaret) {
    const std::string ascii(5000, 'a');
    std::string wide;  // 2500 two-byte characters, then one three-byte one, then ASCII
    for (int i = 0; i < 2500; ++i) wide += "\u00e9";
    wide += "\u4f60" + std::string(1000, 'b');
    struct Case {
        const char* name;
        const std::string& text;
        size_t caret, anchor;
        size_t start;  // where the window starts in the text
        size_t length;
    };
    const std::string short_text = "h\u00e9llo";
    const Case cases[] = {
        {"a short text whole", short_text, 3, 1, 0, short_text.size()},
        {"the caret in the middle", ascii, 2500, 2500, 500, 4000},
        {"the caret at the end", ascii, 5000, 5000, 1000, 4000},
        {"the caret at the start", ascii, 0, 0, 0, 4000},
        {"a selection that fits, centred", ascii, 3000, 1000, 0, 4000},
        {"a selection too wide: around the caret", ascii, 4900, 100, 1000, 4000},
        // Kept to the last 4000 bytes, the window would start inside an é: it starts after it.
        {"a two-byte character at the start", wide, wide.size(), wide.size(), 2004, 3999},
        // The window would end inside the three-byte character: it ends before it.
        {"a three-byte character at the end", wide, 3002, 3002, 1002, 3998},
        {"a caret inside a character counts from its start", wide, 2001, 2001, 0, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SurroundingText got = surrounding_text(c.text, c.caret, c.anchor);
        EXPECT_LE(got.text.size(), SURROUNDING_TEXT_LIMIT);
        EXPECT_EQ(got.text, c.text.substr(c.start, c.length));
        const size_t caret = platform::floor_char_boundary(c.text, c.caret);
        EXPECT_EQ(got.cursor, static_cast<int32_t>(caret - c.start));
        const size_t anchor =
            std::clamp(platform::floor_char_boundary(c.text, c.anchor), c.start, c.start + got.text.size());
        EXPECT_EQ(got.anchor, static_cast<int32_t>(anchor - c.start));
        EXPECT_TRUE(platform::valid_utf8(got.text));
    }
}

}  // namespace
}  // namespace tovik
