#pragma once
// Pictures on the GLES canvas: uploading straight-alpha RGBA8 pixels as a premultiplied texture,
// and the canvas's cache of uploaded pictures. GlesCanvas::draw_image_data and
// GlesCanvas::draw_texture live in image.cpp.
//
// A cached picture is known by the identity of its shared pixel buffer (an ImageData's), checked
// through a weak reference, and by its declared size: a new picture is never shown with an old
// one's texture, whatever its size or bytes. Pictures whose buffer is gone are dropped at the
// next upload, and the cache holds at most IMAGE_CACHE_BUDGET bytes of textures beside the
// picture just uploaded, evicting the least recently drawn first.

#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "egl_context.hpp"

namespace tovik::gles_render {

inline constexpr uint64_t IMAGE_CACHE_BUDGET = 33'554'432;  // 32 MiB

// A new texture holding the pixels premultiplied (each colour channel ⌊(c × a + 127) / 255⌋),
// linear filters, clamped edges, left unbound. Pixels that are not width × height × 4 bytes, or
// a size that is not positive, are refused with a warning and a transparent 1 × 1 texture is made
// instead. A texture name of 0 stops the program.
GLuint upload_rgba_texture(const Gl& gl, bool es3, int32_t width, int32_t height, std::span<const uint8_t> pixels);

class ImageTextures {
public:
    using Buffer = std::shared_ptr<const std::vector<uint8_t>>;

    // The texture of `buffer` as a width × height picture (its bytes already checked to match),
    // uploaded now on a miss; either way it becomes the most recently drawn.
    GLuint texture(const Gl& gl, bool es3, const Buffer& buffer, uint32_t width, uint32_t height);
    // Whether `buffer` at that size has a texture.
    bool contains(const Buffer& buffer, uint32_t width, uint32_t height) const noexcept;

    uint64_t total_bytes() const noexcept { return m_total_bytes; }
    size_t size() const noexcept { return m_textures.size(); }
    // Deletes every texture.
    void release(const Gl& gl) noexcept;

private:
    struct Key {
        const void* buffer;
        uint32_t width, height;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept;
    };
    struct Entry {
        std::weak_ptr<const std::vector<uint8_t>> buffer;
        GLuint texture;
        std::list<Key>::iterator recency;
    };
    using Map = std::unordered_map<Key, Entry, KeyHash>;

    static Key key_of(const Buffer& buffer, uint32_t width, uint32_t height) noexcept {
        return {buffer.get(), width, height};
    }
    Map::iterator erase(const Gl& gl, Map::iterator at) noexcept;

    Map m_textures;
    std::list<Key> m_recency;  // least recently drawn first
    uint64_t m_total_bytes = 0;
};

}  // namespace tovik::gles_render
