#pragma once
// The theme a frame is painted with. The frame step takes the active theme once and hands this
// down to the walk, the painters and the records, so that every widget of a frame sees one theme
// and mode, and nothing that paints reads process-wide state: a theme or mode change shows from
// the next frame on.

#include <cstdint>
#include <optional>
#include <string_view>

#include "theme/active.hpp"
#include "theme/assets.hpp"

namespace tovik {

class ThemeSnapshot {
public:
    explicit ThemeSnapshot(ActiveTheme active);
    // The active theme as it is now.
    static ThemeSnapshot current() { return ThemeSnapshot(active_theme()); }

    const ActiveTheme& active() const noexcept { return m_active; }
    bool is_fallback() const noexcept { return m_active.is_fallback; }
    const Palette& palette() const noexcept { return m_palette; }
    // The mode's window-control colours when the theme declares them, else the palette's.
    Color focus_ring() const noexcept { return m_focus_ring; }
    Color window_control_icon() const noexcept { return m_window_control_icon; }

    // The surface slot `name` with its outer shadows looked up; none when there is no such slot.
    std::optional<ResolvedSurface> surface_style(std::string_view name) const;
    // How far that slot's outer shadows reach beyond its rectangle; 0 without the slot.
    float surface_shadow_extent(std::string_view name) const;
    // The theme icon `name` rendered at `size`, through the process-wide icon cache.
    std::optional<ImageData> icon(std::string_view name, uint32_t size) const;

private:
    ActiveTheme m_active;
    Palette m_palette;
    Color m_focus_ring;
    Color m_window_control_icon;
};

}  // namespace tovik
