/*
 * Draws the pointer from an Xcursor theme on the client's own surface. The environment is turned
 * into settings, and show() takes a list of candidate names, such as cursor_names() gives for a
 * shape number, and attaches the first one the theme has. Themes load on first use, one per buffer
 * scale, and stay in a map, because the buffers put on the surface belong to them. One surface
 * serves every show(), so each call sets its whole state again. A missing theme or cursor is
 * warned about once and falls back to a default.
 */
#include "platform/wayland/cursor_theme.hpp"

#include <sys/stat.h>
#include <wayland-cursor.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cstdint>

#include "platform/diag.hpp"

namespace tovik::platform {

namespace {

// Up to three names, the unused ones empty.
struct CursorNames {
    std::string_view names[3];
};

// In the order of the cursor-shape protocol's shapes, from default (1).
constexpr CursorNames kCursorNames[] = {
    {{"default", "left_ptr"}},
    {{"context-menu", "left_ptr"}},
    {{"help", "question_arrow", "left_ptr_help"}},
    {{"pointer", "hand2", "hand1"}},
    {{"progress", "left_ptr_watch"}},
    {{"wait", "watch"}},
    {{"cell", "plus"}},
    {{"crosshair", "cross"}},
    {{"text", "xterm"}},
    {{"vertical-text", "text", "xterm"}},
    {{"alias", "dnd-link"}},
    {{"copy", "dnd-copy"}},
    {{"move", "dnd-move", "fleur"}},
    {{"no-drop", "dnd-none", "crossed_circle"}},
    {{"not-allowed", "crossed_circle"}},
    {{"grab", "openhand", "hand1"}},
    {{"grabbing", "closedhand", "fleur"}},
    {{"e-resize", "right_side"}},
    {{"n-resize", "top_side"}},
    {{"ne-resize", "top_right_corner"}},
    {{"nw-resize", "top_left_corner"}},
    {{"s-resize", "bottom_side"}},
    {{"se-resize", "bottom_right_corner"}},
    {{"sw-resize", "bottom_left_corner"}},
    {{"w-resize", "left_side"}},
    {{"ew-resize", "sb_h_double_arrow", "h_double_arrow"}},
    {{"ns-resize", "sb_v_double_arrow", "v_double_arrow"}},
    {{"nesw-resize", "fd_double_arrow"}},
    {{"nwse-resize", "bd_double_arrow"}},
    {{"col-resize", "sb_h_double_arrow", "h_double_arrow"}},
    {{"row-resize", "sb_v_double_arrow", "v_double_arrow"}},
    {{"all-scroll", "fleur"}},
    {{"zoom-in"}},
    {{"zoom-out"}},
};

}  // namespace

// Shape numbers index the table directly, so a shape added to the constant without a row here must
// stop the build.
static_assert(std::size(kCursorNames) == kLastNamedCursorShape);

// Shapes count from 1 and rows from 0: shape 4 reads row 3, "pointer". Shape 0 and numbers past
// the table get the row of "default". The span ends before the first empty name, so "zoom-in"
// yields one name and "help" all three; it points into the static table and stays valid.
std::span<const std::string_view> cursor_names(uint32_t shape) {
    const size_t index = shape >= 1 && shape <= std::size(kCursorNames) ? shape - 1 : 0;
    const CursorNames& entry = kCursorNames[index];
    const auto used = std::ranges::find(entry.names, std::string_view()) - std::begin(entry.names);
    return std::span(entry.names, static_cast<size_t>(used));
}

namespace {

constexpr std::string_view kDefaultSearchPath =
    "~/.local/share/icons:~/.icons:/usr/share/icons:/usr/share/pixmaps:~/.cursors:/usr/share/cursors/xorg-x11:"
    "/usr/X11R6/lib/X11/icons";
constexpr std::string_view kDefaultCursor[] = {"default", "left_ptr"};

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// A variable that is set but empty counts as unset throughout.
CursorThemeSettings cursor_theme_settings(const std::function<const char*(const char*)>& getenv) {
    CursorThemeSettings settings;
    if (const char* name = getenv("XCURSOR_THEME"); name && *name) settings.name = name;
    if (const char* size = getenv("XCURSOR_SIZE"); size && *size) {
        const std::string_view text(size);
        int value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole value must be a positive number that fits an int: "24px", "-5" and an
        // overflowing number all leave the size as it was.
        if (error == std::errc() && end == text.data() + text.size() && value > 0) settings.size = value;
    }
    const char* path = getenv("XCURSOR_PATH");
    const std::string_view folders = path && *path ? std::string_view(path) : kDefaultSearchPath;
    const char* home = getenv("HOME");
    // The last folder has no colon after it, so its end is clamped to the size and the next start
    // lies one past it, which ends the loop: "a:b" gives starts 0 and 2, then 4 > 3. Empty parts
    // are skipped.
    for (size_t start = 0; start <= folders.size();) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string_view folder = folders.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        if (folder.starts_with('~')) {
            // Without a home directory a "~" folder cannot be resolved and is left out.
            if (!home || !*home) continue;
            settings.search_path.push_back(std::string(home) + std::string(folder.substr(1)));
        } else {
            settings.search_path.emplace_back(folder);
        }
    }
    return settings;
}

bool cursor_theme_exists(std::string_view name, std::span<const std::string> search_path) {
    for (const std::string& folder : search_path) {
        const std::string theme = folder + "/" + std::string(name);
        // An index.theme alone is enough, since a theme may have no cursors of its own and inherit
        // them from another.
        if (exists(theme + "/cursors") || exists(theme + "/index.theme")) return true;
    }
    return false;
}

void CursorThemeDeleter::operator()(wl_cursor_theme* theme) const noexcept { wl_cursor_theme_destroy(theme); }

CursorImages::CursorImages(wl_compositor* compositor, wl_shm* shm, CursorThemeSettings settings)
    : m_shm(shm), m_settings(std::move(settings)), m_surface(wl_compositor_create_surface(compositor)) {}

wl_cursor_theme* CursorImages::theme(int32_t scale) {
    if (!m_theme_checked) {
        m_theme_checked = true;
        if (m_settings.name && !cursor_theme_exists(*m_settings.name, m_settings.search_path)) {
            warnf("[tovik] cursor theme \"{}\" not found; using the default cursor theme", *m_settings.name);
            // With the name gone, the load below passes null, which asks libwayland-cursor for its
            // default theme.
            m_settings.name.reset();
        }
    }
    // A failed load leaves a null entry, so the next call for this scale tries again, but the
    // warning is not repeated.
    auto& theme = m_themes[scale];
    if (!theme) {
        // The size is in buffer pixels: 24 at scale 2 loads 48-pixel images.
        theme.reset(wl_cursor_theme_load(m_settings.name ? m_settings.name->c_str() : nullptr,
                                         m_settings.size * scale, m_shm));
        if (!theme && !m_load_warned) {
            m_load_warned = true;
            warn("[tovik] the cursor theme cannot be loaded; the pointer keeps the compositor's cursor");
        }
    }
    return theme.get();
}

void CursorImages::show(wl_pointer* pointer, uint32_t serial, std::span<const std::string_view> names, int32_t scale) {
    if (!m_surface) return;
    // Buffer scales came with wl_surface version 3.
    if (scale < 1 || proxy_version(m_surface.get()) < 3) scale = 1;
    wl_cursor_theme* theme = this->theme(scale);
    if (!theme) return;
    const auto find = [theme](std::span<const std::string_view> candidates) -> wl_cursor* {
        for (std::string_view name : candidates)
            if (wl_cursor* cursor = wl_cursor_theme_get_cursor(theme, std::string(name).c_str())) return cursor;
        return nullptr;
    };
    wl_cursor* cursor = find(names);
    if (!cursor) {
        const std::string_view first = names.empty() ? std::string_view("default") : names.front();
        // insert() reports true only for a name not seen before, which keeps repeated pointer
        // movements from repeating the warning.
        if (m_warned.insert(std::string(first)).second)
            warnf("[tovik] the cursor theme has no \"{}\" cursor; using the default cursor", first);
        cursor = find(kDefaultCursor);
    }
    if (!cursor || cursor->image_count == 0) return;
    // Only the first frame is used, so an animated cursor stands still.
    wl_cursor_image* image = cursor->images[0];
    // The theme owns this buffer; it must not be destroyed here.
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer) return;
    // A buffer scale must divide the image; a theme without an image of that size is shown
    // unscaled rather than refused.
    const auto image_scale = static_cast<uint32_t>(scale);
    // This has to come before the hotspot is divided. A 48x48 image at scale 2 with its hotspot at
    // 10 is set with 5; a 25-pixel-wide one drops to scale 1 and keeps its hotspot undivided.
    if (image->width % image_scale != 0 || image->height % image_scale != 0) scale = 1;
    wl_surface* surface = m_surface.get();
    wl_pointer_set_cursor(pointer, serial, surface, static_cast<int32_t>(image->hotspot_x) / scale,
                          static_cast<int32_t>(image->hotspot_y) / scale);
    // Sent even for scale 1, because the surface may still carry a larger scale from an earlier
    // cursor. Scale, buffer and damage take effect together at the commit.
    if (proxy_version(surface) >= 3) wl_surface_set_buffer_scale(surface, scale);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_damage(surface, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(surface);
}

}  // namespace tovik::platform
