#pragma once
// Shared-memory buffers. Shm is the bound wl_shm with the pixel formats it announced. ShmPool is
// one memfd mapping shared with the compositor, cut into buffers: a buffer the compositor holds
// (attached and not yet released) is never handed out again, a released one of the same
// geometry is reused as it is, and while the compositor holds every buffer another is made, up to
// four as Mesa's Wayland EGL does (the pool grows when no free space fits). A buffer of another
// geometry takes the room of the free ones, whose pages it finds there, so that frames of a new
// size touch no fresh memory where the old frames' fits them. trim() gives the extra buffers
// back, and the memory no buffer of the newest frame's geometry holds, once they are no longer
// needed.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "platform/fd.hpp"
#include "platform/wayland/proxy.hpp"

namespace tovik::platform {

class Shm {
public:
    explicit Shm(WlPtr<wl_shm> shm);
    Shm(const Shm&) = delete;
    Shm& operator=(const Shm&) = delete;

    wl_shm* wl() const { return m_shm.get(); }
    // WL_SHM_FORMAT_* values in the order announced; complete after a round trip.
    const std::vector<uint32_t>& formats() const { return m_formats; }
    bool supports(uint32_t format) const;

private:
    friend struct ShmListeners;
    WlPtr<wl_shm> m_shm;
    std::vector<uint32_t> m_formats;
};

class ShmBuffer;

class ShmPool {
public:
    // The most buffers a pool makes, and how many trim() keeps.
    static constexpr size_t kMaxBuffers = 4;
    static constexpr size_t kKeptBuffers = 2;

    // A pool of `size` bytes (above 0). Its memory takes pages only as buffers take their room.
    static std::expected<ShmPool, WaylandError> create(wl_shm* shm, size_t size);
    ShmPool(ShmPool&& other) noexcept;
    ShmPool& operator=(ShmPool&& other) noexcept;
    ~ShmPool();

    size_t size() const { return m_size; }

    // A buffer of this geometry that the compositor does not hold; fails while it holds
    // kMaxBuffers. A new buffer's pixels have their pages already, made in one go. Pixel spans of
    // buffers taken earlier are invalid after this call (the mapping may move when the pool grows).
    std::expected<ShmBuffer, WaylandError> buffer(int32_t width, int32_t height, int32_t stride,
                                                  uint32_t format);
    // The buffers made and not given back.
    size_t buffers() const { return m_slots.size(); }
    // Whether trim() has something to give back, now or once the compositor releases it.
    bool has_spare() const;
    // Gives back the buffers that the compositor does not hold of a geometry other than the
    // newest frame's, and those beyond kKeptBuffers, the oldest frames first, then the pages of
    // all room no buffer left holds; the pool keeps its size, which may never shrink under the
    // compositor.
    void trim();
    // The pixels of the buffer that holds `frame` (ShmBuffer::frame), held by the compositor or
    // not; empty when none does. Valid until the next call of buffer().
    std::span<const uint8_t> frame_pixels(uint64_t frame) const;

private:
    struct Slot;
    friend struct ShmListeners;
    friend class ShmBuffer;
    ShmPool(UniqueFd fd, uint8_t* data, size_t size, WlPtr<wl_shm_pool> pool);
    std::expected<void, WaylandError> grow(size_t size);
    // The buffer that holds the newest frame; null when there is none.
    const Slot* newest() const;
    // Gives the bytes from `offset` on their pages, allocated and mapped, for a buffer's room.
    void make_pages(size_t offset, size_t bytes);
    void release();

    UniqueFd m_fd;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    WlPtr<wl_shm_pool> m_pool;
    std::vector<std::unique_ptr<Slot>> m_slots;  // by offset
    bool m_loose_pages = false;  // room no buffer holds may still have pages
};

class ShmBuffer {
public:
    wl_buffer* wl() const;
    std::span<uint8_t> pixels() const { return m_pixels; }
    // wl_surface.attach at (0, 0); from here until the compositor releases the buffer the pool
    // does not hand it out.
    void attach(wl_surface* surface) const;
    // Which of its owner's frames the buffer holds, as the owner numbers them; 0 for a buffer
    // never drawn on. A buffer the pool hands out again keeps its pixels and this number.
    uint64_t frame() const;
    void set_frame(uint64_t frame) const;

private:
    friend class ShmPool;
    ShmBuffer(ShmPool::Slot* slot, std::span<uint8_t> pixels) : m_slot(slot), m_pixels(pixels) {}
    ShmPool::Slot* m_slot;
    std::span<uint8_t> m_pixels;
};

}  // namespace tovik::platform
