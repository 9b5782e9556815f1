// The title bar and the fallback banner, read back from the canvas trace.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/assets.hpp"
#include "draw/decorations.hpp"

namespace tovik {

// Found by the matchers through the trace's namespace.
bool operator==(const CanvasTrace::FillRoundedRect& a, const CanvasTrace::FillRoundedRect& b) {
    // The floats are compared exactly, without tolerance, so an expected fill must give the very
    // values the painter computes.
    return a.rect == b.rect && a.color == b.color && a.radii == b.radii;
}
// The ends are compared in order, so the same segment drawn from its other end counts as a
// different line.
bool operator==(const CanvasTrace::Line& a, const CanvasTrace::Line& b) {
    return a.color == b.color && a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 &&
           a.line_width == b.line_width;
}

namespace {

using testing::ElementsAre;
using Fill = CanvasTrace::FillRoundedRect;
using Line = CanvasTrace::Line;
using Text = CanvasTrace::Text;

constexpr Color kWhite{1, 1, 1, 1};

// Each call puts a new, empty trace on the canvas in place of the one before, so a test can check
// later painting apart from earlier calls.
std::shared_ptr<CanvasTrace> traced(Canvas& canvas) {
    auto trace = std::make_shared<CanvasTrace>();
    canvas.set_trace(trace);
    return trace;
}

TEST(TitleBar, PaintsBarTitleCloseBoxCrossAndRuleAtScale) {
    Canvas canvas = Canvas::make_software(824, 400);
    canvas.set_scale(2.0f);
    auto trace = traced(canvas);
    const Rect box = draw_title_bar(canvas, "Beamlet", 824, 72.0f, 2.0f);
    // The box is 56 pixels in a bar of 72, which leaves 8 above and below; its right edge, 752 +
    // 56 = 808, is 16 from the surface's edge.
    EXPECT_EQ(box, (Rect{752, 8, 56, 56}));

    // ElementsAre fixes both count and order, the bar before the box that lies on it. Each kind of
    // call is read separately, so the order between fills, lines and text is not checked.
    EXPECT_THAT(trace->calls<Fill>(), ElementsAre(Fill{{0, 0, 824, 72}, {0.15f, 0.15f, 0.18f, 1}, {}},
                                                  Fill{box, {1, 1, 1, 0.1f}, CornerRadii::all(8)}));
    // Arms of 14 pixels from the box's centre (780, 36).
    EXPECT_THAT(trace->calls<Line>(), ElementsAre(Line{kWhite, 766, 22, 794, 50, 4}, Line{kWhite, 794, 22, 766, 50, 4},
                                                  Line{{1, 1, 1, 0.15f}, 0, 71.5f, 824, 71.5f, 1}));
    const std::vector<Text> texts = trace->calls<Text>();
    // An assertion rather than an expectation, since texts[0] below must not be read from an empty
    // vector.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Beamlet");
    // The size is recorded unscaled: it stays 15 at scale 2, while the baseline below counts it as
    // 30 pixels.
    EXPECT_EQ(texts[0].size, 15.0f);
    EXPECT_EQ(texts[0].color, kWhite);
    // The title is centred on the full 824 pixels, not on the room left of the close box.
    EXPECT_FLOAT_EQ(texts[0].x, (824.0f - canvas.measure_text("Beamlet", 15.0f)) / 2.0f);
    // The baseline is (72 + 30) / 2 - 2 = 49.
    EXPECT_EQ(texts[0].y, (72.0f + 30.0f) / 2.0f - 2.0f);

    // No bar: nothing painted, and a close box nothing can hit.
    auto none = traced(canvas);
    EXPECT_EQ(draw_title_bar(canvas, "Beamlet", 824, 0.0f, 2.0f), Rect{});
    EXPECT_TRUE(none->entries.empty());
}

TEST(FallbackBanner, ShowsWhileTheFallbackThemeIsActive) {
    const ThemeSnapshot fallback(test_support::builtin_fallback(ThemeMode::Light));

    // The first two cases differ only in scale, and the third is narrower than the text.
    for (const auto& [width, scale] : {std::pair{1080u, 1.0f}, std::pair{2160u, 2.0f}, std::pair{120u, 1.0f}}) {
        SCOPED_TRACE(width);
        Canvas canvas = Canvas::make_software(width, 100);
        canvas.set_scale(scale);
        auto trace = traced(canvas);
        draw_fallback_banner(canvas, fallback, width, scale);
        EXPECT_THAT(trace->calls<Fill>(),
                    ElementsAre(Fill{{0, 0, static_cast<float>(width), 24 * scale}, {0.75f, 0.1f, 0.1f, 1}, {}}));
        const std::vector<Text> texts = trace->calls<Text>();
        ASSERT_EQ(texts.size(), 1u);
        // The wording is spelled out here, so a changed fallback_banner_text fails the test.
        EXPECT_EQ(texts[0].text, "tovik: fallback theme \u2014 install `tovik-theme-default`");
        EXPECT_EQ(texts[0].size, 12.0f);
        EXPECT_EQ(texts[0].color, kWhite);
        // The baseline is 16 at scale 1 and 34 at scale 2: the 18 scales, the 2 does not.
        EXPECT_EQ(texts[0].y, 18 * scale - 2);
        const float centred = (static_cast<float>(width) - canvas.measure_text(fallback_banner_text, 12.0f)) / 2.0f;
        // Too wide for the surface: it starts at the inset and runs off the right edge.
        EXPECT_FLOAT_EQ(texts[0].x, width == 120u ? 6.0f : centred);
    }

    // A theme of its own, even one lacking tokens: no banner.
    const ThemeSnapshot loaded(ActiveTheme{std::make_shared<const Theme>(), ThemeMode::Light, false});
    Canvas canvas = Canvas::make_software(400, 100);
    auto trace = traced(canvas);
    draw_fallback_banner(canvas, loaded, 400, 1.0f);
    EXPECT_TRUE(trace->entries.empty());
}

}  // namespace
}  // namespace tovik
