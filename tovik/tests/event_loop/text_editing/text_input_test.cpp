// The text-input object's requests, on an object that writes each request into a log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "event_loop/text_editing/text_input.hpp"
#include "../../support/logged_text_input.hpp"

namespace tovik {
namespace {

using testing::ElementsAre;

struct TextInputRequestsTest : testing::Test {
    MakeTextInput maker(std::optional<TextInputUnavailable> unavailable = std::nullopt) {
        return test_support::logged_maker(log, made, unavailable);
    }
    std::vector<std::string> log;
    int made = 0;
    TextInputState state;
};

TEST_F(TextInputRequestsTest, OneObjectFromTheFirstEditUntilTheFocusLeavesEdits) {
    activate_text_input(state, true, maker());
    EXPECT_THAT(log, ElementsAre("enable", "content_type 192 8", "commit"));
    log.clear();
    activate_text_input(state, false, maker());
    EXPECT_THAT(log, ElementsAre("content_type 0 0", "commit"));
    EXPECT_EQ(made, 1);
    log.clear();
    // The compositor's re-enter enables it again with the last edit's content type.
    reenter_text_input(state);
    EXPECT_THAT(log, ElementsAre("enable", "content_type 0 0", "commit"));
    log.clear();
    deactivate_text_input(state);
    EXPECT_THAT(log, ElementsAre("disable", "commit", "destroy"));
    EXPECT_EQ(state.object, nullptr);
    log.clear();
    deactivate_text_input(state);
    reenter_text_input(state);
    EXPECT_TRUE(log.empty());
}

TEST_F(TextInputRequestsTest, WithoutAManagerOrASeatEachActivationWarnsOnce) {
    const std::string no_manager =
        "tovik: activate_text_input: no text_input_manager (compositor did not advertise "
        "zwp_text_input_manager_v3)\n";
    testing::internal::CaptureStderr();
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

}  // namespace
}  // namespace tovik
