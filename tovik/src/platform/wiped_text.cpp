#include "platform/wiped_text.hpp"

#include <string.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace tovik {

namespace {

// The whole buffer: a text that shrank keeps its old bytes behind its end, and a short text
// keeps them in its inline buffer. Growing to the capacity allocates nothing.
void wipe_string(std::string& text) noexcept {
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size());
    text.clear();
}

enum class TextUse : uint8_t { Unknown, Plain, Secret };

// The storage of the last long plain texts let go, for the copies a long text still takes (one
// that outgrows its storage, the accessible tree's, an earlier state rebuilt): memory already in
// use costs the copy alone, where fresh memory costs a page fault every few kilobytes. Texts of
// any thread come and go here.
class Recycled {
public:
    static constexpr size_t LONG = size_t{1} << 20;  // shorter texts are cheap to allocate
    static constexpr size_t KEPT = 2;                // the text before, and the one before that

    // Empty, with room for `size` bytes; `room` for a new one.
    std::string take(size_t size, size_t room) {
        std::string out;
        if (size >= LONG) {
            std::lock_guard lock(m_mutex);
            // The smallest that fits.
            for (std::string& kept : m_kept)
                if (kept.capacity() >= size && (out.capacity() < size || kept.capacity() < out.capacity()))
                    std::swap(out, kept);
        }
        out.clear();
        if (out.capacity() < size) out.reserve(std::max(size, room));
        return out;
    }
    // Takes the storage of a text that is no secret, and lets go of the oldest kept.
    void give(std::string& text) noexcept {
        if (text.capacity() < LONG) return;
        std::lock_guard lock(m_mutex);
        std::rotate(m_kept.rbegin(), m_kept.rbegin() + 1, m_kept.rend());
        m_kept.front().swap(text);
    }

private:
    std::mutex m_mutex;
    std::array<std::string, KEPT> m_kept{};
};

// Never destroyed: a text may be let go on another thread as the process exits.
Recycled& recycled() noexcept {
    static Recycled* const pool = new Recycled;
    return *pool;
}

uint64_t next_revision() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// `earlier` (from some text to the one `later` changed) followed by `later`, as one change.
ChangedRange followed_by(ChangedRange earlier, ChangedRange later) noexcept {
    const size_t start = std::min(earlier.start, later.start);
    const size_t end = std::max(earlier.new_end, later.old_end);
    return {start, end - earlier.new_end + earlier.old_end, end - later.old_end + later.new_end};
}

// Texts shorter than this are copied for a change while shared: cheaper than keeping an undo.
constexpr size_t SHORT = 4096;

// Room for `size` bytes and the keys after them, so that storage let go can take the next copy of
// a text that grew.
size_t with_room(size_t size) noexcept { return size + size / 32; }

// Whole blocks are compared with memcmp, and only the block that differs byte by byte.
constexpr size_t COMPARED_BLOCK = 256;

// Of the first `n` bytes of both.
size_t common_prefix(const char* a, const char* b, size_t n) noexcept {
    size_t k = 0;
    while (n - k >= COMPARED_BLOCK && std::memcmp(a + k, b + k, COMPARED_BLOCK) == 0) k += COMPARED_BLOCK;
    while (k < n && a[k] == b[k]) ++k;
    return k;
}

// Of the `n` bytes before `a_end` and `b_end`.
size_t common_suffix(const char* a_end, const char* b_end, size_t n) noexcept {
    size_t k = 0;
    while (n - k >= COMPARED_BLOCK &&
           std::memcmp(a_end - k - COMPARED_BLOCK, b_end - k - COMPARED_BLOCK, COMPARED_BLOCK) == 0)
        k += COMPARED_BLOCK;
    while (k < n && a_end[-1 - static_cast<std::ptrdiff_t>(k)] == b_end[-1 - static_cast<std::ptrdiff_t>(k)]) ++k;
    return k;
}

}  // namespace

// A text's state. The newest state of a text holds its bytes; a state a change left behind while
// copies of it remained ("earlier") gives its bytes up to the state the change made, and keeps
// only how to undo the change on them: the bytes it replaced. A key in a long text shared by the
// application, its view and the paint then moves the text's tail once, in storage already in
// use, instead of copying it, and the application's messages of a burst of keys each hold a
// state of their own at the cost of a key. An earlier state is rebuilt only when read, as the
// messages of a burst, handed over and dropped, never are.
struct WipedText::Block {
    // Changes remembered, newest first: enough for the keys of a frame or two between two looks.
    static constexpr size_t REMEMBERED = 8;
    struct Since {
        uint64_t revision = 0;
        ChangedRange change{};
    };
    // This state is `newer` with bytes [start, start + length) replaced by `bytes`.
    struct Undo {
        size_t start = 0, length = 0;
        std::string bytes;
    };

    explicit Block(std::string bytes) noexcept : text(std::move(bytes)) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
        if (wipes()) {
            wipe_string(text);
            wipe_string(undo.bytes);
        } else {
            recycled().give(text);
        }
        // A long run of earlier states goes one by one, not by recursion.
        std::shared_ptr<Block> next = std::move(newer);
        while (next && next.use_count() == 1) next = std::exchange(next->newer, nullptr);
    }
    bool wipes() const noexcept { return use.load(std::memory_order_relaxed) != TextUse::Plain; }
    bool earlier() const noexcept { return newer != nullptr; }
    size_t size() const noexcept { return earlier() ? earlier_size : text.size(); }

    // That the text, which was at revision `was` with the changes `before` remembered, took `change`.
    void changed(uint64_t was, const std::array<Since, REMEMBERED>& before, size_t before_count,
                 ChangedRange change) noexcept {
        const size_t kept = std::min(before_count, REMEMBERED - 1);
        for (size_t k = kept; k-- > 0;) history[k + 1] = {before[k].revision, followed_by(before[k].change, change)};
        history[0] = {was, change};
        remembered = kept + 1;
        revision = next_revision();
    }

    // Replaces `count` bytes at `pos` of the newest state's bytes with `with`, in their storage
    // while it fits.
    void replace_bytes(size_t pos, size_t count, std::string_view with) {
        std::string& own = text;
        const size_t old_size = own.size(), size = old_size - count + with.size();
        if (size <= own.capacity()) {
            own.replace(pos, count, with);
            if (size < old_size && wipes()) {
                // Through the string itself: what lies behind its end is not its to write.
                own.resize(old_size);
                explicit_bzero(own.data() + size, old_size - size);
                own.resize(size);
            }
        } else {
            // Doubling keeps a run of small edits to a few moves of the whole text; the buffer it
            // outgrows is wiped before it is released.
            std::string grown = recycled().take(size, std::max(size, 2 * own.capacity()));
            grown.append(own, 0, pos).append(with).append(own, pos + count);
            if (wipes())
                wipe_string(own);
            else
                recycled().give(own);
            own = std::move(grown);
        }
    }

    // Appends bytes [from, to) of this state to `out`, reading earlier states through their newer
    // ones without rebuilding them.
    void append_bytes(size_t from, size_t to, std::string& out) const {
        // Pieces of the state looked at: bytes of its own (from an undo), or a range of it.
        struct Piece {
            std::string_view own;
            size_t from = 0, to = 0;
        };
        std::vector<Piece> pieces{{{}, from, to}};
        const Block* at = this;
        for (; at->earlier(); at = at->newer.get()) {
            const Undo& u = at->undo;
            const size_t own_end = u.start + u.bytes.size();
            const size_t after = u.start + u.length;  // where own_end lies in the newer state
            std::vector<Piece> next;
            next.reserve(pieces.size() + 2);
            for (const Piece& p : pieces) {
                if (!p.own.empty()) {
                    next.push_back(p);
                    continue;
                }
                if (p.from < u.start) next.push_back({{}, p.from, std::min(p.to, u.start)});
                if (p.to > u.start && p.from < own_end) {
                    const size_t a = std::max(p.from, u.start), b = std::min(p.to, own_end);
                    next.push_back({std::string_view(u.bytes).substr(a - u.start, b - a), 0, 0});
                }
                if (p.to > own_end)
                    next.push_back({{}, std::max(p.from, own_end) - own_end + after, p.to - own_end + after});
            }
            pieces = std::move(next);
        }
        for (const Piece& p : pieces) {
            if (!p.own.empty())
                out.append(p.own);
            else
                out.append(at->text, p.from, p.to - p.from);
        }
    }

    // Gives an earlier state its own bytes again.
    void rebuild() {
        if (!earlier()) return;
        std::string own = recycled().take(earlier_size, with_room(earlier_size));
        append_bytes(0, earlier_size, own);
        if (wipes()) wipe_string(undo.bytes);
        undo = {};
        text = std::move(own);
        newer.reset();
    }

    std::string text;                // none while earlier
    std::shared_ptr<Block> newer{};  // set while earlier: the state its bytes went to
    Undo undo{};                     // while earlier: how to make it of `newer`
    size_t earlier_size = 0;
    // Copies on other threads may note their use while this one reads it.
    std::atomic<TextUse> use{TextUse::Unknown};
    uint64_t revision = next_revision();
    std::array<Since, REMEMBERED> history{};
    size_t remembered = 0;
};

WipedText::WipedText(std::string text) {
    if (!text.empty() || text.capacity() > std::string().capacity()) m_block = std::make_shared<Block>(std::move(text));
}

WipedText::WipedText(std::string_view text) {
    if (text.empty()) return;
    std::string own = recycled().take(text.size(), with_room(text.size()));
    own.append(text);
    m_block = std::make_shared<Block>(std::move(own));
}

const std::string& WipedText::str() const noexcept {
    static const std::string empty;
    if (!m_block) return empty;
    m_block->rebuild();
    return m_block->text;
}

void WipedText::note_use(bool password) const noexcept {
    if (!m_block) return;
    if (password) {
        m_block->use.store(TextUse::Secret, std::memory_order_relaxed);
        return;
    }
    TextUse unknown = TextUse::Unknown;
    m_block->use.compare_exchange_strong(unknown, TextUse::Plain, std::memory_order_relaxed);
}

bool WipedText::wipes() const noexcept { return !m_block || m_block->wipes(); }

uint64_t WipedText::revision() const noexcept { return m_block ? m_block->revision : 0; }

std::optional<ChangedRange> WipedText::change_since(uint64_t revision) const noexcept {
    if (revision == this->revision()) return ChangedRange{};
    if (!m_block) return std::nullopt;
    for (size_t k = 0; k < m_block->remembered; ++k)
        if (m_block->history[k].revision == revision) return m_block->history[k].change;
    return std::nullopt;
}

void WipedText::replace(size_t pos, size_t count, std::string_view with) {
    if (m_block) m_block->rebuild();
    const std::string_view text = str();
    const size_t old_size = text.size();
    pos = std::min(pos, old_size);
    count = std::min(count, old_size - pos);
    const size_t size = old_size - count + with.size();
    const ChangedRange change{pos, pos + count, pos + with.size()};
    if (!m_block) {
        std::string made = recycled().take(size, size);
        made.append(with);
        m_block = std::make_shared<Block>(std::move(made));
        m_block->changed(0, m_block->history, 0, change);
        return;
    }
    // Copies of this state keep it: a short text is copied, and a long one becomes an earlier
    // state, its bytes going to a new one (the storage itself, so that views of them and `with`
    // stay where they are). Copies can only come from this handle or from one another, on this
    // thread: the accessible tree, which other threads read, copies the text.
    if (m_block.use_count() != 1) {
        Block& was = *m_block;
        const bool copied = was.text.capacity() < SHORT;
        std::string bytes;
        if (copied) {
            bytes.reserve(size);
            bytes.append(text.substr(0, pos)).append(with).append(text.substr(pos + count));
        } else {
            was.undo = {pos, with.size(), std::string(text.substr(pos, count))};
            was.earlier_size = old_size;
            bytes = std::move(was.text);
        }
        auto next = std::make_shared<Block>(std::move(bytes));
        next->use.store(was.use.load(std::memory_order_relaxed), std::memory_order_relaxed);
        next->history = was.history;
        next->remembered = was.remembered;
        next->revision = was.revision;
        if (!copied) was.newer = next;
        m_block = std::move(next);
        if (copied) {
            m_block->changed(m_block->revision, m_block->history, m_block->remembered, change);
            return;
        }
    }
    Block& block = *m_block;
    block.replace_bytes(pos, count, with);
    block.changed(block.revision, block.history, block.remembered, change);
}

WipedText WipedText::detached(WipedText reuse) const {
    if (!m_block) return {};
    const std::string& bytes = str();
    std::optional<ChangedRange> change;
    // Only this handle holds it: the thread that read it let it go, and what that thread did
    // with it happened before what this one does now.
    if (reuse.m_block && reuse.m_block.use_count() == 1 && !reuse.m_block->earlier()) {
        std::atomic_thread_fence(std::memory_order_acquire);
        change = change_since(reuse.m_block->revision);
    }
    WipedText out;
    if (change) {
        out.m_block = std::move(reuse.m_block);
        out.m_block->replace_bytes(change->start, change->old_end - change->start,
                                   std::string_view(bytes).substr(change->start, change->new_end - change->start));
    } else {
        std::string own = recycled().take(bytes.size(), with_room(bytes.size()));
        own.append(bytes);
        out.m_block = std::make_shared<Block>(std::move(own));
    }
    Block& copy = *out.m_block;
    copy.use.store(m_block->use.load(std::memory_order_relaxed), std::memory_order_relaxed);
    copy.revision = m_block->revision;
    copy.history = m_block->history;
    copy.remembered = m_block->remembered;
    return out;
}

bool WipedText::same_text(const WipedText& a, const WipedText& b) noexcept {
    if (a.m_block == b.m_block) return true;
    const size_t size = a.m_block ? a.m_block->size() : 0;
    if (size != (b.m_block ? b.m_block->size() : 0)) return false;
    // Of equal lengths, the changed bytes are as many in both; an earlier state's are read
    // through the state after it, not rebuilt.
    const WipedText* older = &a;
    const WipedText* newer = &b;
    std::optional<ChangedRange> change = b.change_since(a.revision());
    if (!change) {
        change = a.change_since(b.revision());
        std::swap(older, newer);
    }
    if (!change) return a.str() == b.str();
    if (change->old_end == change->start) return true;
    std::string was, is;
    older->m_block->append_bytes(change->start, change->old_end, was);
    newer->m_block->append_bytes(change->start, change->new_end, is);
    return was == is;
}

CommonEnds common_ends(std::string_view a, std::string_view b) noexcept {
    const size_t shorter = std::min(a.size(), b.size());
    return {common_prefix(a.data(), b.data(), shorter),
            common_suffix(a.data() + a.size(), b.data() + b.size(), shorter)};
}

CommonEnds common_ends(const WipedText& a, const WipedText& b) noexcept {
    std::string_view older = a, newer = b;
    std::optional<ChangedRange> change = b.change_since(a.revision());
    if (!change) {
        change = a.change_since(b.revision());
        std::swap(older, newer);
    }
    if (!change) return common_ends(std::string_view(a), std::string_view(b));
    const size_t shorter = std::min(older.size(), newer.size());
    const size_t start = change->start;
    const size_t same_end = older.size() - change->old_end;
    return {
        start + common_prefix(older.data() + start, newer.data() + start, shorter - start),
        same_end + common_suffix(older.data() + change->old_end, newer.data() + change->new_end, shorter - same_end)};
}

}  // namespace tovik
