#include "event_loop/text_editing/focus.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(SetFocus, OnlyAMovedFocusRepaintsInFull) {
    struct Case {
        std::optional<WidgetIndex> from, to;
        bool full;
    };
    const Case cases[] = {
        {std::nullopt, 3, true}, {3, 4, true}, {3, std::nullopt, true}, {3, 3, false}, {std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SurfaceInput input{.focus = c.from};
        EXPECT_EQ(set_focus(input, {}, c.to).repaint_full, c.full);
        EXPECT_EQ(input.focus, c.to);
    }
}

}  // namespace
}  // namespace tovik
