// The context menu's placement, its rows under a point, and its paint read back from the trace.

#include "draw/context_menu.hpp"

#include "../support/canvas_pixels.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace tovik {
namespace {

using Fill = CanvasTrace::FillRoundedRect;
using Stroke = CanvasTrace::StrokeRoundedRect;
using Line = CanvasTrace::Line;
using Text = CanvasTrace::Text;

// Checks where the context menu lands, which row a point hits, which rows its state enables and
// what drawing it paints. Placement and hit testing are tables of points. The paint tests mostly
// go through paint, which draws the menu on a traced software canvas and sorts the recorded calls
// by type. One geometry underlies all expected numbers: a menu of 180 × 176 physical pixels with
// four rows of 44, in the order Copy, Cut, Paste, Delete.
TEST(ContextMenuRect, StaysOnTheSurface) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y;
        Rect rect;
    };
    // The menu keeps 4 pixels from each edge, so its corner goes no further than 800 − 180 − 4 =
    // 616 and 600 − 176 − 4 = 420. A NaN coordinate ends at that far limit.
    const Case cases[] = {
        {800, 600, {616, 420, 180, 176}},  // the bottom-right corner
        {2, 2, {4, 4, 180, 176}},
        {100, 200, {100, 200, 180, 176}},
        {700, -50, {616, 4, 180, 176}},
        {nan, nan, {616, 420, 180, 176}},
    };
    for (const Case& c : cases) EXPECT_EQ(context_menu_rect(c.x, c.y, 800, 600), c.rect) << c.x << ", " << c.y;
    // Here the far limit is 100 − 180 − 4 = −84, below the near one; the near margin wins and the
    // menu runs over the far edges.
    EXPECT_EQ(context_menu_rect(50, 50, 100, 100), (Rect{4, 4, 180, 176})) << "a surface smaller than the menu";
}

TEST(ContextMenuRow, IsTheQuarterUnderThePoint) {
    const Rect menu{100, 200, 180, 176};
    struct Case {
        float x, y;
        std::optional<ContextMenuRow> row;
    };
    // The row is the distance from the top divided by 44: y 243.9 gives just under 1, Copy, and
    // 244 gives exactly 1, Cut. The right edge at 280 still belongs to the menu, while the bottom
    // edge at 376 would give 4, which is no row. A NaN coordinate hits nothing.
    const Case cases[] = {
        {100, 200, ContextMenuRow::Copy},    // the top left corner belongs to it
        {280, 243.9f, ContextMenuRow::Copy},
        {150, 244, ContextMenuRow::Cut},
        {150, 300, ContextMenuRow::Paste},
        {150, 375.9f, ContextMenuRow::Delete},
        {150, 376, std::nullopt},  // the bottom edge
        {99.9f, 250, std::nullopt},
        {280.1f, 250, std::nullopt},
        {150, 199, std::nullopt},
        {std::nanf(""), 250, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(context_menu_row_at(menu, c.x, c.y), c.row) << c.x << ", " << c.y;
}

// One list per type of call. The order between different types is lost, so these lists cannot
// show, say, whether a label came before the panel.
struct Painted {
    std::vector<Fill> fills;
    std::vector<Stroke> strokes;
    std::vector<Line> lines;
    std::vector<Text> texts;
};

// The five colours all differ, so a matching colour in a check points to one entry of the palette.
const Palette kPalette{.surface = {1, 1, 1, 1},
                       .surface_alt = {0.9f, 0.9f, 0.9f, 1},
                       .text_primary = {0.1f, 0.1f, 0.1f, 1},
                       .text_secondary = {0.5f, 0.5f, 0.5f, 1},
                       .divider = {0, 0, 0, 0.1f}};

// The trace is attached right before drawing, so it holds only the menu's own calls.
Painted paint(const ContextMenuState& menu, std::string_view language, float scale = 1.0f) {
    Canvas canvas = Canvas::make_software(400, 400);
    canvas.set_scale(scale);
    auto trace = std::make_shared<CanvasTrace>();
    canvas.set_trace(trace);
    draw_context_menu(canvas, menu, kPalette, language);
    return {trace->calls<Fill>(), trace->calls<Stroke>(), trace->calls<Line>(), trace->calls<Text>()};
}

TEST(DrawContextMenu, PaintsPanelHighlightLabelsAndSeparators) {
    const ContextMenuState menu{.widget = 3, .rect = {10, 20, 180, 176}, .has_selection = true, .can_paste = false};
    const Painted p = paint(menu, "en");
    // The panel has to come before the highlight, or it would cover it.
    ASSERT_EQ(p.fills.size(), 2u);
    EXPECT_EQ(p.fills[0].rect, menu.rect);
    EXPECT_EQ(p.fills[0].color, kPalette.surface);
    EXPECT_EQ(p.fills[0].radii, CornerRadii::all(8));
    // The highlight is the row's rectangle drawn in by 4 at the sides and 2 above and below: 10 +
    // 4 = 14, 20 + 2 = 22, 180 − 8 = 172 and 44 − 4 = 40.
    EXPECT_EQ(p.fills[1].rect, (Rect{14, 22, 172, 40})) << "the highlight behind Copy";
    EXPECT_EQ(p.fills[1].color, kPalette.surface_alt);
    EXPECT_EQ(p.fills[1].radii, CornerRadii::all(6));
    ASSERT_EQ(p.strokes.size(), 1u);
    EXPECT_EQ(p.strokes[0].rect, menu.rect);
    EXPECT_EQ(p.strokes[0].color, kPalette.divider);
    EXPECT_EQ(p.strokes[0].line_width, 1.0f);

    ASSERT_EQ(p.texts.size(), 4u);
    const char* labels[] = {"Copy", "Cut", "Paste", "Delete"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(p.texts[i].text, labels[i]);
        EXPECT_EQ(p.texts[i].x, 26.0f);
        // The baseline lies 27 below the row's top, so Paste, the third row, has 20 + 88 + 27 =
        // 135.
        EXPECT_EQ(p.texts[i].y, 20.0f + 44.0f * static_cast<float>(i) + 27.0f);
        EXPECT_EQ(p.texts[i].size, 14.0f);
        // Index 2 is Paste, the one row this state disables.
        EXPECT_EQ(p.texts[i].color, i == 2 ? kPalette.text_secondary : kPalette.text_primary) << labels[i];
    }

    // Separators stand only between rows, at y 64, 108 and 152, and stop 8 pixels short of the
    // panel's sides: 10 + 8 = 18 and 190 − 8 = 182.
    ASSERT_EQ(p.lines.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const float y = 20.0f + 44.0f * static_cast<float>(i + 1);
        EXPECT_EQ(std::tuple(p.lines[i].x0, p.lines[i].y0, p.lines[i].x1, p.lines[i].y1), std::tuple(18.0f, y, 182.0f, y));
        EXPECT_EQ(p.lines[i].color, kPalette.divider);
        EXPECT_EQ(p.lines[i].line_width, 1.0f);
    }
}

TEST(DrawContextMenu, WithoutSelectionHighlightsPasteAndGreysTheRest) {
    for (const bool can_paste : {true, false}) {
        const ContextMenuState menu{.rect = {0, 0, 180, 176}, .has_selection = false, .can_paste = can_paste};
        const Painted p = paint(menu, "de");
        ASSERT_EQ(p.fills.size(), 2u);
        // Paste is row 2, so its highlight starts at 2 × 44 + 2 = 90.
        EXPECT_EQ(p.fills[1].rect, (Rect{4, 90, 172, 40})) << "whether Paste is enabled or not";
        ASSERT_EQ(p.texts.size(), 4u);
        EXPECT_EQ(p.texts[0].text, "Kopieren");
        EXPECT_EQ(p.texts[2].text, "Einfügen");
        for (size_t i = 0; i < 4; ++i) {
            // Without a selection the other three rows are disabled whatever can_paste says.
            const bool enabled = i == 2 && can_paste;
            EXPECT_EQ(p.texts[i].color, enabled ? kPalette.text_primary : kPalette.text_secondary) << i;
        }
    }
}

TEST(DrawContextMenu, KeepsItsPhysicalSizeAtScaleTwo) {
    const ContextMenuState menu{.rect = {4, 4, 180, 176}, .has_selection = true};
    const Painted p = paint(menu, "en", 2.0f);
    EXPECT_EQ(p.fills[0].rect, menu.rect);
    // Logical 14, so 28 physical pixels once the canvas applies its scale.
    for (const Text& text : p.texts) EXPECT_EQ(text.size, 14.0f);

    // The trace holds only the arguments of the calls, so a second canvas is read back to see
    // which pixels they reach.
    Canvas canvas = Canvas::make_software(200, 200);
    canvas.set_scale(2.0f);
    // An opaque black ground gives red 0 wherever the white panel does not reach.
    canvas.clear({0, 0, 0, 1});
    draw_context_menu(canvas, menu, kPalette, "en");
    const auto red = [&](uint32_t x, uint32_t y) { return test_support::pixel_at(*canvas.software(), x, y)[0]; };
    // The panel covers x 4 to 184 and y 4 to 180. The two points outside lie 2 pixels below and 4
    // to the right, so a panel enlarged by the scale would cover them.
    EXPECT_EQ(red(170, 170), 255) << "the white panel fills its 180 × 176 rectangle";
    EXPECT_EQ(red(100, 182), 0) << "below it";
    EXPECT_EQ(red(188, 100), 0) << "right of it";
}

TEST(ContextMenuState, EnablesRowsFromItsFlags) {
    const ContextMenuState selection{.has_selection = true, .can_paste = false};
    const ContextMenuState paste{.has_selection = false, .can_paste = true};
    // These three rows follow has_selection alone here; Paste follows can_paste.
    for (const ContextMenuRow row : {ContextMenuRow::Copy, ContextMenuRow::Cut, ContextMenuRow::Delete}) {
        EXPECT_TRUE(selection.enabled(row));
        EXPECT_FALSE(paste.enabled(row));
    }
    EXPECT_FALSE(selection.enabled(ContextMenuRow::Paste));
    EXPECT_TRUE(paste.enabled(ContextMenuRow::Paste));

    // With both flags set, only the password flag can turn a row off. It does so for Copy and Cut,
    // the rows that would take the text out, and leaves Paste and Delete as they were.
    const ContextMenuState password{.has_selection = true, .can_paste = true, .password = true};
    EXPECT_FALSE(password.enabled(ContextMenuRow::Copy));
    EXPECT_FALSE(password.enabled(ContextMenuRow::Cut));
    EXPECT_TRUE(password.enabled(ContextMenuRow::Paste));
    EXPECT_TRUE(password.enabled(ContextMenuRow::Delete));
}

}  // namespace
}  // namespace tovik
