#include "theme/assets.hpp"

#include <functional>
#include <utility>

namespace tovik {

ImageData::ImageData(std::vector<uint8_t> pixels, uint32_t width, uint32_t height)
    : m_pixels(std::make_shared<const std::vector<uint8_t>>(std::move(pixels))), m_width(width), m_height(height) {}

std::span<const uint8_t> ImageData::pixels() const {
    if (!m_pixels) return {};
    return *m_pixels;
}

namespace theme {

size_t IconCache::KeyHash::operator()(const Key& key) const noexcept {
    size_t hash = std::hash<std::string>{}(key.path);
    return hash ^ (std::hash<uint32_t>{}(key.size) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
}

std::optional<ImageData> IconCache::lookup(const std::filesystem::path& path, uint32_t size) const noexcept {
    Key key{path.native(), size};
    std::lock_guard guard(m_lock);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) return std::nullopt;
    return found->second;
}

void IconCache::store(const std::filesystem::path& path, uint32_t size, ImageData image) noexcept {
    Key key{path.native(), size};
    std::lock_guard guard(m_lock);
    m_entries.insert_or_assign(std::move(key), std::move(image));
}

void IconCache::clear() noexcept {
    std::lock_guard guard(m_lock);
    m_entries.clear();
}

IconCache& icon_cache() {
    static IconCache cache;
    return cache;
}

}  // namespace theme

}  // namespace tovik
