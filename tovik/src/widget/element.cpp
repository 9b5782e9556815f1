#include "widget/element.hpp"

#include <string.h>

#include <algorithm>
#include <atomic>

#include "platform/utf8.hpp"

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

}  // namespace

struct WipedText::Block {
    explicit Block(std::string bytes) noexcept : text(std::move(bytes)) {}
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() {
        if (use.load(std::memory_order_relaxed) != TextUse::Plain) wipe_string(text);
    }
    bool wipes() const noexcept { return use.load(std::memory_order_relaxed) != TextUse::Plain; }

    std::string text;
    // Copies on other threads may note their use while this one reads it.
    std::atomic<TextUse> use{TextUse::Unknown};
};

WipedText::WipedText(std::string text) {
    if (!text.empty() || text.capacity() > std::string().capacity())
        m_block = std::make_shared<Block>(std::move(text));
}

WipedText::WipedText(std::string_view text) {
    if (!text.empty()) m_block = std::make_shared<Block>(std::string(text));
}

const std::string& WipedText::str() const noexcept {
    static const std::string empty;
    return m_block ? m_block->text : empty;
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

void WipedText::replace(size_t pos, size_t count, std::string_view with) {
    const std::string_view text = str();
    const size_t old_size = text.size();
    pos = std::min(pos, old_size);
    count = std::min(count, old_size - pos);
    const size_t size = old_size - count + with.size();
    if (m_block && m_block.use_count() == 1 && size <= m_block->text.capacity()) {
        std::string& own = m_block->text;
        own.replace(pos, count, with);
        if (size < old_size && m_block->wipes()) {
            // Through the string itself: what lies behind its end is not its to write.
            own.resize(old_size);
            explicit_bzero(own.data() + size, old_size - size);
            own.resize(size);
        }
        return;
    }
    // Doubling keeps a run of small edits to a few moves of the whole text. A copy that shares
    // the block leaves it as it is and takes a block of its own, as secret as the shared one.
    const bool shared = m_block && m_block.use_count() != 1;
    std::string grown;
    grown.reserve(shared ? size : std::max(size, 2 * (m_block ? m_block->text.capacity() : 0)));
    grown.append(text.substr(0, pos)).append(with).append(text.substr(pos + count));
    auto block = std::make_shared<Block>(std::move(grown));
    if (m_block) block->use.store(m_block->use.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_block = std::move(block);
}

bool takes_widget_index(const Element& element) noexcept {
    using E = Element;
    return !(std::holds_alternative<E::Panel>(element) || std::holds_alternative<E::Column>(element) ||
             std::holds_alternative<E::Row>(element) || std::holds_alternative<E::Stack>(element) ||
             std::holds_alternative<E::WrapGrid>(element) || std::holds_alternative<E::BottomFade>(element) ||
             std::holds_alternative<E::Anchored>(element) || std::holds_alternative<E::Carousel>(element) ||
             std::holds_alternative<E::Expanded>(element));
}

}  // namespace tovik

std::string tovik::WidgetId::to_string() const {
    return fmt::format("WidgetId({})", tovik::platform::debug_quoted(text()));
}
