/*
 * Serves colours, surfaces and shadow reaches from the theme in force. A request takes a snapshot
 * from the one process-wide ActiveThemeState, picks the slot map of the snapshot's mode, and runs
 * a lookup that depends on that map alone. The snapshot shares ownership of an immutable Theme: a
 * change of theme swaps the pointer and leaves the old object intact for those still reading it.
 * The record's lock guards pointer, mode and load state together, and it is taken before the icon
 * cache's lock.
 */
#include "theme/active.hpp"

#include <cmath>
#include <mutex>
#include <utility>

#include "platform/diag.hpp"
#include "theme/search.hpp"

namespace tovik {

namespace {

// The palette's entries by slot name, in palette order.
struct PaletteEntry {
    std::string_view slot;
    // A pointer to member lets one table work both ways: palette_from_slots goes from slot name to
    // field, active_entry from field to slot name.
    Color Palette::*field;
};
// A Palette field without a row here would keep its default whatever the theme says, so a new
// field needs a row too.
constexpr PaletteEntry PALETTE_ENTRIES[] = {
    {"bg-page", &Palette::bg_page},
    {"surface", &Palette::surface},
    {"surface-alt", &Palette::surface_alt},
    {"text-primary", &Palette::text_primary},
    {"text-secondary", &Palette::text_secondary},
    {"accent", &Palette::accent},
    {"divider", &Palette::divider},
    {"icon", &Palette::icon},
    {"danger", &Palette::danger},
    {"danger-bg", &Palette::danger_bg},
};

// The result points into `slots`, so it must not outlive the map or the entry.
const Slot* find_slot(const SlotMap& slots, std::string_view name) {
    auto found = slots.find(std::string(name));
    return found == slots.end() ? nullptr : &found->second;
}

template <typename Kind>
const Kind* slot_as(const SlotMap& slots, std::string_view name) {
    const Slot* slot = find_slot(slots, name);
    return slot ? std::get_if<Kind>(&slot->kind) : nullptr;
}

// One palette entry of the active mode: a single slot lookup instead of the whole palette.
Color active_entry(Color Palette::*field) {
    // The named copy keeps the theme alive while its slots are read below.
    const ActiveTheme active = active_theme();
    for (const PaletteEntry& entry : PALETTE_ENTRIES)
        if (entry.field == field) return color_slot(active.mode_theme().slots, entry.slot).value_or(Palette{}.*field);
    // Reached only for a field that has no row in the table.
    return Palette{}.*field;
}

// The outer shadows a surface slot draws, read in place; empty for every other slot.
std::span<const Shadow> outer_shadows(const SlotMap& slots, std::string_view name) {
    // A colour or gradient slot gives null here, so it has no shadows even though surface_slot
    // accepts it as a fill.
    const SurfaceStyle* surface = slot_as<SurfaceStyle>(slots, name);
    if (surface == nullptr || !surface->shadows) return {};
    if (const auto* named = std::get_if<ShadowsRef::Named>(&surface->shadows->form))
        // A reference that leads nowhere is no error: the surface just has no outer shadows.
        return shadow_slot(slots, named->name).value_or(std::span<const Shadow>{});
    return std::get<ShadowsRef::Inline>(surface->shadows->form).shadows;
}

}  // namespace

std::optional<Color> color_slot(const SlotMap& slots, std::string_view name) {
    if (const Color* color = slot_as<Color>(slots, name)) return *color;
    return std::nullopt;
}

// The span views the vector stored in `slots` without copying it; a caller that outlives the map
// must copy, as resolve_surface does.
std::optional<std::span<const Shadow>> shadow_slot(const SlotMap& slots, std::string_view name) {
    if (const auto* shadows = slot_as<std::vector<Shadow>>(slots, name)) return std::span<const Shadow>(*shadows);
    return std::nullopt;
}

// Tries the kinds in turn: a colour is wrapped as a solid paint, a gradient is taken as it is, and
// both get no shadows. A slot holding a bare shadow list falls through to none.
std::optional<SurfaceStyle> surface_slot(const SlotMap& slots, std::string_view name) {
    const Slot* slot = find_slot(slots, name);
    if (slot == nullptr) return std::nullopt;
    if (const Color* color = std::get_if<Color>(&slot->kind))
        return SurfaceStyle{Paint{Paint::Solid{*color}}, std::nullopt, {}};
    if (const Paint* gradient = std::get_if<Paint>(&slot->kind)) return SurfaceStyle{*gradient, std::nullopt, {}};
    if (const SurfaceStyle* surface = std::get_if<SurfaceStyle>(&slot->kind)) return *surface;
    return std::nullopt;
}

// Starts from the defaults and overwrites only what the theme gives as a colour: with just
// "accent" declared, one field changes and nine keep their defaults.
Palette palette_from_slots(const SlotMap& slots) {
    Palette palette;
    for (const PaletteEntry& entry : PALETTE_ENTRIES)
        if (auto color = color_slot(slots, entry.slot)) palette.*entry.field = *color;
    return palette;
}

namespace theme {

// The loader is only stored here and first runs on demand. `icons` is kept by reference, so the
// cache must outlive this object.
ActiveThemeState::ActiveThemeState(Loader load_default, IconCache& icons)
    : m_load_default(std::move(load_default)), m_icons(icons) {}

// The caller must hold m_lock, shared or exclusive, so that theme, mode and state belong together.
ActiveTheme ActiveThemeState::snapshot() const noexcept {
    return ActiveTheme{.theme = m_theme, .mode = m_mode, .is_fallback = m_state == State::Fallback};
}

ActiveTheme ActiveThemeState::current() noexcept {
    {
        // The usual path, where readers do not block each other. A shared lock cannot be upgraded,
        // so it is released at the end of this block and the state is checked again under the
        // write lock.
        std::shared_lock reading(m_lock);
        if (m_state != State::NotLoaded) return snapshot();
    }
    std::unique_lock writing(m_lock);
    if (m_state != State::NotLoaded) return snapshot();  // another thread loaded it meanwhile

    // Runs with the write lock held, so the loader must not call back into this record: it would
    // wait on its own lock.
    auto loaded = m_load_default();
    if (loaded) {
        m_theme = std::make_shared<const Theme>(std::move(*loaded));
        m_state = State::Loaded;
    } else {
        warn(fallback_warning(loaded.error()));
        m_theme = std::make_shared<const Theme>(fallback_theme());
        // Leaving NotLoaded is what prevents a second attempt and a second warning.
        m_state = State::Fallback;
    }
    m_mode = ThemeMode::Light;
    return snapshot();
}

void ActiveThemeState::set_theme(Theme theme) noexcept {
    // Built before locking, so that readers are not held up by the allocation.
    auto replacement = std::make_shared<const Theme>(std::move(theme));
    std::unique_lock writing(m_lock);
    if (m_state == State::NotLoaded) m_mode = ThemeMode::Light;
    m_theme = std::move(replacement);
    // Also ends a fallback, so later snapshots report is_fallback as false.
    m_state = State::Loaded;
    // Icons rendered from the previous theme's files; the icon cache's lock comes second.
    m_icons.clear();
}

void ActiveThemeState::set_mode(ThemeMode mode) noexcept {
    current();  // a first use loads "default" (or falls back, with its warning) before the mode is set
    // current() has released its lock by now, so the mode applies to whichever theme is active at
    // this moment.
    std::unique_lock writing(m_lock);
    m_mode = mode;
}

std::expected<void, std::string> ActiveThemeState::install_default(ThemeMode mode) {
    // The loader runs without m_lock, so readers go on with the old theme meanwhile. The theme
    // must be set before the mode: on a fresh record set_mode would otherwise trigger the load in
    // current(), with its fallback and warning.
    set_theme(TOVIK_TRY_OR(m_load_default(), [](const ThemeError& error) { return error.to_string(); }));
    set_mode(mode);
    return {};
}

Theme fallback_theme() {
    struct Entry {
        const char* name;
        Color light;
        Color dark;
    };
    // "danger" and "danger-bg" are not listed, so their Palette defaults apply in both modes.
    static constexpr Entry ENTRIES[] = {
        {"bg-page", {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"surface", {1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},
        {"surface-alt", {0.95f, 0.95f, 0.95f, 1.0f}, {0.1f, 0.1f, 0.1f, 1.0f}},
        {"text-primary", {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"text-secondary", {0.0f, 0.0f, 0.0f, 0.6f}, {1.0f, 1.0f, 1.0f, 0.6f}},
        {"accent", {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
        {"divider", {0.0f, 0.0f, 0.0f, 0.1f}, {1.0f, 1.0f, 1.0f, 0.1f}},
        {"icon", {0.0f, 0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
    };
    Theme theme;
    theme.id = "fallback";
    theme.name = "Fallback (B/W)";
    for (const Entry& entry : ENTRIES) {
        theme.light.slots.emplace(entry.name, Slot{entry.light, {}});
        theme.dark.slots.emplace(entry.name, Slot{entry.dark, {}});
    }
    return theme;
}

std::string fallback_warning(const ThemeError& error) {
    return fmt::format(
        "[tovik] default theme not found ({}); using embedded B/W fallback. Install the `tovik-theme-default` "
        "Debian package (Provides: tovik-theme) or set `TOVIK_THEMES_DIR` to a directory containing "
        "`default/theme.json` to get the real theme back.",
        error);
}

float surface_shadow_extent(const SlotMap& slots, std::string_view name) {
    // The shadows are read in place: nothing is copied, as painters ask for every record.
    return shadow_extent(outer_shadows(slots, name));
}

std::optional<ResolvedSurface> resolve_surface(const SlotMap& slots, std::string_view name) {
    auto style = surface_slot(slots, name);
    if (!style) return std::nullopt;
    // Copied into the result on the next line, so that a ResolvedSurface stays valid after the
    // theme is gone.
    const std::span<const Shadow> shadows = outer_shadows(slots, name);
    return ResolvedSurface{.style = std::move(*style), .resolved_shadows = {shadows.begin(), shadows.end()}};
}

float shadow_extent(std::span<const Shadow> shadows) {
    // fmax ignores a NaN operand: a NaN offset component yields the other, a NaN blur or spread
    // counts as 0, and a NaN reach leaves the extent as it was.
    float extent = 0.0f;
    for (const Shadow& shadow : shadows) {
        // The larger offset component plus blur, spread and one extra pixel; a negative blur or
        // spread counts as 0. Offset (-3, 4), blur 12 and spread 2 reach 4 + 12 + 2 + 1 = 19.
        const float reach = std::fmax(std::fabs(shadow.offset[0]), std::fabs(shadow.offset[1])) +
                            std::fmax(shadow.blur, 0.0f) + std::fmax(shadow.spread, 0.0f) + 1.0f;
        extent = std::fmax(extent, reach);
    }
    return extent;
}

Color focus_ring(const ModeTheme& mode) {
    // Declared window controls win over the slots, even when the theme also has an "accent".
    if (mode.window_controls) return mode.window_controls->focus_ring;
    return color_slot(mode.slots, "accent").value_or(Palette{}.accent);
}

Color window_control_icon(const ModeTheme& mode) {
    if (mode.window_controls) return mode.window_controls->icon;
    return color_slot(mode.slots, "icon").value_or(Palette{}.icon);
}

namespace {

ActiveThemeState& active_record() {
    // Built on first use, once even with several threads. The cache is constructed first, as an
    // argument, and is therefore destroyed after the record that refers to it.
    static ActiveThemeState ACTIVE([] { return load_theme_by_name("default"); }, icon_cache());
    return ACTIVE;
}

}  // namespace

}  // namespace theme

ActiveTheme active_theme() noexcept { return theme::active_record().current(); }

void set_active_theme(Theme theme) noexcept { theme::active_record().set_theme(std::move(theme)); }

void set_theme_mode(ThemeMode mode) noexcept { theme::active_record().set_mode(mode); }

std::expected<void, std::string> install_default_theme(ThemeMode mode) {
    return theme::active_record().install_default(mode);
}

Palette active_palette() {
    const ActiveTheme active = active_theme();
    return palette_from_slots(active.mode_theme().slots);
}

std::optional<ResolvedSurface> active_surface(std::string_view name) {
    const ActiveTheme active = active_theme();
    return theme::resolve_surface(active.mode_theme().slots, name);
}

float surface_shadow_extent(std::string_view name) {
    // The temporary handle lives until the end of the full expression, which covers the whole
    // lookup.
    return theme::surface_shadow_extent(active_theme().mode_theme().slots, name);
}

Color bg_page_color() { return active_entry(&Palette::bg_page); }
Color surface_alt_color() { return active_entry(&Palette::surface_alt); }
Color text_primary_color() { return active_entry(&Palette::text_primary); }
Color text_primary_alpha_6() { return with_alpha(active_entry(&Palette::text_primary), 0.06f); }
Color text_primary_alpha_12() { return with_alpha(active_entry(&Palette::text_primary), 0.12f); }
Color text_secondary_color() { return active_entry(&Palette::text_secondary); }
Color accent_color() { return active_entry(&Palette::accent); }

Color accent_pressed_color() {
    const Color accent = active_entry(&Palette::accent);
    // Darkens without touching alpha: the default accent's green of 206/255 becomes about 113/255.
    return Color{accent.red * 0.55f, accent.green * 0.55f, accent.blue * 0.55f, accent.alpha};
}

Color accent_translucent_color() { return with_alpha(active_entry(&Palette::accent), 0.35f); }
Color divider_color() { return active_entry(&Palette::divider); }
Color focus_ring_color() { return theme::focus_ring(active_theme().mode_theme()); }
Color window_control_icon_color() { return theme::window_control_icon(active_theme().mode_theme()); }

}  // namespace tovik
