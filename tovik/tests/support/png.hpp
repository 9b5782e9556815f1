#pragma once
// Reading and writing 8-bit RGBA PNG files for golden-image tests. The bytes are written as they
// are given, four per pixel, rows from the top.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <png.h>

namespace tovik::test_support {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // width × height × 4
};

inline bool write_png(const std::filesystem::path& path, std::span<const uint8_t> pixels, uint32_t width,
                      uint32_t height) {
    if (pixels.size() != size_t{width} * height * 4) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, pixels.data() + size_t{y} * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Any PNG, converted to 8-bit RGBA; none when the file does not read or decode.
inline std::optional<RgbaImage> read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

// Empty when the width × height RGBA `pixels` match the reviewed picture at `reference`: a
// little rounding may differ with other library or driver builds (at most one pixel in 500 off
// by more than 8), the geometry may not. Otherwise what differs, with this run's pixels written
// to the temporary directory as `name`.png for review.
inline std::string golden_mismatch(std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                                   const std::filesystem::path& reference, const std::string& name) {
    const std::optional<RgbaImage> expected = read_png(reference);
    if (!expected) return "cannot read " + reference.string();
    if (expected->width != width || expected->height != height || expected->pixels.size() != pixels.size())
        return reference.string() + " has another size";
    size_t off = 0;
    int worst = 0;
    for (size_t at = 0; at < pixels.size(); at += 4) {
        int most = 0;
        for (size_t c = 0; c < 4; ++c) most = std::max(most, std::abs(pixels[at + c] - expected->pixels[at + c]));
        off += most > 8;
        worst = std::max(worst, most);
    }
    const size_t pixel_count = pixels.size() / 4;
    if (off * 500 <= pixel_count) return {};
    const std::filesystem::path actual = std::filesystem::temp_directory_path() / (name + ".png");
    write_png(actual, pixels, width, height);
    return std::to_string(off) + " of " + std::to_string(pixel_count) + " pixels differ by more than 8 (worst " +
           std::to_string(worst) + "); this run's picture is " + actual.string();
}

}  // namespace tovik::test_support
