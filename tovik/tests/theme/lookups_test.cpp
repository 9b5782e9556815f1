// The palette and token lookups on given slot maps; the same lookups on the active theme are
// covered by the solo tests.

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "theme/active.hpp"
#include "theme/search.hpp"

namespace tovik::theme {
namespace {

// Loads the fixture once and shares it between the tests. It throws on failure because gtest's
// fatal assertions cannot be used in a function that returns a value; the message carries the
// loader's reason.
const Theme& full_fixture() {
    static const Theme theme = [] {
        auto loaded = load_theme_file(std::filesystem::path(TOVIK_SOURCE_DIR) / "tovik/tests/fixtures/themes/full");
        if (!loaded) throw std::runtime_error(loaded.error().to_string());
        return std::move(*loaded);
    }();
    return theme;
}

// Calling value() makes a mistyped colour in a test fail loudly instead of being compared as some
// default.
Color colour(std::string_view text) { return parse_color(text).value(); }

// Colour and blend mode are fixed because the tests that use this look at the geometry alone.
Shadow shadow(float dx, float dy, float blur, float spread = 0.0f) {
    return Shadow{{dx, dy}, blur, spread, Color{0, 0, 0, 1}, BlendMode::Normal};
}

// Wraps any kind of slot value and leaves the slot's other member at its default.
Slot slot(decltype(Slot::kind) kind) { return Slot{std::move(kind), {}}; }

TEST(Palette, ReadsBothModesOfTheFixture) {
    const Theme& theme = full_fixture();
    // The colours are matched by position with the palette's fields, so their order here must
    // follow the declaration. Hex with and without alpha and the rgba() form are mixed, as
    // parse_color takes them all.
    EXPECT_EQ(palette_from_slots(theme.light.slots),
              (Palette{colour("#F7F8FA"), colour("#FFFFFF"), colour("#EEF1F5"), colour("#14171C"),
                       colour("rgba(20, 23, 28, 0.62)"), colour("#00CEB1"), colour("#14171C14"), colour("#3A414C"),
                       colour("#A80010"), colour("#FFD9E0")}));
    EXPECT_EQ(palette_from_slots(theme.dark.slots),
              (Palette{colour("#0E1116"), colour("#171B22"), colour("#1F252E"), colour("#F2F4F7"),
                       colour("rgba(242, 244, 247, 0.64)"), colour("#04D9FE"), colour("#F2F4F71F"), colour("#C9D1DC"),
                       colour("#FF6B78"), colour("#3B1218")}));
}

// The palette wants plain colours. A gradient under accent and a shadow list under divider are
// both passed over, and the names that are absent take their defaults as well, so the whole
// palette equals a default one.
TEST(Palette, SlotOfAnotherKindTakesTheDefault) {
    const Paint gradient{Paint::Linear{{{0.0f, Color{1, 0, 0, 1}}, {1.0f, Color{0, 0, 1, 1}}}, 90.0f, ColorSpace::Oklab}};
    SlotMap slots;
    slots.emplace("accent", slot(gradient));
    slots.emplace("divider", slot(std::vector<Shadow>{shadow(0, 1, 2)}));

    const Palette palette = palette_from_slots(slots);
    EXPECT_EQ(palette, Palette{});
    EXPECT_EQ(palette.accent, (Color{0.0f, 206.0f / 255.0f, 177.0f / 255.0f, 1.0f}));
    // The same slot answers differently by lookup: it is no colour, but it is a surface whose fill
    // is the gradient, with no shadows. A shadow list is reached through shadow_slot alone.
    EXPECT_FALSE(color_slot(slots, "accent"));
    EXPECT_EQ(surface_slot(slots, "accent"), (SurfaceStyle{gradient, std::nullopt, {}}));
    EXPECT_EQ(shadow_slot(slots, "divider")->size(), 1u);
    EXPECT_FALSE(shadow_slot(slots, "accent"));
}

TEST(SurfaceTokens, ResolveTheFixturesShadowsAndReach) {
    const SlotMap& slots = full_fixture().light.slots;
    const auto elevation_1 = shadow_slot(slots, "elevation-1").value();
    struct Case {
        const char* name;
        bool has_view;
        size_t shadows;  // resolved outer shadows
        size_t insets;
        // The expected reach is the larger offset plus blur plus spread plus 1, where a negative
        // spread counts as 0. For card-raised that is 4 + 12 + 0 + 1 = 17, and the shadow that
        // reaches furthest decides.
        float extent;
    } cases[] = {
        {"card", true, 2, 0, 5.0f},          // named: (0,1) blur 2 → 4, (0,1) blur 3 → 5
        {"card-raised", true, 2, 1, 17.0f},  // named: (0,4) blur 12 spread -2 → 17
        {"menu", true, 2, 0, 45.0f},         // named: (0,12) blur 32 spread -4 → 45
        {"tooltip", true, 1, 0, 9.0f},       // inline: (0,2) blur 6 → 9
        {"pressed-well", true, 0, 2, 0.0f},  // inset shadows do not reach out
        {"hero", true, 0, 0, 0.0f},
        {"accent", true, 0, 0, 0.0f},  // a colour slot is a plain fill
        {"wash", true, 0, 0, 0.0f},    // so is a gradient slot
        {"elevation-1", false, 0, 0, 0.0f},
        {"body", false, 0, 0, 0.0f},
        {"no-such-token", false, 0, 0, 0.0f},
    };
    // The last three names must give no surface: a shadow list and a text token are slots of the
    // wrong kind, and one name is not there at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto surface = resolve_surface(slots, c.name);
        ASSERT_EQ(surface.has_value(), c.has_view);
        // Reached without a value only where none is expected, since the assertion above has
        // already compared the two.
        if (!surface) continue;
        EXPECT_EQ(surface->resolved_shadows.size(), c.shadows);
        EXPECT_EQ(surface->style.inset_shadows.size(), c.insets);
        EXPECT_EQ(shadow_extent(surface->resolved_shadows), c.extent);
    }

    const auto card = resolve_surface(slots, "card").value();
    EXPECT_EQ(card.style.fill, (Paint{Paint::Solid{colour("#FFFFFF")}}));
    EXPECT_EQ(card.style.shadows, (ShadowsRef{ShadowsRef::Named{"elevation-1"}}));  // kept as declared
    // The style keeps the reference by name while resolved_shadows holds the shadows it leads to,
    // so a caller draws from the latter and need not look the name up again.
    EXPECT_EQ(card.resolved_shadows, std::vector<Shadow>(elevation_1.begin(), elevation_1.end()));
    // A colour slot is turned into a solid fill with neither outer nor inset shadows.
    EXPECT_EQ(resolve_surface(slots, "accent")->style, (SurfaceStyle{Paint{Paint::Solid{colour("#00CEB1")}}, {}, {}}));
    EXPECT_TRUE(std::holds_alternative<Paint::Linear>(resolve_surface(slots, "wash")->style.fill.kind));
}

TEST(SurfaceTokens, ReferenceThatLeadsNowhereGivesNoShadows) {
    SlotMap slots;
    slots.emplace("ink", slot(Color{0, 0, 0, 1}));
    // One name is absent and the other is a slot that holds a colour instead of shadows; both must
    // end the same way.
    for (const char* target : {"missing", "ink"}) {
        SCOPED_TRACE(target);
        // The key is reused on each pass, and emplace would keep the value from the first one.
        slots.insert_or_assign(
            "card", slot(SurfaceStyle{Paint{Paint::Solid{Color{1, 1, 1, 1}}}, ShadowsRef{ShadowsRef::Named{target}}, {}}));
        const auto surface = resolve_surface(slots, "card");
        // The surface itself survives a dead reference and keeps its fill; just the shadows are
        // lost.
        ASSERT_TRUE(surface);
        EXPECT_TRUE(surface->resolved_shadows.empty());
        EXPECT_EQ(shadow_extent(surface->resolved_shadows), 0.0f);
    }
}

// A NaN must not spread through the sums or the comparison. In the first NaN case the offset of 3
// is left, so 3 + 2 + 1 = 6. In the next, blur and spread drop out and 1 + 1 = 2 remains. Where
// both offsets are NaN the shadow is skipped, so the second one decides with 2 + 1 + 1 = 4.
// Negative blur and spread count as 0, which leaves the 1.
TEST(SurfaceTokens, ShadowExtentIgnoresNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<Shadow> shadows;
        float extent;
    } cases[] = {
        {{shadow(0, 4, 12), shadow(-6, 2, 0, -3)}, 17.0f},
        {{}, 0.0f},
        {{shadow(nan, 3, 2)}, 6.0f},          // the other offset component counts
        {{shadow(1, 1, nan, nan)}, 2.0f},     // NaN blur and spread count as 0
        {{shadow(nan, nan, 4), shadow(0, 2, 1)}, 4.0f},  // a NaN reach leaves the extent unchanged
        {{shadow(0, 0, -5, -5)}, 1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(shadow_extent(c.shadows), c.extent) << c.shadows.size();
}

TEST(WindowControlColours, ComeFromTheRecordWhenPresentElseThePalette) {
    const Theme& theme = full_fixture();
    EXPECT_EQ(focus_ring(theme.light), colour("#00CEB1"));
    EXPECT_EQ(window_control_icon(theme.dark), colour("#C9D1DC"));

    // An empty record: its defaults, whatever the palette says.
    ModeTheme mode;
    // Slots that differ from every default, so the checks below show which source was used.
    mode.slots.emplace("accent", slot(Color{1, 0, 0, 1}));
    mode.slots.emplace("icon", slot(Color{0, 1, 0, 1}));
    mode.window_controls = WindowControls{};
    EXPECT_EQ(focus_ring(mode), (Color{4.0f / 255.0f, 217.0f / 255.0f, 254.0f / 255.0f, 1.0f}));
    EXPECT_EQ(window_control_icon(mode), (Color{0, 0, 0, 1}));

    // Without a record the lookups go to the palette made from the slots, so the same two slots
    // that were ignored above now decide.
    mode.window_controls.reset();
    EXPECT_EQ(focus_ring(mode), (Color{1, 0, 0, 1}));
    EXPECT_EQ(window_control_icon(mode), (Color{0, 1, 0, 1}));
    // With neither a record nor slots, the palette's own defaults are the last resort.
    EXPECT_EQ(focus_ring(ModeTheme{}), Palette{}.accent);
    EXPECT_EQ(window_control_icon(ModeTheme{}), Palette{}.icon);
}

}  // namespace
}  // namespace tovik::theme
