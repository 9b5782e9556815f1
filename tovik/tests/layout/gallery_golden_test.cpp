// Every widget kind in its states, laid out and painted by the walk on the software canvas with
// the full fixture theme, compared with a reference reviewed by eye. The upper part is a table of
// leaves, each painted by a pass of its own so that any of them can be the focused, hovered or
// pressed widget; the lower part is one tree of containers painted in a single pass.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../support/assets.hpp"
#include "../support/golden.hpp"
#include "../support/scene.hpp"
#include "layout/walk.hpp"
#include "theme/snapshot.hpp"

namespace tovik {
namespace {

Length px(float v) { return Length{.value = v}; }

// The snapshot is a function-local static, so it is built on the first call and the reference
// stays good for the rest of the run. The helpers below, the painter and the passes all read this
// one light theme, which keeps colours set by hand in line with those the walk resolves itself.
const ThemeSnapshot& fixture_theme() {
    static const ThemeSnapshot theme(test_support::full_theme(ThemeMode::Light));
    return theme;
}

// One leaf of the table, and whether it is its pass's focused, hovered or pressed widget.
enum class State : uint8_t { Rest, Focused, Hovered, Pressed };
// The state belongs to the cell and not to the element, because the test turns it into a widget
// index for the pass. A cell holds a single state, so no leaf is shown both focused and hovered.
struct Cell {
    Element element;
    float width;
    State state = State::Rest;
};
// The height goes to each cell of the row and also drives the canvas height. The cell widths plus
// 8 pixels between them must stay within the 412 pixel canvas: the spinner row takes 3 × 44 + 3 ×
// 70 + 5 × 8 = 382 and, starting at 8, ends at 390.
struct TableRow {
    float height;
    std::vector<Cell> cells;
};

// A cross in a frame, drawn by the application.
struct CrossPainter final : CustomPainter {
    // The strokes keep 8 pixels from each edge of the rectangle they are given. For a 48 by 48
    // rectangle at the origin they run from (8, 8) to (40, 40) and from (40, 8) to (8, 40), inside
    // the frame.
    void paint(Canvas& canvas, Rect r) override {
        const Color ink = fixture_theme().palette().icon;
        canvas.stroke_rounded_rect(r, ink, CornerRadii::all(6), 2);
        canvas.draw_line(ink, r.x + 8, r.y + 8, r.x + r.width - 8, r.y + r.height - 8, 3);
        canvas.draw_line(ink, r.x + r.width - 8, r.y + 8, r.x + 8, r.y + r.height - 8, 3);
    }
};

ImageData rings(uint32_t side) { return ImageData(test_support::ring_picture(side), side, side); }
// The last argument follows the side, so pictures of 48, 32 and 24 pixels pass 12, 8 and 6. A side
// that four does not divide is rounded down.
ImageData checker(uint32_t side) { return ImageData(test_support::checker_picture(side, side, side / 4), side, side); }

// The side is the layout size, while the pixel width and height come from the picture itself, so
// the two can differ. The calls below pass equal values, such as 48 and 48.
Element image(const ImageData& picture, float side, float opacity = 1.0f) {
    return Element::Image{.size = std::pair(px(side), px(side)),
                          .pixels = picture,
                          .pixel_width = picture.width(),
                          .pixel_height = picture.height(),
                          .opacity = opacity};
}
// The style number is cast straight to the enum, so callers must pass a value that LabelStyle has;
// the table uses 0, 1 and 2.
Element label_button(std::string text, uint8_t style) {
    return Element::Button{.content = ButtonLabel{std::move(text)}, .focusable = true, .style = static_cast<LabelStyle>(style)};
}
Element text(std::string s, float size = 14) {
    return Element::Text{.text = std::move(s), .color = fixture_theme().palette().text_primary, .size = px(size)};
}

std::vector<TableRow> table() {
    const Palette palette = fixture_theme().palette();
    // One picture button serves all four states, so its cells differ only in the index the pass is
    // given. The spacer cells add room on top of the usual 8 pixels between cells.
    const Element picture = Element::Button{.content = rings(32), .focusable = true}, gap = Element::Spacer{};
    const Element off = Element::Switch{}, on = Element::Switch{.on = true};
    const Element unchecked = Element::Checkbox{}, checked = Element::Checkbox{.checked = true};
    const Element radio = Element::Radio{}, selected = Element::Radio{.selected = true};
    // Two stops of clearly different colours make it visible in the reference whether a slider's
    // track is painted from its own paint or from the theme.
    const Paint gradient{Paint::Linear{.stops = {{.color = {0.9f, 0.3f, 0.1f, 1.0f}}, {.color = {0.1f, 0.2f, 0.9f, 1.0f}}}}};
    // Both tokens are set or neither is, so each value can be shown with the default look and with
    // the themed one. An empty optional leaves the choice to the widget's defaults.
    const auto vertical = [](float value, bool tokens) {
        return Element::VerticalSlider{.background_token = tokens ? std::optional<std::string>("card") : std::nullopt,
                                       .fill_token = tokens ? std::optional<std::string>("glow") : std::nullopt,
                                       .value = value};
    };
    const auto control = [](WindowControlKind kind) { return Element::WindowControl{.kind = kind, .focusable = true}; };
    // Used at rest, hovered and pressed in three rows of their own, so any difference between
    // those rows comes from the state. The focused row builds a separate item because it is also
    // selected.
    const Element item = Element::ListItem{.title = "Network"};
    // Rows are painted top to bottom and cells left to right, so inserting one moves everything
    // after it and changes the reference. In the first row the leading spacer puts the first
    // button at 8 + 8 + 8 = 24, and its halo starts at 16. The next button starts at 104, 32
    // pixels after the first one ends at 72, which leaves 16 pixels between their halos.
    return {
        // A picture button's halo reaches 8 pixels beyond its rectangle.
        {48,
         {{gap, 8},
          {picture, 48},
          {gap, 16},
          {picture, 48, State::Hovered},
          {gap, 16},
          {picture, 48, State::Pressed},
          {gap, 16},
          {picture, 48, State::Focused}}},
        {48, {{label_button("Save", 0), 120}, {label_button("Cancel", 1), 120}, {label_button("More", 2), 120}}},
        {48,
         {{label_button("Save", 0), 120, State::Focused},
          {label_button("Cancel", 1), 120, State::Focused},
          {label_button("More", 2), 120, State::Focused}}},
        {48, {{label_button("A label far too long to fit", 1), 180}, {label_button("Hovered", 0), 120, State::Hovered}}},
        {48,
         {{off, 70},
          {on, 70},
          {on, 70, State::Focused},
          {Element::Switch{.label = "Wi-Fi", .on = true}, 150}}},
        {32, {{off, 70}, {on, 70}}},
        {48,
         {{unchecked, 50},
          {checked, 50},
          {checked, 50, State::Focused},
          {Element::Checkbox{.label = "Remember", .checked = true}, 150}}},
        {48,
         {{radio, 50},
          {selected, 50},
          {radio, 50, State::Focused},
          {Element::Radio{.label = "Nearby", .selected = true}, 150}}},
        {36, {{Element::Slider{.value = 0.0f}, 125}, {Element::Slider{.value = 0.5f}, 125}, {Element::Slider{.value = 1.0f}, 125, State::Focused}}},
        {36,
         {{Element::Slider{.track = gradient, .value = 0.5f}, 125},
          {Element::Slider{.track_token = "card", .fill_token = "glow", .value = 0.6f}, 125},
          {Element::Slider{.value = 0.3f, .dot_thumb = true}, 125}}},
        {120,
         {{vertical(0.0f, false), 40},
          {vertical(0.4f, false), 40},
          {vertical(1.0f, false), 40},
          {vertical(0.0f, true), 40},
          {vertical(0.6f, true), 40},
          {vertical(1.0f, true), 40, State::Focused}}},
        {36,
         {{control(WindowControlKind::Minimize), 36},
          {control(WindowControlKind::Maximize), 36},
          {control(WindowControlKind::Restore), 36},
          {control(WindowControlKind::Close), 36, State::Focused}}},
        {44,
         {{Element::Spinner{.color = palette.accent, .stroke_width = 4}, 44},
          {Element::Spinner{.color = palette.accent, .phase = 0.3f, .stroke_width = 4}, 44},
          {Element::Spinner{.color = palette.accent, .phase = 0.7f, .stroke_width = 6}, 44},
          {Element::ProgressBar{.color = palette.accent}, 70},
          {Element::ProgressBar{.color = palette.accent, .progress = 0.4f}, 70},
          {Element::ProgressBar{.color = palette.accent, .progress = 1.0f}, 70}}},
        {56, {{item, 396}}},
        {56, {{item, 396, State::Hovered}}},
        {56, {{item, 396, State::Pressed}}},
        {56, {{Element::ListItem{.title = "Network", .selected = true}, 396, State::Focused}}},
        {68,
         {{Element::ListItem{.title = "A network with a rather long name that will not fit",
                             .subtitle = "Connected, secured",
                             .trailing_text = "5 GHz",
                             .trailing_icon = rings(21),
                             .leading_icon = checker(24)},
           396}}},
        {17, {{Element::Divider{.color = palette.divider}, 190}, {Element::Divider{.thickness = px(4), .color = palette.accent}, 190}}},
        {24, {{text("Plain text, one line"), 190}, {Element::RichText{.text = "Rich text that wraps onto a second line",
                                                                      .color = palette.text_secondary,
                                                                      .size = px(12)},
                                                  190}}},
        {48,
         {{image(checker(48), 48), 56},
          {image(rings(48), 48, 0.5f), 56},
          {Element::Custom{.painter = std::make_shared<CrossPainter>(), .width = 48, .height = 48}, 56}}},
    };
}

// Containers: a panel on a surface token holding a row of expanded toggles, a wrap grid with a
// centred last row, a carousel, a stack with a clipped child, a scroll viewport of list items
// and a fading text block.
Element containers() {
    const Palette palette = fixture_theme().palette();
    std::vector<Element> tiles;
    // Seven tiles in five columns leave two for the last row, so that centring it has a visible
    // effect. The alternating pictures show the order in which the grid places them.
    for (int k = 0; k < 7; ++k) tiles.push_back(image(k % 2 == 0 ? checker(32) : rings(32), 32));
    std::vector<Element> cards;
    // Three colours tell the cards apart once the carousel is shifted. The spacer inside each one
    // gives it a height of 40, since the panel sets no padding.
    for (const Color c : {palette.accent, palette.danger, palette.icon})
        cards.push_back(Element::Panel{.background = Paint{Paint::Solid{c}},
                                       .child = Element(Element::Spacer{.height = px(40)}),
                                       .radii = CornerRadii::all(8)});
    std::vector<Element> items;
    for (const char* title : {"First", "Second", "Third", "Fourth"})
        items.push_back(Element::ListItem{.title = title, .height = px(44)});
    std::vector<Element> lines;
    for (int k = 1; k <= 5; ++k) lines.push_back(text("Line " + std::to_string(k) + " of a fading block"));
    // The bar spans 20 to 320 and the clip ends at 170, so 150 of its 300 pixels remain. Its 16
    // pixels start at 24, which centres it in the 64 pixel height of the picture beneath.
    const Element stack = Element::Stack{
        .children = {{.element = image(rings(64), 64), .h_align = StackAlign::Center, .v_align = StackAlign::Center},
                     // Only the left half of this bar shows.
                     {.element = Element(Element::Panel{.background = Paint{Paint::Solid{palette.accent}},
                                                        .child = Element(Element::Spacer{}),
                                                        .opacity = 0.6f}),
                      .rect = Rect{20, 24, 300, 16},
                      .clip = Rect{0, 0, 170, 64}}}};
    // The child lists are moved in and must not be read after this statement. The panel's paddings
    // leave 396 - 24 = 372 pixels, so a carousel cell is 0.3 × 372 = 111.6 wide, and the offset of
    // -120 is close to one cell with its gap, 119.6.
    const Element column = Element::Column{
        .children = {Element::Row{.children = {Element::Expanded{.child = Element(Element::Checkbox{.label = "Left"})},
                                               Element::Expanded{.child = Element(Element::Radio{.label = "Right"})}}},
                     Element::WrapGrid{.children = std::move(tiles),
                                       .columns = 5,
                                       .column_gap = px(8),
                                       .row_gap = px(8),
                                       .center_last_row = true},
                     Element::Carousel{.children = std::move(cards), .cell_fraction = 0.3f, .gap = 8, .offset = -120},
                     Element::Panel{.border = PanelBorder{palette.divider, 1}, .child = stack, .radii = CornerRadii::all(8)},
                     Element::Scroll{.child = Element(Element::Column{.children = std::move(items)})},
                     Element::BottomFade{.child = Element(Element::Column{.children = std::move(lines)}), .fade = 32}},
        .spacing = px(10)};
    return Element::Panel{.surface = "card",
                          .child = column,
                          .radii = CornerRadii::all(16),
                          .padding_top = px(12),
                          .padding_right = px(12),
                          .padding_bottom = px(12),
                          .padding_left = px(12)};
}

TEST(GalleryGolden, MatchesTheReviewedReference) {
    const std::vector<TableRow> rows = table();
    constexpr float gap = 8, container_height = 480;
    // This sum has to repeat the steps that y takes below, or the picture would be cut off or end
    // in blank space. The row heights add up to 1021 and their gaps to 168, so the containers
    // start at 8 + 1189 = 1197 and the canvas is 1685 high.
    float height = gap + container_height + gap;
    for (const TableRow& row : rows) height += row.height + gap;

    Canvas canvas = Canvas::make_software(412, static_cast<uint32_t>(height));
    canvas.clear(fixture_theme().palette().bg_page);
    // Every pass begins from this state and ends by writing back to it, and its records are how
    // the test learns the widget indices.
    PaintState kept;
    const TextEditState edits;
    // The canvas is a parameter so that the same steps can also run on the scratch canvas. The
    // tree is drawn between beginning and ending the pass, and the context is moved away at the
    // end, so it serves one pass only. Pressed widgets are passed as a list, hence the optional
    // index becomes a list of one or none.
    const auto pass = [&](Canvas& on, const Element& tree, Rect rect, std::optional<WidgetIndex> focus,
                          std::optional<WidgetIndex> hover, std::optional<WidgetIndex> press) {
        PaintContext context = begin_paint_pass(
            kept, fixture_theme(), {focus, hover, press ? std::vector{*press} : std::vector<WidgetIndex>{}}, edits);
        draw_layout_tree(tree, on, rect, context, 0);
        end_paint_pass(kept, std::move(context));
    };
    // Index 0 is the leaf itself, since it is the whole tree of its pass. A hovered cell therefore
    // yields 0 for the hover and nothing for focus and press, and a cell at rest yields nothing
    // three times.
    const auto flag = [](const Cell& cell, State state) {
        return cell.state == state ? std::optional<WidgetIndex>(0) : std::nullopt;
    };

    float y = gap;
    for (const TableRow& row : rows) {
        float x = gap;
        for (const Cell& cell : row.cells) {
            pass(canvas, cell.element, {x, y, cell.width, row.height}, flag(cell, State::Focused),
                 flag(cell, State::Hovered), flag(cell, State::Pressed));
            x += cell.width + gap;
        }
        y += row.height + gap;
    }
    // The containers with the focus on the scroll's second list item, whose index a first pass
    // on a scratch canvas finds.
    const Element tree = containers();
    const Rect rect{gap, y, 412 - 2 * gap, container_height};
    // The scratch canvas has the same size as the real one, so the tree is laid out alike and the
    // indices found hold for the second pass. Painting twice on the real canvas would blend
    // translucent parts, such as the bar at opacity 0.6, over themselves.
    Canvas scratch = Canvas::make_software(canvas.width(), canvas.height());
    pass(scratch, tree, rect, {}, {}, {});
    std::vector<WidgetIndex> list_items;
    // The records must be read right after the scratch pass, while they describe the container
    // tree and not a cell of the table.
    for (const WidgetRecord& record : kept.records)
        if (std::holds_alternative<WidgetKind::ListItem>(record.kind)) list_items.push_back(record.index);
    // A fatal check, because the next line indexes the second entry and would read out of bounds
    // on a shorter list.
    ASSERT_GE(list_items.size(), 2u);
    pass(canvas, tree, rect, list_items[1], {}, {});

    test_support::expect_golden(canvas, "tovik/tests/fixtures/render/gallery.png");
}

}  // namespace
}  // namespace tovik
