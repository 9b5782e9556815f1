/*
 * Pins the conversion of floating-point values to integers where a plain cast would be undefined:
 * NaN gives 0 and values out of range give the nearest limit.
 */
#include "platform/num.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(SaturatingCast, NanZeroClampsAndTruncates) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(saturating_cast<int32_t>(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(saturating_cast<int32_t>(inf), INT32_MAX);
    EXPECT_EQ(saturating_cast<int32_t>(-inf), INT32_MIN);
    EXPECT_EQ(saturating_cast<int32_t>(3e9f), INT32_MAX);
    EXPECT_EQ(saturating_cast<int32_t>(-2.7f), -2);
    EXPECT_EQ(saturating_cast<uint32_t>(-1.5f), 0u);
    // This is the largest float below 2 to the 32nd, so it must come through unclamped.
    EXPECT_EQ(saturating_cast<uint32_t>(4294967040.0f), 4294967040u);
    EXPECT_EQ(saturating_cast<uint8_t>(255.9f), 255);
    EXPECT_EQ(saturating_cast<uint8_t>(300.0f), 255);
    EXPECT_EQ(saturating_cast<int64_t>(1e30), INT64_MAX);
}

}  // namespace
}  // namespace tovik
