// The frame step on software canvases with the full fixture theme: which repaint a surface
// gets, what a partial repaint draws and leaves alone, and what draw_frame does with surfaces it
// cannot hand to a compositor (these tests have none; the sway tests do the rest).

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "../support/assets.hpp"
#include "../support/canvas_pixels.hpp"
#include "../support/trace.hpp"
#include "event_loop/damage.hpp"
#include "event_loop/frame.hpp"
#include "event_loop/seat_events/text_edit_hooks.hpp"
#include "event_loop/text_editing/commands.hpp"
#include "render/software_canvas.hpp"
#include "theme/snapshot.hpp"

namespace tovik {
namespace {

using test_support::first_difference;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using testing::StartsWith;

constexpr uint32_t kWidth = 412, kHeight = 800;

Length px(float v) { return Length{.value = v}; }

Element item(std::string title, std::string key, float height = 48) {
    return Element::ListItem{.title = std::move(title), .key = WidgetId(key), .height = px(height)};
}

// Three list items over a switch and a line of text.
Element tree(bool switched = false) {
    return Element::Column{.children = {item("One", "one"), item("Two", "two"), item("Three", "three"),
                                        Element::Switch{.label = "Lights", .key = WidgetId("lights"), .on = switched},
                                        Element::Text{.text = "http://192.0.2.7:8080"}},
                           .spacing = px(16),
                           .padding = px(24)};
}

const ThemeSnapshot& fixture_theme() {
    static const ThemeSnapshot theme(test_support::full_theme(ThemeMode::Light));
    return theme;
}

Color bg_page() { return fixture_theme().palette().bg_page; }

struct Frame {
    std::optional<Repaint> repaint;
    std::vector<Rect> damage;
    std::vector<std::string> trace;
};

// A surface drawn as the frame step draws it, on a canvas made as the first full repaint makes it.
struct Surface {
    explicit Surface(uint32_t w = kWidth, uint32_t h = kHeight, int32_t scale = 1, float title_bar = 0.0f) {
        state.width = w / static_cast<uint32_t>(scale);
        state.height = h / static_cast<uint32_t>(scale);
        state.buffer_scale = scale;
        state.title_bar_height = title_bar;
        state.target.canvas = std::make_unique<Canvas>(Canvas::make_software(w, h));
        state.target.canvas->set_scale(static_cast<float>(scale));
    }

    Frame frame(const Element& element, Color background = bg_page(), bool debug_layout = false) {
        Frame out;
        out.repaint = plan_repaint(state, state.target.canvas->width(), state.target.canvas->height());
        if (!out.repaint) return out;
        auto trace = std::make_shared<CanvasTrace>();
        state.target.canvas->set_trace(trace);
        out.damage = paint_surface(state, *out.repaint, element, background,
                                   FramePaint{.theme = fixture_theme(), .debug_layout = debug_layout}, true);
        state.target.canvas->set_trace(nullptr);
        out.trace = test_support::TraceWriter(fixture_theme().palette()).lines(*trace);
        return out;
    }
    WidgetIndex index(std::string_view key) const { return find_widget_by_key(state.paint.records, WidgetId(key))->index; }
    Rect extent(std::string_view key) const { return find_widget_by_key(state.paint.records, WidgetId(key))->hit_rect; }
    std::vector<uint8_t> pixels() const {
        const auto p = state.target.canvas->software()->pixels();
        return {p.begin(), p.end()};
    }

    SurfaceState state = new_surface_state(PendingLayer{}, "Frame test", 0.0f);
};

// Whether two canvases' pixels differ only inside `rects` (whole pixels).
bool same_outside(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t width,
                  const std::vector<Rect>& rects) {
    for (size_t at = 0; at < a.size(); at += 4) {
        const auto x = static_cast<float>((at / 4) % width), y = static_cast<float>((at / 4) / width);
        const bool inside = std::ranges::any_of(
            rects, [&](Rect r) { return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height; });
        if (!inside && !std::equal(a.begin() + at, a.begin() + at + 4, b.begin() + at)) return false;
    }
    return true;
}

// The image a fresh surface paints in full with the same states and edits.
std::vector<uint8_t> painted_in_full(const Element& element, const SurfaceState& like, Color background) {
    Surface fresh;
    fresh.state.input.focus = like.input.focus;
    fresh.state.input.hover = like.input.hover;
    fresh.state.input.pressed = like.input.pressed;
    fresh.state.input.edits = like.input.edits;
    fresh.state.paint.scroll_offsets = like.paint.scroll_offsets;
    fresh.frame(element, background);
    return fresh.pixels();
}

TEST(FrameStep, HoverChangesRepaintOnlyTheDamagedRectangles) {
    Surface surface;
    const Frame first = surface.frame(tree());
    ASSERT_TRUE(first.repaint);
    EXPECT_FALSE(first.repaint->partial);
    EXPECT_FALSE(surface.state.redraw.full_repaint);

    // Nothing changed: nothing to paint.
    EXPECT_FALSE(surface.frame(tree()).repaint);

    const std::vector<uint8_t> before = surface.pixels();
    surface.state.input.hover = surface.index("two");
    const Rect two = snap_to_pixels(surface.extent("two"), kWidth, kHeight);
    const Frame hovered = surface.frame(tree());
    ASSERT_TRUE(hovered.repaint);
    EXPECT_TRUE(hovered.repaint->partial);
    EXPECT_THAT(hovered.repaint->damage, ElementsAre(two));
    EXPECT_THAT(hovered.damage, ElementsAre(two));
    const std::string rect = test_support::TraceWriter::rect(two);
    // The opaque page replaces what the clip held: nothing is cleared to transparent first.
    EXPECT_THAT(hovered.trace, testing::IsSupersetOf(std::vector<std::string>{"clip " + rect, "clear bg-page"}));
    EXPECT_THAT(hovered.trace, testing::Not(testing::Contains(testing::StartsWith("clear-rects"))));
    EXPECT_EQ(hovered.trace.front(), "clip " + rect);
    EXPECT_EQ(hovered.trace.back(), "noclip");
    EXPECT_NE(surface.pixels(), before);
    EXPECT_TRUE(same_outside(before, surface.pixels(), kWidth, {two}));
    EXPECT_EQ(surface.pixels(), painted_in_full(tree(), surface.state, bg_page()));
    EXPECT_EQ(surface.state.paint.painted.hover, surface.index("two"));

    // Moving on repaints the old and the new button.
    const std::vector<uint8_t> on_two = surface.pixels();
    surface.state.input.hover = surface.index("three");
    const Rect three = snap_to_pixels(surface.extent("three"), kWidth, kHeight);
    const Frame moved = surface.frame(tree());
    EXPECT_THAT(moved.damage, ElementsAre(two, three));
    EXPECT_TRUE(same_outside(on_two, surface.pixels(), kWidth, {two, three}));
    EXPECT_EQ(surface.pixels(), painted_in_full(tree(), surface.state, bg_page()));
}

TEST(FrameStep, RepaintsInFullWhenAskedOrWhenThereIsNothingToRepaintInPart) {
    Surface surface;
    surface.frame(tree());
    surface.state.input.hover = surface.index("one");

    surface.state.redraw.full_repaint = true;  // as every configure asks
    EXPECT_FALSE(plan_repaint(surface.state, kWidth, kHeight)->partial);
    surface.state.redraw.full_repaint = false;
    EXPECT_FALSE(plan_repaint(surface.state, kWidth, kHeight + 1)->partial) << "the canvas has another size";
    EXPECT_TRUE(plan_repaint(surface.state, kWidth, kHeight)->partial);
    // A surface painted without widgets holds its frame as well: nothing it shows changed.
    const std::vector<WidgetRecord> records = std::exchange(surface.state.paint.records, {});
    EXPECT_FALSE(plan_repaint(surface.state, kWidth, kHeight)) << "painted without records";
    surface.state.redraw.rebuilt = true;
    EXPECT_FALSE(plan_repaint(surface.state, kWidth, kHeight)->partial) << "a rebuild with nothing to start from";
    surface.state.redraw.view_built(true);
    EXPECT_FALSE(plan_repaint(surface.state, kWidth, kHeight)) << "a rebuilt view that draws alike";
    surface.state.redraw.view_built(false);
    EXPECT_FALSE(plan_repaint(surface.state, kWidth, kHeight)->partial) << "and one that does not after it";
    surface.state.redraw.pass_finished();
    surface.state.paint.records = records;

    // An item covering half the surface or more takes the full path.
    for (const auto& [height, partial] : {std::pair{397.0f, true}, std::pair{398.0f, false}}) {
        SCOPED_TRACE(height);
        Surface big(400, 800);
        const Element one = Element::Column{.children = {item("Big", "big", height)}};
        big.frame(one);
        big.state.input.hover = big.index("big");
        // The extent grows the item by 2 pixels on each side and is cut at the surface's top and
        // sides: 400 × (height + 2) pixels, under half for 397 and half for 398.
        EXPECT_EQ(big.frame(one).repaint->partial, partial);
    }
}

TEST(FrameStep, DebugOutlinesOnlyOnFullRepaints) {
    Surface surface;
    const Frame full = surface.frame(tree(), bg_page(), true);
    for (const WidgetRecord& record : surface.state.paint.records) {
        EXPECT_THAT(full.trace, Contains("stroke " + test_support::TraceWriter::rect(record.bounds) + " #ff0000ff r0 w1.5"));
    }
    surface.state.input.hover = surface.index("one");
    const Frame partial = surface.frame(tree(), bg_page(), true);
    EXPECT_TRUE(partial.repaint->partial);
    EXPECT_THAT(partial.trace, Not(Contains(testing::HasSubstr("#ff0000ff"))));
}

TEST(FrameStep, TranslucentBackgroundsAreNotLaidOverTheOldPixelsAgain) {
    const Color glass{0.2f, 0.4f, 0.6f, 0.5f};
    Surface surface;
    surface.frame(tree(), glass);
    for (int k = 0; k < 4; ++k) {
        surface.state.input.hover = k % 2 == 0 ? std::optional(surface.index("one")) : std::nullopt;
        EXPECT_TRUE(surface.frame(tree(), glass).repaint->partial);
    }
    EXPECT_EQ(surface.pixels(), painted_in_full(tree(), surface.state, glass));

    // An overlay's transparent background leaves the rectangles clear.
    Surface overlay;
    overlay.frame(tree(), {});
    overlay.state.input.hover = overlay.index("one");
    EXPECT_THAT(overlay.frame(tree(), {}).trace, Not(Contains(StartsWith("clear #"))));
}

TEST(FrameStep, ARebuiltViewRepaintsEveryWidgetItChanged) {
    Surface surface;
    surface.frame(tree(false));
    const Rect lights = snap_to_pixels(surface.extent("lights"), kWidth, kHeight);
    surface.state.input.hover = surface.index("one");
    const Rect one = snap_to_pixels(surface.extent("one"), kWidth, kHeight);
    const Frame frame = surface.frame(tree(true));
    EXPECT_TRUE(frame.repaint->partial);
    EXPECT_THAT(frame.damage, ElementsAre(one, lights)) << "the switch's extents in both paints, once";
    EXPECT_EQ(surface.pixels(), painted_in_full(tree(true), surface.state, bg_page()));

    // A full software repaint of an unmoved layout tells the compositor of the hovered button
    // (from both paints, as the painted and the current hover) and of the changed switch.
    const std::vector<Rect> damage = paint_surface(surface.state, Repaint{}, tree(false), bg_page(), FramePaint{.theme = fixture_theme()}, true);
    EXPECT_THAT(damage, testing::SizeIs(6));
    EXPECT_EQ(damage.back(), snap_to_pixels(inflated(surface.extent("lights"), 1), kWidth, kHeight));
}

// A text edit, a status line that counts its characters, and a scrolled list of 50 rows.
Element edit_screen(std::string_view text) {
    std::vector<Element> rows;
    for (int k = 0; k < 50; ++k) rows.push_back(item(fmt::format("Row {}", k), fmt::format("row{}", k)));
    const auto at = [](Element element, Rect rect) { return StackChild{.element = std::move(element), .rect = rect}; };
    return Element::Stack{.children = {
        at(Element::TextEdit{.placeholder = "Name", .text = std::string(text), .key = WidgetId("edit")}, {24, 24, 364, 56}),
        at(Element::Text{.text = fmt::format("{} characters", text.size())}, {24, 96, 364, 30}),
        at(Element::Scroll{.child = Element::Column{.children = std::move(rows)}}, {24, 140, 364, 600}),
    }};
}

TEST(FrameStep, AnEditedTextRepaintsItsEditAndWhatTheRebuiltViewChanged) {
    // Typed with the pointer away from the list, then over one of its rows.
    for (const bool over_a_row : {false, true}) {
        SCOPED_TRACE(over_a_row ? "pointer over a row" : "pointer away");
        Surface surface;
        surface.frame(edit_screen("ab"));
        surface.state.input.focus = surface.index("edit");
        if (over_a_row) surface.state.input.hover = surface.index("row3");
        surface.frame(edit_screen("ab"));
        const std::vector<uint8_t> before = surface.pixels();

        // A key as the loop takes it: the command edits the text and asks for what changed; its
        // message makes the application show the new text and count, and the view is built again.
        EditSurface edit = edit_surface(surface.state);
        insert_text(edit, "c");
        ASSERT_TRUE(edit.repaint);
        surface.state.redraw.ask(RepaintArea::Changed);
        surface.state.input.edits.view_rebuilt();
        const Element typed = edit_screen("abc");

        const Rect band = snap_to_pixels(inflated(surface.extent("edit"), 1.0f), kWidth, kHeight);
        const Rect status = snap_to_pixels(inflated({24, 96, 364, 30}, 1.0f), kWidth, kHeight);
        std::vector<Rect> started{band};
        if (over_a_row) started.push_back(snap_to_pixels(inflated(surface.extent("row3"), 1.0f), kWidth, kHeight));
        const Frame frame = surface.frame(typed);
        ASSERT_TRUE(frame.repaint);
        EXPECT_TRUE(frame.repaint->partial);
        EXPECT_EQ(frame.repaint->damage, started);
        std::vector<Rect> damage = started;
        damage.push_back(status);
        EXPECT_EQ(frame.damage, damage) << "the edit's band once, then the status line the rebuilt view changed";
        EXPECT_FALSE(surface.state.redraw.rebuilt);

        EXPECT_TRUE(same_outside(before, surface.pixels(), kWidth, damage));
        EXPECT_EQ(first_difference(surface.pixels(), painted_in_full(typed, surface.state, bg_page()), kWidth), "none");
        // The list's layer is kept: cleared and drawn again only where the row it shows was
        // repainted, and not at all when the repaint misses it.
        EXPECT_THAT(frame.trace, Not(Contains("clear #00000000")));
        EXPECT_EQ(std::ranges::count_if(frame.trace, [](const std::string& line) { return line.starts_with("blit"); }),
                  over_a_row ? 1 : 0);
    }

    // Nothing focused, hovered, pressed or edited to start from: the whole surface.
    Surface surface;
    surface.frame(edit_screen("ab"));
    surface.state.redraw.ask(RepaintArea::Changed);
    const Frame frame = surface.frame(edit_screen("abc"));
    ASSERT_TRUE(frame.repaint);
    EXPECT_FALSE(frame.repaint->partial);
}

// A multi-line edit of a few paragraphs over a status line that counts its bytes.
// `revealed`: a password field with its text shown.
Element notes_screen(const WipedText& text, bool revealed = false) {
    const auto at = [](Element element, Rect rect) { return StackChild{.element = std::move(element), .rect = rect}; };
    Element::TextEdit notes{.text = text, .key = WidgetId("notes"), .rows = 12, .multiline = true};
    if (revealed) {
        notes.password = true;
        notes.reveal = true;
    }
    return Element::Stack{
        .children = {
            at(std::move(notes), {24, 24, 364, 300}),
            at(Element::Text{.text = fmt::format("{} bytes", text.size())}, {24, 340, 364, 30}),
        }};
}

TEST(FrameStep, AKeyInAMultiLineEditRepaintsTheRowsItChanged) {
    WipedText text(
        "A first paragraph.\nA second one, long enough to wrap onto the rows below it in this field, and then "
        "some more.\nA third.\nA fourth.\nA fifth.");
    Surface surface;
    surface.frame(notes_screen(text));
    const WidgetIndex notes = surface.index("notes");
    const Rect field = surface.extent("notes");
    surface.state.input.focus = notes;
    TextEditState& edits = surface.state.input.edits;
    edits.cursors[notes] = edits.selection_anchors[notes] = text.str().find("third") + 2;
    surface.frame(notes_screen(text));

    // Each as the loop takes it: a command that asks for what changed, then, after an edit, the
    // application showing the text it was handed.
    const auto changed = [&](const char* what, auto&& command) {
        SCOPED_TRACE(what);
        const Rect caret = *surface.state.paint.caret;
        EditSurface edit = edit_surface(surface.state);
        command(edit);
        surface.state.redraw.ask(RepaintArea::Changed);
        if (const auto typed = edits.edit_buffers.find(notes); typed != edits.edit_buffers.end()) text = typed->second;
        edits.view_rebuilt();
        const Frame frame = surface.frame(notes_screen(text));
        EXPECT_EQ(
            first_difference(surface.pixels(), painted_in_full(notes_screen(text), surface.state, bg_page()), kWidth),
            "none");
        EXPECT_TRUE(frame.repaint && frame.repaint->partial);
        if (frame.repaint && frame.repaint->partial) {
            EXPECT_EQ(frame.repaint->damage, std::vector{snap_to_pixels(inflated(caret, 1.0f), kWidth, kHeight)})
                << "it starts from the caret it drew";
        }
        return frame.damage;
    };
    // The rows of the field a frame repainted, from its top, and whether the status line was.
    const auto rows_of = [&](const std::vector<Rect>& damage) {
        std::vector<float> tops;
        for (const Rect& r : damage)
            if (r.y < field.y + field.height && r.height > 30)
                tops.push_back(std::round((r.y - field.y + 14.0f) / 22.4f));
        return tops;
    };

    const std::vector<Rect> typed = changed("a key", [](EditSurface& edit) { insert_text(edit, "x"); });
    EXPECT_THAT(rows_of(typed), ElementsAre(5)) << "the third paragraph's row";
    EXPECT_LT(area(typed), area(std::vector{field}) / 4);
    changed("a selection", [&](EditSurface&) { edits.selection_anchors[notes] -= 5; });
    changed("the caret to another paragraph",
            [&](EditSurface&) { edits.cursors[notes] = edits.selection_anchors[notes] = 2; });
    changed("a line feed that moves the rows below", [](EditSurface& edit) { insert_text(edit, "\n"); });
    changed("a deletion that rewraps a paragraph", [&](EditSurface& edit) {
        edits.cursors[notes] = edits.selection_anchors[notes] = text.str().find("long");
        insert_text(edit, "very ");
    });
}

TEST(FrameStep, AKeyInARevealedMultiLinePasswordRepaintsWhatItChanged) {
    // Its rows keep no looks (a paint keeps no digest of a password), so what a key changed is
    // found otherwise; here the key rewraps the rows below the caret.
    WipedText text("A secret long enough to wrap onto the rows below it in this field, and then some more.");
    Surface surface;
    surface.frame(notes_screen(text, true));
    const WidgetIndex notes = surface.index("notes");
    surface.state.input.focus = notes;
    TextEditState& edits = surface.state.input.edits;
    edits.cursors[notes] = edits.selection_anchors[notes] = 2;
    surface.frame(notes_screen(text, true));
    EditSurface edit = edit_surface(surface.state);
    insert_text(edit, "very, very ");
    surface.state.redraw.ask(RepaintArea::Changed);
    text = edits.edit_buffers.at(notes);
    edits.view_rebuilt();
    surface.frame(notes_screen(text, true));
    EXPECT_EQ(first_difference(surface.pixels(), painted_in_full(notes_screen(text, true), surface.state, bg_page()),
                               kWidth),
              "none");
}

// An application's painter filling its area with one colour.
class FillPainter final : public CustomPainter {
public:
    explicit FillPainter(Color colour) : m_colour(colour) {}
    void paint(Canvas& canvas, Rect rect) override { canvas.fill_rounded_rect(rect, m_colour, {}); }

private:
    Color m_colour;
};

// One block, handed out again as soon as it is free, as malloc gives a freed block of the same size
// to the next allocation in a build without the sanitizers' quarantine: a painter made once the
// last one is gone gets its address.
struct ReusedBlock {
    alignas(std::max_align_t) std::byte bytes[256];
    bool in_use = false;
};
ReusedBlock& reused_block() {
    static ReusedBlock block;
    return block;
}
template <typename T>
struct ReusingAllocator {
    using value_type = T;
    ReusingAllocator() = default;
    template <typename U>
    ReusingAllocator(const ReusingAllocator<U>&) {}
    T* allocate(size_t n) {
        ReusedBlock& block = reused_block();
        if (block.in_use || n * sizeof(T) > sizeof block.bytes) return std::allocator<T>{}.allocate(n);
        block.in_use = true;
        return reinterpret_cast<T*>(block.bytes);
    }
    void deallocate(T* p, size_t n) {
        ReusedBlock& block = reused_block();
        if (reinterpret_cast<std::byte*>(p) != block.bytes) return std::allocator<T>{}.deallocate(p, n);
        block.in_use = false;
    }
    friend bool operator==(const ReusingAllocator&, const ReusingAllocator&) { return true; }
};

// Grey, or red once the application's state changed.
Color shade(bool changed) { return changed ? Color{0.8f, 0.1f, 0.1f, 1.0f} : Color{0.5f, 0.5f, 0.5f, 1.0f}; }

TEST(FrameStep, AViewRebuiltDuringAPressRepaintsWhatItDrawsOtherwise) {
    // Elements that leave no record, or whose record does not tell how they look, below a list
    // item; each drawn as before and after a change.
    using Make = Element (*)(bool);
    const std::pair<const char*, Make> cases[] = {
        {"panel",
         [](bool c) -> Element {
             return Element::Panel{.background = std::optional<Paint>(std::in_place, Paint::Solid{shade(c)}),
                                   .child = Element::Spacer{.height = px(40)}};
         }},
        {"rich text", [](bool c) -> Element { return Element::RichText{.text = "Connected", .color = shade(c)}; }},
        {"spinner", [](bool c) -> Element { return Element::Spinner{.color = shade(false), .phase = c ? 0.5f : 0.0f}; }},
        {"text colour", [](bool c) -> Element { return Element::Text{.text = "Online", .color = shade(c)}; }},
        // The new painter takes the old one's block whenever the old one was freed.
        {"custom area",
         [](bool c) -> Element {
             return Element::Custom{.painter = std::allocate_shared<FillPainter>(ReusingAllocator<FillPainter>{}, shade(c)),
                                    .width = 60,
                                    .height = 30};
         }},
        {"button style",
         [](bool c) -> Element {
             return Element::Button{.content = ButtonLabel{"Save"}, .style = c ? LabelStyle::Plain : LabelStyle::Pill};
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const auto view = [make](bool changed) {
            return Element{Element::Column{.children = {item("One", "one"), make(changed)}, .padding = px(24)}};
        };
        Surface surface;
        surface.frame(view(false));
        surface.state.input.pressed = {surface.index("one")};
        const Element rebuilt = view(true);
        ASSERT_TRUE(surface.frame(rebuilt).repaint->partial);
        EXPECT_EQ(first_difference(surface.pixels(), painted_in_full(rebuilt, surface.state, bg_page()), kWidth),
                  "none");
    }
}

// A painter the application dropped while its paint's fingerprint is kept could leave its address
// to the next view's new painter, which would then count as unchanged: the paint keeps it until
// the next paint.
TEST(FrameStep, APaintKeepsThePaintersItsFingerprintsNameUntilTheNext) {
    auto painter = std::make_shared<FillPainter>(shade(false));
    const std::weak_ptr<FillPainter> watched = painter;
    Surface surface;
    surface.frame(Element::Custom{.painter = std::move(painter), .width = 60, .height = 30});
    EXPECT_FALSE(watched.expired()) << "freed while the last paint's fingerprint names it";
    surface.state.redraw.ask(RepaintArea::Changed);  // as the rebuilt view does
    surface.frame(Element::Spacer{.height = px(30)});
    EXPECT_TRUE(watched.expired()) << "kept past the next paint";
}

// Widgets with anti-aliased outlines and rings, at fractional positions, over a slider.
Element outlined(float slider = 0.3f) {
    return Element::Column{
        .children = {Element::TextEdit{.placeholder = "Name", .key = WidgetId("edit")},
                     Element::Button{.content = ButtonLabel{"Save"}, .key = WidgetId("save"), .focusable = true,
                                     .style = LabelStyle::OutlinedPill},
                     Element::Checkbox{.label = "Wi-Fi", .key = WidgetId("wifi")},
                     Element::Radio{.label = "Dark", .key = WidgetId("dark")},
                     Element::Switch{.label = "Lights", .key = WidgetId("lights")},
                     Element::Slider{.value = slider}},
        .spacing = px(13.5f),
        .padding = px(24.25f)};
}

// The first pixel at which two canvases differ, or "none".
TEST(FrameStep, APartialRepaintLeavesThePixelsOfAFullOne) {
    const auto hover = [](SurfaceState& s, std::optional<WidgetIndex> i) { s.input.hover = i; };
    const auto focus = [](SurfaceState& s, std::optional<WidgetIndex> i) { s.input.focus = i; };
    for (const std::string_view key : {"edit", "save", "wifi", "dark", "lights"}) {
        for (const auto& [state, change] : {std::pair{"hover", +hover}, std::pair{"focus", +focus}}) {
            SCOPED_TRACE(std::string(state) + " " + std::string(key));
            Surface surface;
            surface.frame(outlined());
            // On, then off again.
            for (const std::optional<WidgetIndex> index : {std::optional(surface.index(key)), std::optional<WidgetIndex>()}) {
                change(surface.state, index);
                ASSERT_TRUE(surface.frame(outlined()).repaint->partial);
                EXPECT_EQ(first_difference(surface.pixels(), painted_in_full(outlined(), surface.state, bg_page()), kWidth),
                          "none");
            }
        }
    }

    // A slider repainted because the rebuilt view moved its value.
    Surface surface;
    surface.frame(outlined(0.3f));
    surface.state.input.hover = surface.index("edit");
    ASSERT_TRUE(surface.frame(outlined(0.65f)).repaint->partial);
    EXPECT_EQ(first_difference(surface.pixels(), painted_in_full(outlined(0.65f), surface.state, bg_page()), kWidth),
              "none");

    // A list a wheel step scrolled, drawn again from its viewport.
    const auto list_screen = [] {
        std::vector<Element> rows;
        for (int k = 0; k < 20; ++k) rows.push_back(item(fmt::format("Row {}", k), fmt::format("row{}", k)));
        return Element::Stack{.children = {StackChild{.element = Element::Scroll{.child = Element::Column{.children = rows}},
                                                      .rect = Rect{24, 140, 364, 300}}}};
    };
    Surface list;
    list.frame(list_screen());
    const WidgetIndex scroll = static_cast<WidgetIndex>(list.state.paint.scroll_regions.at(0).target);
    list.state.paint.scroll_offsets[scroll] = {0.0f, 45.0f};
    list.state.redraw.ask(RepaintArea::Damage);
    const Frame scrolled = list.frame(list_screen());
    ASSERT_TRUE(scrolled.repaint && scrolled.repaint->partial);
    EXPECT_THAT(scrolled.repaint->damage,
                ElementsAre(snap_to_pixels(list.state.paint.scroll_regions.at(0).rect, kWidth, kHeight)));
    EXPECT_EQ(first_difference(list.pixels(), painted_in_full(list_screen(), list.state, bg_page()), kWidth), "none");
}

TEST(FrameStep, TheDamageOfAFullRepaintBringsABufferOfTheFrameBeforeUpToDate) {
    // The check box and the button grow by 7.5 into their extents: edges between pixels.
    Surface surface;
    surface.frame(outlined());
    Surface older;
    older.frame(outlined());
    for (const std::string_view key : {"wifi", "save"}) {
        SCOPED_TRACE(key);
        surface.state.input.focus = older.state.input.focus = surface.index(key);
        const std::vector<Rect> damage =
            paint_surface(surface.state, Repaint{}, outlined(), bg_page(), FramePaint{.theme = fixture_theme()}, true);
        ASSERT_FALSE(damage.empty());
        for (const Rect& r : damage)
            EXPECT_EQ(r, snap_to_pixels(r, kWidth, kHeight)) << test_support::TraceWriter::rect(r);
        // The other buffer, a frame behind, repaints what this frame changed.
        paint_surface(older.state, Repaint{.partial = true, .damage = damage}, outlined(), bg_page(),
                      FramePaint{.theme = fixture_theme()}, false);
        EXPECT_EQ(first_difference(older.pixels(), surface.pixels(), kWidth), "none");
    }
}

TEST(FrameStep, TitleBarSitsAboveTheContentAndGivesTheCloseBox) {
    Surface surface(824, 1600, 2, 36.0f);
    surface.frame(tree());
    EXPECT_EQ(surface.state.close_box, (Rect{824 - 72, 8, 56, 56}));
    EXPECT_GE(surface.state.paint.records.front().bounds.y, 72.0f);

    Surface layer;
    layer.state.close_box = {1, 2, 3, 4};
    layer.frame(tree());
    EXPECT_EQ(layer.state.close_box, Rect{});
}

// The loop state around one main surface, with the caches filled and no compositor.
struct Loop {
    Loop() : app_data(new_surface_state(PendingLayer{}, "", 0.0f)) {
        app_data.cache.view = tree();
        app_data.cache.overlays.emplace();
    }
    void draw() { draw_frame(app_data); }
    AppData app_data;
};

TEST(FrameStep, DrawFrameClearsDirtyUnlessTheFrameFailed) {
    Loop loop;
    SurfaceState& main = loop.app_data.surfaces.main;
    main.redraw.configured = main.redraw.dirty = true;

    // A size of 0 draws nothing and is done with.
    loop.draw();
    EXPECT_FALSE(main.redraw.dirty);

    // Without a target nothing reaches the compositor: drawn again next turn, never waiting.
    main.width = 100;
    main.height = 100;
    main.redraw.dirty = true;
    loop.draw();
    EXPECT_TRUE(main.redraw.dirty);
    EXPECT_FALSE(main.redraw.frame_pending);
    EXPECT_TRUE(loop.app_data.frame_callbacks.empty());

    // Waiting for a frame callback, or not dirty: not drawn.
    main.redraw.frame_pending = true;
    main.width = 0;
    loop.draw();
    EXPECT_TRUE(main.redraw.dirty);

    // Lock surfaces never wait for a callback; overlays without a surface are skipped.
    loop.app_data.surfaces.locks.push_back({nullptr, new_surface_state(PendingLayer{}, "", 0.0f)});
    SurfaceState& lock = loop.app_data.surfaces.locks.back().state;
    lock.redraw.configured = lock.redraw.dirty = true;
    loop.app_data.cache.overlays->emplace_back().id = OverlayId{7};
    loop.draw();
    EXPECT_FALSE(lock.redraw.dirty);
    EXPECT_FALSE(lock.redraw.frame_pending);
    EXPECT_TRUE(loop.app_data.frame_callbacks.empty());
}

TEST(FrameStep, EmptyCachesStopTheProgram) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            Loop loop;
            loop.app_data.cache.view.reset();
            loop.draw();
        },
        testing::ExitedWithCode(101), "view cache populated");
    EXPECT_EXIT(
        {
            Loop loop;
            loop.app_data.cache.overlays.reset();
            loop.draw();
        },
        testing::ExitedWithCode(101), "overlays cache populated");
}

}  // namespace
}  // namespace tovik
