#pragma once
// Pictures in memory and the process-wide cache of rendered theme icons.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovik {

// An immutable picture: 8-bit RGBA, row by row from the top, rows packed, straight (not
// premultiplied) colour. Copies share the pixels, so icons, logos, wallpapers and the QR raster
// travel by reference count. The size is not checked against the bytes here: the canvases refuse
// a picture whose bytes do not match width × height × 4.
class ImageData {
public:
    ImageData() = default;  // 0 × 0, no pixels
    ImageData(std::vector<uint8_t> pixels, uint32_t width, uint32_t height);

    std::span<const uint8_t> pixels() const;
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

private:
    std::shared_ptr<const std::vector<uint8_t>> m_pixels;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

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

}  // namespace theme

}  // namespace tovik
