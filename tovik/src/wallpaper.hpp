#pragma once
// The application's background picture: the theme's wallpaper file decoded once, and cropped to
// the shape of a portrait surface on demand.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "theme/assets.hpp"

namespace tovik {

class Wallpaper {
public:
    explicit Wallpaper(ImageData image) : m_image(std::move(image)) {}
    Wallpaper(Wallpaper&& other) noexcept;
    Wallpaper& operator=(Wallpaper&& other) noexcept;

    // The whole decoded picture (or the 1 × 1 solid colour), straight colour.
    const ImageData& image() const { return m_image; }

    // The picture for a target surface: the whole of it while the target has no width yet or is
    // not portrait; otherwise its left band, full height, at the target's aspect ratio. The last
    // portrait result is kept, so a view rebuilt at the same size copies no pixels.
    ImageData cropped(uint32_t target_width, uint32_t target_height) const;

private:
    struct Crop {
        uint32_t target_width;
        uint32_t target_height;
        ImageData image;
    };

    ImageData m_image;
    mutable std::mutex m_crop_lock;
    mutable std::optional<Crop> m_crop;
};

// The application loads its wallpaper before any surface has a size: an SVG wallpaper is drawn
// for a full-HD screen.
inline constexpr uint32_t SVG_WALLPAPER_SIZE = 1920;

// The picture at `path` decoded by its extension (PNG, JPEG, WebP; an SVG is rendered with its
// longer side at SVG_WALLPAPER_SIZE), as straight RGBA. Without a path, a 1 × 1 picture of (red,
// green, blue), silently; the same picture and one warning line on standard error when the file
// cannot be read (not a regular file, or over its size limit, among the reasons) or decoded, or its
// picture is over the picture limits.
Wallpaper load_wallpaper(const std::optional<std::filesystem::path>& path, uint8_t red, uint8_t green, uint8_t blue);

// The active theme's branding picture `name` for the current mode: the smallest raster picture of
// branding_asset_any, else {name}.svg, else nothing; loaded with the mode's bg-page colour as the
// fallback.
Wallpaper branding_wallpaper(std::string_view name);

namespace theme {

// A wallpaper file's bytes decoded as `format`, or the decoder's reason; load_wallpaper without the
// file and the fallback.
std::expected<ImageData, std::string> decode_picture(std::string_view bytes, PictureFormat format);

// branding_wallpaper on a given theme and mode.
Wallpaper branding_wallpaper(const ActiveTheme& active, std::string_view name);

}  // namespace theme

}  // namespace tovik
