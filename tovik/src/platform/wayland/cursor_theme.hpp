#pragma once
// Cursor images from the user's cursor theme, for compositors without the cursor-shape manager:
// the theme is read with libwayland-cursor, once per output scale it is needed at, and the image
// is shown on a cursor surface of our own with wl_pointer.set_cursor.
//
// A theme that cannot be found, or a cursor the theme lacks, is warned about once and replaced:
// the default theme for the theme, the default cursor for the cursor.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wayland/proxy.hpp"

struct wl_cursor_theme;

namespace tovik::platform {

// The theme the user asked for: XCURSOR_THEME (none: the default theme) at XCURSOR_SIZE (24
// when unset or not a positive number), and the folders a theme is looked for in (XCURSOR_PATH,
// or the usual list, with a leading "~" standing for HOME).
struct CursorThemeSettings {
    std::optional<std::string> name;
    int size = 24;
    std::vector<std::string> search_path;
};
CursorThemeSettings cursor_theme_settings(const std::function<const char*(const char*)>& getenv);

// The names of a cursor-shape protocol shape (wp_cursor_shape_device_v1.shape, 1 for default) in
// a cursor theme, the most wanted first: the freedesktop cursor name, then the older X cursor
// names that themes still ship (text, then xterm). A value that names no shape is the default.
std::span<const std::string_view> cursor_names(uint32_t shape);
// The last shape `cursor_names` has names of its own for (zoom_out).
inline constexpr uint32_t kLastNamedCursorShape = 34;

// Whether a theme called `name` is in one of `search_path`'s folders.
bool cursor_theme_exists(std::string_view name, std::span<const std::string> search_path);

struct CursorThemeDeleter {
    void operator()(wl_cursor_theme* theme) const noexcept;
};

class CursorImages {
public:
    // Reads nothing yet: each theme is loaded at its first use.
    CursorImages(wl_compositor* compositor, wl_shm* shm, CursorThemeSettings settings);
    CursorImages(const CursorImages&) = delete;
    CursorImages& operator=(const CursorImages&) = delete;

    // Shows on `pointer`, for the enter of `serial`, the first cursor of `names` that the theme
    // has, drawn for an output of `scale`; the default cursor when it has none of them. Animated
    // cursors show their first image.
    void show(wl_pointer* pointer, uint32_t serial, std::span<const std::string_view> names, int32_t scale);

private:
    wl_cursor_theme* theme(int32_t scale);

    wl_shm* m_shm;
    CursorThemeSettings m_settings;
    WlPtr<wl_surface> m_surface;
    std::map<int32_t, std::unique_ptr<wl_cursor_theme, CursorThemeDeleter>> m_themes;  // by scale
    std::set<std::string, std::less<>> m_warned;  // cursors warned about, by their first name
    bool m_theme_checked = false;
    bool m_load_warned = false;
};

}  // namespace tovik::platform
