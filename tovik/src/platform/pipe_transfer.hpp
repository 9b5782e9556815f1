#pragma once
// Data through pipes on the loop thread, without ever blocking it: a writer hands a shared text
// to whoever reads the other end, as fast as the pipe takes it; a reader gathers what the other
// end writes, up to a byte limit. Each transfer is a non-blocking descriptor watched by the
// reactor, with a time limit, so a peer that stops reading or never closes costs nothing once
// its time is up. Nothing here knows Wayland: the clipboard's requesters and owners are pipes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/fd.hpp"
#include "platform/reactor.hpp"

namespace tovik::platform {

// 16 MiB: what one read takes at most; the rest is not read.
inline constexpr size_t PIPE_READ_LIMIT = 16 * 1024 * 1024;
// From the start of a transfer to its end, whatever the peer does meanwhile.
inline constexpr std::chrono::seconds PIPE_TRANSFER_TIME_LIMIT{10};

// Text that transfers share while it is being written: never changed once made.
using SharedText = std::shared_ptr<const std::string>;

// How a transfer ended.
enum class TransferEnd : uint8_t {
    Complete,  // written whole, or read to the end of file
    Limit,     // read: the byte limit was reached
    PeerGone,  // written: the reader closed its end first
    Failed,    // any other error of the descriptor
    TimedOut,
};

// Any number of writes at once, each with its own descriptor and deadline.
class PipeWriters {
public:
    using OnEnd = std::function<void(TransferEnd)>;

    explicit PipeWriters(std::chrono::nanoseconds time_limit = PIPE_TRANSFER_TIME_LIMIT);
    ~PipeWriters();  // ends every write still running, without telling anyone
    PipeWriters(const PipeWriters&) = delete;
    PipeWriters& operator=(const PipeWriters&) = delete;

    // Writes `text` whole into `fd`, which is made non-blocking, from the turns of `reactor`
    // (which must outlive the write). `on_end` hears how it ended, once the descriptor is closed.
    // When the write cannot be set up, `fd` is closed and the error returned.
    LoopResult<> start(Reactor& reactor, UniqueFd fd, SharedText text, OnEnd on_end = {});

    size_t active() const { return m_writes.size(); }

private:
    struct Write;
    void pump(uint64_t id);
    void finish(uint64_t id, TransferEnd end);

    std::chrono::nanoseconds m_time_limit;
    uint64_t m_next_id = 0;
    std::unordered_map<uint64_t, std::unique_ptr<Write>> m_writes;
};

struct ReadResult {
    std::string bytes;  // everything read, also when the read failed part-way
    TransferEnd end = TransferEnd::Complete;
};

// One read at a time: starting another, or cancel(), ends the one running, which then reports
// nothing.
class PipeReader {
public:
    using OnEnd = std::function<void(ReadResult)>;

    explicit PipeReader(size_t byte_limit = PIPE_READ_LIMIT,
                        std::chrono::nanoseconds time_limit = PIPE_TRANSFER_TIME_LIMIT);
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Reads `fd`, made non-blocking, from the turns of `reactor` (which must outlive the read)
    // until the end of file, the byte limit, an error or the time limit; `on_end` then gets what
    // was read, after the descriptor is closed, and may start the next read. When the read
    // cannot be set up, `fd` is closed and the error returned.
    LoopResult<> start(Reactor& reactor, UniqueFd fd, OnEnd on_end);
    void cancel();
    bool active() const { return static_cast<bool>(m_read); }

private:
    struct Read;
    void pump();
    void finish(TransferEnd end);

    size_t m_byte_limit;
    std::chrono::nanoseconds m_time_limit;
    std::unique_ptr<Read> m_read;
};

}  // namespace tovik::platform
