// The scene of support/scene.hpp drawn on the software canvas, compared with a reference image
// that was reviewed by eye. TOVIK_UPDATE_GOLDEN=1 rewrites the reference instead; review the
// new picture before committing it.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../support/png.hpp"
#include "../support/scene.hpp"
#include "render/setup.hpp"

namespace tovik {
namespace {

const std::filesystem::path REFERENCE =
    std::filesystem::path(TOVIK_SOURCE_DIR) / "tovik/tests/fixtures/render/software_scene.png";

// The scene's pixels are opaque, so premultiplied and straight colour are the same bytes.
TEST(SoftwareGolden, SceneMatchesTheReviewedReference) {
    Canvas canvas = Canvas::make_software(240, 320);
    test_support::draw_scene(canvas);
    const std::span<const uint8_t> pixels = canvas.software()->pixels();

    const char* update = std::getenv("TOVIK_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        ASSERT_TRUE(test_support::write_png(REFERENCE, pixels, canvas.width(), canvas.height()));
        GTEST_SKIP() << "rewrote " << REFERENCE;
    }

    EXPECT_EQ(test_support::golden_mismatch(pixels, canvas.width(), canvas.height(), REFERENCE,
                                            "software_scene.actual"),
              "");
}

}  // namespace
}  // namespace tovik
