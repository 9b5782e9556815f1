/*
 * Checks what an element leaves behind for input and accessibility once it has bounds and an
 * index. A table pairs elements with the record expected from widget_record, and one test runs
 * every row on the same canvas, bounds and theme. Further tests vary the canvas or theme to see
 * the slider's knob and hit margin change. The rest feed small hand-made lists to the lookups by
 * point, index and key, to the focus order and to the scroll regions, where the order of the list
 * decides between overlapping entries.
 */
#include "widget/record.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/assets.hpp"

namespace tovik {
namespace {

using E = Element;

// grown() repeats these four numbers as literals, so both must change together.
constexpr Rect BOUNDS{10, 20, 100, 40};
constexpr WidgetIndex INDEX = 7;

// Records of these elements do not depend on the theme; the built-in one stands in.
const ThemeSnapshot& plain_theme() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid
    // across tests.
    static const ThemeSnapshot theme(test_support::builtin_fallback(ThemeMode::Light));
    return theme;
}

// BOUNDS widened by the margin on each side: 7.5 gives {2.5, 12.5, 115, 55}.
Rect grown(float margin) { return {10 - margin, 20 - margin, 100 + 2 * margin, 40 + 2 * margin}; }

// One row of the table. An empty record means that the element must leave none.
struct Case {
    const char* name;
    Element element;
    bool in_layer;
    std::optional<WidgetRecord> record;
};

// Each callback is a named local, so that an element and its expected record hold copies of the
// same one and can compare equal.
std::vector<Case> cases() {
    const TextChangeCallback edited = [](std::string_view) { return Msg(1); };
    const ValueCallback moved = [](float v) { return Msg(v); };
    const ValueCallback committed = [](float v) { return Msg(v); };
    const PressCallback pressed = [] { return Msg(2); };
    const ToggleCallback toggled = [](bool on) { return Msg(on); };
    const auto record = [](WidgetKind kind, float margin) {
        // The common base of the expected records: pointer cursor, hit area grown by the margin,
        // and the remaining fields at their defaults, so not focusable and not in a layer.
        return WidgetRecord{.kind = std::move(kind), .bounds = BOUNDS, .index = INDEX, .hit_rect = grown(margin),
                            .cursor = CursorShape::Pointer};
    };
    // Applies a row's differences to its own copy of the base record, then wraps it in the
    // optional that Case stores.
    const auto with = [](WidgetRecord r, auto&& change) {
        change(r);
        return std::optional(std::move(r));
    };
    const ImageData icon(std::vector<uint8_t>(4), 1, 1);

    return {
        {"picture button with a tooltip",
         E::Button{.content = icon, .tooltip = "Back", .key = "back", .focusable = true, .toggled = 1}, true,
         with(record(WidgetKind::Pressable{1}, 14.5f), [](WidgetRecord& r) {
             // A picture has no text of its own, so the tooltip serves as the label too; without a
             // tooltip, as in the next row, no label is set.
             r.tooltip = r.label = "Back";
             r.key = WidgetId("back");
             // A button takes the focus here because the element asks for it; the button rows
             // below don't ask and stay out. The layer flag comes from the row's third value, not
             // from the element.
             r.focusable = r.in_layer = true;
         })},
        {"picture button without a tooltip", E::Button{.content = icon}, false,
         record(WidgetKind::Pressable{0}, 14.5f)},
        {"label button, style 0", E::Button{.content = ButtonLabel{"Save"}, .tooltip = "Saves", .on_press = pressed},
         false, with(record(WidgetKind::Pressable{0, pressed}, 7.5f), [](WidgetRecord& r) {
             // With text on the button, the label comes from that text and the tooltip stays
             // separate.
             r.tooltip = "Saves";
             r.label = "Save";
         })},
        {"label button, style 1", E::Button{.content = ButtonLabel{"Save"}, .style = LabelStyle::OutlinedPill}, false,
         with(record(WidgetKind::Pressable{0}, 7.5f), [](WidgetRecord& r) { r.label = "Save"; })},
        {"label button, style 2 and a cursor",
         E::Button{.content = ButtonLabel{"Save"}, .style = LabelStyle::Plain, .cursor = CursorShape::Grab}, false,
         with(record(WidgetKind::Pressable{0}, 4.5f), [](WidgetRecord& r) {
             // Style 2 has a hit margin of 4.5 where styles 0 and 1 have 7.5. A value past the
             // known styles, 9 in the next row, gets 4.5 as well.
             r.label = "Save";
             r.cursor = CursorShape::Grab;
         })},
        {"label button, a later style", E::Button{.content = ButtonLabel{"Save"}, .style = static_cast<LabelStyle>(9)}, false,
         with(record(WidgetKind::Pressable{0}, 4.5f), [](WidgetRecord& r) { r.label = "Save"; })},
        {"disabled password edit",
         E::TextEdit{.text = "hunter2", .on_change = edited, .key = "pw", .text_size = Length{.value = 20},
                     .password = true, .multiline = true, .select_all_on_focus = true, .disabled = true,
                     .align = TextAlign::End},
         false,
         with(record(WidgetKind::TextEdit{.text = "hunter2", .on_change = edited, .text_size = Length{.value = 20},
                                          .password = true, .multiline = false, .select_all_on_focus = true,
                                          .align = TextAlign::End},
                     2.0f),
              [](WidgetRecord& r) {
                  // A disabled edit still leaves a record but is not focusable. The element asks
                  // for multiline, yet the record says false, because a masked password is laid
                  // out on a single line.
                  r.key = WidgetId("pw");
                  r.cursor = CursorShape::Text;
              })},
        {"revealed multi-line password edit: laid out on lines, and the toggle kept for hit tests",
         E::TextEdit{.text = "pw", .password = true, .multiline = true, .reveal = true}, false,
         with(record(WidgetKind::TextEdit{.text = "pw", .password = true, .multiline = true, .reveal = true}, 2.0f),
              [](WidgetRecord& r) {
                  // With reveal set to true the text is not masked, so multiline survives, while
                  // password and reveal are both still recorded.
                  r.focusable = true;
                  r.cursor = CursorShape::Text;
              })},
        {"multi-line edit", E::TextEdit{.text = "notes", .multiline = true, .cursor = CursorShape::Crosshair}, false,
         with(record(WidgetKind::TextEdit{.text = "notes", .multiline = true}, 2.0f), [](WidgetRecord& r) {
             // An edit is focusable without asking. The element's own cursor wins over the text
             // cursor that the two edits above get by default.
             r.focusable = true;
             r.cursor = CursorShape::Crosshair;
         })},
        {"slider", E::Slider{.on_change = moved, .on_commit = committed, .value = 0.25f}, false,
         with(record(WidgetKind::Slider{.on_change = moved, .on_commit = committed, .value = 0.25f, .knob = 24},
                     2.0f),
              [](WidgetRecord& r) { r.focusable = true; })},
        {"slider with a dot thumb", E::Slider{.value = 1, .dot_thumb = true}, true,
         with(record(WidgetKind::Slider{.value = 1, .knob = 24}, 3.0f), [](WidgetRecord& r) {
             // The dot thumb raises the hit margin from 2 to 3 and leaves the knob at 24.
             r.focusable = r.in_layer = true;
         })},
        {"vertical slider", E::VerticalSlider{.on_change = moved, .value = 0.5f}, false,
         with(record(WidgetKind::Slider{.on_change = moved, .value = 0.5f, .knob = 0, .vertical = true}, 0.0f),
              [](WidgetRecord& r) { r.focusable = true; })},
        {"switch with an empty label", E::Switch{.label = "", .key = "wifi", .on = true}, false,
         with(record(WidgetKind::Switch{1}, 7.5f), [](WidgetRecord& r) {
             // An on state is recorded as the number 1, as are the checked box and the selected
             // list item below; the radio button, with no state set, gives 0.
             r.label = "";
             r.key = WidgetId("wifi");
             r.focusable = true;
         })},
        {"check box", E::Checkbox{.label = "Agree", .checked = true, .on_toggle = toggled}, false,
         with(record(WidgetKind::Checkbox{1, toggled}, 7.5f), [](WidgetRecord& r) {
             r.label = "Agree";
             r.focusable = true;
         })},
        {"radio button", E::Radio{.key = "r", .on_select = pressed}, false,
         with(record(WidgetKind::Radio{0, pressed}, 7.5f), [](WidgetRecord& r) {
             r.key = WidgetId("r");
             r.focusable = true;
         })},
        {"list item", E::ListItem{.title = "Wi-Fi", .subtitle = "On", .selected = true, .on_press = pressed}, false,
         with(record(WidgetKind::ListItem{1, pressed}, 2.0f), [](WidgetRecord& r) {
             // The title becomes the label; the subtitle does not reach the record.
             r.label = "Wi-Fi";
             r.focusable = true;
         })},
        {"list item without a title", E::ListItem{}, false,
         with(record(WidgetKind::ListItem{}, 2.0f), [](WidgetRecord& r) { r.focusable = true; })},
        {"window control", E::WindowControl{.key = "close", .kind = WindowControlKind::Close}, false,
         with(record(WidgetKind::WindowControl{WindowControlKind::Close}, 5.0f),
              [](WidgetRecord& r) { r.key = WidgetId("close"); })},
        {"pressable", E::Pressable{.key = "card", .child = E::Spacer{}, .on_press = pressed}, true,
         with(record(WidgetKind::Pressable{0, pressed}, 0.0f), [](WidgetRecord& r) {
             // A pressable's hit area is exactly its bounds, and it is not focusable here. When
             // disabled it leaves no record, unlike the disabled edit above.
             r.key = WidgetId("card");
             r.in_layer = true;
         })},
        {"disabled pressable", E::Pressable{.key = "card", .child = E::Spacer{}, .enabled = false}, false, {}},
        {"text", E::Text{.text = "Hello"}, false, {}},
        {"image", E::Image{}, false, {}},
        {"rich text", E::RichText{.text = "a"}, false, {}},
        {"spacer", E::Spacer{}, false, {}},
        {"divider", E::Divider{}, false, {}},
        {"spinner", E::Spinner{}, false, {}},
        {"custom", E::Custom{}, false, {}},
        {"column", E::Column{.children = {E::Checkbox{}}}, false, {}},
        {"scroll", E::Scroll{.child = E::Checkbox{}}, false, {}},
    };
}

// The column and scroll rows hold a check box and still expect nothing: widget_record answers for
// the element it is given, not for its children.
TEST(WidgetRecord, EachKindLeavesItsRecord) {
    const Canvas canvas = Canvas::make_software(412, 800);
    for (const Case& c : cases()) {
        const std::optional<WidgetRecord> got = widget_record(c.element, BOUNDS, INDEX, c.in_layer, canvas, plain_theme());
        // Must be an ASSERT: the comparison below dereferences both optionals, so a mismatch in
        // presence has to end the test first.
        ASSERT_EQ(got.has_value(), c.record.has_value()) << c.name;
        if (got) {
            EXPECT_TRUE(*got == *c.record) << c.name;
        }
    }
}

// The knob follows the canvas: a default slider has 24 on the table's canvas, 412 wide at the
// default scale, and 36 on this one, 824 wide at scale 2.
TEST(WidgetRecord, ThumbSizeIsFluid) {
    Canvas canvas = Canvas::make_software(824, 1600);
    canvas.set_scale(2);
    const auto record = widget_record(E::Slider{}, BOUNDS, 0, false, canvas, plain_theme());
    EXPECT_EQ(std::get<WidgetKind::Slider>(record->kind).knob, 36.0f);
}

// A slider's hit area reaches as far as its track token's shadows.
TEST(WidgetRecord, SliderHitAreaCoversItsTrackShadows) {
    // The full theme is needed because the test relies on its "card" token having shadows.
    const ThemeSnapshot theme(test_support::full_theme(ThemeMode::Light));
    const Canvas canvas = Canvas::make_software(412, 800);
    const Rect bounds{10, 20, 100, 40};
    const auto margin = [&](Element::Slider slider) {
        // The margin is how far the hit area's left edge moved out from the bounds. Sliders leave
        // a record, so the result is dereferenced directly.
        return bounds.x - widget_record(slider, bounds, 0, false, canvas, theme)->hit_rect.x;
    };
    const float card = theme.surface_shadow_extent("card");
    // The shadow must reach past both thumb margins, 2 and 3, or the next two checks could not
    // tell it from them. It replaces the thumb margin rather than adding to it; an unknown token
    // leaves the thumb margin in force.
    ASSERT_GT(card, 3.0f);
    EXPECT_EQ(margin({.track_token = "card"}), card);
    EXPECT_EQ(margin({.track_token = "card", .dot_thumb = true}), card);
    EXPECT_EQ(margin({.track_token = "no-such-token", .dot_thumb = true}), 3.0f);
    EXPECT_EQ(margin({.track_token = "no-such-token"}), 2.0f);
}

TEST(A11yItem, StaticElementsLeaveItems) {
    const Rect rect{1, 2, 3, 4};
    EXPECT_EQ(a11y_item(E::Text{.text = "Hello"}, rect, true),
              (A11yItem{.label = "Hello", .kind = A11yItemKind::Text, .rect = rect, .in_layer = true}));
    // Empty text leaves no item, whereas the picture and divider below leave one even without a
    // label.
    EXPECT_EQ(a11y_item(E::Text{}, rect, false), std::nullopt);
    EXPECT_EQ(a11y_item(E::Image{}, rect, false), (A11yItem{.kind = A11yItemKind::Picture, .rect = rect}));
    EXPECT_EQ(a11y_item(E::Divider{}, rect, false), (A11yItem{.kind = A11yItemKind::Divider, .rect = rect}));
    EXPECT_EQ(a11y_item(E::ProgressBar{.progress = 0.4f}, rect, false),
              (A11yItem{.kind = A11yItemKind::ProgressBar, .value = 0.4f, .rect = rect}));
    // Buttons and check boxes leave a WidgetRecord instead, so an item here would describe them
    // twice.
    for (const E& other : {E(E::RichText{.text = "a"}), E(E::Button{}), E(E::Spinner{}), E(E::Checkbox{})})
        EXPECT_EQ(a11y_item(other, rect, false), std::nullopt) << other.index();
}

// A link with a message takes the focus, one stop however many lines it spans; one without is
// only read.
TEST(WidgetRecord, LinksAreStopsOfTheFocusOrder) {
    // Link ranges are half-open offsets into the text: 4 to 8 is "this" and 13 to 17 is "that".
    // The second link has an empty message.
    const Element::RichText rich{.text = "see this and that", .links = {{4, 8, Msg(1)}, {13, 17, {}}}};
    const std::vector<WidgetRecord> records = {
        {.index = 0, .focusable = true},
        link_record(rich, 0, {0, 0, 10, 10}, 1, false),
        link_record(rich, 0, {0, 10, 10, 10}, 1, false),  // its second line
        link_record(rich, 1, {20, 10, 10, 10}, 2, false),
        {.index = 3, .focusable = true},
    };
    EXPECT_TRUE(records[1].focusable);
    EXPECT_FALSE(records[3].focusable);
    EXPECT_EQ(records[1].label, "this");
    // Index 1 occurs twice, once for each line of the link, but is one stop; index 2 is left out
    // because its link has no message.
    EXPECT_EQ(focus_order(records), (std::vector<WidgetIndex>{0, 1, 3}));
}

TEST(WidgetRecord, LookupsOnTheLastPaint) {
    // The list is in paint order, so a later record lies on top. The first and third share a key,
    // and the last has no size, to test duplicates and edges.
    const std::vector<WidgetRecord> records = {
        {.index = 0, .key = WidgetId("a"), .hit_rect = {0, 0, 100, 100}, .focusable = true},
        {.index = 2, .key = WidgetId("b"), .hit_rect = {50, 50, 100, 100}},
        {.index = 3, .key = WidgetId("a"), .hit_rect = {0, 0, 10, 10}, .focusable = true},
        {.index = 4, .hit_rect = {300, 300, 0, 0}},
    };
    struct Point {
        float x, y;
        const WidgetRecord* hit;
    };
    // The topmost record wins: (60, 60) lies in the first two and gives the second. Far edges
    // count as inside, so (150, 150) still hits the second, and a record of zero size is hit at
    // its own corner. Hits are compared by address, as they point into the list.
    for (const Point& p : {Point{60, 60, &records[1]}, Point{100, 100, &records[1]}, Point{150, 150, &records[1]},
                           Point{0, 0, &records[2]}, Point{49, 20, &records[0]}, Point{200, 10, nullptr},
                           Point{300, 300, &records[3]}, Point{-0.5f, 5, nullptr}})
        EXPECT_EQ(record_at(records, p.x, p.y), p.hit) << p.x << ", " << p.y;

    // The search goes by the index field and not by position: 2 finds the second record, and 1
    // finds nothing.
    EXPECT_EQ(record_by_index(records, 2), &records[1]);
    EXPECT_EQ(record_by_index(records, 1), nullptr);
    // For a duplicate key the first record wins, the reverse of the lookup by point.
    EXPECT_EQ(find_widget_by_key(records, "a"), &records[0]);
    EXPECT_EQ(find_widget_by_key(records, "c"), nullptr);
    EXPECT_EQ(focus_order(records), (std::vector<WidgetIndex>{0, 3}));
    EXPECT_EQ(record_at({}, 0, 0), nullptr);

    // A nested region comes before the one around it, so the outer one wins.
    const std::vector<ScrollRegion> regions = {{.rect = {10, 10, 20, 20}, .target = 5},
                                               {.rect = {0, 0, 100, 100}, .target = 1},
                                               {.rect = {200, 0, 50, 50}, .target = 9}};
    // (15, 15) lies in the first two regions, and the later entry is taken.
    EXPECT_EQ(scroll_region_at(regions, 15, 15), &regions[1]);
    // The far corner, 200 + 50 across and 50 down, still counts as inside.
    EXPECT_EQ(scroll_region_at(regions, 250, 50), &regions[2]);
    EXPECT_EQ(scroll_region_at(regions, 150, 10), nullptr);
    EXPECT_EQ(scroll_region_at({}, 0, 0), nullptr);
}

}  // namespace
}  // namespace tovik
