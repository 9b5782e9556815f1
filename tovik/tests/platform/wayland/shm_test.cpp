// The shared-memory pool against a compositor of the test's own that records every request and
// releases a buffer only when the test says so.

#include "platform/wayland/shm.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "../../support/recording_compositor.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik::platform {
namespace {

using test_support::RecordingCompositor;

constexpr int32_t kWidth = 256, kHeight = 256;
constexpr size_t kBytes = size_t{kWidth} * kHeight * 4;

struct PoolFixture {
    PoolFixture() : server({{&wl_compositor_interface, 4}, {&wl_shm_interface, 1}}) {
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        connection = std::move(Connection::connect().value());
        registry = std::move(Registry::create(*connection).value());
        compositor = registry->bind<wl_compositor>({1, 4}).value();
        shm = std::make_unique<Shm>(registry->bind<wl_shm>({1, 1}).value());
        surface.reset(wl_compositor_create_surface(compositor.get()));
        pool.emplace(ShmPool::create(shm->wl(), kBytes).value());
        sent();
        fd = server.take_fds().at(0);
    }
    ~PoolFixture() { ::close(fd); }

    std::vector<std::string> sent() {
        EXPECT_TRUE(connection->roundtrip());
        return server.take();
    }
    // A buffer for the next frame, drawn with one byte value and attached as a frame attaches it.
    // Its pixel span is valid until the next buffer is taken.
    ShmBuffer frame(uint64_t number, uint8_t value = 0x7f) {
        ShmBuffer buffer = pool->buffer(kWidth, kHeight, kWidth * 4, WL_SHM_FORMAT_ARGB8888).value();
        std::ranges::fill(buffer.pixels(), value);
        buffer.set_frame(number);
        buffer.attach(surface.get());
        return buffer;
    }
    // wl_buffer.release, once the compositor has the buffer.
    void release(const ShmBuffer& buffer) {
        sent();
        server.post(wl_proxy_get_id(reinterpret_cast<wl_proxy*>(buffer.wl())), 0);
        sent();
    }
    // The memory the pool's pages take, shared with the compositor.
    size_t resident() const {
        struct stat st {};
        EXPECT_EQ(::fstat(fd, &st), 0);
        return static_cast<size_t>(st.st_blocks) * 512;
    }

    RecordingCompositor server;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Registry> registry;
    WlPtr<wl_compositor> compositor;
    std::unique_ptr<Shm> shm;
    WlPtr<wl_surface> surface;
    std::optional<ShmPool> pool;
    int fd = -1;
};

// The bytes of our own mapping that holds `at` which have pages mapped (the mapping's Rss).
size_t mapped_bytes(const void* at) {
    const auto address = reinterpret_cast<uintptr_t>(at);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= address && address < end;
            continue;
        }
        size_t kib = 0;
        if (inside && std::sscanf(line.c_str(), "Rss: %zu kB", &kib) == 1) return kib * 1024;
    }
    ADD_FAILURE() << "no mapping holds the buffer";
    return 0;
}

TEST(ShmPool, MakesTheRoomOfABufferWhenItIsTakenAndNotBefore) {
    PoolFixture f;
    EXPECT_EQ(f.resident(), 0u) << "a pool takes no pages before a buffer takes their room";

    // Before a byte is drawn, the room is allocated and mapped: drawing it faults nothing in.
    const ShmBuffer first = f.pool->buffer(kWidth, kHeight, kWidth * 4, WL_SHM_FORMAT_ARGB8888).value();
    EXPECT_EQ(f.resident(), kBytes);
    EXPECT_EQ(mapped_bytes(first.pixels().data()), kBytes);
    first.attach(f.surface.get());

    // While the compositor holds it, the pool grows for the next buffer, whose room is made too.
    const ShmBuffer second = f.pool->buffer(kWidth, kHeight, kWidth * 4, WL_SHM_FORMAT_ARGB8888).value();
    EXPECT_EQ(f.pool->size(), 2 * kBytes);
    EXPECT_EQ(f.resident(), 2 * kBytes);
    EXPECT_EQ(mapped_bytes(second.pixels().data()), 2 * kBytes);
}

TEST(ShmPool, MakesUpToFourBuffersWhileTheCompositorHoldsEveryOne) {
    PoolFixture f;
    std::vector<ShmBuffer> held;
    for (uint64_t n = 1; n <= ShmPool::kMaxBuffers; ++n) held.push_back(f.frame(n));
    EXPECT_EQ(f.pool->buffers(), 4u);
    EXPECT_EQ(f.pool->size(), 4 * kBytes);
    for (size_t i = 1; i < held.size(); ++i) EXPECT_NE(held[i].wl(), held[i - 1].wl());

    auto fifth = f.pool->buffer(kWidth, kHeight, kWidth * 4, WL_SHM_FORMAT_ARGB8888);
    ASSERT_FALSE(fifth);
    EXPECT_EQ(fifth.error().to_string(), "the compositor holds every shm buffer");

    // A released buffer is handed out again with the frame it holds.
    f.release(held[1]);
    ShmBuffer again = f.frame(5);
    EXPECT_EQ(again.wl(), held[1].wl());
    EXPECT_EQ(f.pool->buffers(), 4u);
}

TEST(ShmPool, TrimGivesBackTheOldestFreeBuffersBeyondTwoWithTheirMemory) {
    PoolFixture f;
    std::vector<ShmBuffer> held;
    for (uint64_t n = 1; n <= 4; ++n) held.push_back(f.frame(n));
    f.sent();
    const size_t before = f.resident();
    EXPECT_GE(before, 4 * kBytes);

    // Only buffers the compositor released go, and never below two.
    f.pool->trim();
    EXPECT_EQ(f.pool->buffers(), 4u) << "every buffer is held";
    f.release(held[0]);
    f.release(held[2]);
    f.release(held[3]);
    const auto id = [](const ShmBuffer& b) { return wl_proxy_get_id(reinterpret_cast<wl_proxy*>(b.wl())); };
    const std::vector<std::string> gone = {fmt::format("wl_buffer@{}.destroy", id(held[0])),
                                           fmt::format("wl_buffer@{}.destroy", id(held[2]))};
    f.pool->trim();
    EXPECT_EQ(f.sent(), gone) << "frames 1 and 3 go; the held frame 2 and the newest, 4, stay";
    EXPECT_EQ(f.pool->buffers(), 2u);
    EXPECT_EQ(f.pool->size(), 4 * kBytes) << "a pool never shrinks under the compositor";
    EXPECT_LE(f.resident(), before - 2 * kBytes);
    EXPECT_EQ(f.pool->frame_pixels(4).size(), kBytes);
    EXPECT_EQ(f.pool->frame_pixels(4)[0], 0x7f) << "the kept buffers keep their pixels";

    // The free buffer first; then, with both held, a new one in the room given back.
    EXPECT_EQ(f.frame(5).wl(), held[3].wl());
    f.frame(6, 1);
    EXPECT_EQ(f.pool->size(), 4 * kBytes);
    EXPECT_EQ(f.pool->buffers(), 3u);
}

TEST(ShmPool, FramesOfAnotherSizeTakeTheRoomOfTheOldOnesUntilTrimGivesBackWhatTheyDoNotUse) {
    PoolFixture f;
    const ShmBuffer first = f.frame(1);
    const ShmBuffer second = f.frame(2);
    f.release(first);
    const size_t before = f.resident();
    EXPECT_GE(before, 2 * kBytes);

    // Half the width, while the compositor holds frame 2: the room of frame 1, with its pages.
    ShmBuffer half = f.pool->buffer(kWidth / 2, kHeight, kWidth * 2, WL_SHM_FORMAT_ARGB8888).value();
    half.set_frame(3);
    half.attach(f.surface.get());
    EXPECT_EQ(f.pool->size(), 2 * kBytes) << "no growth";
    EXPECT_EQ(f.resident(), before) << "no fresh memory";
    // Taken now: a trimmed buffer's handle goes with it.
    const uint32_t second_id = wl_proxy_get_id(reinterpret_cast<wl_proxy*>(second.wl()));
    f.sent();
    EXPECT_TRUE(f.pool->has_spare()) << "frame 2's buffer is of the old size";

    // Frame 2's buffer, once released, goes with its memory and the rest of frame 1's room.
    f.pool->trim();
    EXPECT_EQ(f.pool->buffers(), 2u) << "frame 2's buffer is held";
    f.release(second);
    f.pool->trim();
    EXPECT_EQ(f.sent(), std::vector<std::string>{fmt::format("wl_buffer@{}.destroy", second_id)});
    EXPECT_EQ(f.pool->buffers(), 1u);
    EXPECT_FALSE(f.pool->has_spare());
    EXPECT_LE(f.resident(), kBytes / 2);
    EXPECT_EQ(f.pool->frame_pixels(3).size(), kBytes / 2);
    EXPECT_EQ(f.pool->size(), 2 * kBytes) << "a pool never shrinks under the compositor";
}

}  // namespace
}  // namespace tovik::platform
