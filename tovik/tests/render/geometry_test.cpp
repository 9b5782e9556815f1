/*
 * Checks the rectangle arithmetic on plain Rect values, mostly against one box whose edges lie at
 * 10 and 40 across, 20 and 60 down.
 */
#include "render/geometry.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tovik {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(Geometry, RectangleOperations) {
    const Rect box{10, 20, 30, 40};
    struct Case {
        const char* what;
        Rect a, b;
        Rect intersection;
        bool overlaps;
    };
    // An intersection starts at the larger of the two starts, and a negative extent becomes 0: for
    // the rectangles apart, x is 100 and the width min(40, 105) − 100 = −60 gives 0.
    const Case cases[] = {
        {"inside", box, {15, 25, 5, 5}, {15, 25, 5, 5}, true},
        {"partial", box, {30, 50, 20, 20}, {30, 50, 10, 10}, true},
        {"touching edges meet without area", box, {40, 20, 10, 10}, {40, 20, 0, 10}, false},
        {"apart keeps the meeting corner", box, {100, 0, 5, 5}, {100, 20, 0, 0}, false},
        {"a NaN meets nothing", box, {NaN, 0, 5, 5}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(intersection(c.a, c.b), c.intersection);
        EXPECT_EQ(intersection(c.b, c.a), c.intersection);
        EXPECT_EQ(overlaps(c.a, c.b), c.overlaps);
        EXPECT_EQ(overlaps(c.b, c.a), c.overlaps);
    }

    EXPECT_EQ(inflated(box, 2), (Rect{8, 18, 34, 44}));
    // The amount moves all four edges, so a size changes by twice as much: 30 − 2 × 5 = 20.
    EXPECT_EQ(inflated(box, -5), (Rect{15, 25, 20, 30}));
    EXPECT_EQ(translated(box, -10, 5), (Rect{0, 25, 30, 40}));

    EXPECT_TRUE(has_area(box));
    EXPECT_FALSE(has_area({0, 0, 0, 5}));
    EXPECT_FALSE(has_area({0, 0, 5, -1}));
    EXPECT_FALSE(has_area({0, 0, NaN, 5}));
    EXPECT_TRUE(has_nan({0, NaN, 1, 1}));
    EXPECT_FALSE(has_nan(box));

    // Hit tests include all four edges.
    EXPECT_TRUE(contains(box, 10, 20));
    // The far corner, 10 + 30 and 20 + 40, still hits, although overlaps does not count rectangles
    // that only share an edge.
    EXPECT_TRUE(contains(box, 40, 60));
    EXPECT_FALSE(contains(box, 40.01f, 30));
    EXPECT_FALSE(contains(box, 9.99f, 30));
    EXPECT_FALSE(contains(box, NaN, 30));
}

}  // namespace
}  // namespace tovik
