/*
 * Exercises how a theme's icon and logo files are found, rendered to RGBA pixels, tinted and
 * cached. Path lookups run either on the full fixture theme or on a bare theme over a temporary
 * directory that the test fills step by step, so the order of writes and removals within a test
 * matters. Rendering is checked through small SVG strings, by output size, single pixels and error
 * text. Caching is checked by comparing pixel buffer addresses, which tells a shared buffer from
 * an equal copy. The last tests cover when a document needs fonts and how generic font families
 * resolve.
 */
#include "theme/assets.hpp"
#include "theme/branding_logo.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>

#include "../support/assets.hpp"
#include "../support/temp_dir.hpp"

namespace tovik::theme {
namespace {

namespace fs = std::filesystem;
using test_support::pixel;
using test_support::TempDir;
using Rgba = std::array<uint8_t, 4>;

TEST(ImageData, CopiesShareThePixels) {
    // Two pixels by one at four bytes each make the eight bytes given, so index 7 is the alpha of
    // the second pixel.
    const ImageData image({1, 2, 3, 4, 5, 6, 7, 8}, 2, 1);
    const ImageData copy = image;
    // The addresses are compared, not the contents: a deep copy would pass all the other checks
    // here.
    EXPECT_EQ(copy.pixels().data(), image.pixels().data());
    EXPECT_EQ(copy.width(), 2u);
    EXPECT_EQ(copy.height(), 1u);
    EXPECT_EQ(copy.pixels()[7], 8);
    EXPECT_TRUE(ImageData().pixels().empty());
}

TEST(IconCache, KeysByPathAndSize) {
    IconCache cache;
    const ImageData small({0, 0, 0, 255}, 1, 1);
    const ImageData large({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}, 2, 2);
    cache.store("/t/icons/catalogue/filled/window/close.svg", 16, small);
    cache.store("/t/icons/catalogue/filled/window/close.svg", 32, large);

    EXPECT_EQ(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 16)->width(), 1u);
    EXPECT_EQ(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 32)->width(), 2u);
    // 24 lies between the two stored sizes, so a lookup that settled for the nearest size would
    // fail here.
    EXPECT_FALSE(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 24));
    // Same name and size under the other catalogue: the whole path takes part in the key, not just
    // its tail.
    EXPECT_FALSE(cache.lookup("/t/icons/catalogue/line/window/close.svg", 16));

    // A later store of the same key wins; a hit shares the stored pixels.
    cache.store("/t/icons/catalogue/filled/window/close.svg", 16, large);
    EXPECT_EQ(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 16)->pixels().data(), large.pixels().data());

    cache.clear();
    EXPECT_FALSE(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 16));
    EXPECT_FALSE(cache.lookup("/t/icons/catalogue/filled/window/close.svg", 32));
}

// Puts the attributes into the root tag as they are and the content between the tags. With no
// arguments beyond an empty attribute string the root has neither a size nor a viewBox, which
// several tests use to make the output size equal the size asked for.
std::string svg(std::string_view root_attributes, std::string_view content = "") {
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" {}>{}</svg>)", root_attributes, content);
}

TEST(RasterizeSvg, TheLongerSideComesOutAtTheSize) {
    struct Case {
        std::string document;
        uint32_t size;
        uint32_t width;
        uint32_t height;
    };
    // One scale, the size divided by the longer side, applies to both sides: 200x100 at 64 gives
    // 0.32 and so 64x32. In the percentage case 50% of the viewBox's width of 40 is 20 and the
    // height falls back to 40, hence 20x40. An inch counts as 96 units, so 1in by 0.5in at 96 is
    // drawn unscaled.
    const Case cases[] = {
        {svg(R"(width="200" height="100")"), 64, 64, 32},
        {svg(R"(width="100" height="300")"), 50, 17, 50},  // 16.67 rounds up
        {svg(R"(width="1" height="1000")"), 10, 1, 10},     // 0.01 rounds up to 1
        {svg(R"(viewBox="0 0 24 12")"), 48, 48, 24},         // no size: the viewBox's
        {svg(R"(width="50%" viewBox="0 0 40 40")"), 40, 20, 40},
        {svg(""), 30, 30, 30},  // neither: the size asked for, square
        {svg(R"(width="1in" height="0.5in")"), 96, 96, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document + " at " + std::to_string(c.size));
        auto image = rasterize_svg(c.document, c.size);
        // Stops the test here on failure, since the lines below dereference the image.
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
        // Widening the first factor makes the whole product a size_t, so it is not computed in 32
        // bits.
        EXPECT_EQ(image->pixels().size(), size_t{c.width} * c.height * 4);
    }
}

TEST(RasterizeSvg, GivesNoneForNothingToDraw) {
    // A good document, but a size of 0 leaves no pixels to draw.
    EXPECT_FALSE(rasterize_svg(svg(R"(width="200" height="100")"), 0));
    EXPECT_FALSE(rasterize_svg("", 16));
    EXPECT_FALSE(rasterize_svg("not an svg document", 16));
    EXPECT_FALSE(rasterize_svg("<svg xmlns=\"http://www.w3.org/2000/svg\"", 16));  // cut short
    // Without an extent there is no longer side to scale to the size.
    EXPECT_FALSE(rasterize_svg(svg(R"(width="0" height="0")"), 16));
    // A root without a size is drawn as a square of the size asked for, which lets the limits be
    // hit exactly. One past the side limit is refused for its side; at the limit the side passes,
    // and the pixel count, 268,435,456, is what refuses it.
    EXPECT_EQ(render_svg(svg(""), MAX_PICTURE_SIDE + 1).error(), "16385x16385 pixels is larger than 16384x16384");
    EXPECT_EQ(render_svg(svg(""), MAX_PICTURE_SIDE).error(), "16384x16384 pixels is more than 40 million pixels");
}

// Two limits apply in turn, first each side, then the product. 16384x2441 is 39,993,344 pixels and
// passes, while one more row makes 40,009,728 and is refused. 16385x1 has few pixels but is
// refused for its side alone. An empty picture is not oversized; turning it down is left to the
// renderer.
TEST(OversizedPicture, CapsEachSideAndTheNumberOfPixels) {
    struct Case {
        uint64_t width;
        uint64_t height;
        // No value means the picture is within both limits; otherwise the exact text of the
        // refusal.
        std::optional<std::string> refusal;
    } cases[] = {
        {7680, 4320, std::nullopt},  // 8K, 33 million pixels
        {16384, 2441, std::nullopt},
        {16384, 2442, "16384x2442 pixels is more than 40 million pixels"},
        {16384, 16384, "16384x16384 pixels is more than 40 million pixels"},
        {16385, 1, "16385x1 pixels is larger than 16384x16384"},
        {1, UINT32_MAX, "1x4294967295 pixels is larger than 16384x16384"},
        {0, 0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(oversized_picture(c.width, c.height), c.refusal) << c.width << "x" << c.height;
}

TEST(RasterizeSvg, GivesStraightColourAtAntiAliasedEdges) {
    // A red square whose right edge ends half-way through a pixel, beside a white square at half
    // opacity; drawn at scale 1 from the top-left corner.
    const std::string document = svg(R"(width="8" height="4")",
                                     R"(<rect x="0" y="0" width="2.5" height="4" fill="#FF0000"/>)"
                                     R"(<rect x="4" y="0" width="4" height="4" fill="#FFFFFF" fill-opacity="0.5"/>)");
    auto image = rasterize_svg(document, 8);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 0, 1), (Rgba{255, 0, 0, 255}));
    // Pixel 2 spans x from 2 to 3 and the square ends at 2.5, so half of it is covered and alpha
    // comes out near 128. The tolerance leaves room for the rasterizer's coverage rounding.
    const Rgba edge = pixel(*image, 2, 1);
    EXPECT_NEAR(edge[3], 128, 2);
    EXPECT_EQ(edge[0], 255) << "premultiplied colour would leave red at the coverage";
    EXPECT_EQ(edge[1], 0);
    // The gap between 2.5 and 4 is untouched, and a pixel with no alpha must have zero colour as
    // well.
    EXPECT_EQ(pixel(*image, 3, 1), (Rgba{0, 0, 0, 0}));
    // Half opacity over nothing gives alpha near 128, while white stays at 255: the colour must be
    // divided by alpha again after drawing.
    const Rgba translucent = pixel(*image, 6, 2);
    EXPECT_NEAR(translucent[3], 128, 1);
    EXPECT_EQ(translucent[0], 255);
    EXPECT_EQ(translucent[2], 255);
}

// Counts the pixels with any alpha instead of comparing glyph shapes, so the result does not hang
// on which font stands in for sans-serif. If the text were dropped, the count would be 0.
TEST(RasterizeSvg, SetsText) {
    auto image = rasterize_svg(svg(R"(width="120" height="40")",
                                   R"(<text x="4" y="30" font-family="sans-serif" font-size="28">Beam</text>)"),
                               120);
    ASSERT_TRUE(image);
    size_t inked = 0;
    // Starting at 3 and stepping by 4 visits just the alpha bytes.
    for (size_t i = 3; i < image->pixels().size(); i += 4) inked += image->pixels()[i] != 0;
    EXPECT_GT(inked, 100u);
}

// The input's colour bytes are thrown away and its alpha is multiplied by the tint's alpha.
TEST(TintIcon, KeepsOnlyTheCoverage) {
    struct Case {
        std::vector<uint8_t> input;
        Color color;
        std::vector<uint8_t> output;
    };
    // Results are cut down, not rounded: 255 * 0.5 is 127.5 and gives 127. A tint alpha of 3 is
    // held to 1, so 200 stays 200 instead of overflowing a byte. Ten input bytes hold two whole
    // pixels, and the two bytes left over do not reach the output.
    const Case cases[] = {
        {{9, 9, 9, 255}, {1, 0, 0, 0.5f}, {255, 0, 0, 127}},
        {{9, 9, 9, 0}, {1, 0, 0, 0.5f}, {255, 0, 0, 0}},
        {{0, 0, 0, 128}, {0.5f, 2.0f, -1.0f, 1.0f}, {127, 255, 0, 128}},  // channels clamped
        {{0, 0, 0, 200}, {0, 0, 0, 3.0f}, {0, 0, 0, 200}},
        {{0, 0, 0, 255, 1, 2, 3, 4, 5, 6}, {0, 0, 1, 1}, {0, 0, 255, 255, 0, 0, 255, 4}},  // partial pixel dropped
    };
    for (const Case& c : cases) EXPECT_EQ(tint_icon(c.input, c.color), c.output);
}

TEST(IconPath, PrefersTheFilledCatalogue) {
    const ActiveTheme full = test_support::full_theme(ThemeMode::Light);
    const fs::path icons = test_support::full_theme_dir() / "icons/catalogue";
    EXPECT_EQ(icon_path(full, "window/close"), icons / "filled/window/close.svg");  // in both
    // Found only under line, which is searched after filled.
    EXPECT_EQ(icon_path(full, "actions/visible"), icons / "line/actions/visible.svg");
    EXPECT_FALSE(icon_path(full, "window/pin"));
    EXPECT_FALSE(icon_path(full, "window"));  // a directory is no icon

    // Only regular files count, links followed.
    TempDir tmp;
    tmp.write("icons/catalogue/line/a.svg", svg(""));
    // A directory with the icon's name sits in the preferred catalogue; the lookup must pass over
    // it and go on to line instead of stopping at the first name that exists.
    fs::create_directories(tmp.path() / "icons/catalogue/filled/a.svg");
    fs::create_symlink(tmp.path() / "icons/catalogue/line/a.svg", tmp.path() / "icons/catalogue/filled/b.svg");
    const ActiveTheme bare = test_support::bare_theme(tmp.path(), ThemeMode::Dark);
    EXPECT_EQ(icon_path(bare, "a"), tmp.path() / "icons/catalogue/line/a.svg");
    // The path returned is that of the link itself, not of the file it points to.
    EXPECT_EQ(icon_path(bare, "b"), tmp.path() / "icons/catalogue/filled/b.svg");
}

TEST(CachedIcon, RendersOncePerPathAndSize) {
    const ActiveTheme light = test_support::full_theme(ThemeMode::Light);
    IconCache cache;
    auto close = cached_icon(light, cache, "window/close", 24);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->width(), 24u);
    EXPECT_EQ(close->height(), 24u);
    // Two probes show that something was drawn and that the background stayed clear, so neither a
    // blank nor a filled square would pass.
    EXPECT_EQ(pixel(*close, 12, 12)[3], 255);  // the cross's centre
    EXPECT_EQ(pixel(*close, 12, 2)[3], 0);

    // A hit shares the pixels, in either mode (the key is the file); another size renders anew.
    const ActiveTheme dark{light.theme, ThemeMode::Dark, false};
    EXPECT_EQ(cached_icon(dark, cache, "window/close", 24)->pixels().data(), close->pixels().data());
    auto large = cached_icon(light, cache, "window/close", 40);
    EXPECT_EQ(large->width(), 40u);
    EXPECT_NE(large->pixels().data(), close->pixels().data());
    // The entry is stored under the path that icon_path gives, not under the icon's name.
    EXPECT_TRUE(cache.lookup(*icon_path(light, "window/close"), 40));

    // Tinted for a window control: the icon's coverage in the control's colour.
    const std::vector<uint8_t> tinted = tint_icon(close->pixels(), Color{0.2f, 0.4f, 0.6f, 1.0f});
    const ImageData drawn(tinted, close->width(), close->height());
    EXPECT_EQ(pixel(drawn, 12, 12), (Rgba{51, 102, 153, 255}));
    EXPECT_EQ(pixel(drawn, 12, 2), (Rgba{51, 102, 153, 0}));

    // Missing, unreadable or broken icons give none and store nothing, so a later call retries.
    TempDir tmp;
    tmp.write("icons/catalogue/filled/broken.svg", "<svg");
    const ActiveTheme bare = test_support::bare_theme(tmp.path(), ThemeMode::Light);
    EXPECT_FALSE(cached_icon(bare, cache, "broken", 24));
    EXPECT_FALSE(cache.lookup(tmp.path() / "icons/catalogue/filled/broken.svg", 24));
    // Rewrites the same path with a good document. Had the failure been remembered, the next call
    // would still give none. The viewBox is twice as wide as high, so 24 across gives 12 down.
    tmp.write("icons/catalogue/filled/broken.svg", svg(R"(viewBox="0 0 2 1")"));
    EXPECT_EQ(cached_icon(bare, cache, "broken", 24)->height(), 12u);
    // The cache already holds this icon at this size from the full theme. The bare theme has no
    // such file, and the entry of another theme must not be handed out for it.
    EXPECT_FALSE(cached_icon(bare, cache, "window/close", 24));
}

// With no theme directory behind it, each lookup must come back empty, down to the logo that is
// built on them.
TEST(Assets, TheFallbackThemeHasNoFiles) {
    const ActiveTheme fallback = test_support::builtin_fallback(ThemeMode::Dark);
    IconCache cache;
    EXPECT_FALSE(icon_path(fallback, "window/close"));
    EXPECT_FALSE(cached_icon(fallback, cache, "window/close", 16));
    EXPECT_FALSE(branding_asset_path(fallback, "logo/horizontal", "svg"));
    EXPECT_FALSE(branding_asset_any(fallback, "wallpaper", 0, 0));
    EXPECT_FALSE(branding_logo(fallback, 512));
}

// The search goes through the theme's own mode, then the other mode, then the directory without a
// mode. Files are added and removed between the checks so that each step in turn becomes the first
// that matches.
TEST(BrandingAssetPath, TriesTheModeThenTheOtherModeThenNone) {
    TempDir tmp;
    const ActiveTheme dark = test_support::bare_theme(tmp.path(), ThemeMode::Dark);
    const ActiveTheme light = test_support::bare_theme(tmp.path(), ThemeMode::Light);
    EXPECT_FALSE(branding_asset_path(dark, "logo/horizontal", "svg"));

    const fs::path only_light = tmp.write("branding/light/logo/horizontal.svg", svg(""));
    EXPECT_EQ(branding_asset_path(dark, "logo/horizontal", "svg"), only_light);

    const fs::path shared = tmp.write("branding/logo/horizontal.svg", svg(""));
    const fs::path own = tmp.write("branding/dark/logo/horizontal.svg", svg(""));
    // All three candidates exist now, and each mode takes its own.
    EXPECT_EQ(branding_asset_path(dark, "logo/horizontal", "svg"), own);
    EXPECT_EQ(branding_asset_path(light, "logo/horizontal", "svg"), only_light);
    fs::remove(only_light);
    fs::remove(own);
    EXPECT_EQ(branding_asset_path(light, "logo/horizontal", "svg"), shared);
    // The extension is part of what is asked for; an SVG under the same name does not answer for a
    // PNG.
    EXPECT_FALSE(branding_asset_path(light, "logo/horizontal", "png"));
}

TEST(BrandingAssetAny, PicksTheSmallestThatFitsElseTheLargest) {
    TempDir tmp;
    // The files are empty because the dimensions come from the name, not from the picture.
    for (const char* name : {"1280x720.png", "1920x1080.jpg", "3840x2160.webp"}) tmp.write(fs::path("branding/dark/wallpaper") / name, "");
    const ActiveTheme dark = test_support::bare_theme(tmp.path(), ThemeMode::Dark);
    const fs::path dir = tmp.path() / "branding/dark/wallpaper";
    struct Case {
        uint32_t width;
        uint32_t height;
        const char* picked;
    };
    // A picture fits when neither side is smaller than asked: for 1280x721 the 1280x720 file is
    // one row short, so the next size up is taken. Asking for 0x0 makes every file fit and so
    // picks the smallest.
    const Case cases[] = {
        {1600, 900, "1920x1080.jpg"},
        {4000, 3000, "3840x2160.webp"},  // the largest of the too-small
        {0, 0, "1280x720.png"},
        {1280, 721, "1920x1080.jpg"},
        {3840, 2160, "3840x2160.webp"},
    };
    for (const Case& c : cases) EXPECT_EQ(branding_asset_any(dark, "wallpaper", c.width, c.height), dir / c.picked);

    // Equal areas: the smaller width among those that fit, the larger among those that do not.
    TempDir ties;
    // All three have an area of 20,000. For 10x10 they all fit and the narrowest, 50 wide, wins.
    // For 500x500 none fits, since even 400 is too short, and the widest, 200, wins.
    for (const char* name : {"200x100.png", "100x200.png", "50x400.png"}) ties.write(fs::path("branding/logo") / name, "");
    const ActiveTheme tied = test_support::bare_theme(ties.path(), ThemeMode::Light);
    EXPECT_EQ(branding_asset_any(tied, "logo", 10, 10), ties.path() / "branding/logo/50x400.png");
    EXPECT_EQ(branding_asset_any(tied, "logo", 500, 500), ties.path() / "branding/logo/200x100.png");
}

TEST(BrandingAssetAny, ReadsOnlyWellFormedNames) {
    struct Case {
        const char* name;
        bool candidate;
    };
    // Either case of the x and of the extension is accepted, as are one leading plus and zero.
    // Each number must fit 32 bits: 4294967295 is taken, while 4294967296 is refused instead of
    // wrapping to 0. The literal holding a raw 0xff byte is split in two because a hex escape
    // would otherwise swallow the digits after it.
    const Case cases[] = {
        {"1920X1080.PNG", true}, {"+1920x+1080.Jpeg", true}, {"0x0.webp", true}, {"4294967295x1.png", true},
        {"wallpaper.png", false}, {"1920x1080.gif", false},   {"x1080.png", false}, {"1920x.png", false},
        {"1920x1080x2.png", false}, {"1920x-1080.png", false}, {"4294967296x1.png", false},
        {"1920x1080", false},     {".png", false},            {"1920x1080.\xff", false}, {"19\xff" "20x1080.png", false},
        {"++1x1.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each name, so a candidate from an earlier case cannot answer for a
        // later one.
        TempDir tmp;
        tmp.write(fs::path("branding/wallpaper") / c.name, "");
        // Any candidate fits 0x0, so the outcome depends on the name alone.
        const auto found = branding_asset_any(test_support::bare_theme(tmp.path(), ThemeMode::Light), "wallpaper", 0, 0);
        EXPECT_EQ(found.has_value(), c.candidate);
    }
}

TEST(BrandingAssetAny, PassesOverDirectoriesWithoutCandidates) {
    TempDir tmp;
    // A directory that exists but holds no usable name does not end the search; it moves on to the
    // light mode's.
    tmp.write("branding/dark/wallpaper/readme.txt", "");
    const fs::path other = tmp.write("branding/light/wallpaper/640x480.png", "");
    tmp.write("branding/wallpaper/320x240.png", "");
    fs::create_directories(tmp.path() / "branding/light/wallpaper/10x10.jpg");  // a directory counts too
    const ActiveTheme dark = test_support::bare_theme(tmp.path(), ThemeMode::Dark);
    EXPECT_EQ(branding_asset_any(dark, "wallpaper", 0, 0), tmp.path() / "branding/light/wallpaper/10x10.jpg");
    // 10x10 is too small here, so the 640x480 picture is the one that fits. The 320x240 file in
    // the shared directory plays no part once an earlier directory has candidates.
    EXPECT_EQ(branding_asset_any(dark, "wallpaper", 600, 400), other);
    EXPECT_FALSE(branding_asset_any(dark, "lockscreen", 0, 0));
}

TEST(BrandingLogo, RendersEachModesLogo) {
    const ActiveTheme light = test_support::full_theme(ThemeMode::Light);
    const ActiveTheme dark{light.theme, ThemeMode::Dark, false};
    auto light_logo = branding_logo(light, 512);
    auto dark_logo = branding_logo(dark, 512);
    ASSERT_TRUE(light_logo);
    ASSERT_TRUE(dark_logo);
    EXPECT_EQ(light_logo->width(), 512u);
    EXPECT_EQ(light_logo->height(), 128u);
    EXPECT_EQ(dark_logo->width(), 512u);
    // The mark's inner disc: each mode's text colour at half opacity over the accent.
    const Rgba disc = pixel(*light_logo, 64, 64);
    // Half of each colour: red is (20 + 0) / 2 = 10, green (23 + 206) / 2 = 114.5, which the
    // integer division cuts to 114. The tolerance of 1 covers that cut and the renderer's
    // rounding.
    EXPECT_NEAR(disc[0], (0x14 + 0x00) / 2, 1);
    EXPECT_NEAR(disc[1], (0x17 + 0xCE) / 2, 1);
    EXPECT_NEAR(disc[2], (0x1C + 0xB1) / 2, 1);
    EXPECT_EQ(disc[3], 255);
    EXPECT_NE(pixel(*light_logo, 64, 64), pixel(*dark_logo, 64, 64));
    // The top right corner lies outside the drawing, so the logo keeps a clear background.
    EXPECT_EQ(pixel(*light_logo, 511, 0)[3], 0);
}

// A logo that is there but cannot be had says why, with the path it was found at; only a theme
// with nothing under any of the logo's names has none at all. A regular file under a later name
// is still taken over something else under an earlier one.
TEST(BrandingLogo, SaysWhyItGivesNone) {
    // Well-formed markup with an enormous font size, which the renderer is expected to turn down
    // with a reason.
    const std::string hostile = svg("", R"(<text font-family="serif" font-size="2222248">x</text>)");
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture; the directory and the
        // document are passed in instead.
        void (*make)(const TempDir&, const std::string&);
        const char* at;              // relative to the theme directory; none: no path
        std::optional<std::string> reason;  // none: the renderer's own refusal of the hostile document
    };
    const Case cases[] = {
        {"nothing", [](const TempDir&, const std::string&) {}, nullptr, ""},
        {"a FIFO",
         [](const TempDir& tmp, const std::string&) {
             // Opening a FIFO for reading waits until a writer appears, so the loader has to look
             // at the file's type before it opens it or this test would hang.
             fs::create_directories(tmp.path() / "branding/light/logo");
             // The assertion returns from the lambda only; the test body goes on after it.
             ASSERT_EQ(::mkfifo((tmp.path() / "branding/light/logo/horizontal.svg").c_str(), 0600), 0);
         },
         "branding/light/logo/horizontal.svg", "not a regular file"},
        {"a link to /dev/zero",
         [](const TempDir& tmp, const std::string&) {
             fs::create_directories(tmp.path() / "branding/dark/logo");
             // Reading the target would never reach an end. The link is followed to find out what
             // it points to, and a device is refused. The light theme finds it under dark, its
             // second choice.
             fs::create_symlink("/dev/zero", tmp.path() / "branding/dark/logo/horizontal.svg");
         },
         "branding/dark/logo/horizontal.svg", "not a regular file"},
        {"a dangling link",
         [](const TempDir& tmp, const std::string&) {
             fs::create_directories(tmp.path() / "branding/logo");
             // The target is never created, so following the link fails. The link still counts as
             // something found, which is why its path appears in the error.
             fs::create_symlink(tmp.path() / "gone.svg", tmp.path() / "branding/logo/horizontal.svg");
         },
         "branding/logo/horizontal.svg", "No such file or directory"},
        {"a hostile document",
         [](const TempDir& tmp, const std::string& document) { tmp.write("branding/logo/horizontal.svg", document); },
         "branding/logo/horizontal.svg", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir tmp;
        c.make(tmp, hostile);
        const ActiveTheme light = test_support::bare_theme(tmp.path(), ThemeMode::Light);
        auto logo = load_branding_logo(light, 512);
        ASSERT_FALSE(logo);
        // The simpler call fails in the same cases but drops the reason.
        EXPECT_FALSE(branding_logo(light, 512));
        // With nothing found there is no path to name. The case's empty reason is not looked at,
        // because the loop moves on here.
        if (!c.at) {
            EXPECT_FALSE(logo.error().path);
            EXPECT_EQ(logo.error().to_string(), "no logo");
            continue;
        }
        EXPECT_EQ(logo.error().path, tmp.path() / c.at);
        // For the hostile document the expected text is taken from rendering it directly at the
        // same size, so the renderer's wording is not fixed here. The check after it makes sure
        // that text says something.
        const std::string reason = c.reason ? *c.reason : render_svg(hostile, 512).error();
        EXPECT_FALSE(reason.empty());
        EXPECT_EQ(logo.error().to_string(), (tmp.path() / c.at).native() + ": " + reason);
    }

    // The FIFO stands under the mode's own name, searched first, and the regular file under the
    // shared name, searched last: the file must win instead of the FIFO's error being reported.
    TempDir tmp;
    fs::create_directories(tmp.path() / "branding/light/logo");
    ASSERT_EQ(::mkfifo((tmp.path() / "branding/light/logo/horizontal.svg").c_str(), 0600), 0);
    tmp.write("branding/logo/horizontal.svg", svg(R"(width="20" height="10")"));
    auto shared = load_branding_logo(test_support::bare_theme(tmp.path(), ThemeMode::Light), 64);
    ASSERT_TRUE(shared) << shared.error().to_string();
    EXPECT_EQ(shared->width(), 64u);
}

TEST(SvgFontDatabase, OnlyDocumentsWithATextElementNeedIt) {
    // What counts is the local name of an element: a namespace prefix or an empty element still
    // matches, while a longer name that starts the same or an attribute value holding the word
    // does not.
    const std::pair<const char*, bool> cases[] = {
        {R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="4" height="4"/></svg>)", false},
        {R"(<svg><text x="0" y="10">Beamlet</text></svg>)", true},
        {R"(<svg:svg xmlns:svg="http://www.w3.org/2000/svg"><svg:text>a</svg:text></svg:svg>)", true},
        {R"(<svg><text/></svg>)", true},
        {R"(<svg><textual/><g class="text"><path d="M0 0"/></g></svg>)", false},  // not the element
        {R"(<svg><g id="text-box"/></svg>)", false},
    };
    for (const auto& [svg, text] : cases) EXPECT_EQ(theme::svg_has_text(svg), text) << svg;
}

TEST(SvgFontDatabase, GenericFamiliesPreferTheirNamedFonts) {
    FcConfig* config = svg_font_database();
    ASSERT_NE(config, nullptr);
    // A second call gives the same configuration instead of building another, and it is also
    // fontconfig's current one.
    EXPECT_EQ(config, svg_font_database());
    EXPECT_EQ(FcConfigGetCurrent(), config);
    const std::pair<const char*, const char*> cases[] = {
        {"serif", "Times New Roman"}, {"sans-serif", "Arial"}, {"cursive", "Comic Sans MS"},
        {"fantasy", "Impact"},        {"monospace", "Courier New"},
    };
    for (const auto& [generic, preferred] : cases) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic));
        // Applies the configuration's substitution rules to the pattern, which reorder or extend
        // its family list. Index 0 is then the first choice, so this checks the preference and not
        // whether that font is installed.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        // Points into the pattern's own storage, so it must be read before the pattern is
        // destroyed.
        FcChar8* first = nullptr;
        ASSERT_EQ(FcPatternGetString(pattern, FC_FAMILY, 0, &first), FcResultMatch);
        EXPECT_STREQ(reinterpret_cast<const char*>(first), preferred) << generic;
        FcPatternDestroy(pattern);
    }
    // The system's installed fonts are there.
    FcFontSet* set = FcConfigGetFonts(config, FcSetSystem);
    ASSERT_NE(set, nullptr);
    EXPECT_GT(set->nfont, 10);
}

}  // namespace
}  // namespace tovik::theme
