// The public header alone reaches what the application and the toolkit's own parts call of the
// theme, its assets and the translations.

#include "tovik.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PublicHeader, OffersTheThemeAssetAndTranslationCalls) {
    const void* calls[] = {
        reinterpret_cast<const void*>(&tovik::active_theme),
        reinterpret_cast<const void*>(&tovik::install_default_theme),
        reinterpret_cast<const void*>(&tovik::set_theme_mode),
        reinterpret_cast<const void*>(&tovik::set_active_theme),
        reinterpret_cast<const void*>(&tovik::palette_from_slots),
        reinterpret_cast<const void*>(&tovik::active_palette),
        reinterpret_cast<const void*>(&tovik::active_surface),
        reinterpret_cast<const void*>(&tovik::surface_shadow_extent),
        reinterpret_cast<const void*>(&tovik::bg_page_color),
        reinterpret_cast<const void*>(&tovik::surface_alt_color),
        reinterpret_cast<const void*>(&tovik::text_primary_color),
        reinterpret_cast<const void*>(&tovik::text_primary_alpha_6),
        reinterpret_cast<const void*>(&tovik::text_primary_alpha_12),
        reinterpret_cast<const void*>(&tovik::text_secondary_color),
        reinterpret_cast<const void*>(&tovik::accent_color),
        reinterpret_cast<const void*>(&tovik::accent_translucent_color),
        reinterpret_cast<const void*>(&tovik::divider_color),
        reinterpret_cast<const void*>(&tovik::focus_ring_color),
        reinterpret_cast<const void*>(&tovik::window_control_icon_color),
        reinterpret_cast<const void*>(&tovik::active_theme_fonts),
        reinterpret_cast<const void*>(static_cast<std::optional<tovik::ImageData> (*)(std::string_view, uint32_t)>(
            &tovik::cached_icon)),
        reinterpret_cast<const void*>(&tovik::tint_icon),
        reinterpret_cast<const void*>(static_cast<std::optional<tovik::ImageData> (*)(uint32_t)>(&tovik::branding_logo)),
        reinterpret_cast<const void*>(static_cast<tovik::Wallpaper (*)(std::string_view)>(&tovik::branding_wallpaper)),
        reinterpret_cast<const void*>(&tovik::current_language),
        reinterpret_cast<const void*>(&tovik::translate),
    };
    for (const void* call : calls) EXPECT_NE(call, nullptr);
    EXPECT_EQ(sizeof(tovik::ThemeMode), 1u);
    EXPECT_EQ(sizeof(tovik::BlendMode), 1u);
    [[maybe_unused]] const tovik::ImageData image;
    [[maybe_unused]] const tovik::SurfaceStyle style;
    const tovik::Wallpaper wallpaper{tovik::ImageData()};
    EXPECT_EQ(wallpaper.cropped(0, 0).width(), 0u);
}

}  // namespace
