// Pictures and textures on the GLES canvas and its upload cache, off-screen on Mesa's
// surfaceless platform.

#include "gles_render/image.hpp"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "gles_render/gles_canvas.hpp"
#include "theme/assets.hpp"
#include "../support/gles.hpp"

namespace tovik {
namespace {

using gles_render::IMAGE_CACHE_BUDGET;
using test_support::gles_context;
using test_support::gles_pixel;
using test_support::gles_pixels;
using test_support::GlRecorder;
using Pixel = std::array<uint8_t, 4>;

// Repeats one straight-alpha RGBA colour over the whole picture. Each call allocates a new buffer,
// so two pictures of the same size and colour still differ in identity, which the cache tests
// below depend on.
ImageData solid(uint32_t width, uint32_t height, Pixel colour) {
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    for (size_t at = 0; at < pixels.size(); at += 4) std::copy(colour.begin(), colour.end(), pixels.begin() + at);
    return ImageData(std::move(pixels), width, height);
}

// x0, y0, x1, y1 (ends exclusive) of the pixels whose alpha is not 0; all 0 when none is.
std::array<uint32_t, 4> painted_box(const GlesCanvas& canvas) {
    const std::vector<uint8_t> pixels = gles_pixels(canvas);
    // Starts inside out, with the minima at the canvas size and the maxima at 0, so the first
    // painted pixel sets all four ends. A painted pixel puts at least x + 1 = 1 into box[2], so a
    // 0 there at the end means nothing was painted.
    std::array<uint32_t, 4> box{canvas.width(), canvas.height(), 0, 0};
    for (uint32_t y = 0; y < canvas.height(); ++y)
        for (uint32_t x = 0; x < canvas.width(); ++x)
            if (pixels[(size_t{y} * canvas.width() + x) * 4 + 3] != 0)
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x + 1), std::max(box[3], y + 1)};
    return box[2] == 0 ? std::array<uint32_t, 4>{} : box;
}

TEST(GlesImage, RefusesBytesThatDoNotMatchTheSize) {
    struct Case {
        uint32_t width, height;
        size_t bytes;
        const char* warning;
    };
    // The first case is one byte short of 2 × 2 × 4 = 16. In the second the byte count matches, 0
    // provided for 0 expected, so it is the empty side alone that must cause the refusal.
    const Case cases[] = {
        {2, 2, 15, "[tovik] GlesCanvas::draw_image_data: refusing draw — 2×2 declared, 15 bytes provided, expected 16\n"},
        {0, 5, 0, "[tovik] GlesCanvas::draw_image_data: refusing draw — 0×5 declared, 0 bytes provided, expected 0\n"},
    };
    GlesCanvas canvas(gles_context().gl(), true, 8, 8);
    for (const Case& c : cases) {
        const ImageData image(std::vector<uint8_t>(c.bytes, 255), c.width, c.height);
        testing::internal::CaptureStderr();
        // Draws through both overloads, the one that takes an ImageData and the one that takes
        // plain bytes. Each must print the warning once, which is why the expected text is the
        // warning twice over.
        canvas.draw_image_data(image, c.width, c.height, {0, 0, 8, 8}, 1.0f);
        canvas.draw_image_data(image.pixels(), c.width, c.height, {0, 0, 8, 8}, 1.0f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.warning) + c.warning);
        EXPECT_EQ(canvas.image_textures().size(), 0u);
        EXPECT_EQ(painted_box(canvas), (std::array<uint32_t, 4>{}));
    }
}

TEST(GlesImage, UploadsAPictureOnceAndNeverShowsANewPictureWithAnOldTexture) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 64, 64);
    // Forgets the calls made while the canvas was built, so the counts below cover the picture
    // draws alone.
    recorder.calls.clear();
    const ImageData red = solid(64, 64, {255, 0, 0, 255});
    canvas.draw_image_data(red, 64, 64, {0, 0, 64, 64}, 1.0f);
    canvas.draw_image_data(red, 64, 64, {0, 0, 64, 64}, 1.0f);
    EXPECT_EQ(recorder.named("glTexImage2D").size(), 1u);
    EXPECT_EQ(recorder.named("glDrawArrays").size(), 2u);
    EXPECT_EQ(canvas.image_textures().total_bytes(), 64u * 64 * 4);

    // The same size and bytes except where a sampled fingerprint would not look.
    std::vector<uint8_t> bytes(red.pixels().begin(), red.pixels().end());
    // Turns pixels 30 to 33 of row 32 from red to blue and leaves their alpha alone. Size, byte
    // count and all other pixels stay equal, so a cache keyed on a few sampled bytes would reuse
    // the red texture and the read at (31, 32) would show it.
    for (size_t at = (32 * 64 + 30) * 4; at < (32 * 64 + 34) * 4; at += 4) bytes[at] = 0, bytes[at + 2] = 255;
    const ImageData changed(std::move(bytes), 64, 64);
    canvas.draw_image_data(changed, 64, 64, {0, 0, 64, 64}, 1.0f);
    EXPECT_EQ(recorder.named("glTexImage2D").size(), 2u);
    EXPECT_EQ(gles_pixel(canvas, 31, 32), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(canvas.image_textures().size(), 2u);

    // A copy of an ImageData shares its pixels, and so its texture.
    const ImageData copy = red;  // NOLINT(performance-unnecessary-copy-initialization)
    canvas.draw_image_data(copy, 64, 64, {0, 0, 64, 64}, 1.0f);
    EXPECT_EQ(recorder.named("glTexImage2D").size(), 2u);
    // Declared as another size, the same bytes are another picture.
    canvas.draw_image_data(red, 128, 32, {0, 0, 64, 64}, 1.0f);
    EXPECT_EQ(recorder.named("glTexImage2D").size(), 3u);
}

TEST(GlesImage, DropsPicturesWhoseBuffersAreGoneAtTheNextUpload) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 16, 16);
    {
        // The inner block destroys this picture, and its pixel buffer with it, before the next
        // upload. The recorder is emptied after the draw so that the deletion counted below can
        // only come from later.
        const ImageData gone = solid(8, 8, {0, 255, 0, 255});
        canvas.draw_image_data(gone, 8, 8, {0, 0, 8, 8}, 1.0f);
        recorder.calls.clear();
    }
    const ImageData kept = solid(8, 8, {0, 0, 255, 255});
    canvas.draw_image_data(kept, 8, 8, {0, 0, 16, 16}, 1.0f);
    EXPECT_EQ(canvas.image_textures().size(), 1u);
    // 8 × 8 × 4 = 256 bytes, the kept picture alone. Had the first entry survived, the total would
    // be 512 with two textures.
    EXPECT_EQ(canvas.image_textures().total_bytes(), 256u);
    EXPECT_EQ(recorder.named("glDeleteTextures").size(), 1u);
    EXPECT_TRUE(canvas.image_textures().contains(kept.shared_pixels(), 8, 8));
    EXPECT_EQ(gles_pixel(canvas, 3, 3), (Pixel{0, 0, 255, 255}));
}

TEST(GlesImage, EvictsTheLeastRecentlyDrawnAboveTheBudget) {
    GlesCanvas canvas(gles_context().gl(), true, 16, 16);
    // 4096 × 2048 × 4 = 33554432 bytes, exactly the budget. The picture lives to the end of the
    // test, so its later removal is an eviction and not the dropping of a dead buffer.
    const ImageData big = solid(4096, 2048, {10, 20, 30, 255});
    canvas.draw_image_data(big, 4096, 2048, {0, 0, 16, 16}, 1.0f);
    EXPECT_EQ(canvas.image_textures().total_bytes(), IMAGE_CACHE_BUDGET) << "at the budget, not above it";
    const ImageData small = solid(1, 1, {1, 2, 3, 255});
    // Four more bytes take the total over the budget. The big picture was drawn longer ago and
    // goes, which leaves 4 bytes.
    canvas.draw_image_data(small, 1, 1, {0, 0, 1, 1}, 1.0f);
    EXPECT_EQ(canvas.image_textures().size(), 1u);
    EXPECT_EQ(canvas.image_textures().total_bytes(), 4u);
    EXPECT_TRUE(canvas.image_textures().contains(small.shared_pixels(), 1, 1));

    // Drawn again, the small one becomes the most recent; a picture above the budget alone stays.
    const ImageData bigger = solid(4096, 2049, {10, 20, 30, 255});
    canvas.draw_image_data(bigger, 4096, 2049, {0, 0, 16, 16}, 1.0f);
    EXPECT_EQ(canvas.image_textures().size(), 1u);
    EXPECT_TRUE(canvas.image_textures().contains(bigger.shared_pixels(), 4096, 2049));
}

TEST(GlesImage, PremultipliesAtUploadAndPlacesTheQuadOnRoundedPixels) {
    GlesCanvas canvas(gles_context().gl(), true, 120, 80);
    // Two straight-alpha pixels. The first becomes 255 × 128 / 255 = 128 red and 128 × 128 / 255 ≈
    // 64 green. The second is white with alpha 0 and must come out as four zeros, or its colour
    // would be added to the canvas.
    const std::vector<uint8_t> pixels{255, 128, 0, 128, 255, 255, 255, 0};
    canvas.draw_image_data(pixels, 2, 1, {0, 0, 2, 1}, 1.0f);
    EXPECT_EQ(gles_pixel(canvas, 0, 0), (Pixel{128, 64, 0, 128}));
    EXPECT_EQ(gles_pixel(canvas, 1, 0), (Pixel{}));
    EXPECT_EQ(canvas.image_textures().size(), 0u) << "borrowed bytes are not kept";

    canvas.clear({0, 0, 0, 0});
    // Position and size are rounded separately: x 10.5 to 11 and width 99.5 to 100 put the right
    // end at 111. Rounding the far edge itself, 10.5 + 99.5 = 110, would give 110. Vertically, 20
    // + 51 = 71.
    canvas.draw_image_data(solid(1, 1, {255, 255, 255, 255}), 1, 1, {10.5f, 20.4f, 99.5f, 50.5f}, 1.0f);
    EXPECT_EQ(painted_box(canvas), (std::array<uint32_t, 4>{11, 20, 111, 71}));
}

TEST(GlesImage, FadesByItsOpacityTimesTheCanvasOpacity) {
    GlesCanvas canvas(gles_context().gl(), true, 8, 8);
    canvas.set_opacity(0.5f);
    const std::vector<uint8_t> white{255, 255, 255, 255};
    const GLuint texture = gles_render::upload_rgba_texture(*canvas.gl(), true, 1, 1, white);
    // Both ways of drawing must multiply the two opacities: 0.5 × 0.5 × 255 ≈ 64. The quads lie in
    // opposite corners so that each can be read alone.
    canvas.draw_texture(texture, {0, 0, 4, 4}, 0.5f);
    canvas.draw_image_data(white, 1, 1, {4, 4, 4, 4}, 0.5f);
    EXPECT_EQ(gles_pixel(canvas, 1, 1), (Pixel{64, 64, 64, 64}));
    EXPECT_EQ(gles_pixel(canvas, 5, 5), (Pixel{64, 64, 64, 64}));
    EXPECT_TRUE(canvas.gl()->glIsTexture(texture)) << "the caller's texture stays";
    canvas.gl()->glDeleteTextures(1, &texture);
}

TEST(GlesImage, RefusesAMalformedUploadWithATransparentPixel) {
    const Gl& gl = *gles_context().gl();
    testing::internal::CaptureStderr();
    // No bytes are given and 0 are expected, so the negative height alone causes the refusal. A
    // real texture name still comes back, and the caller has to delete it as after a good upload.
    const GLuint texture = gles_render::upload_rgba_texture(gl, true, 2, -3, {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tovik] upload_rgba_texture: refusing malformed upload — 2×-3 declared, 0 bytes provided, expected 0\n");
    EXPECT_NE(texture, 0u);
    gl.glDeleteTextures(1, &texture);
}

}  // namespace
}  // namespace tovik
