#include "theme/assets.hpp"

#include <gtest/gtest.h>

namespace tovik::theme {
namespace {

TEST(ImageData, CopiesShareThePixels) {
    const ImageData image({1, 2, 3, 4, 5, 6, 7, 8}, 2, 1);
    const ImageData copy = image;
    EXPECT_EQ(copy.pixels().data(), image.pixels().data());
    EXPECT_EQ(copy.width(), 2u);
    EXPECT_EQ(copy.height(), 1u);
    EXPECT_EQ(copy.pixels()[7], 8);
    EXPECT_TRUE(ImageData().pixels().empty());
}

TEST(IconCache, KeysByPathAndSize) {
    IconCache cache;
    const ImageData small({0, 0, 0, 255}, 1, 1);
    const ImageData large({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, 2, 2);
    cache.store("/t/icons/catalogue/filled/window/close.svg", 16, small);
    cache.store("/t/icons/catalogue/filled/window/close.svg", 32, large);

    EXPECT_EQ(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 16)->width(), 1u);
    EXPECT_EQ(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 32)->width(), 2u);
    EXPECT_FALSE(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 24));
    EXPECT_FALSE(cache.lookup("/t/icons/catalogue/line/window/close.svg", 16));

    // A later store of the same key wins; a hit shares the stored pixels.
    cache.store("/t/icons/catalogue/filled/window/close.svg", 16, large);
    EXPECT_EQ(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 16)->pixels().data(), large.pixels().data());

    cache.clear();
    EXPECT_FALSE(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 16));
    EXPECT_FALSE(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 32));
}

}  // namespace
}  // namespace tovik::theme
