#pragma once
// The theme in force and its mode, and the typed lookups the painters read it through.
//
// One process-wide record holds the active Theme, the current ThemeMode and whether the theme is
// the built-in black-and-white fallback. Its first reader loads the theme named "default"; when
// that fails the fallback stands in, with one warning on standard error, and the load is never
// tried again. Readers copy a handle under a read lock and then work without it, so replacing the
// theme never changes one under a painter's hands.
//
// Lookups never fail and cache nothing: a missing slot, or a slot of another kind, gives the
// stated default or none, and every call reads the active theme afresh, so a change of theme or
// mode shows at the next paint.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "theme/assets.hpp"
#include "theme/schema/schema.hpp"

namespace tovik {

// What active_theme hands out: holding it keeps that theme alive after it has been replaced.
struct ActiveTheme {
    std::shared_ptr<const Theme> theme;
    ThemeMode mode = ThemeMode::Light;
    bool is_fallback = false;

    const ModeTheme& mode_theme() const { return theme->mode(mode); }
};

// Never fails: the first call loads "default", or installs the fallback theme with its warning.
ActiveTheme active_theme() noexcept;

// Makes `theme` the active one and empties the icon cache; the mode stays (light when nothing was
// loaded yet), and "default" is never loaded afterwards.
void set_active_theme(Theme theme) noexcept;

// Loads (or falls back) first when nothing is active yet, then switches the mode.
void set_theme_mode(ThemeMode mode) noexcept;

// Loads "default" along the theme search path and makes it active in `mode`. On failure nothing
// changes, nothing is printed, and the error's display text comes back.
std::expected<void, std::string> install_default_theme(ThemeMode mode);

using SlotMap = decltype(ModeTheme::slots);  // one mode's slots by exact name

// The ten colours of a mode. A default-made Palette holds the defaults that stand in for every
// slot a theme leaves out or gives as another kind than a colour.
struct Palette {
    Color bg_page{1.0f, 1.0f, 1.0f, 1.0f};
    Color surface{1.0f, 1.0f, 1.0f, 1.0f};
    Color surface_alt{1.0f, 1.0f, 1.0f, 1.0f};
    Color text_primary{0.0f, 0.0f, 0.0f, 1.0f};
    Color text_secondary{0.0f, 0.0f, 0.0f, 0.6f};
    Color accent{0.0f, 206.0f / 255.0f, 177.0f / 255.0f, 1.0f};
    Color divider{0.0f, 0.0f, 0.0f, 0.08f};
    Color icon{0.0f, 0.0f, 0.0f, 1.0f};
    Color danger{168.0f / 255.0f, 0.0f, 16.0f / 255.0f, 1.0f};
    Color danger_bg{1.0f, 0.85f, 0.88f, 1.0f};

    bool operator==(const Palette&) const = default;
};

// A surface token with its outer shadows looked up: `style.shadows` stays as declared, and
// `resolved_shadows` holds the list a painter draws (empty when a named list is missing).
struct ResolvedSurface {
    SurfaceStyle style;
    std::vector<Shadow> resolved_shadows;

    bool operator==(const ResolvedSurface&) const = default;
};

// Lookups by exact slot name in one mode's slots; none when the slot is missing or of another
// kind.
std::optional<Color> color_slot(const SlotMap& slots, std::string_view name);
std::optional<std::span<const Shadow>> shadow_slot(const SlotMap& slots, std::string_view name);
// A colour or gradient slot as a plain fill, a surface slot as declared; other kinds give none.
std::optional<SurfaceStyle> surface_slot(const SlotMap& slots, std::string_view name);
Palette palette_from_slots(const SlotMap& slots);

// The same on the active theme's current mode.
Palette active_palette();
std::optional<ResolvedSurface> active_surface(std::string_view name);
// How far the token's outer shadows reach beyond its rectangle, in pixels; 0 without a surface.
float surface_shadow_extent(std::string_view name);

// One colour of the active palette each, some with a fixed change.
Color bg_page_color();
Color surface_alt_color();
Color text_primary_color();
Color text_primary_alpha_6();   // alpha replaced by 0.06
Color text_primary_alpha_12();  // alpha replaced by 0.12
Color text_secondary_color();
Color accent_color();
Color accent_pressed_color();      // red, green and blue times 0.55
Color accent_translucent_color();  // alpha replaced by 0.35
Color divider_color();
// The mode's window-control colours when the theme declares them, else the palette's accent and
// icon colour.
Color focus_ring_color();
Color window_control_icon_color();

namespace theme {

// The active-theme record over a loader of its own, so tests run it without the process-wide one.
// Every operation is safe from any thread; the first load runs under the write lock, so
// concurrent first readers wait for it and all see the same theme.
class ActiveThemeState {
public:
    using Loader = std::function<std::expected<Theme, ThemeError>()>;

    // `icons` is emptied whenever another theme becomes active.
    ActiveThemeState(Loader load_default, IconCache& icons);

    ActiveTheme current() noexcept;
    void set_theme(Theme theme) noexcept;
    void set_mode(ThemeMode mode) noexcept;
    std::expected<void, std::string> install_default(ThemeMode mode);

private:
    enum class State : uint8_t { NotLoaded, Loaded, Fallback };

    ActiveTheme snapshot() const noexcept;

    std::shared_mutex m_lock;
    std::shared_ptr<const Theme> m_theme;
    ThemeMode m_mode = ThemeMode::Light;
    State m_state = State::NotLoaded;
    Loader m_load_default;
    IconCache& m_icons;
};

// The built-in black-and-white theme: eight colour slots per mode and nothing else.
Theme fallback_theme();

// The line written when "default" cannot be loaded and the fallback stands in.
std::string fallback_warning(const ThemeError& error);

// The lookups of the active theme, on a given slot map or mode.
std::optional<ResolvedSurface> resolve_surface(const SlotMap& slots, std::string_view name);
float shadow_extent(std::span<const Shadow> shadows);
// How far the surface slot's outer shadows reach beyond its rectangle; 0 without such a slot.
float surface_shadow_extent(const SlotMap& slots, std::string_view name);
Color focus_ring(const ModeTheme& mode);
Color window_control_icon(const ModeTheme& mode);

}  // namespace theme

}  // namespace tovik
