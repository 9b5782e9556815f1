// The table of scenes of support/gles_scene.hpp drawn on the GLES canvas, off-screen, read back
// and compared with a reference image that was reviewed by eye. TOVIK_UPDATE_GOLDEN=1 rewrites
// the reference instead; review the new picture before committing it.

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../support/gles.hpp"
#include "../support/gles_scene.hpp"
#include "../support/png.hpp"

namespace tovik {
namespace {

using test_support::GLES_SCENE_REFERENCE;

TEST(GlesGolden, SceneTableMatchesTheReviewedReference) {
    GlesCanvas canvas(test_support::gles_context().gl(), true, test_support::GLES_SCENE_WIDTH,
                      test_support::GLES_SCENE_HEIGHT);
    test_support::draw_gles_scene(canvas);
    const std::vector<uint8_t> pixels = test_support::gles_pixels(canvas);

    const char* update = std::getenv("TOVIK_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(GLES_SCENE_REFERENCE.parent_path());
        ASSERT_TRUE(test_support::write_png(GLES_SCENE_REFERENCE, pixels, canvas.width(), canvas.height()));
        GTEST_SKIP() << "rewrote " << GLES_SCENE_REFERENCE;
    }
    EXPECT_EQ(test_support::gles_scene_mismatch(pixels, "gles_scenes.actual"), "");
}

}  // namespace
}  // namespace tovik
