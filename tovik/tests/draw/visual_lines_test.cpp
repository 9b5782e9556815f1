// The segment list's reads after splices, each checked against the same changes made to a plain
// list of ranges.

#include "draw/visual_lines.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tovik {

void PrintTo(const VisualLine& line, std::ostream* os);

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Ranges of `length` bytes one after the other, a byte apart.
std::vector<VisualLine> ranges(size_t count, size_t length = 3) {
    std::vector<VisualLine> out;
    for (size_t k = 0, at = 0; k < count; ++k, at += length + 1) out.push_back({at, at + length});
    return out;
}

// `lines` with [from, to) replaced by `made` and the ranges after them moved by `moved`.
std::vector<VisualLine> spliced(std::vector<VisualLine> lines, size_t from, size_t to,
                                const std::vector<VisualLine>& made, std::ptrdiff_t moved) {
    for (size_t k = to; k < lines.size(); ++k) {
        lines[k].start = static_cast<size_t>(static_cast<std::ptrdiff_t>(lines[k].start) + moved);
        lines[k].end = static_cast<size_t>(static_cast<std::ptrdiff_t>(lines[k].end) + moved);
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.begin() + static_cast<std::ptrdiff_t>(to));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(from), made.begin(), made.end());
    return lines;
}

TEST(VisualLines, ASpliceMovesTheSegmentsAfterIt) {
    VisualLines lines(ranges(4));
    // A byte typed into the second: it grows, the two after it move.
    lines.splice(1, 2, std::vector<VisualLine>{{4, 8}}, 1);
    EXPECT_THAT(lines, ElementsAre(VisualLine{0, 3}, VisualLine{4, 8}, VisualLine{9, 12}, VisualLine{13, 16}));
    // Two bytes taken from the first, which the move of the last change then reaches too.
    lines.splice(0, 1, std::vector<VisualLine>{{0, 1}}, -2);
    EXPECT_THAT(lines, ElementsAre(VisualLine{0, 1}, VisualLine{2, 6}, VisualLine{7, 10}, VisualLine{11, 14}));
    // A segment split in two after it.
    lines.splice(2, 3, std::vector<VisualLine>{{7, 8}, {8, 10}}, 0);
    EXPECT_THAT(lines, ElementsAre(VisualLine{0, 1}, VisualLine{2, 6}, VisualLine{7, 8}, VisualLine{8, 10},
                                   VisualLine{11, 14}));
    EXPECT_EQ(lines.back(), (VisualLine{11, 14}));
    EXPECT_EQ(lines.size(), 5u);
}

TEST(VisualLines, SplicesAnywhereReadAsThePlainListDoes) {
    std::minstd_rand random(3);
    std::vector<VisualLine> plain = ranges(200);
    VisualLines lines(plain);
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE(round);
        const size_t from = random() % (plain.size() + 1);
        const size_t to = std::min(plain.size(), from + random() % 3);
        const size_t at = from < plain.size() ? plain[from].start : plain.empty() ? 0 : plain.back().end + 1;
        std::vector<VisualLine> made;
        for (size_t k = random() % 3, p = at; k-- > 0; p += 2) made.push_back({p, p + 1});
        const auto moved = static_cast<std::ptrdiff_t>(random() % 5) - 2;
        plain = spliced(plain, from, to, made, moved);
        lines.splice(from, to, made, moved);
        ASSERT_THAT(lines, ElementsAreArray(plain));
    }
}

}  // namespace
}  // namespace tovik
