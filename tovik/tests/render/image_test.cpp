#include <algorithm>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "../support/canvas_pixels.hpp"
#include "render/software_canvas.hpp"
#include "theme/assets.hpp"

namespace tovik {
namespace {

using namespace test_support;

TEST(SoftwareImage, RefusesBytesThatDoNotMatchTheSize) {
    struct Case {
        uint32_t width, height;
        size_t bytes;
        const char* warning;
    };
    const Case cases[] = {
        {2, 2, 15,
         "[tovik] SoftwareCanvas::draw_image_data: refusing draw — 2×2 declared, 15 bytes provided, "
         "expected 16\n"},
        {0, 2, 0,
         "[tovik] SoftwareCanvas::draw_image_data: refusing draw — 0×2 declared, 0 bytes provided, "
         "expected 0\n"},
        {4'000'000'000u, 4'000'000'000u, 4,
         "[tovik] SoftwareCanvas::draw_image_data: refusing draw — 4000000000×4000000000 declared, 4 bytes provided, "
         "expected 18446744073709551615\n"},
    };
    for (const Case& c : cases) {
        SoftwareCanvas canvas(8, 8);
        const std::vector<uint8_t> bytes(c.bytes, 255);
        testing::internal::CaptureStderr();
        canvas.draw_image_data(bytes, c.width, c.height, {0, 0, 8, 8}, 1.0f);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
        EXPECT_EQ(painted(canvas), 0u);
    }
}

TEST(SoftwareImage, FillsTheDestinationRoundedToWholePixels) {
    SoftwareCanvas canvas(20, 20);
    const std::vector<uint8_t> red{255, 0, 0, 255};
    canvas.draw_image_data(red, 1, 1, {0.4f, 0.6f, 9.6f, 9.4f}, 1.0f);
    EXPECT_EQ(painted_box(canvas), (Box{0, 1, 10, 10}));
    EXPECT_EQ(painted(canvas), 90u);
    EXPECT_EQ(pixel_at(canvas, 0, 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(pixel_at(canvas, 9, 9), (Pixel{255, 0, 0, 255}));

    // Destinations far larger than the canvas cover what they reach of it.
    SoftwareCanvas wide(200, 10);
    wide.draw_image_data(red, 1, 1, {100, 0, 1e30f, 10}, 1.0f);
    EXPECT_EQ(painted_box(wide), (Box{100, 0, 200, 10}));
    wide.draw_image_data(red, 1, 1, {-1e30f, 0, 2e30f, 10}, 1.0f);
    EXPECT_EQ(painted(wide), 2000u);

    // Nothing for a destination with no area or one that is not finite.
    const Rect nothing[] = {{0, 0, 0.4f, 5}, {0, 0, -4, 4}, {0, 0, std::numeric_limits<float>::infinity(), 4}};
    SoftwareCanvas empty(20, 20);
    for (const Rect& rect : nothing) empty.draw_image_data(red, 1, 1, rect, 1.0f);
    EXPECT_EQ(painted(empty), 0u);
}

TEST(SoftwareImage, PremultipliesWithBothOpacities) {
    // The same pixels at their own size (composited directly) and scaled (through the sampler).
    const std::vector<uint8_t> pixels{255, 255, 255, 255, 200, 100, 0, 128};
    for (const float scale : {1.0f, 4.0f}) {
        SoftwareCanvas canvas(16, 16);
        canvas.set_opacity(0.5f);
        canvas.draw_image_data(pixels, 2, 1, {0, 0, 2 * scale, scale}, 0.5f);
        EXPECT_EQ(pixel_at(canvas, 0, 0), (Pixel{63, 63, 63, 63})) << scale;
        // t = 128 / 255 × 0.25
        EXPECT_EQ(pixel_at(canvas, static_cast<uint32_t>(2 * scale - 1), 0), (Pixel{25, 12, 0, 32})) << scale;
    }
    // A large picture takes its products from a table, with the same results.
    std::vector<uint8_t> large(128 * 128 * 4);
    for (size_t at = 0; at < large.size(); at += 4) std::copy_n(pixels.begin() + 4, 4, large.begin() + at);
    SoftwareCanvas canvas(128, 128);
    canvas.draw_image_data(large, 128, 128, {0, 0, 128, 128}, 0.25f);
    EXPECT_EQ(pixel_at(canvas, 127, 127), (Pixel{25, 12, 0, 32}));
}

TEST(SoftwareImage, PremultipliesAtFullOpacityAsTheFloatArithmeticDoes) {
    // Every alpha with a spread of channel values, so each group of four pixels mixes them.
    std::vector<uint8_t> pixels;
    for (int alpha = 0; alpha < 256; ++alpha) {
        for (const int value : {0, 1, 85, 127, 128, 200, 254, 255})
            pixels.insert(pixels.end(), {static_cast<uint8_t>(value), static_cast<uint8_t>(255 - value), 51,
                                         static_cast<uint8_t>(alpha)});
    }
    const uint32_t width = static_cast<uint32_t>(pixels.size() / 4);
    SoftwareCanvas canvas(width, 1);
    canvas.draw_image_data(pixels, width, 1, {0, 0, static_cast<float>(width), 1}, 1.0f);
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t* p = pixels.data() + x * 4;
        const float t = static_cast<float>(p[3]) / 255.0f;
        auto times = [t](uint8_t v) { return static_cast<uint8_t>(static_cast<float>(v) * t); };
        ASSERT_EQ(pixel_at(canvas, x, 0), (Pixel{times(p[0]), times(p[1]), times(p[2]), times(255)})) << x;
    }
}

TEST(SoftwareImage, ScalesBilinearlyWithEdgesExtended) {
    SoftwareCanvas canvas(20, 10);
    const std::vector<uint8_t> black_white{0, 0, 0, 255, 255, 255, 255, 255};
    canvas.draw_image_data(black_white, 2, 1, {0, 0, 20, 10}, 1.0f);
    EXPECT_EQ(pixel_at(canvas, 0, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(pixel_at(canvas, 19, 9), (Pixel{255, 255, 255, 255}));
    uint8_t previous = 0;
    for (uint32_t x = 0; x < 20; ++x) {
        const uint8_t value = pixel_at(canvas, x, 5)[0];
        EXPECT_GE(value, previous) << x;
        previous = value;
    }
    EXPECT_GT(pixel_at(canvas, 9, 5)[0], 60);
    EXPECT_LT(pixel_at(canvas, 9, 5)[0], 195);
}

TEST(SoftwareImage, PicturesDrawOnlyInsideTheClip) {
    const std::vector<uint8_t> red(10 * 10 * 4, 255);
    for (const uint32_t size : {1u, 10u}) {  // scaled, and at its own size
        SoftwareCanvas canvas(20, 20);
        const Rect clip[] = {{2, 3, 4, 4}, {8, 8, 1, 1}};
        canvas.set_clip_rects(clip);
        canvas.draw_image_data(std::span(red).first(size * size * 4), size, size, {0, 0, 10, 10}, 1.0f);
        EXPECT_EQ(painted_box(canvas), (Box{2, 3, 9, 9})) << size;
        EXPECT_EQ(painted(canvas), 17u) << size;
    }
}

// A picture with a gradient of colour and alpha, so that every sample and blend shows.
ImageData gradient_picture(uint32_t width, uint32_t height, bool opaque) {
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            bytes.insert(bytes.end(), {static_cast<uint8_t>(x * 40), static_cast<uint8_t>(y * 30), 90,
                                       static_cast<uint8_t>(opaque ? 255 : 60 + 20 * x)});
    return ImageData(std::move(bytes), width, height);
}

TEST(SoftwareImage, AKeptPictureDrawsAsItsBytesDoFromItsScaledCopy) {
    struct Case {
        const char* name;
        Rect rect;
        float opacity;
        bool opaque, clipped;
    };
    const Case cases[] = {
        {"scaled up", {3, 2, 37, 29}, 1.0f, false, false},
        {"scaled, opaque", {-5, -4, 50, 40}, 1.0f, true, false},
        {"scaled at an opacity", {0, 0, 21, 17}, 0.6f, true, false},
        {"scaled through a clip", {1, 1, 30, 30}, 1.0f, true, true},
        {"own size", {4, 4, 6, 5}, 1.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageData picture = gradient_picture(6, 5, c.opaque);
        const Rect clip[] = {{4, 6, 9, 7}, {20, 2, 5, 30}};
        auto canvas = [&] {
            SoftwareCanvas made(40, 32);
            made.clear({0.2f, 0.4f, 0.6f, 1.0f});
            if (c.clipped) made.set_clip_rects(clip);
            return made;
        };
        SoftwareCanvas from_bytes = canvas();
        from_bytes.draw_image_data(picture.pixels(), 6, 5, c.rect, c.opacity);
        if (c.clipped) {
            // Drawn whole twice, the picture keeps its scaled copy for the clipped draws below.
            SoftwareCanvas whole(40, 32);
            whole.draw_image_data(picture, 6, 5, c.rect, c.opacity);
            whole.draw_image_data(picture, 6, 5, c.rect, c.opacity);
        }
        // The first whole draw samples the picture, the second makes the scaled copy, the third
        // (through a copy of the picture) uses it.
        for (const ImageData& drawn : {picture, ImageData(picture), ImageData(picture)}) {
            SoftwareCanvas kept = canvas();
            kept.draw_image_data(drawn, 6, 5, c.rect, c.opacity);
            ASSERT_TRUE(std::ranges::equal(kept.pixels(), from_bytes.pixels()));
        }
    }
    // A picture drawn whole once keeps no copy; a second time it does. Another size or opacity
    // replaces the copy, and a draw through a clip makes none.
    const ImageData picture = gradient_picture(6, 5, true);
    SoftwareCanvas canvas(40, 32);
    canvas.draw_image_data(picture, 6, 5, {0, 0, 12, 10}, 1.0f);
    ASSERT_TRUE(picture.cache()->scaled());
    EXPECT_TRUE(picture.cache()->scaled()->pixels.empty());
    const Rect part[] = {{0, 0, 4, 4}};
    canvas.set_clip_rects(part);
    canvas.draw_image_data(picture, 6, 5, {0, 0, 12, 10}, 1.0f);
    EXPECT_TRUE(picture.cache()->scaled()->pixels.empty());
    canvas.clear_clip();
    canvas.draw_image_data(picture, 6, 5, {0, 0, 12, 10}, 1.0f);
    EXPECT_EQ(picture.cache()->scaled()->pixels.size(), 12u * 10u * 4u);
    EXPECT_EQ(picture.cache()->scaled()->width, 12u);
    EXPECT_TRUE(picture.cache()->scaled()->opaque);
    canvas.draw_image_data(picture, 6, 5, {0, 0, 12, 10}, 0.5f);
    canvas.draw_image_data(picture, 6, 5, {0, 0, 12, 10}, 0.5f);
    EXPECT_EQ(picture.cache()->scaled()->opacity, 0.5f);
    EXPECT_FALSE(picture.cache()->scaled()->opaque);
}

TEST(SoftwareImage, ALargeCopyIsMadeOnlyWhenItsCanvasStartsItsCopies) {
    // 400 × 300 pixels scaled: more than a draw makes itself.
    const ImageData picture = gradient_picture(6, 5, true);
    const Rect whole{0, 0, 400, 300};
    SoftwareCanvas from_bytes(400, 300);
    from_bytes.draw_image_data(picture.pixels(), 6, 5, whole, 1.0f);
    auto asked = [&] {
        const std::shared_ptr<const ScaledPicture> scaled = picture.cache()->scaled();
        return scaled && scaled->pixels.empty() && !scaled->maker.expired();
    };
    {
        // Asked for at the second whole draw; until it is made, draws sample the picture.
        SoftwareCanvas dropped(400, 300);
        for (int draw = 0; draw < 3; ++draw) dropped.draw_image_data(picture, 6, 5, whole, 1.0f);
        EXPECT_TRUE(asked());
        EXPECT_TRUE(std::ranges::equal(dropped.pixels(), from_bytes.pixels()));
    }
    // Its canvas went without starting it: the next whole draw asks again.
    EXPECT_FALSE(asked());
    SoftwareCanvas canvas(400, 300);
    canvas.draw_image_data(picture, 6, 5, whole, 1.0f);
    ASSERT_TRUE(asked());
    canvas.start_kept_copies().wait();
    ASSERT_EQ(picture.cache()->scaled()->pixels.size(), 400u * 300u * 4u);
    EXPECT_TRUE(picture.cache()->scaled()->opaque);
    SoftwareCanvas from_copy(400, 300);
    from_copy.draw_image_data(picture, 6, 5, whole, 1.0f);
    EXPECT_TRUE(std::ranges::equal(from_copy.pixels(), from_bytes.pixels()));

    // A copy made after a draw at another size is not kept.
    canvas.draw_image_data(picture, 6, 5, whole, 0.5f);
    canvas.draw_image_data(picture, 6, 5, whole, 0.5f);
    canvas.draw_image_data(picture, 6, 5, {0, 0, 300, 200}, 1.0f);
    canvas.start_kept_copies().wait();
    EXPECT_EQ(picture.cache()->scaled()->width, 300u);
    EXPECT_TRUE(picture.cache()->scaled()->pixels.empty());
}

TEST(SoftwareImage, ScaledRowsCoverWhereBothTheirSourceRowsAreOpaqueAndBlendElsewhere) {
    // Opaque rows around a translucent one: the rows sampled between two opaque ones hide what is
    // under them, every row that samples the translucent one goes over it.
    std::vector<uint8_t> bytes;
    const uint8_t alphas[] = {255, 255, 90, 255, 255};
    for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            bytes.insert(bytes.end(), {static_cast<uint8_t>(70 * x), static_cast<uint8_t>(50 * y), 200, alphas[y]});
    for (const bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "through a clip" : "whole");
        const Rect clip[] = {{0, 0, 11, 40}, {14, 0, 10, 40}};
        SoftwareCanvas alone(24, 40), over(24, 40);
        over.clear({0.3f, 0.9f, 0.1f, 1.0f});
        const std::vector<uint8_t> under(over.pixels().begin(), over.pixels().end());
        for (SoftwareCanvas* canvas : {&alone, &over}) {
            if (clipped) canvas->set_clip_rects(clip);
            canvas->draw_image_data(bytes, 3, 5, {0, 0, 24, 40}, 1.0f);
        }
        size_t covered = 0;
        for (size_t at = 0; at < under.size(); at += 4) {
            // Source-over of the premultiplied sample: s + d × (255 − alpha of s) / 255 rounded.
            const uint8_t* s = alone.pixels().data() + at;
            for (size_t c = 0; c < 4; ++c) {
                const uint32_t x = uint32_t{under[at + c]} * (255u - s[3]) + 128u;
                ASSERT_EQ(over.pixels()[at + c], s[c] + ((x + (x >> 8)) >> 8)) << at / 4 << " channel " << c;
            }
            covered += s[3] == 255;
        }
        EXPECT_GT(covered, 0u);
    }
}

TEST(SoftwareImage, AClearIsSkippedOnlyUnderAnOpaquePictureOverTheWholeCanvas) {
    struct Case {
        const char* name;
        bool opaque, own_size;
        Rect rect;
        float opacity;
        bool clip;
    };
    const Case cases[] = {
        {"opaque, scaled over all", true, false, {0, 0, 40, 32}, 1.0f, false},
        {"opaque, own size over all", true, true, {0, 0, 40, 32}, 1.0f, false},
        {"translucent", false, false, {0, 0, 40, 32}, 1.0f, false},
        {"translucent, own size", false, true, {0, 0, 40, 32}, 1.0f, false},
        {"opaque at an opacity", true, false, {0, 0, 40, 32}, 0.5f, false},
        {"opaque, short of the edge", true, false, {0, 1, 40, 31}, 1.0f, false},
        {"opaque, under a clip", true, false, {0, 0, 40, 32}, 1.0f, true},
    };
    const Color background{0.2f, 0.4f, 0.6f, 1.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageData picture = c.own_size ? gradient_picture(40, 32, c.opaque) : gradient_picture(6, 5, c.opaque);
        const Rect clip[] = {{0, 0, 40, 20}};
        SoftwareCanvas skipped(40, 32), reference(40, 32);
        for (SoftwareCanvas* canvas : {&skipped, &reference}) {
            if (c.clip) canvas->set_clip_rects(clip);
            canvas->clear(background);
        }
        skipped.draw_image_data(picture, picture.width(), picture.height(), c.rect, c.opacity);
        // Reading the pixels writes the clear first; the bytes path never skips it.
        (void)reference.pixels();
        reference.draw_image_data(picture.pixels(), picture.width(), picture.height(), c.rect, c.opacity);
        ASSERT_TRUE(std::ranges::equal(skipped.pixels(), reference.pixels()));
    }
    // A clear that nothing draws over is written when the pixels are read.
    SoftwareCanvas canvas(4, 4);
    canvas.clear({1.0f, 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(pixel_at(canvas, 3, 3), (Pixel{255, 0, 0, 255}));
}

TEST(SoftwareImage, BlitsLayersThroughTheClipOnly) {
    SoftwareCanvas canvas(20, 20);
    canvas.set_opacity(0.5f);
    SoftwareCanvas layer = SoftwareCanvas::new_offscreen(canvas, 10, 10);
    layer.set_opacity(1.0f);
    layer.clear(OPAQUE_RED);
    const Rect clip[] = {{0, 0, 20, 8}};
    canvas.set_clip_rects(clip);
    canvas.blit(layer, -4, 2);
    EXPECT_EQ(painted_box(canvas), (Box{0, 2, 6, 8}));
    EXPECT_EQ(pixel_at(canvas, 0, 2), (Pixel{255, 0, 0, 255}));  // no opacity applies

    // Translucent layer pixels go over what is there.
    SoftwareCanvas under(4, 4);
    under.clear({0, 0, 1, 1});
    SoftwareCanvas half = SoftwareCanvas::new_offscreen(under, 4, 4);
    half.clear({1, 0, 0, 0.5f});
    under.blit(half, 0, 0);
    EXPECT_EQ(pixel_at(under, 1, 1), (Pixel{128, 0, 127, 255}));
    under.blit(half, 4, 0);  // entirely outside
    under.blit(half, -4, -4);
    EXPECT_EQ(pixel_at(under, 3, 3), (Pixel{128, 0, 127, 255}));
}

TEST(SoftwareImage, CopiesOutWholePixelsSwappedOrAsTheyAre) {
    SoftwareCanvas canvas(2, 1);
    canvas.clear({1, 0.5f, 0, 1});
    std::vector<uint8_t> swapped(6, 7);
    canvas.copy_to_buffer(swapped, true);
    EXPECT_EQ(swapped, (std::vector<uint8_t>{0, 128, 255, 255, 7, 7}));
    std::vector<uint8_t> plain(6, 7);
    canvas.copy_to_buffer(plain, false);
    EXPECT_EQ(plain, (std::vector<uint8_t>{255, 128, 0, 255, 255, 128}));
    std::vector<uint8_t> larger(12, 7);
    canvas.copy_to_buffer(larger, false);
    EXPECT_EQ(larger[8], 7);
    canvas.copy_to_buffer({}, true);
}

// Rows long enough for the swap's vector loop and its tail: every byte of the frame distinct
// from its neighbours, so that a byte moved to the wrong place, or a pixel swapped twice or not
// at all, shows.
TEST(SoftwareImage, SwapsRedAndBlueOfEachPixelOnceAlongWholeRows) {
    constexpr uint32_t kWidth = 37, kHeight = 3;
    std::vector<uint8_t> frame(size_t{kWidth} * kHeight * 4);
    for (size_t at = 0; at < frame.size(); ++at) frame[at] = static_cast<uint8_t>(at % 251);
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        std::vector<std::pair<uint32_t, uint32_t>> rows;  // each row's swapped columns, [from, to)
    };
    const Case cases[] = {
        {"the whole canvas", {}, {{0, kWidth}, {0, kWidth}, {0, kWidth}}},
        {"overlapping rectangles, odd columns", {{3, 1, 20, 1}, {11.5f, 1, 22, 2}}, {{0, 0}, {3, 34}, {11, 34}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> memory = frame;
        SoftwareCanvas canvas = SoftwareCanvas::drawing_into(memory, kWidth, kHeight);
        canvas.swap_red_blue(c.rects);
        std::vector<uint8_t> want = frame;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = c.rows[y].first; x < c.rows[y].second; ++x)
                std::swap(want[(y * kWidth + x) * 4], want[(y * kWidth + x) * 4 + 2]);
        EXPECT_EQ(memory, want);
    }

    std::vector<uint8_t> memory = frame;
    const SoftwareCanvas canvas = SoftwareCanvas::drawing_into(memory, kWidth, kHeight);
    std::vector<uint8_t> copied(frame.size());
    canvas.copy_to_buffer(copied, true);
    for (size_t at = 0; at < frame.size(); at += 4) std::swap(frame[at], frame[at + 2]);
    EXPECT_EQ(copied, frame);
}

TEST(SoftwareImage, DrawsStraightIntoMemoryItIsGivenAndSwapsRedAndBlueInPlace) {
    // Memory that holds an older frame keeps it where nothing is drawn.
    std::vector<uint8_t> memory(4 * 3 * 4, 9);
    SoftwareCanvas canvas = SoftwareCanvas::drawing_into(memory, 4, 3);
    const Rect clip[] = {{1, 0, 2, 2}};
    canvas.set_clip_rects(clip);
    canvas.clear({1, 0.5f, 0, 1});
    canvas.clear_clip();
    EXPECT_EQ(canvas.pixels().data(), memory.data());
    EXPECT_EQ(std::vector<uint8_t>(memory.begin(), memory.begin() + 12), (std::vector<uint8_t>{9, 9, 9, 9, 255, 128, 0, 255, 255, 128, 0, 255}));

    // Overlapping rectangles swap each pixel once; an empty list swaps every pixel.
    const Rect twice[] = {{1, 0, 2, 1}, {2, 0, 2, 1.5f}};
    canvas.swap_red_blue(twice);
    EXPECT_EQ(pixel_at(canvas, 1, 0), (Pixel{0, 128, 255, 255}));
    EXPECT_EQ(pixel_at(canvas, 2, 0), (Pixel{0, 128, 255, 255}));
    EXPECT_EQ(pixel_at(canvas, 2, 1), (Pixel{0, 128, 255, 255}));
    EXPECT_EQ(pixel_at(canvas, 1, 1), (Pixel{255, 128, 0, 255}));
    EXPECT_EQ(pixel_at(canvas, 3, 0), (Pixel{9, 9, 9, 9}));
    canvas.swap_red_blue({});
    EXPECT_EQ(pixel_at(canvas, 1, 0), (Pixel{255, 128, 0, 255}));

    // Another frame's memory, of another size; a resize goes back to pixels of the canvas's own.
    std::vector<uint8_t> other(2 * 2 * 4, 0);
    canvas.draw_into(other, 2, 2);
    canvas.clear({0, 0, 1, 1});
    EXPECT_EQ(canvas.width(), 2u);
    EXPECT_EQ(pixel_at(canvas, 1, 1), (Pixel{0, 0, 255, 255})) << "the clear is written when the pixels are read";
    EXPECT_EQ(other[2], 255);
    canvas.resize(3, 3);
    EXPECT_NE(canvas.pixels().data(), other.data());
    EXPECT_EQ(painted(canvas), 0u);
}

TEST(SoftwareImageDeathTest, MemoryOfAnotherSizeStopsTheProgram) {
    std::vector<uint8_t> memory(15);
    EXPECT_DEATH(SoftwareCanvas::drawing_into(memory, 2, 2), "pixmap");
}

}  // namespace
}  // namespace tovik
