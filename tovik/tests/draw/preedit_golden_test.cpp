// Text edits showing an input method's composition, painted on the software and on the OpenGL ES
// canvas (off-screen on Mesa's surfaceless platform), each compared with a reference reviewed by
// eye: the composition inside the text with its underline, the caret at its cursor or hidden,
// and a multi-line edit underlined on the line it reaches. TOVIK_UPDATE_GOLDEN=1 rewrites the
// references instead.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/assets.hpp"
#include "../support/gles.hpp"
#include "../support/golden.hpp"
#include "../support/png.hpp"
#include "canvas.hpp"
#include "draw/text_edit.hpp"
#include "theme/snapshot.hpp"

namespace tovik {
namespace {

constexpr uint32_t WIDTH = 280, HEIGHT = 300;

void draw_compositions(Canvas& canvas) {
    const ThemeSnapshot theme(test_support::full_theme(ThemeMode::Light));
    canvas.clear(theme.palette().bg_page);
    struct Row {
        Element::TextEdit edit;
        size_t caret;
        Preedit preedit;
        float height = 48;
    };
    const std::vector<Row> rows = {
        {{.text = "say  now"}, 4, {.text = "nihao", .cursor = 5}},
        {{.text = "\u4f60"}, 3, {.text = "\u597d"}},  // the cursor hidden
        {{.text = "\ud55c"}, 3, {.text = "\uae00", .cursor = 0}},
        {{.text = "first line\nsecond", .rows = 3, .multiline = true}, 17, {.text = "pre", .cursor = 1}, 3 * 22.4f + 24},
    };
    float y = 10;
    for (const Row& row : rows) {
        draw_text_edit(row.edit, row.edit.text, canvas, {10, y, WIDTH - 20, row.height}, true, row.caret, row.caret,
                       theme, &row.preedit);
        y += row.height + 10;
    }
}

TEST(PreeditGolden, SoftwareMatchesTheReviewedReference) {
    Canvas canvas = Canvas::make_software(WIDTH, HEIGHT);
    draw_compositions(canvas);
    test_support::expect_golden(canvas, "tovik/tests/fixtures/draw/preedit_software.png");
}

TEST(PreeditGolden, GlesMatchesTheReviewedReference) {
    Canvas canvas = Canvas::make_gles(test_support::gles_context().gl(), true, WIDTH, HEIGHT);
    draw_compositions(canvas);
    const std::vector<uint8_t> pixels = test_support::gles_pixels(*canvas.gles());
    const std::filesystem::path reference =
        std::filesystem::path(TOVIK_SOURCE_DIR) / "tovik/tests/fixtures/draw/preedit_gles.png";
    const char* update = std::getenv("TOVIK_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::filesystem::create_directories(reference.parent_path());
        ASSERT_TRUE(test_support::write_png(reference, pixels, WIDTH, HEIGHT));
        GTEST_SKIP() << "rewrote " << reference;
    }
    EXPECT_EQ(test_support::golden_mismatch(pixels, WIDTH, HEIGHT, reference, "preedit_gles.actual"), "");
}

}  // namespace
}  // namespace tovik
