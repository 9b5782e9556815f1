#pragma once
// Golden-image checks of a software canvas against a reference PNG that was reviewed by eye
// (compared by golden_mismatch). TOVIK_UPDATE_GOLDEN=1 rewrites the reference instead; review the
// new picture before committing it. A reference holds opaque pixels, for which premultiplied and
// straight colour are the same bytes.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "canvas.hpp"
#include "png.hpp"
#include "render/software_canvas.hpp"

namespace tovik::test_support {

// `reference` is relative to the source tree.
inline void expect_golden(const Canvas& canvas, const std::filesystem::path& reference) {
    const std::span<const uint8_t> pixels = canvas.software()->pixels();
    const std::filesystem::path path = std::filesystem::path(TOVIK_SOURCE_DIR) / reference;
    const char* update = std::getenv("TOVIK_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(write_png(path, pixels, canvas.width(), canvas.height()));
        GTEST_SKIP() << "rewrote " << path;
    }
    EXPECT_EQ(golden_mismatch(pixels, canvas.width(), canvas.height(), path, reference.stem().string() + ".actual"),
              "");
}

}  // namespace tovik::test_support
