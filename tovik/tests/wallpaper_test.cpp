#include "wallpaper.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include "platform/file.hpp"
#include "support/assets.hpp"
#include "support/temp_dir.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using test_support::pixel;
using test_support::TempDir;
using Rgba = std::array<uint8_t, 4>;

const fs::path DARK_WALLPAPERS = test_support::full_theme_dir() / "branding/dark/wallpaper";

std::string fixture_bytes(const fs::path& path) {
    return platform::read_file(path, MAX_PICTURE_FILE_BYTES).value();
}

std::string failure_line(const fs::path& path, std::string_view error) {
    return fmt::format("tovik: failed to load wallpaper {}: {} — falling back to solid colour\n", path.native(), error);
}

// The load's picture and everything it wrote to standard error.
std::pair<ImageData, std::string> load(const std::optional<fs::path>& path, uint8_t r = 1, uint8_t g = 2,
                                       uint8_t b = 3) {
    ::testing::internal::CaptureStderr();
    Wallpaper wallpaper = load_wallpaper(path, r, g, b);
    return {wallpaper.image(), ::testing::internal::GetCapturedStderr()};
}

void expect_solid(const ImageData& image, Rgba colour) {
    ASSERT_EQ(image.width(), 1u);
    ASSERT_EQ(image.height(), 1u);
    EXPECT_EQ(pixel(image, 0, 0), colour);
}

void expect_near(Rgba actual, Rgba expected, int tolerance) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
}

TEST(LoadWallpaper, DecodesEachFormatToStraightRgba) {
    // Each fixture picture is 16 × 9, one colour in its left half and another in its right.
    struct Case {
        const char* file;
        Rgba left;
        Rgba right;
        int tolerance;
    };
    const Case cases[] = {
        {"1280x720.png", {200, 40, 40, 255}, {40, 40, 200, 128}, 0},
        {"1920x1080.jpg", {230, 230, 230, 255}, {30, 30, 30, 255}, 6},
        {"3840x2160.webp", {10, 200, 120, 255}, {250, 200, 10, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto [image, printed] = load(DARK_WALLPAPERS / c.file);
        EXPECT_EQ(printed, "");
        ASSERT_EQ(image.width(), 16u);
        ASSERT_EQ(image.height(), 9u);
        ASSERT_EQ(image.pixels().size(), 16u * 9u * 4u);
        expect_near(pixel(image, 1, 4), c.left, c.tolerance);
        expect_near(pixel(image, 14, 4), c.right, c.tolerance);
    }
}

TEST(LoadWallpaper, WithoutAPathIsTheSolidColourSilently) {
    auto [image, printed] = load(std::nullopt, 14, 17, 22);
    expect_solid(image, {14, 17, 22, 255});
    EXPECT_EQ(printed, "");
}

TEST(LoadWallpaper, RefusesTruncatedFilesWithOneWarning) {
    // Each file cut inside its pixel data (the compressed stream, which the headers precede),
    // inside its headers, and to nothing.
    struct Case {
        const char* file;
        size_t pixel_data_cut;
    };
    const Case cases[] = {{"1280x720.png", 76}, {"1920x1080.jpg", 632}, {"3840x2160.webp", 40}};
    TempDir tmp;
    for (const Case& c : cases) {
        const std::string whole = fixture_bytes(DARK_WALLPAPERS / c.file);
        for (size_t keep : {c.pixel_data_cut, whole.size() / 2, size_t{12}, size_t{0}}) {
            SCOPED_TRACE(fmt::format("{} cut to {} of {} bytes", c.file, keep, whole.size()));
            const fs::path cut = tmp.write(c.file, whole.substr(0, keep));
            auto [image, printed] = load(cut);
            expect_solid(image, {1, 2, 3, 255});
            EXPECT_TRUE(printed.starts_with("tovik: failed to load wallpaper " + cut.native() + ": ")) << printed;
            EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
        }
    }
}

// The bytes of a PNG that claims width × height in its header, with the header's checksum right.
std::string png_claiming(uint32_t width, uint32_t height) {
    std::string png = fixture_bytes(DARK_WALLPAPERS / "1280x720.png");
    auto put32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    put32(16, width);
    put32(20, height);
    uint32_t crc = 0xffffffff;  // over the chunk type and data, bytes 12 to 28
    for (size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<uint8_t>(png[i]);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
    }
    put32(29, ~crc);
    return png;
}

// The first `keep` bytes of a JPEG whose frame header claims width × height.
std::string jpeg_claiming(uint32_t width, uint32_t height, size_t keep) {
    std::string jpeg = fixture_bytes(DARK_WALLPAPERS / "1920x1080.jpg");
    size_t sof = jpeg.find("\xFF\xC0");
    if (sof == std::string::npos) sof = jpeg.find("\xFF\xC2");
    if (sof == std::string::npos) throw std::runtime_error("the fixture JPEG has no frame header");
    // Marker, length (2), precision (1), height (2), width (2).
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width);
    return jpeg.substr(0, keep);
}

TEST(LoadWallpaper, RefusesPicturesLargerThanTheLimitBeforeDecoding) {
    TempDir tmp;
    const fs::path huge = tmp.write("huge.png", png_claiming(100000, 100000));
    auto [image, printed] = load(huge);
    expect_solid(image, {1, 2, 3, 255});
    EXPECT_EQ(printed, failure_line(huge, "100000x100000 pixels is larger than 16384x16384"));

    const fs::path wide = tmp.write("wide.png", png_claiming(16385, 1));
    EXPECT_EQ(load(wide).second, failure_line(wide, "16385x1 pixels is larger than 16384x16384"));
    // At the limit the header passes, and the missing pixel data fails the decode instead.
    const fs::path edge = tmp.write("edge.png", png_claiming(16384, 2));
    EXPECT_FALSE(load(edge).second.contains("larger than"));

    // Sides within the limit but a gigabyte of pixels, refused from the header: a 640-byte JPEG
    // and a whole PNG, whose own pixel data is far smaller.
    const fs::path jpeg = tmp.write("square.jpg", jpeg_claiming(16384, 16384, 640));
    EXPECT_EQ(load(jpeg).second, failure_line(jpeg, "16384x16384 pixels is more than 40 million pixels"));
    const fs::path png = tmp.write("square.png", png_claiming(16384, 16384));
    EXPECT_EQ(load(png).second, failure_line(png, "16384x16384 pixels is more than 40 million pixels"));
}

TEST(LoadWallpaper, WarnsForFilesThatAreNoRegularFileWithoutWaiting) {
    // A wallpaper candidate need not be a regular file: a FIFO would block start-up for good and
    // /dev/zero would be read until memory ran out.
    TempDir tmp;
    const fs::path fifo = tmp.path() / "branding/dark/wallpaper/1280x720.png";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = tmp.path() / "branding/light/wallpaper/1920x1080.jpg";
    fs::create_directories(zero.parent_path());
    fs::create_symlink("/dev/zero", zero);
    for (auto [mode, path] : {std::pair{ThemeMode::Dark, fifo}, std::pair{ThemeMode::Light, zero}}) {
        ::testing::internal::CaptureStderr();
        const Wallpaper wallpaper = theme::branding_wallpaper(test_support::bare_theme(tmp.path(), mode), "wallpaper");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), failure_line(path, "not a regular file"));
        expect_solid(wallpaper.image(), {255, 255, 255, 255});  // the default bg-page
    }

    // A file over the size limit is refused before it is read.
    const fs::path sparse = tmp.write("huge.png", "");
    fs::resize_file(sparse, MAX_PICTURE_FILE_BYTES + 1);
    EXPECT_EQ(load(sparse).second, failure_line(sparse, "larger than 256 MiB"));
}

TEST(LoadWallpaper, WarnsForFilesThatAreNoPicture) {
    TempDir tmp;
    const fs::path text = tmp.write("wallpaper.png", "this is not a picture");
    auto [image, printed] = load(text, 9, 8, 7);
    expect_solid(image, {9, 8, 7, 255});
    EXPECT_TRUE(printed.starts_with("tovik: failed to load wallpaper " + text.native() + ": ")) << printed;

    const fs::path gif = tmp.write("wallpaper.gif", "GIF89a");
    EXPECT_EQ(load(gif).second, failure_line(gif, "unsupported picture format"));
    EXPECT_EQ(load(tmp.path() / "absent.png").second, failure_line(tmp.path() / "absent.png", "No such file or directory"));
    // A JPEG's bytes under a .png name are decoded as PNG, by the extension.
    const fs::path renamed = tmp.write("renamed.png", fixture_bytes(DARK_WALLPAPERS / "1920x1080.jpg"));
    EXPECT_EQ(load(renamed).first.width(), 1u);
}

TEST(LoadWallpaper, RendersAnSvgWallpaper) {
    TempDir tmp;
    const fs::path path = tmp.write(
        "wallpaper.svg",
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 160 90"><rect width="160" height="90" fill="#336699"/></svg>)");
    auto [image, printed] = load(path);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(image.width(), SVG_WALLPAPER_SIZE);
    EXPECT_EQ(image.height(), 1080u);
    EXPECT_EQ(pixel(image, 960, 540), (Rgba{0x33, 0x66, 0x99, 255}));

    const fs::path broken = tmp.write("broken.svg", "<svg");
    auto [fallback, warning] = load(broken);
    expect_solid(fallback, {1, 2, 3, 255});
    EXPECT_TRUE(warning.starts_with("tovik: failed to load wallpaper " + broken.native() + ": ")) << warning;
}

// A picture whose every pixel holds its column number (red, green) and row number (blue).
ImageData columns(uint32_t width, uint32_t height) {
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            pixels.insert(pixels.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(y), 255});
    return ImageData(std::move(pixels), width, height);
}

TEST(WallpaperCropped, KeepsTheLeftBandForPortraitTargets) {
    const Wallpaper wallpaper(columns(1920, 1080));
    const uint8_t* whole = wallpaper.image().pixels().data();
    for (auto [w, h] : {std::pair{0u, 0u}, {1920u, 1080u}, {600u, 400u}, {500u, 500u}, {0u, 1920u}}) {
        const ImageData same = wallpaper.cropped(w, h);
        EXPECT_EQ(same.pixels().data(), whole) << w << " x " << h;
    }

    const ImageData band = wallpaper.cropped(1080, 1920);  // round(0.5625 × 1080) = round(607.5)
    ASSERT_EQ(band.width(), 608u);
    ASSERT_EQ(band.height(), 1080u);
    EXPECT_EQ(pixel(band, 0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(pixel(band, 607, 1079), (Rgba{607 & 0xff, 607 >> 8, 1079 & 0xff, 255}));
    EXPECT_EQ(pixel(band, 300, 77), (Rgba{300 & 0xff, 300 >> 8, 77, 255}));

    // The same target again is the kept result; another one replaces it.
    EXPECT_EQ(wallpaper.cropped(1080, 1920).pixels().data(), band.pixels().data());
    const ImageData other = wallpaper.cropped(720, 1280);
    EXPECT_EQ(other.width(), 608u);
    EXPECT_NE(other.pixels().data(), band.pixels().data());
    EXPECT_EQ(wallpaper.cropped(720, 1280).pixels().data(), other.pixels().data());
    EXPECT_NE(wallpaper.cropped(1080, 1920).pixels().data(), band.pixels().data());
}

TEST(WallpaperCropped, EdgePictures) {
    const Wallpaper solid = load_wallpaper(std::nullopt, 5, 6, 7);
    const ImageData cropped = solid.cropped(1080, 1920);
    EXPECT_EQ(cropped.pixels().data(), solid.image().pixels().data());  // n is 1 at least and at most

    // A picture narrower than the target's shape is shared whole; never narrower than a column.
    const Wallpaper tall(columns(4, 1000));
    EXPECT_EQ(tall.cropped(999, 1000).pixels().data(), tall.image().pixels().data());
    EXPECT_EQ(tall.cropped(1, 100000).width(), 1u);

    const Wallpaper empty{ImageData()};
    EXPECT_EQ(empty.cropped(1080, 1920).width(), 0u);
    // Bytes that do not cover the stated size are passed on whole, never read past.
    const Wallpaper short_bytes(ImageData({1, 2, 3, 4}, 100, 100));
    EXPECT_EQ(short_bytes.cropped(10, 100).width(), 100u);
}

TEST(WallpaperCropped, MovesWithItsCrop) {
    Wallpaper first(columns(1920, 1080));
    const ImageData band = first.cropped(1080, 1920);
    Wallpaper moved(std::move(first));
    EXPECT_EQ(moved.cropped(1080, 1920).pixels().data(), band.pixels().data());
    Wallpaper assigned{ImageData()};
    assigned = std::move(moved);
    EXPECT_EQ(assigned.cropped(1080, 1920).pixels().data(), band.pixels().data());
    EXPECT_EQ(assigned.image().width(), 1920u);
}

TEST(BrandingWallpaper, TakesTheSmallestPictureOfTheMode) {
    // Dark has 1280x720.png, 1920x1080.jpg and 3840x2160.webp; light only its 1920x1080.jpg.
    ::testing::internal::CaptureStderr();
    const Wallpaper dark = theme::branding_wallpaper(test_support::full_theme(ThemeMode::Dark), "wallpaper");
    const Wallpaper light = theme::branding_wallpaper(test_support::full_theme(ThemeMode::Light), "wallpaper");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(pixel(dark.image(), 14, 4), (Rgba{40, 40, 200, 128}));  // the PNG
    expect_near(pixel(light.image(), 1, 4), {240, 236, 228, 255}, 6);
    ASSERT_EQ(dark.cropped(9, 16).width(), 5u);                         // round(9 / 16 × 9)
    EXPECT_EQ(pixel(dark.cropped(9, 16), 4, 0), (Rgba{200, 40, 40, 255}));  // the left band
}

TEST(BrandingWallpaper, FallsBackToTheModesPageColour) {
    ::testing::internal::CaptureStderr();
    const Wallpaper none = theme::branding_wallpaper(test_support::full_theme(ThemeMode::Dark), "lockscreen");
    const Wallpaper builtin = theme::branding_wallpaper(test_support::builtin_fallback(ThemeMode::Dark), "wallpaper");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    expect_solid(none.image(), {0x0E, 0x11, 0x16, 255});  // the dark bg-page, #0E1116
    expect_solid(builtin.image(), {0, 0, 0, 255});

    // An undecodable file warns and falls back the same way.
    TempDir tmp;
    const fs::path broken = tmp.write("branding/light/wallpaper/800x600.webp", "RIFF");
    ::testing::internal::CaptureStderr();
    const Wallpaper fallback = theme::branding_wallpaper(test_support::bare_theme(tmp.path(), ThemeMode::Light), "wallpaper");
    EXPECT_TRUE(::testing::internal::GetCapturedStderr().starts_with("tovik: failed to load wallpaper " + broken.native()));
    expect_solid(fallback.image(), {255, 255, 255, 255});  // the default bg-page
}

TEST(BrandingWallpaper, RendersAnSvgWhenThereIsNoRasterPicture) {
    TempDir tmp;
    tmp.write("branding/dark/wallpaper.svg",
              R"(<svg xmlns="http://www.w3.org/2000/svg" width="90" height="160"><rect width="90" height="160" fill="#102030"/></svg>)");
    const ActiveTheme light = test_support::bare_theme(tmp.path(), ThemeMode::Light);
    const Wallpaper svg = theme::branding_wallpaper(light, "wallpaper");
    EXPECT_EQ(svg.image().width(), 1080u);
    EXPECT_EQ(svg.image().height(), SVG_WALLPAPER_SIZE);
    EXPECT_EQ(pixel(svg.image(), 500, 500), (Rgba{0x10, 0x20, 0x30, 255}));

    tmp.write("branding/wallpaper/1x1.png", fixture_bytes(DARK_WALLPAPERS / "1280x720.png"));
    EXPECT_EQ(theme::branding_wallpaper(light, "wallpaper").image().width(), 16u);  // raster first
}

}  // namespace
}  // namespace tovik
