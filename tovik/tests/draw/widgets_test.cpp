// The leaf painters through the canvas trace, painted with the full fixture theme: one table row
// per widget kind and state, each listing every call the painter makes. The canvas is 412 pixels
// wide at scale 1, so every fluid size equals its nominal size.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../support/assets.hpp"
#include "../support/canvas_pixels.hpp"
#include "../support/gles.hpp"
#include "../support/trace.hpp"
#include "draw/widgets.hpp"
#include "draw/text.hpp"
#include "theme/snapshot.hpp"

namespace tovik {
namespace {

using test_support::TraceWriter;
using testing::ElementsAreArray;

// One painter call: the element, its rectangle and state, and every canvas call it makes.
struct Case {
    // Shown through SCOPED_TRACE, so a failing row can be told from the others of its table.
    std::string name;
    Element element;
    Rect rect;
    WidgetState state;
    // Compared element by element, so the order of the calls counts as well as their text. An
    // empty list demands that the painter makes no call at all.
    std::vector<std::string> calls;
};

// Joins the canvas, its trace and the theme. GoogleTest builds a new fixture for each test, so a
// clip or theme that one test changes does not reach the next.
class Painters : public testing::Test {
protected:
    void SetUp() override { canvas.set_trace(trace); }

    // Empties the trace first, so the result holds this one painting and not the clip changes or
    // paintings before it. The clip itself stays in force. The writer gets the palette of the
    // current theme, which lets a test replace `theme` and still have its colours named properly.
    std::vector<std::string> paint(const Element& element, Rect rect, WidgetState state = {}) {
        trace->entries.clear();
        draw_widget(element, canvas, rect, state, theme);
        return TraceWriter(theme.palette()).lines(*trace);
    }
    // Paints the rows one after another on the same canvas. The expectation does not stop the
    // loop, so one run reports every row that differs.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_THAT(paint(c.element, c.rect, c.state), ElementsAreArray(c.calls));
        }
    }
    // Measures with the canvas that paints, so expected positions follow the font in use instead
    // of holding fixed text widths.
    float width(std::string_view text, float size) const { return canvas.measure_text(text, size); }
    // Formats a computed coordinate as the trace does. Formatted any other way, an equal value
    // could still differ as a string.
    static std::string num(float v) { return TraceWriter::num(v); }

    ThemeSnapshot theme{test_support::full_theme(ThemeMode::Light)};
    Canvas canvas = Canvas::make_software(412, 800);
    std::shared_ptr<CanvasTrace> trace = std::make_shared<CanvasTrace>();
};

// Four bytes to a pixel, so 8 by 8 needs 256. Widening `w` first keeps the product out of 32-bit
// arithmetic. The trace lines give the picture's size but not its contents, so the byte value 200
// plays no part in the rows.
ImageData picture(uint32_t w, uint32_t h) { return ImageData(std::vector<uint8_t>(size_t{w} * h * 4, 200), w, h); }

TEST_F(Painters, Buttons) {
    const Element pic = Element::Button{.content = picture(8, 8)};
    const Rect square{10, 20, 48, 48};
    // Takes the style as a number, so the rows depend on the order of LabelStyle: 0 is filled, 1
    // filled and outlined, 2 text alone. Reordering the enumerators changes what these rows paint.
    const auto label = [](uint8_t style) {
        return Element::Button{.content = ButtonLabel{"OK"}, .style = static_cast<LabelStyle>(style)};
    };
    const Rect wide{10, 20, 200, 48};
    // The label is centred across the rectangle: half of what its width leaves of 200 goes to the
    // left of it, starting from x 10. Its y of 50 lies 6 below the middle, 20 + 48 / 2 = 44.
    const std::string text = fmt::format("text 'OK' {},50 text-secondary s16", num(10 + (200 - width("OK", 16)) / 2));
    const Element long_label = Element::Button{.content = ButtonLabel{"A label far too long to fit"}, .style = LabelStyle::Plain};
    // The button is 100 wide and its text may take 52, which leaves 24 free on each side.
    const std::string cut = canvas.truncate_to_width("A label far too long to fit", 16, 52);
    // Without this guard a narrower font could let the whole label fit, and the row for cut labels
    // would pass without testing a cut.
    ASSERT_TRUE(cut.ends_with("...")) << cut;
    const std::string cut_text =
        fmt::format("text '{}' {},50 text-secondary s16", cut, num(10 + (100 - width(cut, 16)) / 2));
    const std::string image = "image 8x8 10,20 48x48 o1";
    // The outsets differ by kind. A picture's hover disc reaches 8 beyond the 48 square, giving 64
    // with radius 32, and its focus ring 12, giving 72 with radius 36. The pill's ring reaches 5
    // and its radius grows from 100 to 105, while the bare label's reaches 2 and keeps 100. The
    // picture's ring is painted before the image, the labels' rings after the text.
    check({
        {"picture", pic, square, {}, {image}},
        {"picture hovered", pic, square, {.hovered = true}, {"fill 2,12 64x64 text-primary@0.1 r32", image}},
        {"picture pressed wins over hover",
         pic,
         square,
         {.hovered = true, .pressed = true},
         {"fill 2,12 64x64 text-primary@0.18 r32", image}},
        {"picture focused", pic, square, {.focused = true}, {"stroke -2,8 72x72 accent r36 w3", image}},
        {"pill", label(0), wide, {}, {"fill 10,20 200x48 divider r100", text}},
        {"outlined",
         label(1),
         wide,
         {},
         {"fill 10,20 200x48 surface-alt r100", "stroke 10,20 200x48 divider r100 w2", text}},
        {"bare", label(2), wide, {}, {text}},
        {"labels show no hover or press", label(2), wide, {.hovered = true, .pressed = true}, {text}},
        {"pill focused",
         label(0),
         wide,
         {.focused = true},
         {"fill 10,20 200x48 divider r100", text, "stroke 5,15 210x58 accent r105 w3"}},
        {"bare focused", label(2), wide, {.focused = true}, {text, "stroke 8,18 204x52 accent r100 w3"}},
        {"cut label", long_label, {10, 20, 100, 48}, {}, {cut_text}},
    });
}

TEST_F(Painters, Sliders) {
    // The track is inset by the thumb's radius, 12, at both ends: 10 + 12 = 22 and 200 - 24 = 176.
    // The thumb therefore stays inside the rectangle, spanning 10 to 34 at value 0 and 186 to 210
    // at value 1.
    const Rect rect{10, 20, 200, 36};
    // Track (22, 33, 176, 10); the thumb's centre runs from x 22 to 198 at y 38.
    const std::string track = "fill 22,33 176x10 divider r5";
    // The thumb for a centre at `cx`, which is 22 + 176 × value: 110 at a half, 66 at a quarter.
    // The fill comes before the outline, or it would cover the outline's inner half.
    const auto knob = [](float cx) {
        return std::vector<std::string>{fmt::format("fill {},26 24x24 bg-page r12", cx - 12),
                                        fmt::format("stroke {},26 24x24 text-primary r12 w2", cx - 12)};
    };
    // Joins the track calls and the thumb calls in painting order. `head` is taken by value
    // because it is extended and returned.
    const auto calls = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The two stops differ, so the trace shows which one the painter took when it has to reduce
    // the gradient to one colour.
    const Paint gradient{Paint::Linear{.stops = {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 1}}}}};
    // At 0.5 the active part is 176 × 0.5 = 88 wide. A plain colour fills just those 88, but a
    // token fills the full 176 under a clip of 88, so a gradient keeps its scale as the value
    // moves. The dot thumb at centre (198, 38) is a 20 wide disc from 188 with a 12 wide one from
    // 192 inside it, the inner one in the fill token's paint.
    check({
        {"empty: no active part", Element::Slider{.value = 0.0f}, rect, {}, calls({track}, knob(22))},
        {"half",
         Element::Slider{.value = 0.5f},
         rect,
         {},
         calls({track, "clip 22,33 88x10", "fill 22,33 88x10 accent r5", "noclip"}, knob(110))},
        {"full",
         Element::Slider{.value = 1.0f},
         rect,
         {},
         calls({track, "clip 22,33 176x10", "fill 22,33 176x10 accent r5", "noclip"}, knob(198))},
        {"track paint: its first colour, no active part",
         Element::Slider{.track = gradient, .value = 0.5f},
         rect,
         {},
         calls({"fill 22,33 176x10 #ff0000ff r5"}, knob(110))},
        {"tokens: the fill token's gradient fills the whole track through the clip",
         Element::Slider{.track_token = "card", .fill_token = "glow", .value = 0.5f},
         rect,
         {.focused = true, .hovered = true},
         calls({"fill 22,33 176x10 surface r5", "clip 22,33 88x10", "fill 22,33 176x10 accent@0.35 r5", "noclip"},
               knob(110))},
        {"missing tokens fall back",
         Element::Slider{.track_token = "no-such", .fill_token = "no-such", .value = 0.25f},
         rect,
         {},
         calls({track, "clip 22,33 44x10", "fill 22,33 44x10 accent r5", "noclip"}, knob(66))},
        {"dot thumb",
         Element::Slider{.fill_token = "glow", .value = 1.0f, .dot_thumb = true},
         rect,
         {},
         {track, "clip 22,33 176x10", "fill 22,33 176x10 accent@0.35 r5", "noclip", "fill 188,28 20x20 bg-page r10",
          "fill 192,32 12x12 accent@0.35 r6"}},
    });
}

TEST_F(Painters, ClippedFillsNarrowTheClipInForceAndPutItBack) {
    // The active part runs from x 22 to 198. The first strip ends at 100 and leaves 78 of it, the
    // second keeps the 20 from 150 to 170. Two strips show that each rectangle is narrowed
    // separately and that both come back afterwards.
    const Rect previous[] = {{0, 0, 100, 800}, {150, 0, 20, 800}};
    canvas.set_clip_rects(previous);
    EXPECT_THAT(paint(Element::Slider{.value = 1.0f}, {10, 20, 200, 36}),
                ElementsAreArray({"fill 22,33 176x10 divider r5", "clip 22,33 78x10 | 150,33 20x10",
                                  "fill 22,33 176x10 accent r5", "clip 0,0 100x800 | 150,0 20x800",
                                  "fill 186,26 24x24 bg-page r12", "stroke 186,26 24x24 text-primary r12 w2"}));
    // An active part that lies wholly outside the clip draws nothing, rather than unclipped.
    const Rect far[] = {{300, 0, 10, 800}};
    // The active part ends at x 110, well left of this clip at 300. The track and thumb still
    // appear in the expected lines, because the trace records the calls made and not the pixels
    // they reach.
    canvas.set_clip_rects(far);
    EXPECT_THAT(paint(Element::Slider{.value = 0.5f}, {10, 20, 200, 36}),
                ElementsAreArray({"fill 22,33 176x10 divider r5", "fill 98,26 24x24 bg-page r12",
                                  "stroke 98,26 24x24 text-primary r12 w2"}));
    // Removes the clip so that the canvas edge is the only limit left. The track then starts at
    // -300 + 12 = -288 and its active part ends at -288 + 17.6 = -270.4, left of x 0. That end is
    // also the thumb's centre, hence -282.4 for its left edge.
    canvas.clear_clip();
    // Nor does one outside the canvas.
    EXPECT_THAT(paint(Element::Slider{.value = 0.1f}, {-300, 20, 200, 36}),
                ElementsAreArray({"fill -288,33 176x10 divider r5", "fill -282.4,26 24x24 bg-page r12",
                                  "stroke -282.4,26 24x24 text-primary r12 w2"}));
}

TEST_F(Painters, VerticalSliders) {
    const Rect rect{10, 20, 40, 200};
    // The value is measured from the bottom: a quarter of 200 is 50, so the clip starts at 220 -
    // 50 = 170. The fill keeps the full rectangle and lets the clip cut it, which leaves the cut
    // edge straight and the outer ends round. With tokens the two parts are clipped separately
    // with no background beneath, and a part of no height is left out. A value of 1.5 paints as 1
    // does.
    check({
        {"empty", Element::VerticalSlider{.value = 0.0f}, rect, {}, {"fill 10,20 40x200 surface-alt r20"}},
        {"quarter from the bottom",
         Element::VerticalSlider{.value = 0.25f},
         rect,
         {},
         {"fill 10,20 40x200 surface-alt r20", "clip 10,170 40x50", "fill 10,20 40x200 accent r20", "noclip"}},
        {"tokens, empty: the background token fills the top part",
         Element::VerticalSlider{.background_token = "card", .fill_token = "glow", .value = 0.0f},
         rect,
         {},
         {"clip 10,20 40x200", "fill 10,20 40x200 surface r20", "noclip"}},
        {"tokens, half",
         Element::VerticalSlider{.background_token = "card", .fill_token = "glow", .value = 0.5f},
         rect,
         {},
         {"clip 10,120 40x100", "fill 10,20 40x200 accent@0.35 r20", "noclip", "clip 10,20 40x100",
          "fill 10,20 40x200 surface r20", "noclip"}},
        {"tokens, full: no top part",
         Element::VerticalSlider{.background_token = "card", .fill_token = "glow", .value = 1.5f},
         rect,
         {},
         {"clip 10,20 40x200", "fill 10,20 40x200 accent@0.35 r20", "noclip"}},
    });
}

TEST_F(Painters, SwitchesCheckBoxesAndRadios) {
    const Rect rect{10, 20, 200, 48};
    // Centred, the 52 by 30 body starts at 10 + (200 - 52) / 2 = 84 and 20 + (48 - 30) / 2 = 29.
    // The knob sits 3 inside it. The focused row reuses these calls and adds a ring 5 outside the
    // body.
    const std::vector<std::string> off = {"fill 84,29 52x30 divider r15", "fill 87,32 24x24 bg-page r12",
                                          "stroke 87,32 24x24 text-primary r12 w1"};
    // The label starts 12 after the 24 wide box, at 10 + 24 + 12 = 46. The check box and the radio
    // share this layout.
    const std::string remember = "text 'Remember' 46,50 text-primary s16";
    // With a label the switch ends at the right edge, 210 - 52 = 158, and the knob when on starts
    // at 210 - 3 - 24 = 183. Switch sizes scale with the height over 48 but not above 1: height 24
    // halves the body to 26 by 15, height 96 leaves it at 52 by 30. The tick's points are
    // fractions of the box: its first, (14.8, 44), is 0.2 across and 0.5 down from (10, 32). Hover
    // and press add nothing to a radio.
    check({
        {"switch off, centred", Element::Switch{}, rect, {}, off},
        {"switch on with a label at the right end",
         Element::Switch{.label = "Wi-Fi", .on = true},
         rect,
         {},
         {"text 'Wi-Fi' 10,50 text-primary s16", "fill 158,29 52x30 accent r15", "fill 183,32 24x24 bg-page r12",
          "stroke 183,32 24x24 text-primary r12 w1"}},
        {"switch focused",
         Element::Switch{},
         rect,
         {.focused = true},
         {off[0], off[1], off[2], "stroke 79,24 62x40 accent r20 w3"}},
        {"switch half height shrinks",
         Element::Switch{},
         {10, 20, 200, 24},
         {},
         {"fill 97,24.5 26x15 divider r7.5", "fill 98.5,26 12x12 bg-page r6",
          "stroke 98.5,26 12x12 text-primary r6 w1"}},
        {"switch double height keeps its size, centred",
         Element::Switch{},
         {10, 20, 200, 96},
         {},
         {"fill 84,53 52x30 divider r15", "fill 87,56 24x24 bg-page r12", "stroke 87,56 24x24 text-primary r12 w1"}},
        {"check box", Element::Checkbox{}, rect, {}, {"stroke 10,32 24x24 divider r4 w2"}},
        {"check box checked",
         Element::Checkbox{.checked = true},
         rect,
         {},
         {"fill 10,32 24x24 accent r4", "line 14.8,44-19.84,49.04 bg-page w2.5",
          "line 19.84,49.04-29.2,40.4 bg-page w2.5"}},
        {"check box focused with a label",
         Element::Checkbox{.label = "Remember"},
         rect,
         {.focused = true},
         {"stroke 10,32 24x24 divider r4 w2", "stroke 5,27 34x34 accent r9 w3", remember}},
        {"radio", Element::Radio{.label = "Remember"}, rect, {}, {"stroke 10,32 24x24 divider r12 w2", remember}},
        {"radio selected",
         Element::Radio{.selected = true},
         rect,
         {.hovered = true, .pressed = true},
         {"fill 10,32 24x24 accent r12", "fill 16,38 12x12 bg-page r6"}},
        {"radio focused",
         Element::Radio{},
         rect,
         {.focused = true},
         {"stroke 10,32 24x24 divider r12 w2", "stroke 5,27 34x34 accent r17 w3"}},
    });
}

TEST_F(Painters, ListItems) {
    const Rect rect{10, 20, 300, 56};
    const Element plain = Element::ListItem{.title = "Network"};
    // The title is inset by 16 and its y lies 6 below the middle of the row, 20 + 28 + 6 = 54.
    const std::string title = "text 'Network' 26,54 text-primary s16";
    // Icons, trailing text and a subtitle in a taller row.
    const Element full = Element::ListItem{.title = "Network with a rather long name that will not fit",
                                           .subtitle = "Connected",
                                           .trailing_text = "On",
                                           .trailing_icon = picture(4, 4),
                                           .leading_icon = picture(4, 4),
                                           .selected = true};
    const float on = width("On", 14);
    // The trailing icon is 21 wide and ends 16 before the right edge, so it starts at 310 - 16 -
    // 21 = 273. The trailing text ends 12 before that, at 261. The title starts after the leading
    // icon at 26 + 24 + 12 = 62 and stops 12 short of the trailing text.
    const float room = 261 - on - 12 - 62;
    const std::string cut = canvas.truncate_to_width("Network with a rather long name that will not fit", 16, room);
    // Makes sure the title really is cut, so that the last row tests the width worked out above.
    ASSERT_TRUE(cut.ends_with("...")) << cut;
    // Selection takes precedence over press: the selected row is pressed too, yet it has the solid
    // fill and no 0.12 overlay, and its texts turn to the page colour. The focus outline lies on
    // the row's own rectangle, not outside it as for buttons.
    check({
        {"plain", plain, rect, {}, {title}},
        {"hovered", plain, rect, {.hovered = true}, {"fill 10,20 300x56 text-primary@0.06 r12", title}},
        {"pressed",
         plain,
         rect,
         {.hovered = true, .pressed = true},
         {"fill 10,20 300x56 text-primary@0.12 r12", title}},
        {"focused", plain, rect, {.focused = true}, {"stroke 10,20 300x56 accent r12 w2", title}},
        {"selected, with everything",
         full,
         {10, 20, 300, 68},
         {.pressed = true},
         {"fill 10,20 300x68 text-primary r12", "image 4x4 26,42 24x24 o1", "image 4x4 273,43.5 21x21 o1",
          fmt::format("text 'On' {},59 bg-page s14", num(261 - on)), fmt::format("text '{}' 62,48.6 bg-page s16", cut),
          "text 'Connected' 62,66.06 bg-page s13"}},
    });
}

TEST_F(Painters, StaticLeaves) {
    const Color red{1, 0, 0, 1};
    // Thin parts are centred in the height they are given: the 17 high divider is drawn at 20 +
    // 8.5 = 28.5, and the 6 high bar at 20 + 7 = 27. Progress 0.4 fills 80 of 200. Text is not
    // centred: it starts 4 in from the left, with its baseline one ascent below the top. The edit
    // field shows the state's text in place of the element's own.
    check({
        {"image",
         Element::Image{.pixels = picture(3, 2), .pixel_width = 3, .pixel_height = 2, .opacity = 0.5f},
         {10, 20, 30, 20},
         {},
         {"image 3x2 10,20 30x20 o0.5"}},
        {"divider", Element::Divider{.color = red}, {10, 20, 200, 17}, {}, {"line 10,28.5-210,28.5 #ff0000ff w1"}},
        {"thick divider",
         Element::Divider{.thickness = Length{.value = 4}, .color = red},
         {10, 20, 200, 20},
         {},
         {"line 10,30-210,30 #ff0000ff w4"}},
        {"progress",
         Element::ProgressBar{.color = red, .progress = 0.4f},
         {10, 20, 200, 20},
         {},
         {"fill 10,27 200x6 divider r3", "fill 10,27 80x6 #ff0000ff r3"}},
        {"progress at 0: the track alone",
         Element::ProgressBar{.color = red},
         {10, 20, 200, 20},
         {},
         {"fill 10,27 200x6 divider r3"}},
        {"text",
         Element::Text{.text = "Hi", .color = red},
         {10, 20, 200, 30},
         {},
         {fmt::format("text 'Hi' 14,{} #ff0000ff s16", num(20 + text_style(canvas, {.value = 16}, {}).ascent))}},
        {"text edits go to their own painter, which shows the text being edited",
         Element::TextEdit{.text = "old", .frameless = true},
         {10, 20, 200, 48},
         {.edit_text = "secret"},
         {"clip 20,20 180x48", "text 'secret' 30,50 text-primary s16", "noclip"}},
        {"containers paint nothing", Element::Column{.children = {Element::Spacer{}}}, {0, 0, 100, 100}, {}, {}},
    });
}

TEST_F(Painters, WindowControls) {
    const Rect rect{10, 20, 36, 36};
    const Color icon = theme.window_control_icon();
    // Ties the theme's icon colour to the palette before the pixel checks below rely on it.
    ASSERT_EQ(icon, theme.palette().icon);
    // The theme's icons, rendered at round(0.44 × 36) = 16 and centred.
    for (WindowControlKind kind : {WindowControlKind::Minimize, WindowControlKind::Maximize, WindowControlKind::Restore,
                                   WindowControlKind::Close}) {
        // The trace line gives an image's size, place and opacity but not its tint, which is why
        // the colour is read from pixels further down.
        EXPECT_THAT(paint(Element::WindowControl{.kind = kind}, rect),
                    ElementsAreArray({"image 16x16 20,30 16x16 o1"}));
    }
    EXPECT_THAT(paint(Element::WindowControl{.kind = WindowControlKind::Close}, rect, {.focused = true}),
                ElementsAreArray({"stroke 7,17 42x42 accent r13 w2", "image 16x16 20,30 16x16 o1"}));
    // The icon is tinted with the icon colour at 0.35 of its alpha: its most opaque pixel.
    Canvas clean = Canvas::make_software(64, 64);
    // A fresh canvas, because the fixture's already holds several translucent icons at the same
    // place, and their alpha would add up.
    draw_widget(Element::WindowControl{.kind = WindowControlKind::Close}, clean, rect, {}, theme);
    test_support::Pixel most{};
    // Covers just the 16 by 16 icon at (20, 30). The most opaque pixel is one the shape covers
    // best, so antialiased edges do not lower the alpha being checked.
    for (uint32_t y = 30; y < 46; ++y)
        for (uint32_t x = 20; x < 36; ++x)
            if (const auto p = test_support::pixel_at(*clean.software(), x, y); p[3] > most[3]) most = p;
    EXPECT_NEAR(most[3], icon.alpha * 0.35f * 255.0f, 2.0f);
    // The stored colours are multiplied by alpha, so dividing by alpha recovers the tint. With an
    // opaque icon colour the alpha is about 89, and one step of a stored channel becomes 255 / 89,
    // nearly 3, hence the wider tolerance.
    EXPECT_NEAR(most[0] * 255.0f / most[3], icon.red * 255.0f, 3.0f);
    EXPECT_NEAR(most[2] * 255.0f / most[3], icon.blue * 255.0f, 3.0f);
}

TEST_F(Painters, WindowControlsWithoutThemeIconsDrawLineSymbols) {
    // Replaces the fixture's theme, which `paint` reads on each call, so both the painter and the
    // trace writer use the fallback from here on.
    theme = ThemeSnapshot(test_support::builtin_fallback(ThemeMode::Light));
    const Color c = with_alpha(theme.window_control_icon(), theme.window_control_icon().alpha * 0.35f);
    // Written by the trace writer itself, so the expected lines hold the same spelling of the
    // colour, whether by name or by value.
    const std::string colour = TraceWriter(theme.palette()).color(c);
    const Rect rect{0, 0, 50, 50};  // q = 11, centre (25, 25)
    const auto lines = [&](WindowControlKind kind) { return paint(Element::WindowControl{.kind = kind}, rect); };
    // The line runs from 25 - q to 25 + q, that is 14 to 36, and lies 0.65 q below the centre: 25
    // + 7.15 = 32.15.
    EXPECT_THAT(lines(WindowControlKind::Minimize),
                ElementsAreArray({fmt::format("line 14,32.15-36,32.15 {} w2", colour)}));
    EXPECT_THAT(lines(WindowControlKind::Maximize),
                ElementsAreArray({fmt::format("stroke 14,14 22x22 {} r2 w2", colour)}));
    // Two overlapping squares with sides of 1.55 q = 17.05, shifted against each other by 0.55 q =
    // 6.05 in both directions. The upper right one is drawn first.
    EXPECT_THAT(lines(WindowControlKind::Restore),
                ElementsAreArray({fmt::format("stroke 20.05,14 17.05x17.05 {} r2 w2", colour),
                                  fmt::format("stroke 14,20.05 17.05x17.05 {} r2 w2", colour)}));
    EXPECT_THAT(lines(WindowControlKind::Close), ElementsAreArray({fmt::format("line 14,14-36,36 {} w2", colour),
                                                                   fmt::format("line 36,14-14,36 {} w2", colour)}));
}

TEST_F(Painters, SpinnerDrawsATrackCircleAndAnArcFromItsPhase) {
    const Color red{1, 0, 0, 1};
    // The strings are ignored here: the test reads the recorded line calls, whose unformatted
    // coordinates can be compared within a tolerance. Just the fraction of the phase counts, so
    // 1.25 starts the arc at 0.25 × 360 = 90 degrees.
    paint(Element::Spinner{.color = red, .phase = 1.25f, .stroke_width = 4}, {0, 0, 44, 44});
    const auto lines = trace->calls<CanvasTrace::Line>();
    ASSERT_EQ(lines.size(), 36u + 11u);
    // The track takes the theme's accent at 0.2, not the spinner's own colour, which belongs to
    // the arc alone.
    const Color track = with_alpha(theme.palette().accent, 0.2f);
    // The circle of radius (44 − 4) / 2 = 20 around (22, 22), in 10-degree steps from the x axis.
    for (size_t i = 0; i < 36; ++i) {
        EXPECT_EQ(lines[i].color, track);
        EXPECT_EQ(lines[i].line_width, 4.0f);
    }
    EXPECT_NEAR(lines[0].x0, 42.0f, 1e-4f);
    EXPECT_NEAR(lines[0].y0, 22.0f, 1e-4f);
    // The last step ends where the first began, so the circle has no gap.
    EXPECT_NEAR(lines[35].x1, 42.0f, 1e-4f);
    // The arc starts at a quarter turn (straight down) and spans 108 degrees, the last step 8.
    EXPECT_EQ(lines[36].color, red);
    EXPECT_NEAR(lines[36].x0, 22.0f, 1e-4f);
    EXPECT_NEAR(lines[36].y0, 42.0f, 1e-4f);
    // The arc's end at 198 degrees, in radians. With y growing downwards, angles run clockwise,
    // which puts the end left of the centre and a little above it, near (2.98, 15.82).
    const float end = (90.0f + 108.0f) * std::numbers::pi_v<float> / 180.0f;
    EXPECT_NEAR(lines[46].x1, 22.0f + 20.0f * std::cos(end), 1e-4f);
    EXPECT_NEAR(lines[46].y1, 22.0f + 20.0f * std::sin(end), 1e-4f);
    // The line before the last ends at 190 degrees, which shows that the short step comes at the
    // end.
    EXPECT_NEAR(lines[45].x1, 22.0f + 20.0f * std::cos(end - 8.0f * std::numbers::pi_v<float> / 180.0f), 1e-4f);

    // A stroke as wide as the rectangle leaves a radius of (44 - 44) / 2 = 0, and then neither
    // circle nor arc is drawn.
    EXPECT_TRUE(paint(Element::Spinner{.color = red, .stroke_width = 44}, {0, 0, 44, 44}).empty());
}

TEST_F(Painters, CustomPaintersDrawOnTheCanvasInCanvasModeOnly) {
    // Records which of the two entry points is used. Each leaves its own mark, so the test can
    // tell a painter that was not called from one that drew nothing.
    struct Recorder : CustomPainter {
        std::vector<Rect> rects;
        int gl_calls = 0;
        void paint(Canvas& target, Rect rect) override {
            rects.push_back(rect);
            target.fill_rounded_rect(rect, {0, 0, 1, 1}, {});
        }
        // Returns a nonzero name, so a wrong call could not pass for a painter that has no texture
        // to give.
        uint32_t paint_gl(const Gl&, Rect) override { return static_cast<uint32_t>(++gl_calls); }
    };
    auto recorder = std::make_shared<Recorder>();
    EXPECT_THAT(paint(Element::Custom{.painter = recorder}, {1, 2, 3, 4}),
                ElementsAreArray({"fill 1,2 3x4 #0000ffff r0"}));
    EXPECT_TRUE(paint(Element::Custom{.mode = CustomMode::Texture, .painter = recorder}, {1, 2, 3, 4}).empty());
    // Checked after both paintings: the one rectangle comes from canvas mode, so texture mode on a
    // software canvas did not fall back to `paint`.
    EXPECT_EQ(recorder->rects, (std::vector<Rect>{{1, 2, 3, 4}}));
    EXPECT_EQ(recorder->gl_calls, 0);
    // An element with no painter set is accepted and draws nothing.
    EXPECT_TRUE(paint(Element::Custom{}, {1, 2, 3, 4}).empty());
}

// A texture-mode painter that renders a solid colour into a texture of its own and leaves the
// context's state changed behind it.
struct SolidTexturePainter : CustomPainter {
    // Needs a current context and leaves its texture and framebuffer bound. The Gl is kept by
    // reference, so it must outlive the painter.
    explicit SolidTexturePainter(const Gl& gl) : gl(gl) {
        gl.glGenTextures(1, &texture);
        gl.glBindTexture(GL_TEXTURE_2D, texture);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // The default minifying filter reads mipmaps, which this texture does not have. It would
        // count as incomplete and not sample its contents.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl.glGenFramebuffers(1, &framebuffer);
        gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    }
    // Deletes through the stored Gl, so the context must still be current. In the test the painter
    // is declared after the canvas and so is destroyed before it.
    ~SolidTexturePainter() override {
        gl.glDeleteFramebuffers(1, &framebuffer);
        gl.glDeleteTextures(1, &texture);
    }
    void paint(Canvas&, Rect) override {}
    // The order matters: the scissor test is read before it is changed, and the clear comes before
    // the one-pixel scissor is set, because a scissor limits clears too. Afterwards the
    // framebuffer, viewport, blending and scissor are all left altered, so the canvas has to set
    // them again before it draws.
    uint32_t paint_gl(const Gl& context, Rect rect) override {
        rects.push_back(rect);
        scissor_on_entry = context.glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
        context.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        context.glViewport(0, 0, 16, 16);
        context.glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
        context.glClear(GL_COLOR_BUFFER_BIT);
        context.glDisable(GL_BLEND);
        context.glEnable(GL_SCISSOR_TEST);
        context.glScissor(0, 0, 1, 1);
        return give;
    }

    const Gl& gl;
    GLuint texture = 0, framebuffer = 0;
    // What `paint_gl` returns, kept apart from `texture` so the test can have it render as usual
    // and still hand back 0.
    uint32_t give = 0;
    std::vector<Rect> rects;
    // Starts as true so that the test's check for false also fails if `paint_gl` is not called.
    bool scissor_on_entry = true;
};

TEST(GlPainters, TheirTextureIsDrawnAtTheRectangleAndTheCanvasGoesOnAsBefore) {
    const ThemeSnapshot theme{test_support::full_theme(ThemeMode::Light)};
    Canvas canvas(GlesCanvas(test_support::gles_context().gl(), true, 64, 64));
    GlesCanvas& gles = *canvas.gles();
    gles.clear({0, 0, 0, 0});
    auto painter = std::make_shared<SolidTexturePainter>(*gles.gl());
    painter->give = painter->texture;
    const Rect rect{8, 8, 16, 16};
    // A clip is in force before the painter runs, so the check on the scissor at entry shows that
    // the canvas lifted it for the painter.
    canvas.set_clip_rects(std::vector<Rect>{{0, 0, 48, 48}});
    draw_widget(Element::Custom{.mode = CustomMode::Texture, .painter = painter, .opacity = 0.5f}, canvas, rect, {},
                theme);
    EXPECT_EQ(painter->rects, (std::vector<Rect>{rect}));
    EXPECT_FALSE(painter->scissor_on_entry);
    // Opaque blue at opacity 0.5, stored multiplied by alpha: 255 × 0.5 rounds to 128 in both blue
    // and alpha. The next point lies outside the rectangle, which ends at 24.
    EXPECT_EQ(test_support::gles_pixel(gles, 10, 20), (std::array<uint8_t, 4>{0, 0, 128, 128}));
    EXPECT_EQ(test_support::gles_pixel(gles, 30, 30), (std::array<uint8_t, 4>{0, 0, 0, 0}));

    // The canvas's clip and blending hold again: a translucent fill blends over the texture and
    // stops at the clip.
    canvas.fill_rounded_rect({0, 0, 64, 64}, {1, 0, 0, 0.5f}, {});
    // Half-transparent red over an alpha of 128 gives 0.5 + 0.5 × 128 / 255 = 0.751, or 192. With
    // blending still off it would be 128.
    EXPECT_EQ(test_support::gles_pixel(gles, 10, 20)[3], 192);
    // Inside the fill but beyond the clip's edge at 48, so it stays empty only if the canvas's own
    // clip is back in force.
    EXPECT_EQ(test_support::gles_pixel(gles, 56, 56), (std::array<uint8_t, 4>{0, 0, 0, 0}));

    // A painter that gives no texture draws nothing.
    gles.clear({0, 0, 0, 0});
    // The painter still renders into its own texture, but 0 names no texture, so the cleared
    // canvas must stay as it is.
    painter->give = 0;
    draw_widget(Element::Custom{.mode = CustomMode::Texture, .painter = painter}, canvas, rect, {}, theme);
    EXPECT_EQ(test_support::gles_pixel(gles, 10, 20), (std::array<uint8_t, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace tovik
