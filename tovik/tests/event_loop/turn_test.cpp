// What the end of a turn marks for repainting after the application heard a message, over a loop
// state with no compositor (its frames fail, so what was marked stays marked).

#include "event_loop/turn.hpp"

#include <gtest/gtest.h>

#include <any>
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
    std::vector<OverlaySpec> overlays() const override {
        return {OverlaySpec{.id = OverlayId::from_key("status"), .content = Element::Text{.text = last}},
                OverlaySpec{.id = OverlayId::from_key("fixed"), .content = Element::Text{.text = "Fixed"}}};
    }
    void on_surface_resized(uint32_t, uint32_t) override {}
    void on_message(Msg message) override { last = std::any_cast<std::string>(message); }

    std::string last = "Waiting";
};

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
    for (const char* key : {"status", "fixed"}) data.surfaces.overlays.emplace(OverlayId::from_key(key), shown_overlay());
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
        for (const char* key : {"status", "fixed"}) redraw(key) = {.configured = true, .full_repaint = false};
        finish_turn(data);
        const bool changed = std::string_view(message) != "Waiting";
        EXPECT_EQ(redraw("status").dirty, changed);
        EXPECT_EQ(redraw("status").full_repaint, changed);
        EXPECT_FALSE(redraw("fixed").dirty);
    }
}

}  // namespace
}  // namespace tovik
