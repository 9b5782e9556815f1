// The table of scenes of support/gles_scene.hpp drawn on the GLES canvas, off-screen, read back
// and compared with a reference image that was reviewed by eye. TOVIK_UPDATE_GOLDEN=1 rewrites
// the reference instead; review the new picture before committing it.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../support/gles.hpp"
#include "../support/gles_scene.hpp"
#include "../support/png.hpp"

namespace tovik {
namespace {

const std::filesystem::path REFERENCE =
    std::filesystem::path(TOVIK_SOURCE_DIR) / "tovik/tests/fixtures/gles_render/gles_scenes.png";

TEST(GlesGolden, SceneTableMatchesTheReviewedReference) {
    GlesCanvas canvas(test_support::gles_context().gl(), true, test_support::GLES_SCENE_WIDTH,
                      test_support::GLES_SCENE_HEIGHT);
    test_support::draw_gles_scene(canvas);
    const std::vector<uint8_t> pixels = test_support::gles_pixels(canvas);

    const char* update = std::getenv("TOVIK_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(REFERENCE.parent_path());
        ASSERT_TRUE(test_support::write_png(REFERENCE, pixels, canvas.width(), canvas.height()));
        GTEST_SKIP() << "rewrote " << REFERENCE;
    }

    const auto reference = test_support::read_png(REFERENCE);
    ASSERT_TRUE(reference) << "cannot read " << REFERENCE;
    ASSERT_EQ(reference->width, canvas.width());
    ASSERT_EQ(reference->height, canvas.height());
    // Another driver may round a little differently; the geometry may not differ.
    size_t off = 0;
    int worst = 0;
    for (size_t at = 0; at < pixels.size(); at += 4) {
        int most = 0;
        for (size_t c = 0; c < 4; ++c) most = std::max(most, std::abs(pixels[at + c] - reference->pixels[at + c]));
        off += most > 8;
        worst = std::max(worst, most);
    }
    const size_t pixel_count = pixels.size() / 4;
    if (off * 500 > pixel_count) {
        const std::filesystem::path actual = std::filesystem::temp_directory_path() / "gles_scenes.actual.png";
        test_support::write_png(actual, pixels, canvas.width(), canvas.height());
        ADD_FAILURE() << off << " of " << pixel_count << " pixels differ by more than 8 (worst " << worst
                      << "); this run's picture is " << actual;
    }
}

}  // namespace
}  // namespace tovik
