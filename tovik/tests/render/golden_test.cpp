// The scene of support/scene.hpp drawn on the software canvas, compared with a reference image
// that was reviewed by eye (support/golden.hpp).

#include <gtest/gtest.h>

#include "../support/golden.hpp"
#include "../support/scene.hpp"
#include "canvas.hpp"
#include "render/software_canvas.hpp"

namespace tovik {
namespace {

TEST(SoftwareGolden, SceneMatchesTheReviewedReference) {
    Canvas canvas = Canvas::make_software(240, 320);
    test_support::draw_scene(canvas);
    test_support::expect_golden(canvas, "tovik/tests/fixtures/render/software_scene.png");
}

}  // namespace
}  // namespace tovik
