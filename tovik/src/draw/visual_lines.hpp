#pragma once
// The segments a text is cut into (the visual lines of a wrap, or the chunks of a long single
// line), in order, as byte ranges of the text. A change of the text re-lays the segments it
// reaches and moves those after it by its change in length: they are kept where they lie and
// moved as they are read, the move of an earlier change taken into them only between the two
// changes, so that a key in a long text costs the segments it reaches and not a move of every
// segment after it.

#include <compare>
#include <cstddef>
#include <iterator>
#include <span>
#include <utility>
#include <vector>

#include "draw/text.hpp"

namespace tovik {

// A visual line: bytes [start, end) of the text, a line feed belonging to no line.
using VisualLine = ByteRange;

class VisualLines {
public:
    // Reads the segments by position; a segment is a value, made as it is read.
    class Iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = VisualLine;
        using difference_type = std::ptrdiff_t;
        using reference = VisualLine;

        Iterator() = default;
        Iterator(const VisualLines* lines, size_t at) noexcept : m_lines(lines), m_at(at) {}
        VisualLine operator*() const noexcept { return (*m_lines)[m_at]; }
        VisualLine operator[](difference_type n) const noexcept { return *(*this + n); }
        Iterator& operator++() noexcept { return *this += 1; }
        Iterator operator++(int) noexcept { return std::exchange(*this, *this + 1); }
        Iterator& operator--() noexcept { return *this -= 1; }
        Iterator operator--(int) noexcept { return std::exchange(*this, *this - 1); }
        Iterator& operator+=(difference_type n) noexcept {
            m_at = static_cast<size_t>(static_cast<difference_type>(m_at) + n);
            return *this;
        }
        Iterator& operator-=(difference_type n) noexcept { return *this += -n; }
        friend Iterator operator+(Iterator it, difference_type n) noexcept { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) noexcept { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) noexcept {
            return static_cast<difference_type>(a.m_at) - static_cast<difference_type>(b.m_at);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) noexcept { return a.m_at == b.m_at; }
        friend std::strong_ordering operator<=>(const Iterator& a, const Iterator& b) noexcept {
            return a.m_at <=> b.m_at;
        }

    private:
        const VisualLines* m_lines = nullptr;
        size_t m_at = 0;
    };
    using value_type = VisualLine;
    using const_iterator = Iterator;
    using iterator = Iterator;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;

    VisualLines() = default;
    explicit VisualLines(std::vector<VisualLine> lines) noexcept : m_lines(std::move(lines)) {}

    size_t size() const noexcept { return m_lines.size(); }
    bool empty() const noexcept { return m_lines.empty(); }
    VisualLine operator[](size_t k) const noexcept {
        VisualLine line = m_lines[k];
        if (k >= m_moved_from) line.start += m_moved_by, line.end += m_moved_by;
        return line;
    }
    VisualLine back() const noexcept { return (*this)[size() - 1]; }
    Iterator begin() const noexcept { return {this, 0}; }
    Iterator end() const noexcept { return {this, size()}; }

    // Replaces segments [from, to) with `lines` and moves the segments after them by `moved`
    // bytes (a shrink is a negative move). Costs the segments replaced and those between this
    // change and the last one, and a move of the list's tail when their number changes.
    void splice(size_t from, size_t to, std::span<const VisualLine> lines, std::ptrdiff_t moved);

    bool operator==(const VisualLines& other) const noexcept;

private:
    // Moves the stored segments [from, to) by `by` bytes, modulo 2^64.
    void shift(size_t from, size_t to, size_t by) noexcept;

    std::vector<VisualLine> m_lines;
    // Segments from this one on lie m_moved_by bytes (modulo 2^64) after where m_lines has them.
    size_t m_moved_from = 0;
    size_t m_moved_by = 0;
};

}  // namespace tovik
