// The colour accessors on the process-wide active theme, which each test sets itself.

#include <gtest/gtest.h>

#include "theme/active.hpp"

namespace tovik {
namespace {

// Fills only the light mode. The dark mode stays without slots, so reading it gives the palette's
// defaults.
Theme theme_with(std::initializer_list<std::pair<const char*, Color>> colours) {
    Theme theme;
    theme.id = "accessors";
    for (const auto& [name, colour] : colours) theme.light.slots.emplace(name, Slot{colour, {}});
    return theme;
}

// The alphas are chosen to tell replacing from scaling. Text has alpha 0.5, yet the tinted
// variants expect exactly 0.06 and 0.12, not half of them, and the translucent accent goes from
// 0.4 to 0.35. The pressed accent scales the colour by 0.55 (1 to 0.55, 0.5 to 0.275) and keeps
// its alpha of 0.4.
TEST(ColourAccessors, ApplyTheirFixedChanges) {
    const Color bg{0.9f, 0.8f, 0.7f, 1}, alt{0.3f, 0.3f, 0.4f, 1}, text{0.2f, 0.2f, 0.2f, 0.5f},
        secondary{0.1f, 0.2f, 0.3f, 0.6f}, accent{1, 0.5f, 0, 0.4f}, divider{0, 0, 0, 0.2f};
    set_active_theme(theme_with({{"bg-page", bg},
                                 {"surface-alt", alt},
                                 {"text-primary", text},
                                 {"text-secondary", secondary},
                                 {"accent", accent},
                                 {"divider", divider}}));
    struct Case {
        const char* name;
        Color (*accessor)();
        Color expected;
    } cases[] = {
        {"bg_page_color", bg_page_color, bg},
        {"surface_alt_color", surface_alt_color, alt},
        {"text_primary_color", text_primary_color, text},
        {"text_primary_alpha_6", text_primary_alpha_6, {0.2f, 0.2f, 0.2f, 0.06f}},
        {"text_primary_alpha_12", text_primary_alpha_12, {0.2f, 0.2f, 0.2f, 0.12f}},
        {"text_secondary_color", text_secondary_color, secondary},
        {"accent_color", accent_color, accent},
        {"accent_pressed_color", accent_pressed_color, {0.55f, 0.275f, 0, 0.4f}},
        {"accent_translucent_color", accent_translucent_color, {1, 0.5f, 0, 0.35f}},
        {"divider_color", divider_color, divider},
        {"focus_ring_color", focus_ring_color, accent},
        {"window_control_icon_color", window_control_icon_color, Palette{}.icon},
    };
    for (const Case& c : cases) EXPECT_EQ(c.accessor(), c.expected) << c.name;
}

TEST(ColourAccessors, FollowTheModeAndDefaults) {
    Theme theme = theme_with({{"accent", Color{1, 0, 0, 1}}});
    // Gives the dark mode window controls, whose focus ring takes precedence over the accent.
    theme.dark.window_controls = WindowControls{};
    set_active_theme(std::move(theme));
    set_theme_mode(ThemeMode::Dark);
    // The dark mode has no slots, so the whole palette is the default one and the red accent of
    // the light mode does not leak in.
    EXPECT_EQ(active_palette(), Palette{});
    EXPECT_EQ(accent_color(), Palette{}.accent);
    EXPECT_EQ(focus_ring_color(), WindowControls{}.focus_ring);
    set_theme_mode(ThemeMode::Light);
    EXPECT_EQ(accent_color(), (Color{1, 0, 0, 1}));
    // The light mode has no window controls, so the ring falls back to its accent.
    EXPECT_EQ(focus_ring_color(), (Color{1, 0, 0, 1}));
}

}  // namespace
}  // namespace tovik
