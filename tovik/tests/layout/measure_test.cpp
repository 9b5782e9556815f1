/*
 * Checks the width and height that measure_element gives for element trees, along with
 * measure_image, max_child_extent and scroll_content_size. Sizes that can be written down as
 * numbers stand in a table, which one test measures on a canvas at scale 1 and on another at scale
 * 2. Sizes that depend on the font are worked out in the later tests from the text widths and line
 * advance of the same canvas, so they hold for whatever font it has. Each test builds its own
 * canvases and shares no state with the others, so their order does not matter.
 */
#include "layout/measure.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

using E = Element;

// Sets only the plain value and leaves the other fields at their defaults. In the table a size
// given this way comes out the same at both scales, while default sizes grow by half.
Length px(float value) { return Length{.value = value}; }

// 412 logical pixels wide, so fluid D is D at scale 1; at scale 2 the physical viewport is twice
// as large and fluid D reaches its upper bound of 1.5 D, while text sizes stay logical.
Canvas make_canvas(float scale) {
    // The canvas is taller than wide at both scales, 412 by 800 and 824 by 1600, and the fitted
    // image test counts on that for its portrait case.
    Canvas canvas = Canvas::make_software(static_cast<uint32_t>(412 * scale), static_cast<uint32_t>(800 * scale));
    canvas.set_scale(scale);
    return canvas;
}

// 200 × 100 straight-alpha pixels; measuring reads only the size fields.
E picture(uint32_t width, uint32_t height) {
    // The pixels are four zero bytes each, so 200 by 100 takes 80000 bytes. The width is widened
    // to size_t first, so that the product is not computed in 32 bits.
    return E::Image{.pixels = ImageData(std::vector<uint8_t>(size_t{width} * height * 4), width, height),
                    .pixel_width = width,
                    .pixel_height = height};
}

// The same element is measured at the same available width on both canvases. Where the two
// expected sizes agree, the element is sized by explicit lengths, by its content or by the space;
// where they differ, a default size scaled from 1 to 1.5, as in 48 and 72.
struct Case {
    const char* name;
    Element element;
    float avail;
    Size at_scale_1;
    Size at_scale_2;
};

std::vector<Case> cases() {
    // Feeds the image whose size is invalid: both a negative length and NaN are expected to give
    // 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A default slider takes all the width it is offered and is 36 high, or 54 at scale 2. As a
    // child it reveals the width its container passes down and whether its height is counted.
    const E slider = E::Slider{};
    std::vector<E> five_spacers;
    // The heights all differ, so a wrong grouping into rows changes the sum. With two columns the
    // rows are as high as 20, 40 and 50, which with two gaps of 20 and the padding of 10 makes
    // 160. With one column it is 150 + 4 × 20 + 10 = 240.
    for (float h : {10.0f, 20.0f, 30.0f, 40.0f, 50.0f}) five_spacers.push_back(E::Spacer{.height = px(h)});
    const E::WrapGrid grid{.children = five_spacers, .columns = 2, .column_gap = px(10), .row_gap = px(20),
                           .padding = px(5)};
    E::WrapGrid derived = grid;
    derived.min_cell_width = px(100);  // floor((290 + 10) / (100 + 10)) = 2 columns
    // Starts from the grid whose width allows two columns, so the limit of one is what decides the
    // result.
    E::WrapGrid one_column = derived;
    one_column.max_columns = 1;
    // Without columns the expected height is 0, so not even the padding of 5 on each side is
    // counted.
    E::WrapGrid no_columns = grid;
    no_columns.columns = 0;

    // Some sums are less plain than their names. In the column an expanded child adds no height:
    // 10 + 0 + 0 + 36, three spacings of 5 and the padding of 20 make 81. The shrunk column
    // ignores the spacer's 250 and takes the button's 48 + 20 = 68, whereas a shrunk stack does
    // take a spacer's width. A panel limited to 50 still measures 60, the sum of its side
    // paddings. The short switch keeps its proportions, 24 of 48 high and so 26 of 52 wide. Half
    // of 300 gives a carousel cell of 150, whose picture is 75 high.
    return {
        {"picture button, default side", E::Button{.content = ImageData()}, 300, {48, 48}, {72, 72}},
        {"picture button, narrower space", E::Button{.content = ImageData()}, 40, {40, 40}, {40, 40}},
        {"label button with width and height",
         E::Button{.content = ButtonLabel{"Save"}, .height = px(40), .width = px(120)}, 300, {120, 40}, {120, 40}},
        {"panel adds its paddings",
         E::Panel{.child = E::Spacer{.height = px(50), .width = px(100)},
                  .padding_top = px(10), .padding_right = px(20), .padding_bottom = px(30), .padding_left = px(40)},
         300, {160, 90}, {160, 90}},
        {"panel measures its child inside its maximum width",
         E::Panel{.max_width = 100.0f, .child = slider, .padding_right = px(20), .padding_left = px(40)}, 300,
         {100, 36}, {100, 54}},
        {"panel narrower than its paddings",
         E::Panel{.max_width = 50.0f, .child = slider, .padding_right = px(20), .padding_left = px(40)}, 300,
         {60, 36}, {60, 54}},
        {"multi-line text edit", E::TextEdit{.rows = 3, .multiline = true}, 300, {300, 91.2f}, {300, 91.2f}},
        {"multi-line password edit is single-line", E::TextEdit{.rows = 3, .password = true, .multiline = true},
         300, {300, 48}, {300, 72}},
        {"revealed multi-line password edit",
         E::TextEdit{.rows = 3, .password = true, .multiline = true, .reveal = true}, 300, {300, 91.2f},
         {300, 91.2f}},
        {"text edit with width and height", E::TextEdit{.width = px(100), .height = px(30)}, 300, {100, 30},
         {100, 30}},
        {"image with a size", E::Image{.size = std::pair{px(30), px(40)}}, 300, {30, 40}, {30, 40}},
        {"image with a size below 0 or NaN", E::Image{.size = std::pair{px(-5), px(nan)}}, 300, {0, 0}, {0, 0}},
        {"image at its natural ratio", picture(200, 100), 300, {300, 150}, {300, 150}},
        {"image without pixels", E::Image{}, 300, {300, 0}, {300, 0}},
        {"column sums its children",
         E::Column{.children = {E::Spacer{.height = px(10)}, E::Spacer{}, E::Expanded{.child = E::Spacer{.height = px(50)}},
                                slider},
                   .spacing = px(5), .padding = px(10)},
         300, {300, 81}, {300, 99}},
        {"shrunk column is as wide as its widest child",
         E::Column{.children = {E::Spacer{.width = px(250)}, E::Button{.content = ImageData()}}, .padding = px(10),
                   .shrink_width = true},
         300, {68, 68}, {92, 92}},
        {"column measures its children within its maximum width",
         E::Column{.children = {picture(100, 100)}, .max_width = px(120)}, 300, {300, 120}, {300, 120}},
        {"empty row", E::Row{.children = {}, .padding = px(10)}, 300, {20, 20}, {20, 20}},
        {"empty row packed at the end", E::Row{.children = {}, .padding = px(10), .align_end = true}, 300, {300, 20}, {300, 20}},
        {"row of fixed spacers",
         E::Row{.children = {E::Spacer{.width = px(50)}, E::Spacer{.width = px(60)}}, .spacing = px(5),
                .padding = px(10)},
         300, {135, 20}, {135, 20}},
        {"row of fixed spacers in too little space",
         E::Row{.children = {E::Spacer{.width = px(50)}, E::Spacer{.width = px(60)}}, .spacing = px(5),
                .padding = px(10)},
         100, {100, 20}, {100, 20}},
        {"row with a flexible spacer",
         E::Row{.children = {E::Spacer{.width = px(50)}, E::Spacer{}}, .padding = px(10)}, 300, {300, 20},
         {300, 20}},
        {"row measures an expanded child in the free width",
         E::Row{.children = {E::Spacer{.width = px(100)}, E::Expanded{.child = picture(100, 100)}}}, 300,
         {300, 200}, {300, 200}},
        {"row as tall as its tallest child",
         E::Row{.children = {slider, E::Button{.content = ImageData()}}}, 300, {300, 48}, {300, 72}},
        {"stack", E::Stack{.children = {StackChild{.element = E::Spacer{.height = px(30), .width = px(70)}},
                                        StackChild{.element = slider}}},
         300, {300, 36}, {300, 54}},
        {"shrunk stack takes a spacer's width",
         E::Stack{.children = {StackChild{.element = E::Spacer{.height = px(30), .width = px(70)}},
                               StackChild{.element = slider}},
                  .shrink_width = true},
         300, {70, 36}, {70, 54}},
        {"empty stack", E::Stack{}, 300, {300, 0}, {300, 0}},
        {"spacer", E::Spacer{.height = px(12), .width = px(34)}, 300, {34, 12}, {34, 12}},
        {"spacer without sizes", E::Spacer{}, 300, {0, 0}, {0, 0}},
        {"vertical scroll", E::Scroll{.child = E::Spacer{.height = px(40)}}, 300, {300, 0}, {300, 0}},
        {"horizontal scroll", E::Scroll{.child = E::Spacer{.height = px(40)}, .axis = ScrollAxis::Horizontal}, 300,
         {300, 40}, {300, 40}},
        {"two-axis scroll", E::Scroll{.child = E::Spacer{.height = px(40)}, .axis = ScrollAxis::Both}, 300,
         {300, 0}, {300, 0}},
        {"fade with a width", E::BottomFade{.width = 100.0f, .child = slider}, 300, {100, 36}, {100, 54}},
        {"fade with a height", E::BottomFade{.height = 20.0f, .child = slider}, 300, {300, 20}, {300, 20}},
        {"wrap grid with fixed columns", grid, 300, {300, 160}, {300, 160}},
        {"wrap grid with derived columns", derived, 300, {300, 160}, {300, 160}},
        {"wrap grid held to one column", one_column, 300, {300, 240}, {300, 240}},
        {"wrap grid without columns", no_columns, 300, {300, 0}, {300, 0}},
        {"wrap grid without children", E::WrapGrid{.children = {}, .columns = 3}, 300, {300, 0}, {300, 0}},
        {"slider", slider, 300, {300, 36}, {300, 54}},
        {"vertical slider at least 2 by 2", E::VerticalSlider{.width = px(1), .height = px(50)}, 300, {2, 50},
         {2, 50}},
        {"switch", E::Switch{}, 300, {52, 48}, {78, 72}},
        {"short switch shrinks its track", E::Switch{.height = px(24)}, 300, {26, 24}, {26, 24}},
        {"divider", E::Divider{}, 300, {300, 17}, {300, 25.5f}},
        {"progress bar", E::ProgressBar{}, 300, {300, 20}, {300, 30}},
        {"check box", E::Checkbox{}, 300, {24, 48}, {36, 72}},
        {"radio button", E::Radio{}, 300, {24, 48}, {36, 72}},
        {"low radio button keeps its box", E::Radio{.height = px(10)}, 300, {24, 24}, {36, 36}},
        {"list item with a subtitle", E::ListItem{.subtitle = "detail"}, 300, {300, 68}, {300, 102}},
        {"list item", E::ListItem{}, 300, {300, 56}, {300, 84}},
        {"low list item holds its title", E::ListItem{.height = px(10)}, 300, {300, 20}, {300, 36}},
        {"window control", E::WindowControl{}, 300, {36, 36}, {54, 54}},
        {"window control with a size", E::WindowControl{.size = 20}, 300, {20, 20}, {20, 20}},
        {"pressable", E::Pressable{.key = "k", .child = E::Button{.content = ImageData()}}, 300, {48, 48}, {72, 72}},
        {"expanded", E::Expanded{.child = E::Spacer{.height = px(30), .width = px(5)}}, 300, {0, 30}, {0, 30}},
        {"anchored", E::Anchored{.child = E::Spacer{.height = px(20), .width = px(10)}, .anchor = "a"}, 300, {10, 20},
         {10, 20}},
        {"spinner", E::Spinner{}, 300, {32, 32}, {48, 48}},
        {"spinner in narrow space", E::Spinner{}, 20, {20, 20}, {20, 20}},
        {"custom", E::Custom{.width = 33, .height = 44}, 300, {33, 44}, {33, 44}},
        {"carousel", E::Carousel{.children = {picture(100, 50)}, .cell_fraction = 0.5f}, 300, {300, 75}, {300, 75}},
        {"carousel of zero cells measures at width 1", E::Carousel{.children = {picture(100, 50)}, .cell_fraction = 0},
         300, {300, 0.5f}, {300, 0.5f}},
        {"empty carousel", E::Carousel{}, 300, {300, 0}, {300, 0}},
    };
}

// The comparison allows a few units in the last place, because the expected sums may be added in a
// different order than the measured ones. A failure does not stop the test, so both dimensions and
// all later cases are still reported.
void expect_size(Size got, Size want, const std::string& what) {
    EXPECT_FLOAT_EQ(got.width, want.width) << what;
    EXPECT_FLOAT_EQ(got.height, want.height) << what;
}

TEST(MeasureElement, TreesMeasureToTheirRuleAtScales1And2) {
    // One canvas per scale serves the whole table, since measuring takes the canvas as const and
    // leaves nothing behind for the next case.
    const Canvas one = make_canvas(1), two = make_canvas(2);
    for (const Case& c : cases()) {
        expect_size(measure_element(c.element, one, c.avail), c.at_scale_1, std::string(c.name) + " at scale 1");
        expect_size(measure_element(c.element, two, c.avail), c.at_scale_2, std::string(c.name) + " at scale 2");
    }
}

TEST(MeasureElement, FittedImagesFollowTheViewportsOrientation) {
    // The fit of 100 applies to the width in portrait, giving 100 by 50 for a picture twice as
    // wide as high, and to the height in landscape, giving 200 by 100. The available 300 is larger
    // than either result and is not filled.
    const E::Image fitted{.fit = px(100), .pixel_width = 200, .pixel_height = 100};
    expect_size(measure_image(fitted, make_canvas(1), 300), {100, 50}, "portrait");
    const Canvas landscape = Canvas::make_software(800, 412);
    // Built directly rather than through make_canvas, which only makes portrait canvases.
    expect_size(measure_image(fitted, landscape, 300), {200, 100}, "landscape");
    E::Image no_height = fitted;
    // With no pixel height there is no ratio to follow, and the expected result is a square of the
    // fit.
    no_height.pixel_height = 0;
    expect_size(measure_image(no_height, landscape, 300), {100, 100}, "zero pixel height");
}

TEST(MeasureElement, ImageRatioOrderOnlyChangesRounding) {
    // Ratios of 3 and 7 are chosen so that the order matters: in single precision 10 / 3 × 7 and
    // 10 × 7 / 3 land one unit in the last place apart. That is why the checks are exact; a
    // tolerant comparison would accept either order.
    E::Image image{.pixel_width = 3, .pixel_height = 7};
    const Canvas canvas = make_canvas(1);
    EXPECT_EQ(measure_image(image, canvas, 10).height, 10.0f / 3.0f * 7.0f);
    image.ratio_product_first = true;
    EXPECT_EQ(measure_image(image, canvas, 10).height, 10.0f * 7.0f / 3.0f);
}

// The primary font's line advance at a logical size on the canvas.
float line_advance(const Canvas& canvas, float size) {
    // The font is asked at the physical size, so 16 at scale 2 is looked up as 32, and the result
    // is not divided by the scale again. The canvas must have a primary font that gives metrics at
    // that size.
    return canvas.primary_font()->line_metrics(size * canvas.scale())->new_line_size;
}

TEST(MeasureElement, TextMeasuresAtItsLinesAndWidth) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const Canvas canvas = make_canvas(scale);
        const float line = line_advance(canvas, 16);
        const float status = canvas.measure_text("Status", 16);

        // Unwrapped text is expected to be 8 wider than its measured string at both scales, so
        // this margin does not grow like the default widget sizes.
        expect_size(measure_element(E::Text{.text = "Status"}, canvas, 300), {status + 8, line}, "one line");
        // The space of 10 is less than the word needs, so the width is the space itself and the
        // height stays at one line.
        expect_size(measure_element(E::Text{.text = "Status", .ellipsis = true}, canvas, 10), {10, line},
                    "cut to the space");

        // Exactly wide enough for the first two words.
        const float two_words = canvas.measure_text("alpha", 16) + canvas.measure_text(" ", 16) +
                                canvas.measure_text("beta", 16);
        // The third word does not fit beside the first two, so the text breaks into two lines.
        // Wrapped text reports the whole available width, without the extra 8 of unwrapped text.
        const E wrapped = E::Text{.text = "alpha beta gamma", .wrap = true};
        expect_size(measure_element(wrapped, canvas, two_words), {two_words, 2 * line}, "wrapped");
        // The factor multiplies the height of each line: two lines at 1.5 make three line
        // advances.
        expect_size(measure_element(E::Text{.text = "alpha beta gamma", .line_height = 1.5f, .wrap = true}, canvas,
                                    two_words),
                    {two_words, 3 * line}, "wrapped with a line-height factor");
        // Text without any word still takes one line, so the element does not collapse to a height
        // of 0.
        expect_size(measure_element(E::Text{.text = "   ", .wrap = true}, canvas, 300), {300, line}, "only spaces");

        // A padding over half the width measures the text at a negative width: one line of it.
        const E padded = E::Column{.children = {E::Text{.text = "hello"}}, .padding = px(200)};
        // The paddings take 400 of the 300 available, which leaves -100 for the text. The height
        // is its one line plus 200 above and 200 below, and the column still reports its 300.
        expect_size(measure_element(padded, canvas, 300), {300, line + 400}, "overfull padding");
    }
}

TEST(MeasureElement, RichTextCountsItsLines) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const Canvas canvas = make_canvas(scale);
        const float line = line_advance(canvas, 16);
        const float two_words = canvas.measure_text("alpha", 16) + canvas.measure_text(" ", 16) +
                                canvas.measure_text("beta", 16);
        // The expected height is a number of lines, multiplied by the line advance at the current
        // scale. The width is expected to equal the available one in every case, even 0.
        struct Rich {
            const char* text;
            float avail;
            float lines;
        };
        // Newlines separate lines, but empty lines are not counted: three newlines between two
        // words give 2 lines, and a leading one adds nothing. Empty text still counts as one line.
        // At width 0 the words are not wrapped, so only the newline splits the last text into 2.
        for (const Rich& r : {Rich{"one\n\n\ntwo", 300, 2}, Rich{"\nword", 300, 1}, Rich{"", 300, 1},
                              Rich{"alpha beta gamma", two_words, 2}, Rich{"alpha beta gamma\ndelta", 0, 2}})
            expect_size(measure_element(E::RichText{.text = r.text}, canvas, r.avail), {r.avail, r.lines * line},
                        r.text);
    }
}

TEST(MeasureElement, LabelsAddTheirTextWidth) {
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        const Canvas canvas = make_canvas(scale);
        // The factor for default sizes on these canvases: 1 at scale 1, and the upper bound of 1.5
        // at scale 2. It applies to boxes, gaps and paddings below but not to the text widths,
        // which already come from the canvas at its scale.
        const float fluid = scale == 1.0f ? 1.0f : 1.5f;
        const float save = canvas.measure_text("Save", 16), wifi = canvas.measure_text("Wi-Fi", 16);
        // The space of 1000 is wide enough that nothing is cut. At scale 2 the button is the text
        // plus 72 wide and 72 high.
        expect_size(measure_element(E::Button{.content = ButtonLabel{"Save"}}, canvas, 1000),
                    {save + 48 * fluid, 48 * fluid}, "label button");
        // Only the width gives way to the narrow space; the height keeps its default.
        expect_size(measure_element(E::Button{.content = ButtonLabel{"Save"}}, canvas, 20), {20, 48 * fluid},
                    "label button in narrow space");
        // The track of 52 and the gap of 12 grow together, to 96 at scale 2, and the label's own
        // width is added to them.
        expect_size(measure_element(E::Switch{.label = "Wi-Fi"}, canvas, 1000),
                    {(52 + 12) * fluid + wifi, 48 * fluid}, "labelled switch");
        // An empty label still counts as a label: the gap of 12 is added to the box of 24, making
        // 36, while a check box without a label measures 24 in the table.
        expect_size(measure_element(E::Checkbox{.label = ""}, canvas, 1000), {(24 + 12) * fluid, 48 * fluid},
                    "empty label");
    }
}

TEST(MaxChildExtent, SkipsChildrenThatTakeAnyWidth) {
    const Canvas canvas = make_canvas(1);
    // These children would stretch to any width, so they say nothing about how wide a shrunk
    // container should be. The spacer is among them although it has a width of 90, which is why
    // the shrunk column in the table ignores its spacer.
    const std::vector<E> fillers = {E::Scroll{}, E::Slider{}, E::Divider{}, E::ProgressBar{}, E::TextEdit{},
                                    E::Spacer{.width = px(90)}};
    EXPECT_EQ(max_child_extent(fillers, canvas, 300), 0.0f);
    EXPECT_EQ(max_child_extent(std::vector<E>{}, canvas, 300), 0.0f);

    // A text edit counts once it has a width of its own. The extents are 120, 48 and 400, and the
    // largest is limited to the 300 available.
    const std::vector<E> sized = {E::TextEdit{.width = px(120)}, E::Button{.content = ImageData()},
                                  E::TextEdit{.width = px(400)}};
    EXPECT_EQ(max_child_extent(sized, canvas, 300), 300.0f);  // the wide edit, cut to the space
    // A multi-line edit is expected to take the whole space here, even though it asks for a width
    // of 10.
    const std::vector<E> multiline = {E::TextEdit{.width = px(10), .multiline = true}};
    EXPECT_EQ(max_child_extent(multiline, canvas, 250), 250.0f);

    // Stack children follow another rule than the list above: the spacer's 90 counts. The slider
    // adds nothing, not even through its rectangle of 500, which would otherwise have raised the
    // result to 300.
    const std::vector<StackChild> stacked = {StackChild{.element = E::Spacer{.width = px(90)}},
                                             StackChild{.element = E::Slider{}, .rect = Rect{0, 0, 500, 10}}};
    EXPECT_EQ(max_child_extent(stacked, canvas, 300), 90.0f);
}

TEST(ScrollContent, IsFiniteOnEveryAxis) {
    const Canvas canvas = make_canvas(1);
    // Wider than the viewport of 300, so the horizontal case shows whether the content is squeezed
    // into it.
    const E wide_row = E::Row{.children = {E::Spacer{.height = px(30), .width = px(500)}}};
    const E column = E::Column{.children = {E::Spacer{.height = px(900)}}};

    // The content height of 900 is reported here although the vertical scroll itself measures to a
    // height of 0 in the table. The width is the viewport's 300, since only the vertical axis
    // scrolls.
    expect_size(scroll_content_size(E::Scroll{.child = column}, canvas, 300), {300, 900}, "vertical");
    expect_size(scroll_content_size(E::Scroll{.child = wide_row, .axis = ScrollAxis::Horizontal}, canvas, 300),
                {500, 30}, "wide content keeps its width");
    // A column takes whatever width it is given: the surface's.
    expect_size(scroll_content_size(E::Scroll{.child = column, .axis = ScrollAxis::Both}, canvas, 300), {412, 900},
                "unbounded content");
    // On two axes the width offered to the content is the larger of the surface's 412 and the
    // viewport's. A viewport of 300 therefore gives 412 above, and one of 600 gives 600 here, so
    // the column still fills it.
    expect_size(scroll_content_size(E::Scroll{.child = column, .axis = ScrollAxis::Both}, canvas, 600), {600, 900},
                "viewport wider than the surface");
}

}  // namespace
}  // namespace tovik
