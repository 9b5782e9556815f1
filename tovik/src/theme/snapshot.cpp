/*
 * Derives the palette and control colours once from one active theme, then answers surface and
 * icon lookups from that same theme.
 */
#include "theme/snapshot.hpp"

#include <utility>

namespace tovik {

// m_active must stay the first member declared: the others are initialised from it, when `active`
// is already moved from.
ThemeSnapshot::ThemeSnapshot(ActiveTheme active)
    : m_active(std::move(active)),
      m_palette(palette_from_slots(m_active.mode_theme().slots)),
      m_focus_ring(theme::focus_ring(m_active.mode_theme())),
      m_window_control_icon(theme::window_control_icon(m_active.mode_theme())) {}

std::optional<ResolvedSurface> ThemeSnapshot::surface_style(std::string_view name) const {
    return theme::resolve_surface(m_active.mode_theme().slots, name);
}

float ThemeSnapshot::surface_shadow_extent(std::string_view name) const {
    return theme::surface_shadow_extent(m_active.mode_theme().slots, name);
}

std::optional<ImageData> ThemeSnapshot::icon(std::string_view name, uint32_t size) const {
    return theme::cached_icon(m_active, theme::icon_cache(), name, size);
}

}  // namespace tovik
