// The same scenes through the canvas front on both back ends, compared pixel by pixel: the
// OpenGL ES canvas off-screen on Mesa's surfaceless platform against the software canvas.

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/render.hpp"
#include "render/setup.hpp"
#include "theme/assets.hpp"
#include "../support/gles.hpp"
#include "../support/scene.hpp"

namespace tovik {
namespace {

using test_support::gles_context;
using test_support::gles_pixels;

// The largest difference of any channel of any pixel.
int largest_difference(const std::vector<uint8_t>& a, std::span<const uint8_t> b) {
    int largest = 0;
    for (size_t at = 0; at < a.size(); ++at) largest = std::max(largest, std::abs(int{a[at]} - int{b[at]}));
    return largest;
}

size_t painted(std::span<const uint8_t> pixels) {
    size_t count = 0;
    for (size_t at = 3; at < pixels.size(); at += 4) count += pixels[at] != 0;
    return count;
}

// Draws the scene on a software and an OpenGL ES canvas of that size and scale.
int draw_both(uint32_t width, uint32_t height, float scale, const std::function<void(Canvas&)>& scene,
                     size_t* painted_pixels = nullptr) {
    Canvas software = Canvas::make_software(width, height);
    Canvas gles = Canvas::make_gles(gles_context().gl(), true, width, height);
    for (Canvas* canvas : {&software, &gles}) {
        canvas->set_scale(scale);
        scene(*canvas);
    }
    const std::span<const uint8_t> reference = software.software()->pixels();
    if (painted_pixels != nullptr) *painted_pixels = painted(reference);
    return largest_difference(gles_pixels(*gles.gles()), reference);
}

TEST(Backends, DrawTextInSeveralScriptsAndSizesAlike) {
    struct Case {
        const char* script;
        std::string text;
    };
    const Case cases[] = {
        {"Latin", "Beamlet status 42 — ready"},
        {"Arabic", "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645"},
        {"Hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
        {"Devanagari", "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E"},
        {"CJK", "\u4F60\u597D\uFF0C\u4E16\u754C \u3053\u3093\u306B\u3061\u306F"},
        {"Thai", "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"},
    };
    for (const Case& c : cases) {
        for (float scale : {1.0f, 2.0f}) {
            size_t ink = 0;
            const int d = draw_both(
                480, 200, scale,
                [&](Canvas& canvas) {
                    float baseline = 16;
                    for (float size : {9.0f, 13.5f, 22.0f, 34.0f}) {
                        baseline += size * scale * 1.1f;
                        canvas.draw_text(c.text, {0.1f, 0.2f, 0.7f, 0.9f}, 6.3f, baseline, size);
                    }
                },
                &ink);
            SCOPED_TRACE(std::string(c.script) + " at scale " + std::to_string(scale));
            EXPECT_GT(ink, 800u);
            // Glyphs land on the same pixels with the same coverage; only the blending rounds.
            EXPECT_LE(d, 2);
        }
    }
}

TEST(Backends, DrawPicturesScaledAndFadedAlike) {
    static const std::vector<uint8_t> checker = test_support::checker_picture(12, 12, 3);
    static const std::vector<uint8_t> rings = test_support::ring_picture(192);
    const ImageData shared_rings(rings, 192, 192);
    struct Case {
        const char* name;
        std::function<void(Canvas&)> scene;
    };
    const Case cases[] = {
        {"at its size", [](Canvas& c) { c.draw_image_data(checker, 12, 12, {10, 10, 12, 12}, 1.0f); }},
        {"scaled up 8 times", [](Canvas& c) { c.draw_image_data(checker, 12, 12, {4, 4, 96, 96}, 1.0f); }},
        {"scaled down", [&](Canvas& c) { c.draw_image_data(shared_rings, 192, 192, {20, 30, 150, 150}, 1.0f); }},
        {"faded", [&](Canvas& c) { c.draw_image_data(shared_rings, 192, 192, {0, 0, 192, 192}, 0.4f); }},
        {"faded by the canvas",
         [&](Canvas& c) {
             c.set_opacity(0.5f);
             c.draw_image_data(checker, 12, 12, {30.4f, 20.6f, 120, 60}, 0.8f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int d = draw_both(200, 200, 1.0f, c.scene);
        // Both filter bilinearly between the same texel centres; they round differently.
        EXPECT_LE(d, 4);
    }
}

}  // namespace
}  // namespace tovik
