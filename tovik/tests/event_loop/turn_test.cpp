// What the end of a turn marks for repainting after the application heard a message, over a loop
// state with no compositor (its frames fail, so what was marked stays marked).

#include "event_loop/turn.hpp"

#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "event_loop/loop_requests.hpp"
#include "event_loop/surfaces.hpp"

namespace tovik {
namespace {

// Shows the last message it heard in one overlay, beside an overlay that never changes.
class StatusApp final : public App {
public:
    std::string app_id() const override { return "org.example.status"; }
    Element view() const override { return Element::Column{}; }
    // Builds the list anew from `last` on each call, so a message shows up as different content
    // under the same id.
    std::vector<OverlaySpec> overlays() const override {
        return {OverlaySpec{.id = OverlayId::from_key("status"), .content = Element::Text{.text = last}},
                OverlaySpec{.id = OverlayId::from_key("fixed"), .content = Element::Text{.text = "Fixed"}}};
    }
    void on_surface_resized(uint32_t, uint32_t) override {}
    // The cast throws unless the message holds exactly a `std::string`, so the tests wrap their
    // literals before posting them.
    void on_message(Msg message) override { last = std::any_cast<std::string>(message); }

    // Equal to the first message the repaint test posts, which is what makes that message change
    // nothing.
    std::string last = "Waiting";
};

// Sets by hand the size and the configured flag, as no compositor is there to send them.
SurfaceState shown_overlay() {
    SurfaceState overlay = new_surface_state(PendingLayer{}, "", 0.0f);
    overlay.width = 200;
    overlay.height = 40;
    overlay.redraw.configured = true;
    return overlay;
}

TEST(FinishTurn, AMessageRepaintsTheOverlaysWhoseContentFollowsIt) {
    AppData data(new_surface_state(PendingLayer{}, "", 0.0f));
    data.app = std::make_unique<StatusApp>();
    data.surfaces.main.redraw.configured = true;
    // The surfaces must be stored under the same ids that the application's overlay list uses, or
    // the content could not be matched to them.
    for (const char* key : {"status", "fixed"}) data.surfaces.overlays.emplace(OverlayId::from_key(key), shown_overlay());
    // Returns a reference, so the loop below can overwrite the flags in place as well as read
    // them.
    const auto redraw = [&](const char* key) -> RedrawFlags& {
        return data.surfaces.overlays.at(OverlayId::from_key(key)).redraw;
    };

    // The first turn builds the view and the overlay list.
    LoopRequests(data).repaint(data.surfaces.main, RepaintArea::Full);
    finish_turn(data);
    ASSERT_TRUE(data.cache.overlays);

    // A turn after a message that changes nothing the overlays show, then one that does.
    for (const char* message : {"Waiting", "Connected"}) {
        SCOPED_TRACE(message);
        LoopRequests(data).post(std::string(message));
        // Replaces the flags left by the turn before, so a mark found afterwards was made by this
        // one.
        for (const char* key : {"status", "fixed"}) redraw(key) = {.configured = true, .full_repaint = false};
        finish_turn(data);
        // "Waiting" equals what the overlay already shows, so nothing is marked. "Connected"
        // differs, so the status overlay needs a full repaint while the fixed one stays unmarked.
        const bool changed = std::string_view(message) != "Waiting";
        EXPECT_EQ(redraw("status").dirty, changed);
        EXPECT_EQ(redraw("status").full_repaint, changed);
        EXPECT_FALSE(redraw("fixed").dirty);
    }
}

TEST(FinishTurn, AHeldPaintStillDeliversTheMessagesAndLeavesTheSurfacesWaiting) {
    AppData data(new_surface_state(PendingLayer{}, "", 0.0f));
    auto app = std::make_unique<StatusApp>();
    // Moving the pointer into `data` does not move the application itself, so this reference stays
    // valid as long as `data.app` keeps it.
    const StatusApp& heard = *app;
    data.app = std::move(app);
    data.surfaces.main.redraw.configured = true;
    LoopRequests(data).repaint(data.surfaces.main, RepaintArea::Full);
    LoopRequests(data).post(std::string("Connected"));

    // False holds the painting back but not the messages. The main surface must stay ready, or the
    // next ordinary turn would have nothing to tell it to build the view.
    finish_turn(data, false);
    EXPECT_EQ(heard.last, "Connected");
    EXPECT_FALSE(data.cache.view);  // nothing was built or painted
    EXPECT_TRUE(data.surfaces.main.redraw.ready());

    finish_turn(data);
    EXPECT_TRUE(data.cache.view);
}

TEST(PaintHold, WaitsWhileABurstIsUnreadForAtMostItsLongest) {
    using namespace std::chrono_literals;
    // The smallest amount that is held; exactly `kBurstBytes` is not, as the first case shows.
    constexpr size_t burst = PaintHold::kBurstBytes + 1;
    struct Step {
        std::chrono::milliseconds at;
        size_t waiting;
        bool held;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The limit counts from the first held step of a burst. In the endless one the wait runs out
    // at `kLongest`, a new one begins 1 ms later, and that one ends at 2 × `kLongest` + 1 ms. In
    // the last case the empty socket at 400 ms ends the first wait. The second counts from 450 ms;
    // counted from 0 it would have run out before its last step.
    const std::vector<Case> cases = {
        {"an empty socket or one read's worth", {{0ms, 0, false}, {1ms, 40, false}, {2ms, PaintHold::kBurstBytes, false}}},
        {"a burst, then the socket read", {{0ms, burst, true}, {5ms, 200'000, true}, {10ms, 12, false}}},
        {"a burst that never ends", {{0ms, burst, true},
                                     {PaintHold::kLongest - 1ms, burst, true},
                                     {PaintHold::kLongest, burst, false},
                                     // and waits once more, as long again
                                     {PaintHold::kLongest + 1ms, burst, true},
                                     {2 * PaintHold::kLongest, burst, true},
                                     {2 * PaintHold::kLongest + 1ms, burst, false}}},
        {"a second burst waits as long as the first", {{0ms, burst, true},
                                                      {400ms, 0, false},
                                                      {450ms, burst, true},
                                                      {450ms + PaintHold::kLongest - 1ms, burst, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hold remembers when its wait began, so each case needs a new one while the steps
        // within a case share it.
        PaintHold hold;
        const platform::Clock::time_point start = platform::Clock::now();
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.at.count());
            // The time is passed in, so the steps cover the whole wait without any sleeping.
            EXPECT_EQ(hold.hold(step.waiting, start + step.at), step.held);
        }
    }
}

}  // namespace
}  // namespace tovik
