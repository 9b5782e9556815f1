/*
 * Decodes picture files into straight RGBA pixels and cuts the left band of a picture for portrait
 * surfaces. load_wallpaper hands the path to decode_file, which picks the format from the
 * extension, reads the file under a byte limit and passes the bytes through decode_picture to one
 * decoder. A failure travels back as a string in Decoded until load_wallpaper prints it and puts a
 * solid colour in its place, so callers get a Wallpaper either way. Wallpaper::cropped works
 * later, on demand, and keeps its last result behind a mutex that the moves lock too.
 */
#include "wallpaper.hpp"

#include <png.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/file.hpp"
#include "platform/num.hpp"
#include "platform/utf8.hpp"
#include "theme/active.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

using Decoded = std::expected<ImageData, std::string>;

// Each decoder checks the size in the file's header before it allocates anything of that size.
using theme::oversized_picture;

Decoded decode_png(std::string_view bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // Reading the header allocates state that an early return, such as the size refusal, must
    // still free. After a finished read libpng has already cleared it, and this call does nothing.
    std::unique_ptr<png_image, decltype(&png_image_free)> release(&image, png_image_free);
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::unexpected(image.message);
    if (auto error = oversized_picture(image.width, image.height)) return std::unexpected(*error);
    // Set after the header read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
    // which counts from it: 100 × 50 pixels take 20000 bytes.
    image.format = PNG_FORMAT_RGBA;  // 8-bit sRGB, straight alpha
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return std::unexpected(image.message);
    return ImageData(std::move(pixels), image.width, image.height);
}

Decoded decode_jpeg(std::string_view bytes) {
    std::unique_ptr<void, decltype(&tjDestroy)> decoder(tjInitDecompress(), tjDestroy);
    if (!decoder) return std::unexpected(tjGetErrorStr2(nullptr));
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, bytes.size(), &width, &height, &subsampling, &colorspace) != 0)
        return std::unexpected(tjGetErrorStr2(decoder.get()));
    // Tested before the casts below, which would turn a negative size into a huge unsigned one.
    if (width <= 0 || height <= 0) return std::unexpected("the JPEG header gives no picture size");
    if (auto error = oversized_picture(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
        return std::unexpected(*error);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    // A warning (a truncated file among them) fails the decode instead of leaving grey rows, and
    // a progressive file may not make the decoder loop over an unbounded number of scans.
    if (tjDecompress2(decoder.get(), data, bytes.size(), pixels.data(), width, 0, height, TJPF_RGBA,
                      TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0)
        return std::unexpected(tjGetErrorStr2(decoder.get()));
    return ImageData(std::move(pixels), static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

const char* webp_status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "suspended";
        case VP8_STATUS_USER_ABORT: return "user abort";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
        default: return "unknown error";
    }
}

Decoded decode_webp(std::string_view bytes) {
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return std::unexpected("libwebp version mismatch");
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &config.input);
    if (status != VP8_STATUS_OK) return std::unexpected(webp_status_text(status));
    const auto width = static_cast<uint32_t>(config.input.width);
    const auto height = static_cast<uint32_t>(config.input.height);
    if (auto error = oversized_picture(width, height)) return std::unexpected(*error);
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    config.output.colorspace = MODE_RGBA;  // straight alpha
    // libwebp writes straight into pixels, within the given stride and size, and WebPFreeDecBuffer
    // leaves that memory to the vector.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(width * 4);
    config.output.u.RGBA.size = pixels.size();
    status = WebPDecode(data, bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return std::unexpected(webp_status_text(status));
    return ImageData(std::move(pixels), width, height);
}

Decoded decode_file(const fs::path& path) {
    // A copy, because extension() returns a temporary that a view would outlive.
    const std::string ext = path.extension().native();  // with its dot, or empty
    // Drops the dot, so .png becomes png; substr(1) on an empty string would throw.
    const auto format = theme::picture_format(std::string_view(ext).substr(ext.empty() ? 0 : 1));
    using theme::PictureFormat;
    if (!format) return std::unexpected("unsupported picture format");
    const auto bytes =
        TOVIK_TRY(platform::read_file(path, format == PictureFormat::Svg ? MAX_SVG_FILE_BYTES : MAX_PICTURE_FILE_BYTES));
    return theme::decode_picture(bytes, *format);
}

}  // namespace

namespace theme {

std::expected<ImageData, std::string> decode_picture(std::string_view bytes, PictureFormat format) {
    switch (format) {
        case PictureFormat::Png: return decode_png(bytes);
        case PictureFormat::Jpeg: return decode_jpeg(bytes);
        case PictureFormat::Webp: return decode_webp(bytes);
        case PictureFormat::Svg: return render_svg(bytes, SVG_WALLPAPER_SIZE);
    }
    unreachable("PictureFormat out of range");
}

}  // namespace theme

// A mutex cannot be moved, so only the picture and its crop are. The crop is exchanged for nullopt
// because a moved-from optional still holds a value, and the source would go on answering with a
// moved-from picture.
Wallpaper::Wallpaper(Wallpaper&& other) noexcept {
    std::lock_guard guard(other.m_crop_lock);
    m_image = std::move(other.m_image);
    m_crop = std::exchange(other.m_crop, std::nullopt);
}

// Locking the same mutex twice is undefined, hence the self test; scoped_lock avoids a deadlock
// when two threads assign in opposite directions. The crop moves with its picture, as a kept one
// would show the old picture.
Wallpaper& Wallpaper::operator=(Wallpaper&& other) noexcept {
    if (this == &other) return *this;
    std::scoped_lock guard(m_crop_lock, other.m_crop_lock);
    m_image = std::move(other.m_image);
    m_crop = std::exchange(other.m_crop, std::nullopt);
    return *this;
}

ImageData Wallpaper::cropped(uint32_t target_width, uint32_t target_height) const {
    // A target height of 0 also ends here, since every width is at least 0, so the division below
    // never has a zero divisor.
    if (target_width == 0 || target_width >= target_height) return m_image;

    std::lock_guard guard(m_crop_lock);
    if (m_crop && m_crop->target_width == target_width && m_crop->target_height == target_height)
        return m_crop->image;

    // The whole picture stays the result when it has no pixels, its buffer is shorter than its
    // size says, or the band covers its full width.
    ImageData result = m_image;
    const uint32_t width = m_image.width();
    const uint32_t height = m_image.height();
    const std::span<const uint8_t> source = m_image.pixels();
    if (width != 0 && height != 0 && source.size() >= size_t{width} * height * 4) {
        const float band = std::round(static_cast<float>(target_width) / static_cast<float>(target_height) *
                                      static_cast<float>(height));
        // For a 1920 × 1080 picture and a 1080 × 1920 target the band is 0.5625 × 1080 = 607.5,
        // rounded to 608 columns. The lower bound keeps one column for a very narrow target; clamp
        // needs a width of at least 1, which the test above ensures.
        const uint32_t n = std::clamp(saturating_cast<uint32_t>(band), uint32_t{1}, width);
        if (n < width) {
            std::vector<uint8_t> pixels;
            pixels.reserve(size_t{n} * height * 4);
            for (uint32_t y = 0; y < height; ++y) {
                const auto row = source.subspan(size_t{y} * width * 4, size_t{n} * 4);
                pixels.insert(pixels.end(), row.begin(), row.end());
            }
            result = ImageData(std::move(pixels), n, height);
        }
    }
    m_crop = Crop{target_width, target_height, result};
    return result;
}

Wallpaper load_wallpaper(const std::optional<fs::path>& path, uint8_t red, uint8_t green, uint8_t blue) {
    auto solid = [&] { return Wallpaper(ImageData({red, green, blue, 255}, 1, 1)); };
    if (!path) return solid();
    auto image = decode_file(*path);
    if (!image) {
        warnf("tovik: failed to load wallpaper {}: {} — falling back to solid colour",
              platform::utf8_lossy(path->native()), image.error());
        return solid();
    }
    return Wallpaper(std::move(*image));
}

Wallpaper branding_wallpaper(std::string_view name) { return theme::branding_wallpaper(active_theme(), name); }

namespace theme {

Wallpaper branding_wallpaper(const ActiveTheme& active, std::string_view name) {
    // With a wanted size of 0 × 0 every picture fits, so the smallest one is taken.
    auto path = theme::branding_asset_any(active, name, 0, 0);
    if (!path) path = theme::branding_asset_path(active, name, "svg");
    const Color bg = palette_from_slots(active.mode_theme().slots).bg_page;
    // A channel of 1.0 becomes 255. The colour's alpha is not passed on: load_wallpaper makes the
    // solid picture opaque.
    return load_wallpaper(path, saturating_cast<uint8_t>(bg.red * 255.0f), saturating_cast<uint8_t>(bg.green * 255.0f),
                          saturating_cast<uint8_t>(bg.blue * 255.0f));
}

}  // namespace theme

}  // namespace tovik
