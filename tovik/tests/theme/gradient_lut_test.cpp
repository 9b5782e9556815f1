/*
 * Checks the colour table built from gradient stops and the sampling behind it. The table is a
 * flat run of RGBA bytes whose texels cover positions from -2 to 3, so it also holds colours
 * beyond the end stops. Whole tables are compared as hex with a fixture file; edge cases such as
 * empty, coinciding, unsorted or NaN stops are checked byte by byte. Sampling gives unclamped
 * floats, and clamping and rounding happen when the table is stored, which is why both levels are
 * tested.
 */
#include "theme/gradient_lut.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace tovik::theme {
namespace {

constexpr Color BLACK{0, 0, 0, 1};
constexpr Color WHITE{1, 1, 1, 1};
constexpr Color GREY{0.5f, 0.5f, 0.5f, 1};
constexpr Color RED{1, 0, 0, 1};
constexpr Color GREEN{0, 1, 0, 1};
constexpr Color BLUE{0, 0, 1, 1};

// Two digits for each byte with no separators, so a table is one word that can be read back with a
// stream extraction.
std::string hex(const GradientLut& lut) {
    std::string out;
    for (uint8_t b : lut) out += fmt::format("{:02x}", b);
    return out;
}

// Expected tables, computed apart from this code by fixtures/gradient_lut/generate.py: by case
// and space ("srgb" or "linear").
const std::map<std::pair<std::string, std::string>, std::string>& golden() {
    // Read once, on first use. A file that cannot be opened leaves the map empty, which the size
    // check in the test reports.
    static const auto tables = [] {
        std::map<std::pair<std::string, std::string>, std::string> out;
        std::ifstream file(TOVIK_SOURCE_DIR "/tovik/tests/fixtures/gradient_lut/tables.txt");
        std::string name, space, bytes;
        while (file >> name >> space >> bytes) out[{name, space}] = bytes;
        return out;
    }();
    return tables;
}

TEST(GradientLut, MatchesTheIndependentTablesInEverySpace) {
    const std::map<std::string, std::vector<ColorStop>> cases = {
        {"black-white", {{0, BLACK}, {1, WHITE}}},
        {"grey-white", {{0, GREY}, {1, WHITE}}},
        {"red-green-blue-white", {{0, RED}, {0.5f, GREEN}, {0.5f, BLUE}, {1, WHITE}}},
        {"clear-opaque", {{0, {1, 1, 1, 0}}, {1, WHITE}}},
    };
    // Two tables for each case, srgb and linear. Checking this first makes a missing or outdated
    // fixture fail plainly, before at() throws on an absent key.
    ASSERT_EQ(golden().size(), 2 * cases.size());
    for (const auto& [name, stops] : cases) {
        EXPECT_EQ(hex(build_gradient_lut(stops, ColorSpace::Srgb)), golden().at({name, "srgb"})) << name;
        EXPECT_EQ(hex(build_gradient_lut(stops, ColorSpace::LinearRgb)), golden().at({name, "linear"})) << name;
        // Oklab selects the same linear-light interpolation.
        EXPECT_EQ(hex(build_gradient_lut(stops, ColorSpace::Oklab)), golden().at({name, "linear"})) << name;
    }
}

TEST(GradientLut, DegenerateStopLists) {
    // No stops give a table of zeros, which is fully transparent.
    const GradientLut none = build_gradient_lut({}, ColorSpace::Srgb);
    EXPECT_TRUE(std::ranges::all_of(none, [](uint8_t b) { return b == 0; }));

    // A lone stop colours every texel, even though its position 7 lies outside the table's range.
    // The bytes are rounded: 0.5 * 255 is 127.5 and gives 128, 0.25 * 255 is 63.75 and gives 64.
    // The colour also has to survive the trip through linear light unchanged.
    const std::vector<ColorStop> one = {{7.0f, {1.0f, 0.5f, 0.0f, 0.25f}}};
    const GradientLut flat = build_gradient_lut(one, ColorSpace::LinearRgb);
    for (size_t j = 0; j < GRADIENT_LUT_TEXELS; ++j) {
        ASSERT_EQ(flat[4 * j], 255);
        ASSERT_EQ(flat[4 * j + 1], 128);
        ASSERT_EQ(flat[4 * j + 2], 0);
        ASSERT_EQ(flat[4 * j + 3], 64);
    }

    // A zero-length segment yields its first stop on both sides and never divides by zero.
    const std::vector<ColorStop> same_place = {{0.5f, RED}, {0.5f, BLUE}};
    for (ColorSpace space : {ColorSpace::Srgb, ColorSpace::LinearRgb}) {
        const GradientLut red = build_gradient_lut(same_place, space);
        for (size_t j = 0; j < GRADIENT_LUT_TEXELS; ++j)
            ASSERT_EQ((std::array{red[4 * j], red[4 * j + 1], red[4 * j + 2], red[4 * j + 3]}),
                      (std::array<uint8_t, 4>{255, 0, 0, 255}));
    }
}

TEST(GradientLut, StopsOutOfOrderGiveTheSameTableAndStayAsGiven) {
    const std::vector<ColorStop> reversed = {{1, WHITE}, {0, BLACK}};
    const std::vector<ColorStop> ordered = {{0, BLACK}, {1, WHITE}};
    EXPECT_EQ(build_gradient_lut(reversed, ColorSpace::LinearRgb), build_gradient_lut(ordered, ColorSpace::LinearRgb));
    // Sorting has to work on a copy, because the caller's list may not change.
    EXPECT_EQ(reversed[0].pos, 1.0f);
}

TEST(GradientLut, SamplesAndExtendsBeyondTheEndStops) {
    const std::vector<ColorStop> grey_white = {{0, GREY}, {1, WHITE}};
    // The end segments run on in a straight line. Grey to white rises by 0.5 for each unit of
    // position, so -1 gives 0.5 - 0.5 = 0 and 2 gives 0.5 + 1 = 1.5, which is above 1 and not
    // clamped.
    EXPECT_EQ(gradient_sample(grey_white, ColorSpace::Srgb, -1.0f), BLACK);
    EXPECT_EQ(gradient_sample(grey_white, ColorSpace::Srgb, 2.0f), (Color{1.5f, 1.5f, 1.5f, 1}));
    EXPECT_EQ(gradient_sample(grey_white, ColorSpace::Srgb, 0.5f), (Color{0.75f, 0.75f, 0.75f, 1}));

    const std::vector<ColorStop> black_white = {{0, BLACK}, {1, WHITE}};
    EXPECT_EQ(gradient_sample(black_white, ColorSpace::Srgb, 0.5f).red, 0.5f);
    const Color linear = gradient_sample(black_white, ColorSpace::LinearRgb, 0.5f);
    // Halfway in linear light is 0.5, and encoding that back to sRGB gives about 0.7354, brighter
    // than the 0.5 of plain sRGB mixing.
    EXPECT_NEAR(linear.red, 0.7354f, 1e-4f);
    EXPECT_EQ(gradient_sample(black_white, ColorSpace::Oklab, 0.5f), linear);

    // The first matching pair decides at a shared position; just above it the next segment.
    const std::vector<ColorStop> four = {{0, RED}, {0.5f, GREEN}, {0.5f, BLUE}, {1, WHITE}};
    EXPECT_EQ(gradient_sample(four, ColorSpace::Srgb, 0.5f), GREEN);
    // 0.51 is 2% of the way from 0.5 to 1, so red has risen to 0.02 on the way from blue to white
    // while blue stays at 1.
    const Color above = gradient_sample(four, ColorSpace::Srgb, 0.51f);
    EXPECT_NEAR(above.red, 0.02f, 1e-5f);
    EXPECT_EQ(above.blue, 1.0f);

    // Alpha goes linearly in every space, and is clamped only when stored.
    const std::vector<ColorStop> fade = {{0, {0, 0, 0, 0}}, {1, BLACK}};
    for (ColorSpace space : {ColorSpace::Srgb, ColorSpace::LinearRgb, ColorSpace::Oklab})
        EXPECT_EQ(gradient_sample(fade, space, 0.5f).alpha, 0.5f);
    // Alpha runs on below zero in the sample; the table built next holds it to 0 and 255 at its
    // two ends.
    EXPECT_EQ(gradient_sample(fade, ColorSpace::Srgb, -1.0f).alpha, -1.0f);
    const GradientLut lut = build_gradient_lut(fade, ColorSpace::Srgb);
    EXPECT_EQ(lut[3], 0);                               // position -2
    EXPECT_EQ(lut[4 * (GRADIENT_LUT_TEXELS - 1) + 3], 255);  // position 3
}

TEST(GradientLut, NanComesOutAsZero) {
    const std::vector<ColorStop> stops = {{0, BLACK}, {1, WHITE}};
    const Color nan = gradient_sample(stops, ColorSpace::Srgb, std::nanf(""));
    EXPECT_TRUE(std::isnan(nan.red));  // the first segment, with a NaN factor

    // The NaN is in the red of the first stop. Texel 300 lies at about 0.94, between the two
    // stops, so its red is NaN before it is stored. Converting a NaN to an integer is undefined in
    // C++, so the table has to turn it into 0 first.
    const std::vector<ColorStop> bad = {{0, {std::nanf(""), 0, 0, 1}}, {1, WHITE}};
    EXPECT_EQ(build_gradient_lut(bad, ColorSpace::LinearRgb)[4 * 300], 0);
}

TEST(GradientLut, TexelsSpanMinusTwoToThree) {
    // Red rises with the position, (t + 2) / 8: texel 0 samples -2 and texel 511 samples 3.
    const std::vector<ColorStop> ramp = {{-2, {0, 0, 0, 1}}, {6, {1, 0, 0, 1}}};
    const GradientLut lut = build_gradient_lut(ramp, ColorSpace::Srgb);
    EXPECT_EQ(lut[0], 0);
    // The last sample is (3 + 2) / 8 = 0.625, which makes 159.375, and adding 0.5 before the cut
    // gives 159.
    EXPECT_EQ(lut[4 * 511], static_cast<uint8_t>(5.0f / 8.0f * 255.0f + 0.5f));
}

}  // namespace
}  // namespace tovik::theme
