// Overlay ids from keys, and where the tooltip's panel goes and what it holds.

#include "event_loop/tooltip.hpp"

#include <gtest/gtest.h>

#include "event_loop/ids.hpp"

namespace tovik {
namespace {

// The ids are pinned as numbers, so a change to the hash or to which bits are kept fails here. The
// empty key has an id like any other.
TEST(OverlayId, FromKeyKeepsTheLowBitsOfSipHash13) {
    struct Case {
        std::string_view key;
        uint32_t id;
    };
    for (const Case c : {Case{"tovik-tooltip", 54886497u}, Case{"", 600129007u}, Case{"a", 2767251955u}}) {
        EXPECT_EQ(OverlayId::from_key(c.key).value, c.id) << c.key;
    }
    EXPECT_EQ(OverlayId::from_key("tovik-tooltip").to_string(), "OverlayId(54886497)");
}

TEST(TooltipFrame, PlacesThePanelNearTheWidget) {
    // A 540 × 960 main surface; the widget on the main surface unless an origin is given.
    const auto geometry = [](Rect bounds, size_t characters) {
        return TooltipGeometry{.characters = characters, .bounds = bounds, .main_width = 540, .main_height = 960};
    };
    struct Case {
        const char* name;
        TooltipGeometry geometry;
        Rect frame;
    };
    // At scale 2 the 5 characters give (24 + 37.5) × 2 = 123 wide and 56 high. Centred on the
    // widget's middle at 400, x is 338.5, and y is 400 - 12 - 56 = 332.
    TooltipGeometry at_scale_two = geometry({200, 400, 400, 80}, 5);
    at_scale_two.u = at_scale_two.target_scale = 2.0f;
    TooltipGeometry on_overlay = geometry({100, 300, 200, 40}, 5);
    // The origin is added to the result: 169.25 + 10 and 266 + 20.
    on_overlay.origin_x = 10.0f;
    on_overlay.origin_y = 20.0f;
    TooltipGeometry short_surface = geometry({100, 2, 200, 40}, 5);
    // Above the widget, y would be 2 - 6 - 28 = -32. Below it would be 48, and the panel would
    // then end at 76 on a surface 60 high. So it is pulled up to 60 - 28 - 4 = 28, even though it
    // covers the widget.
    short_surface.main_height = 60.0f;
    TooltipGeometry larger_text = geometry({100, 300, 200, 40}, 4);
    // The text scale enlarges the text and not the padding: the width is 24 + 4 × 7.5 × 2 = 84.
    // The height grows from 28 to 44, so y is 300 - 6 - 44 = 250.
    larger_text.text_scale = 2.0f;
    const Case cases[] = {
        // 24 + 7.5 per character wide, 28 high, centred 6 above the widget.
        {"above", geometry({100, 300, 200, 40}, 5), {169.25f, 266, 61.5f, 28}},
        {"near the top: below", geometry({100, 2, 200, 40}, 5), {169.25f, 48, 61.5f, 28}},
        {"near the right edge: 4 from it", geometry({500, 500, 40, 40}, 10), {437, 466, 99, 28}},
        {"near the left edge: 4 from it", geometry({0, 500, 10, 40}, 10), {4, 466, 99, 28}},
        {"100 characters: the widest", geometry({100, 300, 200, 40}, 100), {40, 266, 320, 28}},
        {"no text: the narrowest", geometry({100, 300, 200, 40}, 0), {180, 266, 40, 28}},
        {"scale 2", at_scale_two, {338.5f, 332, 123, 56}},
        {"on an overlay", on_overlay, {179.25f, 286, 61.5f, 28}},
        {"no room below either", short_surface, {169.25f, 28, 61.5f, 28}},
        {"text scale 2", larger_text, {158, 250, 84, 44}},
    };
    for (const Case& c : cases) EXPECT_EQ(tooltip_frame(c.geometry), c.frame) << c.name;
}

TEST(TooltipContent, IsAPanelAtTheFrameWithThePalettesColours) {
    const Palette palette{.bg_page = {0.9f, 0.9f, 0.9f, 1}, .text_primary = {0.1f, 0.2f, 0.3f, 1}};
    const Element content = tooltip_content("Saves", 30, 40, 2.0f, palette);
    // `get_if` gives null for another kind of element, so each level is asserted before the next
    // one is read through it.
    const auto* stack = std::get_if<Element::Stack>(&content);
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->children.size(), 1u);
    const StackChild& child = stack->children[0];
    EXPECT_EQ(std::pair(child.offset_x, child.offset_y), std::pair(30.0f, 40.0f));
    EXPECT_FALSE(child.rect);
    const auto* panel = std::get_if<Element::Panel>(&*child.element);
    ASSERT_NE(panel, nullptr);
    // The palette is used the other way round: its text colour, at 0.95 opacity, fills the panel,
    // and its page colour draws the text.
    EXPECT_EQ(panel->background, (Paint{Paint::Solid{{0.1f, 0.2f, 0.3f, 0.95f}}}));
    EXPECT_EQ(panel->radii, CornerRadii::all(16));
    EXPECT_EQ(panel->padding_top.value, 12.0f);
    EXPECT_EQ(panel->padding_left.value, 24.0f);
    const auto* text = std::get_if<Element::Text>(&*panel->child);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "Saves");
    EXPECT_EQ(text->color, palette.bg_page);
    EXPECT_EQ(text->size.value, 13.0f) << "a text length: the surface's scale applies when drawn";
    EXPECT_TRUE(text->ellipsis);
    EXPECT_FALSE(text->wrap);
}

}  // namespace
}  // namespace tovik
