// The canvas front: its dispatch and its trace, and the same scenes through it on both back ends,
// compared pixel by pixel (the OpenGL ES canvas off-screen on Mesa's surfaceless platform against
// the software canvas).

#include "canvas.hpp"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "render/software_canvas.hpp"
#include "text_shaping.hpp"
#include "theme/assets.hpp"
#include "support/canvas_pixels.hpp"
#include "support/gles.hpp"
#include "support/scene.hpp"

namespace tovik {
namespace {

using test_support::gles_context;
using test_support::gles_pixels;

// Paints the same scene through a Canvas on the software and the OpenGL ES back end and bounds how
// far apart the two pixel buffers may be, then checks the front itself: which back end it holds,
// what it forwards and what its trace records. The comparisons mostly go through draw_both, which
// builds both canvases, runs the scene on each and hands the pixels to compare. A scene therefore
// runs twice and must issue the same calls each time. The trace test needs no second back end: it
// reads the recorded calls back by type from a CanvasTrace that a canvas shares with its layers.
struct Difference {
    int largest = 0;    // of any channel of any pixel
    size_t apart = 0;   // pixels with a channel more than 4 apart
};

// Takes the largest of a pixel's four channel differences as the pixel's own. Channels 1, 6, 0 and
// 2 apart make 6, which may raise the largest and counts once as apart; a pixel exactly 4 apart
// does not count. The loop runs over a's size, so b must be at least as long and the length a
// multiple of four.
Difference compare(const std::vector<uint8_t>& a, std::span<const uint8_t> b) {
    Difference d;
    for (size_t at = 0; at < a.size(); at += 4) {
        int pixel = 0;
        for (size_t c = at; c < at + 4; ++c) pixel = std::max(pixel, std::abs(int{a[c]} - int{b[c]}));
        d.largest = std::max(d.largest, pixel);
        d.apart += pixel > 4;
    }
    return d;
}

// Starts at byte 3, the first pixel's alpha, and steps a whole pixel, so a pixel counts once its
// alpha is not 0, whatever its colour.
size_t painted(std::span<const uint8_t> pixels) {
    size_t count = 0;
    for (size_t at = 3; at < pixels.size(); at += 4) count += pixels[at] != 0;
    return count;
}

// Draws the scene on a software and an OpenGL ES canvas of that size and scale.
Difference draw_both(uint32_t width, uint32_t height, float scale, const std::function<void(Canvas&)>& scene,
                     size_t* painted_pixels = nullptr) {
    Canvas software = Canvas::make_software(width, height);
    Canvas gles = Canvas::make_gles(gles_context().gl(), true, width, height);
    // The scale is set before the scene runs, so everything the scene draws is under it. Both
    // canvases are new on each call, so state a scene leaves behind cannot reach the next one.
    for (Canvas* canvas : {&software, &gles}) {
        canvas->set_scale(scale);
        scene(*canvas);
    }
    // The span owns no bytes, so it is read here while the software canvas is still in scope.
    const std::span<const uint8_t> reference = software.software()->pixels();
    if (painted_pixels != nullptr) *painted_pixels = painted(reference);
    return compare(gles_pixels(*gles.gles()), reference);
}

// Runs each script at two scales and four sizes. The ink count comes from the software canvas and
// guards the comparison: two blank canvases would otherwise agree perfectly.
TEST(Backends, DrawTextInSeveralScriptsAndSizesAlike) {
    struct Case {
        const char* script;
        std::string text;
    };
    const Case cases[] = {
        {"Latin", "Beamlet status 42 — ready"},
        {"Arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
        {"Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
        {"Devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E"},
        {"CJK", "\u4F60\u597D\uFF0C\u4E16\u754C \u3053\u3093\u306B\u3061\u306F"},
        {"Thai", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"},
    };
    for (const Case& c : cases) {
        for (float scale : {1.0f, 2.0f}) {
            size_t ink = 0;
            const Difference d = draw_both(
                480, 200, scale,
                [&](Canvas& canvas) {
                    // Baselines are physical pixels while sizes are logical, hence the factor
                    // scale in each step. At scale 1 they fall at 25.9, 40.75, 64.95 and 102.35;
                    // at scale 2 the last is 16 + 172.7 = 188.7, still inside the 200 rows.
                    float baseline = 16;
                    for (float size : {9.0f, 13.5f, 22.0f, 34.0f}) {
                        baseline += size * scale * 1.1f;
                        canvas.draw_text(c.text, {0.1f, 0.2f, 0.7f, 0.9f}, 6.3f, baseline, size);
                    }
                },
                &ink);
            // Stands after the drawing, so it labels the failures of the two checks below.
            SCOPED_TRACE(std::string(c.script) + " at scale " + std::to_string(scale));
            EXPECT_GT(ink, 800u);
            // Glyphs land on the same pixels with the same coverage; only the blending rounds.
            EXPECT_LE(d.largest, 2);
        }
    }
}

TEST(Backends, DrawPicturesScaledAndFadedAlike) {
    // Static, so the scenes that capture nothing can still name it; shared_rings is an ordinary
    // local and has to be captured by reference, which holds because the scenes run before this
    // test returns.
    static const std::vector<uint8_t> checker = test_support::checker_picture(12, 12, 3);
    static const std::vector<uint8_t> rings = test_support::ring_picture(192);
    const ImageData shared_rings(rings, 192, 192);
    struct Case {
        const char* name;
        std::function<void(Canvas&)> scene;
    };
    // The cases cover copying 1:1, enlarging 12 pixels to 96, shrinking 192 to 150, and fading.
    // The last one joins the canvas's opacity with the call's own, at a corner that is not on a
    // whole pixel.
    const Case cases[] = {
        {"at its size", [](Canvas& c) { c.draw_image_data(checker, 12, 12, {10, 10, 12, 12}, 1.0f); }},
        {"scaled up 8 times", [](Canvas& c) { c.draw_image_data(checker, 12, 12, {4, 4, 96, 96}, 1.0f); }},
        {"scaled down", [&](Canvas& c) { c.draw_image_data(shared_rings, 192, 192, {20, 30, 150, 150}, 1.0f); }},
        {"faded", [&](Canvas& c) { c.draw_image_data(shared_rings, 192, 192, {0, 0, 192, 192}, 0.4f); }},
        {"faded by the canvas",
         [&](Canvas& c) {
             // Not put back afterwards: draw_both makes new canvases for every case.
             c.set_opacity(0.5f);
             c.draw_image_data(checker, 12, 12, {30.4f, 20.6f, 120, 60}, 0.8f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Difference d = draw_both(200, 200, 1.0f, c.scene);
        // Both filter bilinearly between the same texel centres; they round differently.
        EXPECT_LE(d.largest, 4);
    }
}

TEST(Backends, DrawLayersAlike) {
    static const std::vector<uint8_t> checker = test_support::checker_picture(12, 12, 3);
    // Returns a scene with its own copy of the opacity, since the parameter is gone by the time
    // draw_both calls the scene.
    auto scene = [](float opacity) {
        return [opacity](Canvas& canvas) {
            canvas.clear({0.93f, 0.945f, 0.965f, 1.0f});
            canvas.set_opacity(opacity);
            // Made from the canvas being drawn on, so the layer has the same back end; a blit
            // between different kinds ends the program.
            Canvas layer = Canvas::new_offscreen(canvas, 160, 80);
            layer.clear({0, 0, 0, 0});
            layer.fill_rounded_rect({0, 0, 160, 80}, {0.08f, 0.12f, 0.24f, 0.6f}, CornerRadii::all(12));
            layer.draw_text("Layer \u0161\u0127", {1, 1, 1, 1}, 10, 50, 24);
            layer.draw_image_data(checker, 12, 12, {100, 10, 48, 48}, 1.0f);
            // The blit covers rows 30 to 110 and the clip starts at row 40, so the layer's top ten
            // rows are cut off and the test covers clipping as well as blending.
            const Rect clip[] = {{0, 40, 200, 100}};
            canvas.set_clip_rects(clip);
            canvas.blit(layer, 20, 30, 0.0f);
            canvas.clear_clip();
            canvas.set_opacity(1.0f);
        };
    };
    for (float opacity : {1.0f, 0.5f}) {
        SCOPED_TRACE(opacity);
        size_t ink = 0;
        const Difference d = draw_both(200, 160, 1.0f, scene(opacity), &ink);
        // Text, the picture and the blit agree within rounding; the rounded rectangle's edges
        // differ where the two back ends anti-alias differently (its 480-pixel outline).
        EXPECT_LE(d.largest, 32);
        // The outline is 2 × (160 + 80) = 480 pixels, of which the clip hides the top part.
        EXPECT_LT(d.apart, 480u);
        // The scene starts with an opaque clear, so all 32,000 pixels must still have alpha after
        // the layer is blended in.
        EXPECT_EQ(ink, 200u * 160);
    }
}

// Tells whether a glyph was drawn by looking for it in the canvas's own glyph store: one outside
// the clip must never have got there. Each back end is checked with a wide clip-free canvas, a
// clipped one and a narrow one.
TEST(Backends, DrawOnlyTheGlyphsTheirClipShows) {
    // About 4,000 pixels of one letter between two others that never show.
    const std::string line = "Z" + std::string(600, 'A') + "B";
    constexpr float SIZE = 10.0f;
    const auto make = [](Canvas::Kind kind, uint32_t width) {
        return kind == Canvas::Kind::Gles ? Canvas::make_gles(gles_context().gl(), true, width, 30)
                                          : Canvas::make_software(width, 30);
    };
    const auto pixels = [](const Canvas& canvas) {
        if (canvas.gles()) return gles_pixels(*canvas.gles());
        const std::span<const uint8_t> bytes = canvas.software()->pixels();
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    // Looks the glyph up by font, size and index, in the atlas or in the software cache. The size
    // must be the one the line was drawn at, or the answer is false for every glyph.
    const auto holds = [](const Canvas& canvas, char32_t c) {
        const ShapingFont& font = canvas.primary_font();
        const uint16_t glyph = font->glyph_index(c);
        if (const GlesCanvas* gles = canvas.gles())
            return gles->atlas().entries.contains({glyph, GlyphAtlas::size_key(SIZE), font->id()});
        return canvas.software()->glyph_cache().find(font->id(), SIZE, glyph) != nullptr;
    };
    for (const Canvas::Kind kind : {Canvas::Kind::Software, Canvas::Kind::Gles}) {
        SCOPED_TRACE(kind == Canvas::Kind::Gles ? "gles" : "software");
        // Makes each back end start without a shaped line left over from the round before.
        ShapeCache::this_thread().clear();
        Canvas whole = make(kind, 5000);
        whole.draw_text(line, {0, 0, 0, 1}, 0.0f, 20.0f, SIZE);
        // Shows that holds can find both end letters; without this the EXPECT_FALSE checks below
        // could pass because the lookup never matches.
        ASSERT_TRUE(holds(whole, U'Z') && holds(whole, U'B'));

        Canvas clipped = make(kind, 5000);
        // Columns 2000 to 2100 lie in the middle of the run of A, far from Z at the start and B
        // near pixel 4,000.
        const Rect clip[] = {{2000, 0, 100, 30}};
        clipped.set_clip_rects(clip);
        clipped.draw_text(line, {0, 0, 0, 1}, 0.0f, 20.0f, SIZE);
        EXPECT_TRUE(holds(clipped, U'A'));
        EXPECT_FALSE(holds(clipped, U'Z'));
        EXPECT_FALSE(holds(clipped, U'B'));
        // Inside the clip every glyph sits where the whole line put it.
        const std::vector<uint8_t> a = pixels(whole), b = pixels(clipped);
        size_t ink = 0;
        for (size_t row = 0; row < 30; ++row) {
            for (size_t col = 2000; col < 2100; ++col) {
                // Byte offset of a pixel in rows of 5,000: row 1, column 2000 is (5000 + 2000) × 4
                // = 28,000. The text is black, so comparing alpha alone compares the coverage.
                const size_t at = (row * 5000 + col) * 4;
                ASSERT_EQ(a[at + 3], b[at + 3]) << col << "," << row;
                ink += b[at + 3] != 0;
            }
        }
        // Equal alpha would also hold for two empty regions, so some ink is required.
        EXPECT_GT(ink, 100u);

        // Without a clip the canvas's own width bounds the glyphs.
        Canvas narrow = make(kind, 100);
        narrow.draw_text(line, {0, 0, 0, 1}, 0.0f, 20.0f, SIZE);
        EXPECT_TRUE(holds(narrow, U'Z'));
        EXPECT_FALSE(holds(narrow, U'B'));
    }
}

TEST(Backends, BlittingALayerOfTheOtherKindStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the driver has threads
    // The canvases are made inside the statement, so they belong to the child process that exits.
    // The anchored pattern demands that the message is the child's entire error output, and the
    // exit code must be exactly 101.
    EXPECT_EXIT(
        {
            Canvas gles = Canvas::make_gles(gles_context().gl(), true, 8, 8);
            const Canvas layer = Canvas::make_software(4, 4);
            gles.blit(layer, 0, 0, 0.0f);
        },
        testing::ExitedWithCode(101), "^not implemented: cross-backend blit not supported\n$");
}

TEST(Canvas, DispatchesToItsSoftwareBackEnd) {
    Canvas canvas = Canvas::make_software(40, 30);
    ASSERT_EQ(canvas.kind(), Canvas::Kind::Software);
    ASSERT_NE(canvas.software(), nullptr);
    canvas.set_scale(2.0f);
    canvas.resize(60, 40);
    EXPECT_EQ(canvas.software()->width(), 60u);
    EXPECT_EQ(canvas.scale(), 2.0f);
    // The result is 0.7 × 24. The physical 60 × 40 is divided by the scale of 2, which resize has
    // left in place.
    EXPECT_FLOAT_EQ(canvas.responsive_text_px(24), 16.8f);  // logical 30 × 20

    // Rectangles are in physical pixels: at scale 2 this still paints 10 × 10 = 100 pixels, not
    // 400.
    canvas.fill_rounded_rect({0, 0, 10, 10}, test_support::OPAQUE_RED, {});
    EXPECT_EQ(test_support::painted(*canvas.software()), 100u);
    EXPECT_EQ(canvas.measure_text("Status", 12), measure_text(canvas.fields().fonts, canvas.scale(), "Status", 12));
    EXPECT_EQ(canvas.font_for_family("missing", 400, FontStyle::Normal), canvas.primary_font());

    // The nested-clip pattern: save, narrow, restore.
    const Rect outer[] = {{0, 0, 30, 30}};
    canvas.set_clip_rects(outer);
    // Has to be a copy: set_clip_rects replaces the canvas's list, so a reference would read the
    // inner clip back instead of the outer one.
    const std::vector<Rect> saved = canvas.clip_rects();
    const Rect inner[] = {{5, 5, 5, 5}};
    canvas.set_clip_rects(inner);
    canvas.set_clip_rects(saved);
    EXPECT_EQ(canvas.clip_rects(), saved);
    canvas.clear_clip();
    EXPECT_TRUE(canvas.clip_rects().empty());
}

TEST(Canvas, TraceRecordsCallsWithTheOpacityInForce) {
    Canvas canvas = Canvas::make_software(100, 80);
    const auto trace = std::make_shared<CanvasTrace>();
    canvas.set_trace(trace);
    const Color ink{0.1f, 0.2f, 0.3f, 1.0f};
    canvas.clear(ink);
    canvas.set_opacity(0.5f);
    canvas.fill_rounded_rect({1, 2, 30, 40}, ink, CornerRadii::all(4));
    canvas.stroke_rounded_rect({1, 2, 30, 40}, ink, {}, 2);
    canvas.draw_line(ink, 0, 0, 10, 10, 1);
    canvas.draw_text("Hi", ink, 5, 20, 14);
    // The trace is checked against this vector's address further down, so the same vector has to
    // be used there.
    const std::vector<uint8_t> pixel{1, 2, 3, 4};
    canvas.draw_image_data(pixel, 1, 1, {0, 0, 4, 4}, 0.75f);
    canvas.set_opacity(1.0f);

    Canvas layer = Canvas::new_offscreen(canvas, 20, 10);
    // The layer writes to the same trace, so its calls stand among the canvas's own in one list.
    EXPECT_EQ(layer.trace(), trace);
    // 50 vw is half of the parent's 100 pixels, not of the layer's 20, which would give 10.
    EXPECT_FLOAT_EQ(layer.resolve_length(Length{.min = {}, .max = {}, .unit = LengthUnit::Vw, .value = 50}), 50.0f);
    layer.clear_rects(std::vector<Rect>{{0, 0, 2, 2}});
    const Rect clip[] = {{0, 0, 50, 50}};
    canvas.set_clip_rects(clip);
    canvas.blit(layer, 7, -3, 12.0f);
    canvas.clear_clip();

    // Six drawing calls, the new layer, its clear_rects, the clip, the blit and the clip's removal
    // make 11. Setting the opacity records nothing; it shows only in the entries that follow.
    ASSERT_EQ(trace->entries.size(), 11u);
    EXPECT_EQ(trace->entries[0].opacity, 1.0f);
    EXPECT_EQ(trace->entries[1].opacity, 0.5f);
    const auto fills = trace->calls<CanvasTrace::FillRoundedRect>();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].rect, (Rect{1, 2, 30, 40}));
    EXPECT_EQ(fills[0].color, ink);
    EXPECT_EQ(fills[0].radii, CornerRadii::all(4));
    EXPECT_EQ(trace->calls<CanvasTrace::StrokeRoundedRect>().at(0).line_width, 2.0f);
    EXPECT_EQ(trace->calls<CanvasTrace::Line>().at(0).x1, 10.0f);
    const auto texts = trace->calls<CanvasTrace::Text>();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Hi");
    EXPECT_EQ(texts[0].size, 14.0f);
    // No font was named in the call, and the trace records that as null.
    EXPECT_EQ(texts[0].font, nullptr);
    EXPECT_EQ(trace->calls<CanvasTrace::Image>().at(0).pixels, pixel.data());
    // This is the call's own argument; the canvas's 0.5 is not multiplied in, which would give
    // 0.375.
    EXPECT_EQ(trace->calls<CanvasTrace::Image>().at(0).opacity, 0.75f);
    EXPECT_EQ(trace->calls<CanvasTrace::Layer>().at(0).width, 20u);
    EXPECT_EQ(trace->calls<CanvasTrace::ClearRects>().at(0).rects, (std::vector<Rect>{{0, 0, 2, 2}}));
    EXPECT_EQ(trace->calls<CanvasTrace::SetClipRects>().at(0).rects, (std::vector<Rect>{{0, 0, 50, 50}}));
    const auto blit = trace->calls<CanvasTrace::Blit>().at(0);
    // Width and height are the layer's, since the blit call passes only a position and a fade.
    EXPECT_EQ(std::tie(blit.x, blit.y, blit.fade, blit.width, blit.height), std::make_tuple(7, -3, 12.0f, 20u, 10u));
    EXPECT_TRUE(std::holds_alternative<CanvasTrace::ClearClip>(trace->entries.back().call));

    canvas.set_trace(nullptr);
    canvas.clear(ink);
    EXPECT_EQ(trace->entries.size(), 11u);
}

TEST(Canvas, HoldsAGlesCanvasWithItsLayersOfTheSameKind) {
    Canvas canvas = Canvas::make_gles(gles_context().gl(), true, 100, 60);
    EXPECT_EQ(canvas.kind(), Canvas::Kind::Gles);
    ASSERT_NE(canvas.gles(), nullptr);
    EXPECT_EQ(canvas.software(), nullptr);
    canvas.set_scale(2);
    canvas.set_text_scale(1.5f);
    Canvas layer = Canvas::new_offscreen(canvas, 10, 10);
    EXPECT_EQ(layer.kind(), Canvas::Kind::Gles);
    EXPECT_EQ(layer.scale(), 2.0f);
    EXPECT_EQ(layer.text_scale(), 1.5f);
    // A layer keeps its parent's physical size for viewport lengths: 100 × 60, not divided by the
    // scale of 2.
    EXPECT_EQ(layer.fields().viewport_override, (ViewportSize{100, 60}));
    canvas.resize(80, 40);
    EXPECT_EQ(canvas.width(), 80u);
    EXPECT_EQ(canvas.gles()->width(), 80u);
    EXPECT_TRUE(canvas.clip_rects().empty());
    EXPECT_GT(canvas.measure_text("tovik", 16), 0.0f);
}

TEST(CanvasDeathTest, BlittingASoftwareLayerOntoAGlesCanvasStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the driver has threads
    // Looser than the test above: any failing exit will do, and the message may stand anywhere in
    // the error output.
    EXPECT_DEATH(
        {
            Canvas canvas = Canvas::make_gles(gles_context().gl(), true, 10, 10);
            canvas.blit(Canvas::make_software(4, 4), 0, 0, 0);
        },
        "not implemented: cross-backend blit not supported");
}

}  // namespace
}  // namespace tovik
