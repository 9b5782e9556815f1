/*
 * Checks how theme JSON becomes the `Raw...` records. Text goes through `platform::parse_json` to
 * a tree, and the tree through `json_read` or `deserialize_theme_document` to a typed value or an
 * error. The small helpers `read` and `error_of` run both steps, so a table row needs only JSON
 * text and the wanted record or message. Messages are compared whole, which makes field names, the
 * order in which choices are listed, the path suffix and the choice of the first reported fault
 * part of the tested behaviour.
 */
#include "theme/schema/raw_json.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace tovik {
namespace {

using platform::JsonPath;
using platform::JsonResult;

// A syntax error from the first stage is passed on as the error of the result, so callers handle
// one error type for both stages. The empty path makes `T` the root of the document, which is why
// faults in its own keys read "at the top level". `T` can't be deduced from the text, so each call
// has to name it.
template <typename T>
JsonResult<T> read(std::string_view text) {
    auto tree = platform::parse_json(text);
    if (!tree) return std::unexpected(tree.error());
    return platform::json_read<T>(*tree, JsonPath{});
}

// An accepted document gives a marker text that equals none of the wanted messages. The row then
// fails with a readable difference, and `error()` is never called on a result that holds a value,
// which would be undefined.
template <typename T>
std::string error_of(std::string_view text) {
    auto read_back = read<T>(text);
    return read_back ? "(read without error)" : read_back.error().message;
}

// `TOVIK_SOURCE_DIR` must expand to a string literal, since it is joined to the path by literal
// concatenation. If the file can't be opened nothing throws: the stream inserts no characters and
// the result is an empty string, which is not a JSON text.
std::string fixture_text() {
    std::ifstream file(TOVIK_SOURCE_DIR "/tovik/tests/fixtures/themes/full/theme.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Channels come in as 0 to 255 and alpha as a fraction that is stored unchanged, so `rgba(0, 0, 0,
// 0.18f)` keeps 0.18. Nothing checks the ranges.
constexpr Color rgba(int r, int g, int b, float a = 1.0f) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f, a};
}

TEST(RawThemeDocument, ReadsTheFullFixture) {
    auto tree = platform::parse_json(fixture_text());
    ASSERT_TRUE(tree) << tree.error().message;
    // This goes through the document entry point, where the other tests call `json_read` by way of
    // `read`.
    auto doc = deserialize_theme_document(*tree);
    ASSERT_TRUE(doc) << doc.error().message;

    EXPECT_EQ(doc->theme, (RawThemeMeta{"tovik.full", "Full Fixture"}));
    // Sizes are asserted before elements are looked at because `operator[]` on a vector does no
    // bounds check; a shorter list must end the test here and not be read past its end.
    ASSERT_EQ(doc->fonts.size(), 4u);
    const RawFontFamily& sans = doc->fonts.at("sans");
    EXPECT_EQ(sans.fallbacks, std::vector<std::string>{"emoji"});
    ASSERT_EQ(sans.sources.size(), 4u);
    EXPECT_EQ(sans.sources[1], (RawFontSource{400, FontStyle::Italic, "fonts/Inter-Italic.otf"}));
    EXPECT_EQ(sans.sources[2].style, FontStyle::Normal);
    // The name in the `fallbacks` of `sans` is the key of another entry in this same map, and that
    // entry has both of its lists empty.
    EXPECT_EQ(doc->fonts.at("emoji"), (RawFontFamily{"Noto Color Emoji", {}, {}}));

    const RawMode& light = doc->modes.light;
    const RawMode& dark = doc->modes.dark;
    // The fixture has to keep a `lockscreen` in both modes, and `window_controls` in the dark one:
    // `->` on an empty optional is undefined and would not show up as an ordinary test failure.
    EXPECT_EQ(light.lockscreen->fit, WallpaperFit::Contain);
    EXPECT_EQ(dark.lockscreen->fit, WallpaperFit::Center);
    // Launcher and window control colours stay as the text of the document, so the comparison is
    // with a string and its exact letter case, not with a `Color`.
    EXPECT_EQ(light.launcher, (RawLauncher{"#FFFFFFE6", 24.0f}));
    EXPECT_EQ(dark.window_controls->focus_ring, "#04D9FE");
    // Only the number of slots is compared; a slot renamed in one mode would still pass.
    EXPECT_EQ(light.slots.size(), dark.slots.size());

    const auto& slots = dark.slots;
    // `std::get` throws when the slot holds another alternative, so each such line also checks the
    // kind. Colour slots, unlike the window controls above, are parsed: `rgba(4, 217, 254)` is the
    // same colour as the text `#04D9FE`.
    EXPECT_EQ(std::get<RawSlot::Color>(slots.at("accent").kind).value, rgba(4, 217, 254));
    EXPECT_EQ(std::get<RawSlot::Color>(slots.at("accent").kind).meta.fluent, "Brand/Primary");
    const auto& gradient = std::get<RawSlot::Linear>(slots.at("accent-gradient").kind);
    EXPECT_EQ(gradient.space, ColorSpace::Oklab);
    ASSERT_EQ(gradient.stops.size(), 3u);
    EXPECT_EQ(gradient.stops[2].pos, 1.0f);  // spelled `position`
    EXPECT_EQ(std::get<RawSlot::Radial>(slots.at("glow").kind).space, ColorSpace::LinearRgb);
    EXPECT_EQ(std::get<RawSlot::Shadows>(slots.at("elevation-3").kind).shadows[1].blend, BlendMode::Screen);

    const auto& card = std::get<RawSlot::Surface>(slots.at("card").kind);
    // `shadows` is either the name of a slot or a list. A name is stored as it stands and isn't
    // replaced by the shadows of `elevation-1`; the tooltip below has the list form, whose
    // elements are read in full.
    EXPECT_EQ(card.shadows, (RawShadowsRef{RawShadowsRef::Named{"elevation-1"}}));
    const auto& tooltip = std::get<RawSlot::Surface>(slots.at("tooltip").kind);
    EXPECT_EQ(tooltip.shadows,
              (RawShadowsRef{RawShadowsRef::Inline{{RawShadow{{0, 2}, 6, 0, rgba(0, 0, 0, 0.18f), BlendMode::Normal}}}}));
    EXPECT_TRUE(std::holds_alternative<RawPaint::Radial>(std::get<RawSlot::Surface>(slots.at("hero").kind).fill.kind));

    const auto& caption = std::get<RawSlot::Typography>(slots.at("caption").kind);
    EXPECT_EQ(caption.style, FontStyle::Italic);
    // The unit is part of the value: `Px{16}` and `Multiplier{16}` are different alternatives and
    // would not compare equal.
    EXPECT_EQ(caption.line_height, (RawLineHeight{RawLineHeight::Px{16}}));
    // A typography colour is kept as text too, so a malformed one isn't refused when the slot is
    // read.
    EXPECT_EQ(caption.color, "rgba(242, 244, 247, 0.64)");
    EXPECT_EQ(std::get<RawSlot::Typography>(slots.at("link").kind).decoration, TextDecoration::Underline);
}

// For `lockscreen` and `focus_ring` a null means the same as a missing key. That doesn't hold for
// `fonts` or `slots`, where a missing key gives an empty map but a null is an error, as the
// rejection rows show.
TEST(RawThemeDocument, DocumentRecordsAndTheirDefaults) {
    auto doc = read<RawThemeDocument>(R"({"theme": {"id": "t", "name": "T"}, "modes": {"light": {}, "dark": {
        "wallpaper": {"path": "a.png"}, "lockscreen": null, "window_controls": {"focus_ring": null}}}})");
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_TRUE(doc->fonts.empty());
    EXPECT_EQ(doc->modes.light, RawMode{});
    EXPECT_EQ(doc->modes.dark.wallpaper, (RawWallpaper{"a.png", WallpaperFit::Cover}));
    EXPECT_EQ(doc->modes.dark.lockscreen, std::nullopt);
    // An empty optional never equals a value, so this also proves that the record was kept
    // although its only key was null.
    EXPECT_EQ(doc->modes.dark.window_controls, RawWindowControls{});

    // A choice can be written as a plain string or as an object with that one key and a null
    // value, so `{"tile": null}` reads like `"tile"`.
    EXPECT_EQ(read<RawWallpaper>(R"({"path": "p", "fit": {"tile": null}})")->fit, WallpaperFit::Tile);
    // 65535 is the largest u16 and must still be accepted; the rejection table has 70000 and -1
    // beyond the two ends. The missing `style` becomes `Normal`.
    EXPECT_EQ(read<RawFontSource>(R"({"path": "f.otf", "weight": 65535})"),
              (RawFontSource{65535, FontStyle::Normal, "f.otf"}));
}

// The wording tells two faults apart. A value of the wrong JSON kind is an "invalid type", and
// this includes 400.0, which is a whole number but written as floating point. An integer of the
// right kind that doesn't fit, such as -1 or 70000 for a u16, is an "invalid value".
TEST(RawThemeDocument, DocumentRejections) {
    // The smallest `modes` that reads without error, so that the fault a row is about is the only
    // one in its document.
    const std::string modes = R"("modes": {"light": {}, "dark": {}})";
    struct Case {
        // This owns its text because `error_of` returns a temporary; a view would dangle once the
        // row was built. `want` can be a view, as it points at literals.
        std::string got;
        std::string_view want;
    } cases[] = {
        {error_of<RawThemeDocument>(R"({"theme": {"id": "t", "name": "T"}, "fonts": null, )" + modes + "}"),
         "invalid type: null, expected a map at `fonts`"},
        {error_of<RawThemeDocument>(R"({"version": 2, "theme": {"id": "t", "name": "T"}, )" + modes + "}"),
         "unknown field `version`, expected one of `theme`, `fonts`, `modes` at the top level"},
        {error_of<RawThemeDocument>(R"({"theme": {"id": "t", "name": "T"}})"), "missing field `modes` at the top level"},
        {error_of<RawThemeDocument>("[]"), "invalid type: array, expected struct `RawThemeDocument` at the top level"},
        {error_of<RawThemeMeta>("{}"), "missing field `id` at the top level"},
        {error_of<RawThemeMeta>(R"({"id": "t", "name": "T", "author": "x"})"),
         "unknown field `author`, expected one of `id`, `name` at the top level"},
        {error_of<RawModes>(R"({"light": {}})"), "missing field `dark` at the top level"},
        {error_of<RawModes>(R"({"auto": {}, "light": {}, "dark": {}})"),
         "unknown field `auto`, expected one of `light`, `dark` at the top level"},
        {error_of<RawMode>(R"({"slots": null})"), "invalid type: null, expected a map at `slots`"},
        {error_of<RawMode>(R"({"launcher": {"background": "#fff"}})"), "missing field `border_radius` at `launcher`"},
        {error_of<RawMode>(R"({"window_controls": {"close": "#fff"}})"),
         "unknown field `close`, expected one of `bar_bg`, `icon`, `hover_bg`, `pressed_bg`, `close_hover_bg`, "
         "`close_icon`, `focus_ring` at `window_controls`"},
        {error_of<RawWallpaper>(R"({"path": "p", "fit": "Cover"})"),
         "unknown variant `Cover`, expected one of `cover`, `contain`, `stretch`, `center`, `tile` at `fit`"},
        {error_of<RawWallpaper>(R"({"path": "p", "fit": {"tile": 1}})"),
         "invalid type: integer `1`, expected null at `fit.tile`"},
        {error_of<RawWallpaper>(R"({"path": "p", "fit": {"tile": null, "cover": null}})"),
         "invalid value: object with 2 keys, expected enum `WallpaperFit` at `fit`"},
        {error_of<RawWallpaper>(R"({"path": "p", "fit": null})"),
         "invalid type: null, expected enum `WallpaperFit` at `fit`"},
        {error_of<RawWallpaper>(R"({"fit": "cover"})"), "missing field `path` at the top level"},
        {error_of<RawFontSource>(R"({"weight": 400.0, "path": "f"})"),
         "invalid type: floating point `400.0`, expected u16 at `weight`"},
        {error_of<RawFontSource>(R"({"weight": -1, "path": "f"})"), "invalid value: integer `-1`, expected u16 at `weight`"},
        {error_of<RawFontSource>(R"({"weight": 70000, "path": "f"})"),
         "invalid value: integer `70000`, expected u16 at `weight`"},
        {error_of<RawFontFamily>(R"({"name": "n", "fallbacks": null})"),
         "invalid type: null, expected an array at `fallbacks`"},
        {error_of<RawFontFamily>(R"({"name": "n", "sources": [{"weight": 1, "path": "p", "file": "x"}]})"),
         "unknown field `file`, expected one of `weight`, `style`, `path` at `sources[0]`"},
        // Entries in byte order, the first fault wins; missing keys only after every present one.
        {error_of<RawFontSource>(R"({"style": "bold", "path": 1})"), "invalid type: integer `1`, expected a string at `path`"},
        {error_of<RawFontSource>(R"({"style": "bold"})"),
         "unknown variant `bold`, expected one of `normal`, `italic` at `style`"},
    };
    // The comparison doesn't stop at a failing row, so one run lists each message that differs.
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// The rows leave out optional keys to fix what replaces them: `LinearRgb` for `space`, 0 for
// `spread` and `letter_spacing`, `Normal` for `blend` and `style`, and `None` for `transform` and
// `decoration`. The first row also shows that a slot ignores a key it doesn't know, whereas a fill
// inside a surface refuses one, as the rejections below show.
TEST(RawSlot, KindsRecordsAndDefaults) {
    // This is what the JSON in `shadow` must read as, so the two have to change together. The JSON
    // has neither `spread` nor `blend`; the 0 and `Normal` here are their defaults.
    const RawShadow plain{{1, 2}, 3, 0, rgba(0, 0, 0), BlendMode::Normal};
    const std::string shadow = R"({"offset": [1, 2], "blur": 3, "color": "#000000"})";
    struct Case {
        // The text is an owned string because some rows are joined at run time from the `shadow`
        // fragment.
        std::string text;
        RawSlot want;
    } cases[] = {
        {R"({"type": "color", "value": "#00CEB1", "whatever": [1]})", {RawSlot::Color{rgba(0, 206, 177), {}}}},
        {R"({"type": "linear", "angle_deg": 90, "stops": []})", {RawSlot::Linear{90, ColorSpace::LinearRgb, {}, {}}}},
        {R"({"type": "radial", "center": [0.5, 1], "radius": 2, "space": {"oklab": null},
             "stops": [{"position": 0.5, "color": "#ffffff"}, {"pos": 1, "color": "#000000"}]})",
         {RawSlot::Radial{{0.5f, 1.0f}, 2, ColorSpace::Oklab, {{0.5f, rgba(255, 255, 255)}, {1.0f, rgba(0, 0, 0)}}, {}}}},
        {R"({"type": "shadows", "shadows": [)" + shadow + R"(,
             {"offset": [0, 0], "blur": 1, "spread": -2, "color": "#000000", "blend": "plus-lighter"}]})",
         {RawSlot::Shadows{{plain, {{0, 0}, 1, -2, rgba(0, 0, 0), BlendMode::PlusLighter}}, {}}}},
        {R"({"type": "surface", "fill": {"type": "solid", "color": "#000000"}, "shadows": "elevation"})",
         {RawSlot::Surface{{RawPaint::Solid{rgba(0, 0, 0)}}, RawShadowsRef{RawShadowsRef::Named{"elevation"}}, {}, {}}}},
        {R"({"type": "surface", "fill": {"type": "linear", "angle_deg": 0, "stops": []}, "shadows": null,
             "inset_shadows": [)" + shadow + "]}",
         {RawSlot::Surface{{RawPaint::Linear{0, ColorSpace::LinearRgb, {}}}, std::nullopt, {plain}, {}}}},
        {R"({"type": "surface", "fill": {"type": "radial", "center": [0, 0], "radius": 1, "stops": []},
             "shadows": [)" + shadow + R"(], "meta": {"usage": "cards", "owner": "design"}})",
         {RawSlot::Surface{{RawPaint::Radial{{0, 0}, 1, ColorSpace::LinearRgb, {}}},
                           RawShadowsRef{RawShadowsRef::Inline{{plain}}}, {}, RawMetadata{std::nullopt, std::nullopt, "cards", std::nullopt}}}},
        {R"({"type": "typography", "family": {"ref": "sans"}, "weight": 400, "size": 16, "line_height": {"mul": 1.4}})",
         {RawSlot::Typography{{"sans"}, 400, FontStyle::Normal, 16, {RawLineHeight::Multiplier{1.4f}}, 0,
                              TextTransform::None, TextDecoration::None, std::nullopt, {}}}},
        // `px` wins over `mul`; a `px` that is no number leaves the multiplier form.
        {R"({"type": "typography", "family": {"ref": "m"}, "weight": 7, "size": 1, "line_height": {"px": 20, "mul": 1.4},
             "style": "italic", "letter_spacing": -0.5, "transform": "capitalize", "decoration": {"strikethrough": null},
             "color": "not a colour", "meta": {"note": "n"}})",
         {RawSlot::Typography{{"m"}, 7, FontStyle::Italic, 1, {RawLineHeight::Px{20}}, -0.5f,
                              TextTransform::Capitalize, TextDecoration::Strikethrough, "not a colour",
                              RawMetadata{std::nullopt, std::nullopt, std::nullopt, "n"}}}},
        {R"({"type": "typography", "family": {"ref": "m"}, "weight": 7, "size": 1,
             "line_height": {"px": "20", "mul": 2, "em": 3}, "color": null})",
         {RawSlot::Typography{{"m"}, 7, FontStyle::Normal, 1, {RawLineHeight::Multiplier{2}}, 0, TextTransform::None,
                              TextDecoration::None, std::nullopt, {}}}},
    };
    for (const auto& c : cases) {
        auto slot = read<RawSlot>(c.text);
        ASSERT_TRUE(slot) << c.text << "\n" << slot.error().message;
        EXPECT_EQ(*slot, c.want) << c.text;
    }
}

// Most messages end in the place of the fault, but a colour message has none, so `#fff` gives the
// same text at whatever depth it sits. `pos` and `position` are two spellings of one field, which
// makes giving both a duplicate. Where a value may take several forms, "no form of" appears when
// none fits; once `shadows` is an array, though, the fault inside its element is reported instead.
TEST(RawSlot, Rejections) {
    // The fragment has no braces, so rows can append keys before closing it. It lacks
    // `line_height` on purpose: closed as it stands it gives the missing field row, and rows about
    // another key must add one. One row appends a second `family`, and the error it expects comes
    // from that later value.
    const std::string typography = R"("type": "typography", "family": {"ref": "sans"}, "weight": 400, "size": 16)";
    // This fragment is complete in itself, since `shadows` and `inset_shadows` are optional; the
    // fault in each row built on it therefore comes from the key that the row appends.
    const std::string surface = R"("type": "surface", "fill": {"type": "solid", "color": "#000000"})";
    struct Case {
        std::string got;
        std::string_view want;
    } cases[] = {
        {error_of<RawSlot>(R"({"value": "#000000"})"), "missing field `type` at the top level"},
        {error_of<RawSlot>(R"({"type": 1, "value": "#000000"})"), "invalid type: integer `1`, expected a string at `type`"},
        {error_of<RawSlot>(R"({"type": "gradient"})"),
         "unknown variant `gradient`, expected one of `color`, `linear`, `radial`, `shadows`, `surface`, "
         "`typography` at `type`"},
        {error_of<RawSlot>(R"({"type": "color"})"), "missing field `value` at the top level"},
        {error_of<RawSlot>(R"({"type": "color", "value": "#fff"})"),
         "invalid colour `#fff` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](\u2026)`)"},
        {error_of<RawSlot>(R"({"type": "color", "value": 5})"), "invalid type: integer `5`, expected a string at `value`"},
        {error_of<RawSlot>(R"({"type": "color", "value": "#000000", "meta": null})"),
         "invalid type: null, expected struct `RawMetadata` at `meta`"},
        {error_of<RawSlot>(R"({"type": "linear", "angle_deg": 0, "space": "sRGB", "stops": []})"),
         "unknown variant `sRGB`, expected one of `srgb`, `linear-rgb`, `oklab` at `space`"},
        {error_of<RawSlot>(R"({"type": "linear", "angle_deg": 0, "stops": [{"pos": 0, "position": 1, "color": "#000000"}]})"),
         "duplicate field `pos` at `stops[0]`"},
        {error_of<RawSlot>(R"({"type": "linear", "angle_deg": 0, "stops": [{"color": "#000000"}]})"),
         "missing field `pos` at `stops[0]`"},
        {error_of<RawSlot>(R"({"type": "linear", "angle_deg": 0, "stops": [{"pos": 0, "color": "#000000", "mid": 1}]})"),
         "unknown field `mid`, expected one of `pos`, `position`, `color` at `stops[0]`"},
        {error_of<RawSlot>(R"({"type": "radial", "center": [1], "radius": 1, "stops": []})"),
         "invalid length 1, expected an array of 2 numbers at `center`"},
        {error_of<RawSlot>(R"({"type": "radial", "center": [1, 2, 3], "radius": 1, "stops": []})"),
         "invalid length 3, expected an array of 2 numbers at `center`"},
        {error_of<RawSlot>(R"({"type": "radial", "center": {"x": 1, "y": 2}, "radius": 1, "stops": []})"),
         "invalid type: object, expected an array of 2 numbers at `center`"},
        {error_of<RawSlot>(R"({"type": "radial", "center": [1, "2"], "radius": 1, "stops": []})"),
         "invalid type: string \"2\", expected f32 at `center[1]`"},
        {error_of<RawSlot>(R"({"type": "shadows", "shadows": [{"offset": [0, 0], "color": "#000000"}]})"),
         "missing field `blur` at `shadows[0]`"},
        {error_of<RawSlot>(R"({"type": "shadows", "shadows": "elevation"})"),
         "invalid type: string \"elevation\", expected an array at `shadows`"},
        {error_of<RawSlot>(R"({"type": "surface", "fill": "#ffffff"})"),
         "invalid type: string \"#ffffff\", expected struct `RawPaint` at `fill`"},
        {error_of<RawSlot>(R"({"type": "surface", "fill": {"color": "#ffffff"}})"), "missing field `type` at `fill`"},
        {error_of<RawSlot>(R"({"type": "surface", "fill": {"type": "conic"}})"),
         "unknown variant `conic`, expected one of `solid`, `linear`, `radial` at `fill.type`"},
        {error_of<RawSlot>(R"({"type": "surface", "fill": {"type": "solid", "color": "#ffffff", "meta": {}}})"),
         "unknown field `meta`, expected `color` at `fill`"},
        {error_of<RawSlot>("{" + surface + R"(, "shadows": {"name": "x"}})"),
         "no form of `RawShadowsRef` matches object, expected a slot name or an array of shadows at `shadows`"},
        {error_of<RawSlot>("{" + surface + R"(, "inset_shadows": null})"),
         "invalid type: null, expected an array at `inset_shadows`"},
        // Inside an inline list the colour fails at once, with the colour's own message.
        {error_of<RawSlot>("{" + surface + R"(, "shadows": [{"offset": [0, 0], "blur": 1, "color": "red"}]})"),
         "invalid colour `red` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](\u2026)`)"},
        {error_of<RawSlot>("{" + surface + R"(, "shadows": [{"offset": [0, 0], "color": "#000000"}]})"),
         "missing field `blur` at `shadows[0]`"},
        {error_of<RawSlot>("{" + typography + R"(, "line_height": 1.4})"),
         "no form of `RawLineHeight` matches floating point `1.4`, expected an object with a number `px` or a "
         "number `mul` at `line_height`"},
        {error_of<RawSlot>("{" + typography + R"(, "line_height": {"em": 1}})"),
         "no form of `RawLineHeight` matches object, expected an object with a number `px` or a number `mul` at "
         "`line_height`"},
        {error_of<RawSlot>(R"({"type": "typography", "family": "sans", "weight": 400, "size": 16, "line_height": {"px": 1}})"),
         "invalid type: string \"sans\", expected struct `RawFontRef` at `family`"},
        {error_of<RawSlot>("{" + typography + R"(, "line_height": {"px": 1}, "family": {"ref": "s", "id": 1}})"),
         "unknown field `id`, expected `ref` at `family`"},
        {error_of<RawSlot>(R"({"type": "typography", "family": {"ref": "s"}, "size": 16})"),
         "missing field `weight` at the top level"},
        {error_of<RawSlot>("{" + typography + "}"), "missing field `line_height` at the top level"},
        {error_of<RawSlot>(R"({"type": "typography", "family": {"ref": "s"}, "weight": 400.0, "size": 1,
                               "line_height": {"px": 1}})"),
         "invalid type: floating point `400.0`, expected u16 at `weight`"},
        {error_of<RawSlot>("{" + typography + R"(, "line_height": {"px": 1}, "letter_spacing": null})"),
         "invalid type: null, expected f32 at `letter_spacing`"},
        // A surface or typography slot reads its metadata before its own keys.
        {error_of<RawSlot>(R"({"type": "typography", "family": 1, "meta": {"note": 2}})"),
         "invalid type: integer `2`, expected a string at `meta.note`"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Each level of nesting adds its key or index to the path, and indexes count from 0, so the string
// in the second stop is reported at `stops[1].pos`.
TEST(RawThemeDocument, ErrorsNameWhereTheySit) {
    const std::string head = R"({"theme": {"id": "t", "name": "T"}, "modes": {"light": {}, "dark": {"slots": {"card": )";
    // There is one brace for each object that `head` leaves open: `slots`, `dark`, `modes` and the
    // root. The slot between the two brings its own braces.
    const std::string tail = "}}}}";
    EXPECT_EQ(error_of<RawThemeDocument>(
                  head + R"({"type": "surface", "fill": {"type": "linear", "angle_deg": 0, "stops": [
                      {"pos": 0, "color": "#000000"}, {"pos": "1", "color": "#000000"}]}})" + tail),
              "invalid type: string \"1\", expected f32 at `modes.dark.slots.card.fill.stops[1].pos`");
    // Even this deep in the document a colour fault carries no path. The quoted text is the
    // trimmed one, so the blanks around `rgb(1,2)` are gone.
    EXPECT_EQ(error_of<RawThemeDocument>(head + R"({"type": "color", "value": " rgb(1,2) "})" + tail),
              "invalid colour `rgb(1,2)` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](\u2026)`)");
}

}  // namespace
}  // namespace tovik
