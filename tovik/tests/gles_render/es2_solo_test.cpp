// The GLES canvas on an OpenGL ES 2 context: Mesa's version override must be in place before the
// process makes its first context, so this binary makes its own.

#include <cstdlib>

#include <gtest/gtest.h>

#include "../support/gles.hpp"
#include "../support/gles_scene.hpp"
#include "gles_render/gles_canvas.hpp"

namespace tovik {
namespace {

using test_support::GlRecorder;

EglContext& es2_context() {
    ::setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 1);
    return test_support::gles_context();
}

TEST(GlesCanvasOnOpenGlEs2, UsesUnsizedFormatsAndTheOesVertexArrays) {
    EglContext& context = es2_context();
    ASSERT_FALSE(context.es3());
    EXPECT_FALSE(context.gl()->glGenVertexArrays) << "no OpenGL ES 3 entry points on ES 2";
    ASSERT_TRUE(context.gl()->glGenVertexArraysOES);

    GlRecorder recorder(context.gl());
    GlesCanvas canvas(recorder.gl(), false, 16, 8);
    EXPECT_EQ(recorder.named("glGenVertexArraysOES").size(), 2u);
    const auto images = recorder.named("glTexImage2D");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].args, (std::vector<double>{GL_TEXTURE_2D, 0, GL_RGBA, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0}));
    EXPECT_EQ(images[1].args,
              (std::vector<double>{GL_TEXTURE_2D, 0, GL_LUMINANCE, 2048, 2048, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0}));
    EXPECT_EQ(canvas.atlas().format, static_cast<GLenum>(GL_LUMINANCE));

    GlesCanvas layer = GlesCanvas::new_offscreen(canvas, 4, 4);
    EXPECT_EQ(layer.atlas().format, static_cast<GLenum>(GL_LUMINANCE));
    EXPECT_EQ(test_support::gles_pixel(canvas, 3, 3), (std::array<uint8_t, 4>{}));

    test_support::every_program(canvas.programs());  // every program compiles and links on ES 2
    EXPECT_EQ(recorder.named("glLinkProgram").size(), 16u);
}

// Unsized LUT and snapshot textures, the OES vertex arrays: the same pictures as on ES 3.
TEST(GlesCanvasOnOpenGlEs2, DrawsTheSceneTableAsOnOpenGlEs3) {
    EglContext& context = es2_context();
    GlesCanvas canvas(context.gl(), false, test_support::GLES_SCENE_WIDTH, test_support::GLES_SCENE_HEIGHT);
    test_support::draw_gles_scene(canvas);
    EXPECT_EQ(test_support::gles_scene_mismatch(test_support::gles_pixels(canvas), "gles_scenes.es2.actual"), "");
}

}  // namespace
}  // namespace tovik
