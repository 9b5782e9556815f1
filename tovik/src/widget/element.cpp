#include "widget/element.hpp"

#include <string.h>

#include <algorithm>

#include "platform/utf8.hpp"

namespace tovik {

WipedText::WipedText(WipedText&& other) noexcept : m_text(std::move(other.m_text)) { other.wipe(); }

WipedText& WipedText::operator=(const WipedText& other) {
    if (this != &other) {
        wipe();
        m_text = other.m_text;
    }
    return *this;
}

WipedText& WipedText::operator=(WipedText&& other) noexcept {
    if (this != &other) {
        wipe();
        m_text = std::move(other.m_text);
        other.wipe();
    }
    return *this;
}

void WipedText::replace(size_t pos, size_t count, std::string_view with) {
    const size_t old_size = m_text.size();
    pos = std::min(pos, old_size);
    count = std::min(count, old_size - pos);
    const size_t size = old_size - count + with.size();
    if (size <= m_text.capacity()) {
        m_text.replace(pos, count, with);
        if (size < old_size) {
            // Through the string itself: what lies behind its end is not its to write.
            m_text.resize(old_size);
            explicit_bzero(m_text.data() + size, old_size - size);
            m_text.resize(size);
        }
        return;
    }
    // Doubling keeps a run of small edits to a few moves of the whole text.
    std::string grown;
    grown.reserve(std::max(size, 2 * m_text.capacity()));
    const std::string_view text = m_text;
    grown.append(text.substr(0, pos)).append(with).append(text.substr(pos + count));
    wipe();
    m_text = std::move(grown);
}

void WipedText::wipe() noexcept {
    // The whole buffer: a text that shrank keeps its old bytes behind its end, and a moved-from
    // short text keeps them in its inline buffer. Growing to the capacity allocates nothing.
    m_text.resize(m_text.capacity());
    explicit_bzero(m_text.data(), m_text.size());
    m_text.clear();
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
