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

// Each test gets its own fixture, so the log, the count of objects made and the state start
// afresh. The tests hand `state` to every request and then read `log` for what was sent and `made`
// for how many objects were created.
struct TextInputRequestsTest : testing::Test {
    // With no arguments the maker reports nothing unavailable and has a null seat. A test passes a
    // reason to make creation fail, or a seat to tie the object to.
    MakeTextInput maker(std::optional<TextInputUnavailable> unavailable = std::nullopt,
                        const wl_seat* seat = nullptr) {
        return test_support::logged_maker(log, made, unavailable, seat);
    }
    std::vector<std::string> log;
    int made = 0;
    TextInputState state;
};

TEST_F(TextInputRequestsTest, OneObjectFromTheSeatOnEnabledWhileATextEditHasTheFocus) {
    // The second call must find the object already in `state`. Had it run the maker again, `made`
    // would be 2.
    prepare_text_input(state, maker());
    prepare_text_input(state, maker());
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(log.empty()) << "nothing is sent before a text edit has the focus";
    // Entered before any edit has the focus, as when a click gives the surface the keyboard.
    reenter_text_input(state);
    EXPECT_TRUE(log.empty());

    activate_text_input(state, true, maker());
    EXPECT_THAT(log, ElementsAre("enable", "content_type 192 8", "commit"));
    // ElementsAre matches the whole log, so it is emptied before each request that is checked.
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
    // Still one object after a deactivation and a new activation: deactivating sends requests but
    // keeps the object for reuse.
    EXPECT_EQ(made, 1);
}

TEST_F(TextInputRequestsTest, TheObjectGoesWithItsSeat) {
    // The addresses of two fixture members give two distinct non-null pointers. They may be
    // compared but must not be dereferenced as seats.
    const auto* first = reinterpret_cast<const wl_seat*>(&log);
    const auto* other = reinterpret_cast<const wl_seat*>(&made);
    prepare_text_input(state, maker(std::nullopt, first));
    EXPECT_FALSE(forget_text_input_seat(state, other));
    EXPECT_NE(state.object, nullptr);
    EXPECT_TRUE(forget_text_input_seat(state, first));
    EXPECT_THAT(log, ElementsAre("destroy"));
    EXPECT_EQ(state.object, nullptr);
    // The first seat no longer matches once its object is gone, so forgetting it twice reports
    // true and then false.
    EXPECT_FALSE(forget_text_input_seat(state, first));
}

TEST_F(TextInputRequestsTest, WithoutAManagerOrASeatEachActivationWarnsOnce) {
    const std::string no_manager =
        "tovik: activate_text_input: no text_input_manager (compositor did not advertise "
        "zwp_text_input_manager_v3)\n";
    testing::internal::CaptureStderr();
    prepare_text_input(state, maker(TextInputUnavailable::NoManager));
    activate_text_input(state, false, maker(TextInputUnavailable::NoManager));
    activate_text_input(state, true, maker(TextInputUnavailable::NoManager));
    // Three calls but two warnings: preparing fails silently, and each activation tries again and
    // reports once.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), no_manager + no_manager);
    testing::internal::CaptureStderr();
    // This false follows a true, so the check of `state.password` at the end sees the flag of the
    // newest activation even though that one made no object.
    activate_text_input(state, false, maker(TextInputUnavailable::NoSeat));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tovik: activate_text_input: no seat available\n");
    EXPECT_EQ(state.object, nullptr);
    EXPECT_TRUE(log.empty());
    // The flag is kept for a later re-enter all the same.
    EXPECT_FALSE(state.password);
}

}  // namespace
}  // namespace tovik
