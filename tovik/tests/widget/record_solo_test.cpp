// A slider's hit area reaches as far as its track token's shadows; this needs the fixture theme
// as the process's active theme.

#include "widget/record.hpp"

#include <gtest/gtest.h>

#include "../support/assets.hpp"

namespace tovik {
namespace {

TEST(WidgetRecord, SliderHitAreaCoversItsTrackShadows) {
    set_active_theme(Theme(*test_support::full_theme(ThemeMode::Light).theme));
    const Canvas canvas = Canvas::make_software(412, 800);
    const Rect bounds{10, 20, 100, 40};
    const auto margin = [&](Element::Slider slider) {
        return bounds.x - widget_record(slider, bounds, 0, false, canvas)->hit_rect.x;
    };
    const float card = surface_shadow_extent("card");
    ASSERT_GT(card, 3.0f);
    EXPECT_EQ(margin({.track_token = "card"}), card);
    EXPECT_EQ(margin({.track_token = "card", .dot_thumb = true}), card);
    EXPECT_EQ(margin({.track_token = "no-such-token", .dot_thumb = true}), 3.0f);
    EXPECT_EQ(margin({.track_token = "no-such-token"}), 2.0f);
}

}  // namespace
}  // namespace tovik
