#include "draw/visual_lines.hpp"

#include <algorithm>

namespace tovik {

void VisualLines::shift(size_t from, size_t to, size_t by) noexcept {
    for (size_t k = from; k < to; ++k) m_lines[k].start += by, m_lines[k].end += by;
}

void VisualLines::splice(size_t from, size_t to, std::span<const VisualLine> lines, std::ptrdiff_t moved) {
    // One move stays pending, that of the segments after this change: those between the two
    // changes take the last one's for good, or give it back.
    if (m_moved_by != 0) {
        if (m_moved_from < from) shift(m_moved_from, from, m_moved_by);
        if (m_moved_from > to) shift(to, m_moved_from, size_t{0} - m_moved_by);
    }
    const size_t replaced = to - from;
    if (lines.size() == replaced) {
        std::copy(lines.begin(), lines.end(), m_lines.begin() + static_cast<std::ptrdiff_t>(from));
    } else {
        const auto at = m_lines.begin() + static_cast<std::ptrdiff_t>(from);
        const auto common = static_cast<std::ptrdiff_t>(std::min(replaced, lines.size()));
        std::copy(lines.begin(), lines.begin() + common, at);
        if (lines.size() < replaced)
            m_lines.erase(at + common, at + static_cast<std::ptrdiff_t>(replaced));
        else
            m_lines.insert(at + common, lines.begin() + common, lines.end());
    }
    m_moved_from = from + lines.size();
    m_moved_by += static_cast<size_t>(moved);
}

bool VisualLines::operator==(const VisualLines& other) const noexcept { return std::ranges::equal(*this, other); }

}  // namespace tovik
