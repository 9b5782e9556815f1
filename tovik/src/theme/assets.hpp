#pragma once
// Pictures in memory, the process-wide cache of rendered theme icons, and the theme's picture
// files: the SVG icon catalogue and the branding pictures; and the font configuration that text
// inside SVG pictures is set with.
//
// Every lookup starts from the active theme's directory and current mode; the built-in fallback
// theme has no directory, so every file lookup then finds nothing. Lookups never fail and never
// warn: a missing or unreadable file, or a document the SVG renderer cannot draw, gives none.
// Nothing but rendered icons is cached: paths are looked up again on every call.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fwd.hpp"
#include "platform/file.hpp"
#include "theme/schema/color.hpp"

// fontconfig's configuration, declared as fontconfig.h declares it, which only assets.cpp includes.
typedef struct _FcConfig FcConfig;

namespace tovik {

// A picture as the software canvas draws it at a size other than its own: scaled to width ×
// height, premultiplied at one opacity, rows packed.
struct ScaledPicture {
    uint32_t width = 0, height = 0;
    float opacity = 1.0f;
    bool opaque = false;  // every pixel's alpha is 255
    std::vector<uint8_t> pixels;  // empty: drawn at this size, not kept yet
    // Without pixels: alive while the copy a draw asked for is still to be made.
    std::weak_ptr<const void> maker;
};

// What drawing keeps with a picture, shared by all its copies: the last scaled copy the software
// canvas made of it, and whether the picture itself is opaque, worked out once. Any thread may
// ask; the scaled copy is immutable once kept.
class PictureCache {
public:
    std::shared_ptr<const ScaledPicture> scaled() const;
    void keep(std::shared_ptr<const ScaledPicture> scaled);
    // Keeps `scaled` only while `expected` is the one kept: a copy made on another thread does
    // not replace what a draw at another size or opacity kept meanwhile.
    void replace(const std::shared_ptr<const ScaledPicture>& expected, std::shared_ptr<const ScaledPicture> scaled);
    // -1 until known, then 0 or 1.
    int8_t opaque() const noexcept { return m_opaque.load(std::memory_order_relaxed); }
    void set_opaque(bool opaque) noexcept { m_opaque.store(opaque ? 1 : 0, std::memory_order_relaxed); }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<const ScaledPicture> m_scaled;
    std::atomic<int8_t> m_opaque{-1};
};

// An immutable picture: 8-bit RGBA, row by row from the top, rows packed, straight (not
// premultiplied) colour. Copies share the pixels and the picture's drawing cache, so icons,
// logos, wallpapers and the QR raster travel by reference count and are scaled once. The size is
// not checked against the bytes here: the canvases refuse a picture whose bytes do not match
// width × height × 4.
class ImageData {
public:
    ImageData() = default;  // 0 × 0, no pixels
    ImageData(std::vector<uint8_t> pixels, uint32_t width, uint32_t height);

    std::span<const uint8_t> pixels() const;
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    // The shared buffer itself, whose identity tells pictures apart (null for no pixels).
    const std::shared_ptr<const std::vector<uint8_t>>& shared_pixels() const { return m_pixels; }
    // Null for no pixels.
    PictureCache* cache() const { return m_cache.get(); }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_pixels;
    std::shared_ptr<PictureCache> m_cache;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

// No picture is decoded or rendered with a side longer than MAX_PICTURE_SIDE or more pixels than
// MAX_PICTURE_PIXELS (an 8K picture has 33 million), checked from the file's header before any
// buffer is made, so a hostile header cannot make the toolkit allocate without bound.
inline constexpr uint32_t MAX_PICTURE_SIDE = 16384;
inline constexpr uint64_t MAX_PICTURE_PIXELS = 40'000'000;

// Files larger than these are not read: raster pictures (PNG, JPEG, WebP) and SVG documents.
inline constexpr size_t MAX_PICTURE_FILE_BYTES = 256 * platform::MIB;
inline constexpr size_t MAX_SVG_FILE_BYTES = 16 * platform::MIB;

// icons/catalogue/filled/{name}.svg, else icons/catalogue/line/{name}.svg, whichever is a regular
// file first. A name may reach into subdirectories ("window/close").
std::optional<std::filesystem::path> icon_path(std::string_view name);

// An SVG document drawn so that its longer side is `size` pixels, in straight colour. The
// document's own size decides the shape: its width and height, percentages of them taken from its
// viewBox, or `size` × `size` when it has neither. None for a size of 0, a document that does not
// parse or render, no area, or a side above MAX_PICTURE_SIDE. Text is set with the SVG font
// database, built for the first document that has text.
std::optional<ImageData> rasterize_svg(std::string_view svg, uint32_t size);

// Icon pixels recoloured: every whole pixel becomes `color`, with the icon's alpha (its coverage)
// times the colour's alpha; the input's own colour is ignored. A trailing partial pixel is dropped.
std::vector<uint8_t> tint_icon(std::span<const uint8_t> pixels, Color color);

// The theme icon `name` rendered at `size`, through the process-wide icon cache.
std::optional<ImageData> cached_icon(std::string_view name, uint32_t size);

// branding/{mode}/{name}.{ext}, else the same under the other mode, else branding/{name}.{ext}.
std::optional<std::filesystem::path> branding_asset_path(std::string_view name, std::string_view ext);

// The raster picture of `name` that best suits a wanted size, among files named {W}x{H}.{ext}
// (png, jpg, jpeg or webp, any letter case) in branding/{mode}/{name}/, else in the other mode's
// directory, else in branding/{name}/; the first directory with a candidate decides. The
// smallest picture that covers the wanted size wins, else the largest of those that do not.
std::optional<std::filesystem::path> branding_asset_any(std::string_view name, uint32_t width, uint32_t height);

// The branding "logo/horizontal" SVG of the current mode, rendered at `size`.
std::optional<ImageData> branding_logo(uint32_t size);

// The font configuration that SVG text is set with: the system's fonts and configuration, with
// the generic families preferring "Times New Roman" (serif), "Arial" (sans-serif), "Comic Sans
// MS" (cursive), "Impact" (fantasy) and "Courier New" (monospace). Made on first use and
// installed as fontconfig's current configuration, which the SVG renderer reads.
FcConfig* svg_font_database();

namespace theme {

// Rendered icons by (icon file path, pixel size). The key is the file the icon lookup found, not
// the icon's name, so a change of mode keeps the entries; only a change of theme empties the
// cache. The mutex is held for the map operations alone, never while an icon is read or
// rendered: two callers that miss at once both render, and the later store wins.
class IconCache {
public:
    std::optional<ImageData> lookup(const std::filesystem::path& path, uint32_t size) const noexcept;
    // Replaces an entry another caller stored meanwhile.
    void store(const std::filesystem::path& path, uint32_t size, ImageData image) noexcept;
    // Called by set_active_theme while it holds the active-theme lock: that lock always comes
    // first, and nothing takes this one before it.
    void clear() noexcept;

private:
    struct Key {
        std::string path;  // the path's own bytes
        uint32_t size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept;
    };

    mutable std::mutex m_lock;
    std::unordered_map<Key, ImageData, KeyHash> m_entries;
};

// The process-wide icon cache, created empty on first use.
IconCache& icon_cache();

enum class PictureFormat : uint8_t { Png, Jpeg, Webp, Svg };

// The format a file extension names ("png", "jpg", "jpeg", "webp", "svg", in any ASCII letter
// case, without the dot).
std::optional<PictureFormat> picture_format(std::string_view ext);

// Why a picture of that size is refused; none when it is within MAX_PICTURE_SIDE.
std::optional<std::string> oversized_picture(uint64_t width, uint64_t height);

// rasterize_svg with the renderer's reason when it gives none, for the wallpaper's warning.
std::expected<ImageData, std::string> render_svg(std::string_view svg, uint32_t size);

// Whether an SVG document may set text: it has a "text" element, under any namespace prefix.
// Only such documents need the SVG font database, which takes milliseconds to build.
bool svg_has_text(std::string_view svg) noexcept;

// The lookups above on a given theme and mode instead of the active ones. `active` is a snapshot
// that holds no lock, so cached_icon takes the cache's lock only after the theme's is released.
std::optional<std::filesystem::path> icon_path(const ActiveTheme& active, std::string_view name);
std::optional<ImageData> cached_icon(const ActiveTheme& active, IconCache& cache, std::string_view name,
                                     uint32_t size);
std::optional<std::filesystem::path> branding_asset_path(const ActiveTheme& active, std::string_view name,
                                                         std::string_view ext);
std::optional<std::filesystem::path> branding_asset_any(const ActiveTheme& active, std::string_view name,
                                                        uint32_t width, uint32_t height);
std::optional<ImageData> branding_logo(const ActiveTheme& active, uint32_t size);

}  // namespace theme

}  // namespace tovik
