/*
 * Hands out drawing buffers cut from one memfd that this process and the compositor share.
 * ShmPool::buffer() reuses a free slot of the wanted geometry or places a new one in the first
 * gap, growing the file if needed. ShmBuffer::attach() marks the slot busy and the
 * wl_buffer.release event clears the mark, so buffers come back only when events are dispatched.
 * The frame numbers set by the owner tell trim() which geometry is current. Slots stay sorted by
 * offset and do not overlap, which both the search for gaps and the freeing of pages rely on.
 */
#include "platform/wayland/shm.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/error.hpp"

namespace tovik::platform {

namespace {

constexpr size_t kAlignment = 64;

// Reads errno, so it must run right after the failed call, before anything else can change it.
WaylandError system_error(const char* call) {
    return WaylandError{fmt::format("{}: {}", call, std::generic_category().message(errno))};
}

// Rounds up to the next multiple: 100 gives 163 / 64 * 64 = 128, while 128 stays 128.
size_t align_up(size_t value) { return (value + kAlignment - 1) / kAlignment * kAlignment; }

}  // namespace

// The release listener and each ShmBuffer keep a raw pointer to the slot, so it lives on the heap
// and must not be copied elsewhere. A ShmBuffer dangles once buffer() or trim() drops its slot,
// which they do only while it is not busy.
struct ShmPool::Slot {
    size_t offset = 0;
    size_t size = 0;
    int32_t width = 0, height = 0, stride = 0;
    uint32_t format = 0;
    WlPtr<wl_buffer> buffer;
    bool busy = false;  // attached and not yet released by the compositor
    // newest() and trim() take a higher number as newer, so the owner has to count its frames
    // upward.
    uint64_t frame = 0;

    bool same_geometry(int32_t w, int32_t h, int32_t s, uint32_t f) const {
        return width == w && height == h && stride == s && format == f;
    }
    bool same_geometry(const Slot& other) const {
        return same_geometry(other.width, other.height, other.stride, other.format);
    }
};

struct ShmListeners {
    static constexpr wl_shm_listener kShm = {
        .format =
            [](void* data, wl_shm*, uint32_t format) {
                static_cast<Shm*>(data)->m_formats.push_back(format);
            },
    };
    static constexpr wl_buffer_listener kBuffer = {
        .release =
            [](void* data, wl_buffer*) {
                static_cast<ShmPool::Slot*>(data)->busy = false;
            },
    };
};

Shm::Shm(WlPtr<wl_shm> shm) : m_shm(std::move(shm)) {
    wl_shm_add_listener(m_shm.get(), &ShmListeners::kShm, this);
}

// False for every format until the wl_shm events have been dispatched.
bool Shm::supports(uint32_t format) const {
    return std::find(m_formats.begin(), m_formats.end(), format) != m_formats.end();
}

std::expected<ShmPool, WaylandError> ShmPool::create(wl_shm* shm, size_t size) {
    if (size == 0) return std::unexpected(WaylandError{"shm pool size must be above 0"});
    // The protocol carries pool sizes and buffer offsets as signed 32-bit numbers; this limit
    // keeps the later casts to int32_t exact.
    if (size > INT32_MAX)
        return std::unexpected(
            WaylandError{fmt::format("shm pool of {} bytes is too large", size)});
    // Sealing has to be allowed here, or adding the seal below would fail.
    UniqueFd fd(::memfd_create("tovik-shm", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd) return std::unexpected(system_error("memfd_create"));
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) < 0)
        return std::unexpected(system_error("ftruncate"));
    // The compositor maps the same memory; it must never shrink under it.
    ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK);
    // Its pages are made when a buffer takes their room (make_pages).
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (data == MAP_FAILED) return std::unexpected(system_error("mmap"));
    WlPtr<wl_shm_pool> pool(wl_shm_create_pool(shm, fd.get(), static_cast<int32_t>(size)));
    // No ShmPool owns the mapping yet, so it is unmapped by hand.
    if (!pool) {
        ::munmap(data, size);
        return std::unexpected(WaylandError{"wl_shm.create_pool failed"});
    }
    return ShmPool(std::move(fd), static_cast<uint8_t*>(data), size, std::move(pool));
}

ShmPool::ShmPool(UniqueFd fd, uint8_t* data, size_t size, WlPtr<wl_shm_pool> pool)
    : m_fd(std::move(fd)), m_data(data), m_size(size), m_pool(std::move(pool)) {}

// The null m_data left behind keeps the other pool's destructor from unmapping memory that now
// belongs to this one. Slots keep their addresses, as only the pointers to them move.
ShmPool::ShmPool(ShmPool&& other) noexcept
    : m_fd(std::move(other.m_fd)),
      m_data(std::exchange(other.m_data, nullptr)),
      m_size(std::exchange(other.m_size, 0)),
      m_pool(std::move(other.m_pool)),
      m_slots(std::move(other.m_slots)) {}

ShmPool& ShmPool::operator=(ShmPool&& other) noexcept {
    if (this != &other) {
        // Must come first: once m_data is overwritten, the old mapping could no longer be
        // unmapped.
        release();
        m_fd = std::move(other.m_fd);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_pool = std::move(other.m_pool);
        m_slots = std::move(other.m_slots);
    }
    return *this;
}

ShmPool::~ShmPool() { release(); }

void ShmPool::release() {
    // Buffers the compositor still shows stay valid for it: it has its own mapping.
    m_slots.clear();
    m_pool.reset();
    // Null in a pool that was moved from, and after an earlier release().
    if (m_data) ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
    m_fd.reset();
}

std::expected<void, WaylandError> ShmPool::grow(size_t size) {
    if (size > INT32_MAX)
        return std::unexpected(
            WaylandError{fmt::format("shm pool of {} bytes is too large", size)});
    // The file grows before either side maps the new part, since touching a mapping past the end
    // of its file raises SIGBUS. If mremap then fails, m_data and m_size still describe the old
    // mapping, which stays valid.
    if (::ftruncate(m_fd.get(), static_cast<off_t>(size)) < 0)
        return std::unexpected(system_error("ftruncate"));
    void* data = ::mremap(m_data, m_size, size, MREMAP_MAYMOVE);
    if (data == MAP_FAILED) return std::unexpected(system_error("mremap"));
    m_data = static_cast<uint8_t*>(data);
    m_size = size;
    wl_shm_pool_resize(m_pool.get(), static_cast<int32_t>(size));
    return {};
}

void ShmPool::make_pages(size_t offset, size_t bytes) {
    // The room is about to be drawn whole. Its pages are allocated in one call and mapped in
    // another, each once: both together cost less than a fault at each first touch, which is what
    // an old kernel that refuses either call leaves to do. Pages the room already has stay.
    ::fallocate(m_fd.get(), 0, static_cast<off_t>(offset), static_cast<off_t>(bytes));
    ::madvise(m_data + offset, bytes, MADV_POPULATE_WRITE);
}

std::expected<ShmBuffer, WaylandError> ShmPool::buffer(int32_t width, int32_t height,
                                                       int32_t stride, uint32_t format) {
    if (!m_pool) return std::unexpected(WaylandError{"shm pool is gone"});
    if (width <= 0 || height <= 0 || stride <= 0)
        return std::unexpected(
            WaylandError{fmt::format("invalid shm buffer {}x{} stride {}", width, height, stride)});
    // Widened before multiplying: a stride of 65536 and a height of 40000 make 2621440000 bytes,
    // which overflows int32_t. Such a size gets past here but is refused by grow().
    size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(height);

    // Free buffers of another geometry only take up room; their pages stay for the new ones.
    m_loose_pages |= std::erase_if(m_slots, [&](const auto& slot) {
        return !slot->busy && !slot->same_geometry(width, height, stride, format);
    }) > 0;
    for (const auto& slot : m_slots) {
        // Free slots of another geometry are gone by now, so any free slot fits. The span is built
        // from the current m_data, as the mapping may have moved since the slot was made.
        if (!slot->busy) return ShmBuffer(slot.get(), {m_data + slot->offset, slot->size});
    }
    // Each slot still in the list is busy at this point.
    if (m_slots.size() >= kMaxBuffers)
        return std::unexpected(WaylandError{"the compositor holds every shm buffer"});

    // First fit between the buffers the compositor holds, else after the last one.
    size_t offset = 0;
    auto place = m_slots.begin();
    for (; place != m_slots.end(); ++place) {
        // With held slots of 1000 bytes at 0 and at 4096, a request for 2000 does not fit before
        // the first. The offset becomes 1024, and 4096 >= 3024 ends the search between the two. If
        // no gap fits, place is the end and offset lies after the last slot.
        if ((*place)->offset >= offset + bytes) break;
        offset = align_up((*place)->offset + (*place)->size);
    }
    // Grows to just what this buffer needs. It has to precede make_pages(), which works on the
    // file and on m_data.
    if (offset + bytes > m_size) TOVIK_TRY(grow(offset + bytes));
    make_pages(offset, bytes);

    auto slot = std::make_unique<Slot>();
    slot->offset = offset;
    slot->size = bytes;
    slot->width = width;
    slot->height = height;
    slot->stride = stride;
    slot->format = format;
    slot->buffer.reset(wl_shm_pool_create_buffer(m_pool.get(), static_cast<int32_t>(offset), width,
                                                 height, stride, format));
    if (!slot->buffer) return std::unexpected(WaylandError{"wl_shm_pool.create_buffer failed"});
    wl_buffer_add_listener(slot->buffer.get(), &ShmListeners::kBuffer, slot.get());
    // Inserting at place keeps the slots in offset order. The listener's pointer stays good, since
    // only the unique_ptr moves into the vector.
    Slot* made = m_slots.insert(place, std::move(slot))->get();
    return ShmBuffer(made, {m_data + offset, bytes});
}

const ShmPool::Slot* ShmPool::newest() const {
    // Among equal numbers the lowest offset wins, as when no slot has been drawn on yet and all
    // are 0.
    const auto found = std::ranges::max_element(m_slots, {}, [](const auto& slot) { return slot->frame; });
    return found == m_slots.end() ? nullptr : found->get();
}

bool ShmPool::has_spare() const {
    const Slot* current = newest();
    // Busy slots count too, so this can be true while trim() cannot free anything yet. current is
    // null only when there are no slots, and then the lambda never runs.
    return m_loose_pages || m_slots.size() > kKeptBuffers || std::ranges::any_of(m_slots, [&](const auto& slot) {
               return !slot->same_geometry(*current);
           });
}

void ShmPool::trim() {
    const Slot* current = newest();
    std::vector<Slot*> spare;
    for (const auto& slot : m_slots) {
        if (!slot->busy) spare.push_back(slot.get());
    }
    std::ranges::sort(spare, {}, &Slot::frame);
    // Another geometry's all go, then the newest geometry's oldest frames beyond those kept.
    const auto same = std::ranges::stable_partition(spare, [&](const Slot* slot) {
        return !slot->same_geometry(*current);
    });
    const auto other = static_cast<size_t>(same.begin() - spare.begin());
    const auto current_kind =
        static_cast<size_t>(std::ranges::count_if(m_slots, [&](const auto& slot) { return slot->same_geometry(*current); }));
    // Busy slots count towards those kept. With four of the current geometry, one of them busy,
    // extra is 2 and the two oldest of the three free ones go. With three busy, only one is free,
    // and the min() below limits the cut to it.
    const size_t extra = current_kind > kKeptBuffers ? current_kind - kKeptBuffers : 0;
    spare.resize(std::min(other + extra, spare.size()));
    // current may point at a slot erased here and must not be read afterwards.
    std::erase_if(m_slots, [&](const auto& slot) { return std::ranges::find(spare, slot.get()) != spare.end(); });
    // The pages go from the compositor's mapping too: it holds no buffer there. Only whole pages
    // go; the ends of the room are left as they are.
    const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t from = 0;
    // Runs one step past the last slot, to cover the room from its end to the end of the pool.
    for (size_t i = 0; i <= m_slots.size(); ++i) {
        const size_t to = i < m_slots.size() ? m_slots[i]->offset : m_size;
        // Rounded inward so that no page shared with a buffer is freed. With 4096-byte pages, a
        // gap from 10000 to 20032 gives 12288 to 16384, one page; a gap without a whole page gives
        // start >= end and is skipped.
        const size_t start = (from + page - 1) / page * page, end = to / page * page;
        if (start < end)
            ::fallocate(m_fd.get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(start),
                        static_cast<off_t>(end - start));
        if (i < m_slots.size()) from = m_slots[i]->offset + m_slots[i]->size;
    }
    m_loose_pages = false;
}

std::span<const uint8_t> ShmPool::frame_pixels(uint64_t frame) const {
    for (const auto& slot : m_slots) {
        // 0 marks slots never drawn on, so asking for it must not match one of them.
        if (frame != 0 && slot->frame == frame) return {m_data + slot->offset, slot->size};
    }
    return {};
}

wl_buffer* ShmBuffer::wl() const { return m_slot->buffer.get(); }

void ShmBuffer::attach(wl_surface* surface) const {
    wl_surface_attach(surface, m_slot->buffer.get(), 0, 0);
    // Set at attach and not at commit, so buffer() cannot hand the slot out in between. Only the
    // release event clears it.
    m_slot->busy = true;
}

uint64_t ShmBuffer::frame() const { return m_slot->frame; }

void ShmBuffer::set_frame(uint64_t frame) const { m_slot->frame = frame; }

}  // namespace tovik::platform
