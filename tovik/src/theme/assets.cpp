/*
 * Finds the picture files of a theme and turns SVG documents into straight RGBA pixels. An icon
 * request resolves a path in the theme's directory, asks the IconCache for that path and size, and
 * on a miss reads, renders and stores the file. Branding requests stop at the path, trying the
 * current mode's directory, then the other mode's, then the shared one. Rendering first refuses
 * unsuitable documents and sizes, then lets librsvg draw through cairo into the final buffer and
 * converts that buffer in place. The functions outside namespace theme apply the same steps to the
 * active theme and the process-wide cache.
 */
#include "theme/assets.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "platform/diag.hpp"
#include "platform/file.hpp"
#include "platform/num.hpp"
#include "platform/utf8.hpp"
#include "theme/active.hpp"
#include "theme/svg_font_size.hpp"

namespace tovik {

namespace fs = std::filesystem;

// The pixels sit behind a shared pointer to const, so an image can be handed on without copying
// its buffer.
ImageData::ImageData(std::vector<uint8_t> pixels, uint32_t width, uint32_t height)
    : m_pixels(std::make_shared<const std::vector<uint8_t>>(std::move(pixels))),
      m_cache(std::make_shared<PictureCache>()),
      m_width(width),
      m_height(height) {}

// Returns its own reference, so the caller's picture survives a later keep or replace.
std::shared_ptr<const ScaledPicture> PictureCache::scaled() const {
    std::lock_guard lock(m_lock);
    return m_scaled;
}

void PictureCache::keep(std::shared_ptr<const ScaledPicture> scaled) {
    std::lock_guard lock(m_lock);
    m_scaled = std::move(scaled);
}

// Stores `scaled` only if the cache still holds the very object the caller saw, compared by
// pointer. If another thread has put in something else meanwhile, that stays and `scaled` is
// dropped.
void PictureCache::replace(const std::shared_ptr<const ScaledPicture>& expected,
                           std::shared_ptr<const ScaledPicture> scaled) {
    std::lock_guard lock(m_lock);
    if (m_scaled == expected) m_scaled = std::move(scaled);
}

std::span<const uint8_t> ImageData::pixels() const {
    // An image without a buffer gives an empty span rather than dereferencing null.
    if (!m_pixels) return {};
    return *m_pixels;
}

namespace {

struct GObjectUnref {
    void operator()(void* object) const noexcept { g_object_unref(object); }
};
struct SurfaceDestroy {
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
    void operator()(cairo_t* cr) const noexcept { cairo_destroy(cr); }
};

// Takes ownership: the text is copied before the error is freed, and the caller's own pointer must
// not be used afterwards.
std::string take_message(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return message;
}

// A width or height of the document in pixels at 96 dpi. Percentages are of `percent_base`;
// font-relative units assume the 16 px default font, as the document has not been laid out yet.
float length_px(const RsvgLength& length, float percent_base) {
    const float value = static_cast<float>(length.length);
    // At 96 dpi, 72 pt, 25.4 mm and 2.54 cm each come to 96 px. librsvg gives 100% as 1.0, so a
    // percentage is multiplied by its base without dividing by 100.
    switch (length.unit) {
        case RSVG_UNIT_PERCENT: return value * percent_base;
        case RSVG_UNIT_PX: return value;
        case RSVG_UNIT_EM: return value * 16.0f;
        case RSVG_UNIT_EX: return value * 8.0f;
        case RSVG_UNIT_IN: return value * 96.0f;
        case RSVG_UNIT_CM: return value * (96.0f / 2.54f);
        case RSVG_UNIT_MM: return value * (96.0f / 25.4f);
        case RSVG_UNIT_PT: return value * (96.0f / 72.0f);
        case RSVG_UNIT_PC: return value * 16.0f;
        // An unknown unit counts as no length; if both sides end up 0, render_svg refuses the
        // document.
        default: return 0.0f;
    }
}

// The document's own size: its width and height when both are absolute, else each percentage
// taken of the viewBox, or of `default_size` without one. A width or height the document leaves
// out counts as 100%.
std::array<float, 2> document_size(RsvgHandle* handle, float default_size) {
    double width = 0.0;
    double height = 0.0;
    // Succeeds only when librsvg can work out pixels by itself; percentages need the base chosen
    // below.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        return {static_cast<float>(width), static_cast<float>(height)};
    gboolean has_width = FALSE;
    gboolean has_height = FALSE;
    gboolean has_viewbox = FALSE;
    RsvgLength w{};
    RsvgLength h{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
    // With both sides at 100%, a viewBox of 24x12 gives 24x12; without a viewBox a default size of
    // 64 gives 64x64.
    const float base_w = has_viewbox ? static_cast<float>(viewbox.width) : default_size;
    const float base_h = has_viewbox ? static_cast<float>(viewbox.height) : default_size;
    return {length_px(w, base_w), length_px(h, base_h)};
}

// cairo's premultiplied native-endian ARGB words to straight R,G,B,A bytes, in place.
void straighten(std::span<uint8_t> pixels) {
    for (size_t at = 0; at + 4 <= pixels.size(); at += 4) {
        uint8_t* p = pixels.data() + at;
        uint32_t word;
        // memcpy reads the word whatever the buffer's alignment. The whole word is read before its
        // four bytes are overwritten, which makes the conversion in place possible, and the shifts
        // work on either byte order.
        std::memcpy(&word, p, 4);
        const uint32_t a = word >> 24;
        if (a == 0) continue;  // stays (0, 0, 0, 0)
        const uint32_t channels[3] = {(word >> 16) & 0xff, (word >> 8) & 0xff, word & 0xff};
        // Divides the alpha back out, with a / 2 added to round to nearest: channel 64 at alpha
        // 128 gives (64 * 255 + 64) / 128 = 128. The cap at 255 catches a channel larger than its
        // alpha.
        for (int i = 0; i < 3; ++i)
            p[i] = static_cast<uint8_t>(std::min<uint32_t>(255, (channels[i] * 255 + a / 2) / a));
        p[3] = static_cast<uint8_t>(a);
    }
}

bool regular_file(const fs::path& path) {
    // With an error code the check does not throw on file system errors; a path that cannot be
    // examined counts as no regular file.
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

// `dir`/`relative` by plain concatenation, so a name with a leading "/" still stays inside the
// theme directory.
fs::path inside(fs::path dir, std::string_view relative) {
    if (!dir.native().ends_with('/')) dir += '/';
    dir += relative;
    return dir;
}

// Appends instead of replacing an extension, so a name with a dot stays whole: "logo.v2" with
// "svg" becomes "logo.v2.svg".
std::string file_name(std::string_view name, std::string_view ext) {
    std::string file(name);
    file += '.';
    file += ext;
    return file;
}

// branding/{mode}, branding/{other mode} and branding, in the order they are tried.
std::optional<std::array<fs::path, 3>> branding_dirs(const ActiveTheme& active) {
    if (!active.theme || !active.theme->dir) return std::nullopt;
    const fs::path branding = inside(*active.theme->dir, "branding");
    const bool dark = active.mode == ThemeMode::Dark;
    // In dark mode this is branding/dark, branding/light, branding, so a picture made for the
    // other mode is preferred to a shared one.
    return std::array<fs::path, 3>{inside(branding, dark ? "dark" : "light"), inside(branding, dark ? "light" : "dark"),
                                   branding};
}

// Decimal digits with an optional leading "+", within u32.
std::optional<uint32_t> parse_u32(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
        // "4294967296" is refused at its last digit.
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

struct PictureSize {
    uint32_t width;
    uint32_t height;
    // Widened before multiplying, as 65536 x 65536 would wrap to 0 in 32 bits.
    uint64_t area() const { return uint64_t{width} * height; }
};

// The size a file name {W}x{H}.{png,jpg,jpeg,webp} announces; none for any other name.
std::optional<PictureSize> announced_size(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A name that starts with its only dot, such as ".png", has no stem and announces nothing.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view stem = name.substr(0, dot);
    const std::string_view ext = name.substr(dot + 1);
    if (!platform::valid_utf8(stem) || !platform::valid_utf8(ext)) return std::nullopt;
    const auto format = theme::picture_format(ext);
    // An SVG has no fixed pixel size to compare, so it is no candidate here.
    if (!format || *format == theme::PictureFormat::Svg) return std::nullopt;
    // Splits at the first x of either case: "512X256.png" is 512 by 256, while "64x32x2.png" fails
    // because "32x2" is no number.
    const size_t x = stem.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    auto width = parse_u32(stem.substr(0, x));
    auto height = parse_u32(stem.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return PictureSize{*width, *height};
}

// The best candidate of one directory listing; none when it has no candidate or is no directory.
std::optional<fs::path> best_picture(const fs::path& dir, uint32_t wanted_width, uint32_t wanted_height) {
    struct Best {
        fs::path path;
        PictureSize size;
    };
    // Two leaders are kept in one pass: the smallest picture that covers both wanted sides, and
    // the largest of the rest. For 100x50 among 64x32, 128x64 and 256x128 the result is 128x64;
    // with 64x32 alone it is that one.
    std::optional<Best> fitting;
    std::optional<Best> too_small;
    std::error_code error;
    fs::directory_iterator entry(dir, error);
    // A directory that cannot be opened sets `error` and skips the loop; an error midway ends it,
    // and the best found so far still counts.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        auto size = announced_size(entry->path().filename().native());
        if (!size) continue;
        if (size->width >= wanted_width && size->height >= wanted_height) {
            // On equal area the narrower picture wins here and the wider one among those too
            // small. Two files of the same size keep the one listed first, and directory order is
            // not specified.
            if (!fitting || size->area() < fitting->size.area() ||
                (size->area() == fitting->size.area() && size->width < fitting->size.width))
                fitting = Best{entry->path(), *size};
        } else if (!too_small || size->area() > too_small->size.area() ||
                   (size->area() == too_small->size.area() && size->width > too_small->size.width)) {
            too_small = Best{entry->path(), *size};
        }
    }
    if (fitting) return std::move(fitting->path);
    if (too_small) return std::move(too_small->path);
    return std::nullopt;
}

std::optional<ImageData> render_file(const fs::path& path, uint32_t size) {
    auto bytes = platform::read_file(path, MAX_SVG_FILE_BYTES);
    if (!bytes) return std::nullopt;
    return rasterize_svg(*bytes, size);
}

}  // namespace

namespace theme {

// Equal keys must hash alike; a collision between different keys costs time only, as the map
// compares the keys themselves.
size_t IconCache::KeyHash::operator()(const Key& key) const noexcept {
    size_t hash = std::hash<std::string>{}(key.path);
    return hash ^ (std::hash<uint32_t>{}(key.size) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
}

// The key is built before locking to keep the allocation outside the lock. The hit is returned by
// value, so it stays usable after clear().
std::optional<ImageData> IconCache::lookup(const std::filesystem::path& path, uint32_t size) const noexcept {
    Key key{path.native(), size};
    std::lock_guard guard(m_lock);
    auto found = m_entries.find(key);
    if (found == m_entries.end()) return std::nullopt;
    return found->second;
}

void IconCache::store(const std::filesystem::path& path, uint32_t size, ImageData image) noexcept {
    Key key{path.native(), size};
    std::lock_guard guard(m_lock);
    // Two threads that missed the same icon may both render it; the later store then replaces the
    // earlier one.
    m_entries.insert_or_assign(std::move(key), std::move(image));
}

void IconCache::clear() noexcept {
    // set_theme calls this while holding the theme record's lock. Code that holds this lock must
    // therefore not ask for the active theme, or the two locks could be taken in opposite order.
    std::lock_guard guard(m_lock);
    m_entries.clear();
}

IconCache& icon_cache() {
    static IconCache cache;
    return cache;
}

std::optional<PictureFormat> picture_format(std::string_view ext) {
    static constexpr std::pair<std::string_view, PictureFormat> FORMATS[] = {
        {"png", PictureFormat::Png},   {"jpg", PictureFormat::Jpeg}, {"jpeg", PictureFormat::Jpeg},
        {"webp", PictureFormat::Webp}, {"svg", PictureFormat::Svg},
    };
    // Applied to `ext` alone, as the table is already lower case. It changes ASCII letters only,
    // so the result does not depend on the locale.
    auto ascii_lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const auto& [name, format] : FORMATS)
        if (std::ranges::equal(ext, name, {}, ascii_lower)) return format;
    return std::nullopt;
}

// None means the size is accepted, and a size exactly at a limit is accepted too; otherwise the
// text says which limit was passed.
std::optional<std::string> oversized_picture(uint64_t width, uint64_t height) {
    if (width > MAX_PICTURE_SIDE || height > MAX_PICTURE_SIDE)
        return fmt::format("{}x{} pixels is larger than {}x{}", width, height, MAX_PICTURE_SIDE, MAX_PICTURE_SIDE);
    // Both sides are within MAX_PICTURE_SIDE here, so the product cannot overflow.
    if (width * height > MAX_PICTURE_PIXELS)
        return fmt::format("{}x{} pixels is more than {} million pixels", width, height,
                           MAX_PICTURE_PIXELS / 1'000'000);
    return std::nullopt;
}

// Scans the bytes without parsing XML, so a "<text" inside a comment counts as well; that merely
// sets up the fonts without need. A closing tag does not match, since "/" ends the name at once
// and leaves it empty.
bool svg_has_text(std::string_view svg) noexcept {
    auto name_char = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
    };
    for (size_t at = svg.find('<'); at != std::string_view::npos; at = svg.find('<', at + 1)) {
        size_t name = at + 1, end = name;
        while (end < svg.size() && (name_char(svg[end]) || svg[end] == ':')) {
            // Restarts the name after a namespace prefix, so "<svg:text" is recognised as "text".
            if (svg[end] == ':') name = end + 1;
            ++end;
        }
        // The whole local name, not a prefix of a longer one (textPath lives inside text anyway).
        if (svg.substr(name, end - name) == "text") return true;
    }
    return false;
}

std::expected<ImageData, std::string> render_svg(std::string_view svg, uint32_t size) {
    if (size == 0) return std::unexpected("size 0");
    if (svg.empty()) return std::unexpected("empty document");
    // Runs before librsvg gets to see the document.
    if (auto refused = svg_font_size_refusal(svg)) return std::unexpected(std::move(*refused));
    if (svg_has_text(svg)) svg_font_database();  // installs the configuration that librsvg's text reads

    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) return std::unexpected(take_message(error));
    // Must come before the size is asked for, so that librsvg converts physical units at the same
    // 96 dpi as length_px.
    rsvg_handle_set_dpi(handle.get(), 96.0);

    const auto [w, h] = document_size(handle.get(), static_cast<float>(size));
    const float longer = std::fmax(w, h);
    // Written as a negated comparison so that NaN is refused too. A single side of 0 passes and
    // gets one pixel below.
    if (!(longer > 0.0f) || !std::isfinite(longer)) return std::unexpected("the document has no area");
    // The longer side becomes `size` and the other follows, rounded up: a 100x30 document at size
    // 64 has scale 0.64 and gives 64x20, from 19.2.
    const float scale = static_cast<float>(size) / longer;
    const uint32_t width = std::max<uint32_t>(1, saturating_cast<uint32_t>(std::ceil(w * scale)));
    const uint32_t height = std::max<uint32_t>(1, saturating_cast<uint32_t>(std::ceil(h * scale)));
    // Checked before the buffer is allocated.
    if (auto refused = oversized_picture(width, height)) return std::unexpected(*refused);

    // Rendered into the picture's own bytes (ARGB32 rows are exactly 4 × width bytes apart) and
    // converted where they are: no second frame-sized buffer to fill.
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    {
        // The surface borrows `pixels` and does not own them. The nested scopes destroy the
        // context first and then the surface, before the bytes are converted and moved out.
        std::unique_ptr<cairo_surface_t, SurfaceDestroy> surface(
            cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                static_cast<int>(height), static_cast<int>(width * 4)));
        // cairo reports failure through the status of the returned surface, not through a null
        // pointer.
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return std::unexpected(cairo_status_to_string(cairo_surface_status(surface.get())));
        {
            std::unique_ptr<cairo_t, CairoDestroy> cr(cairo_create(surface.get()));
            // The viewport below is in document pixels; this scale stretches it to the output
            // size.
            cairo_scale(cr.get(), scale, scale);
            const RsvgRectangle viewport{0.0, 0.0, w, h};
            if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error))
                return std::unexpected(take_message(error));
        }
        // cairo may hold back drawing, so it has to be flushed before the bytes are read directly.
        cairo_surface_flush(surface.get());
    }
    straighten(pixels);
    return ImageData(std::move(pixels), width, height);
}

std::optional<fs::path> icon_path(const ActiveTheme& active, std::string_view name) {
    if (!active.theme || !active.theme->dir) return std::nullopt;
    const std::string file = file_name(name, "svg");
    // Filled comes first, so a name present in both catalogues gives the filled icon.
    for (std::string_view catalogue : {"icons/catalogue/filled", "icons/catalogue/line"}) {
        fs::path path = inside(inside(*active.theme->dir, catalogue), file);
        if (regular_file(path)) return path;
    }
    return std::nullopt;
}

std::optional<ImageData> cached_icon(const ActiveTheme& active, IconCache& cache, std::string_view name,
                                     uint32_t size) {
    // The path is looked up on disk at every call, even for an icon already cached, because the
    // path is part of the key.
    auto path = icon_path(active, name);
    if (!path) return std::nullopt;
    if (auto hit = cache.lookup(*path, size)) return hit;
    auto icon = render_file(*path, size);
    // Failures are not stored, so an icon that could not be rendered is tried again at the next
    // request.
    if (icon) cache.store(*path, size, *icon);
    return icon;
}

std::optional<fs::path> branding_asset_path(const ActiveTheme& active, std::string_view name, std::string_view ext) {
    auto dirs = branding_dirs(active);
    if (!dirs) return std::nullopt;
    const std::string file = file_name(name, ext);
    for (const fs::path& dir : *dirs) {
        fs::path path = inside(dir, file);
        if (regular_file(path)) return path;
    }
    return std::nullopt;
}

// Each directory is searched for a subdirectory called `name` with files such as 512x512.png. The
// first one with a candidate decides, so a picture that is too small there still wins over a
// fitting one in a later directory.
std::optional<fs::path> branding_asset_any(const ActiveTheme& active, std::string_view name, uint32_t width,
                                           uint32_t height) {
    auto dirs = branding_dirs(active);
    if (!dirs) return std::nullopt;
    for (const fs::path& dir : *dirs)
        if (auto best = best_picture(inside(dir, name), width, height)) return best;
    return std::nullopt;
}

}  // namespace theme

// For callers that need no reason: render_svg's error text is dropped.
std::optional<ImageData> rasterize_svg(std::string_view svg, uint32_t size) {
    auto image = theme::render_svg(svg, size);
    if (!image) return std::nullopt;
    return std::move(*image);
}

std::vector<uint8_t> tint_icon(std::span<const uint8_t> pixels, Color color) {
    // Each colour channel, clamped to 0..1, times 255 and truncated: the saturating cast clamps.
    const uint8_t red = saturating_cast<uint8_t>(color.red * 255.0f);
    const uint8_t green = saturating_cast<uint8_t>(color.green * 255.0f);
    const uint8_t blue = saturating_cast<uint8_t>(color.blue * 255.0f);
    const float alpha = std::clamp(color.alpha, 0.0f, 1.0f);
    // Rounded down to whole pixels: 10 input bytes give 8 output bytes.
    std::vector<uint8_t> out(pixels.size() / 4 * 4);
    for (size_t i = 0; i < out.size(); i += 4) {
        out[i] = red;
        out[i + 1] = green;
        out[i + 2] = blue;
        // The source's own colour is ignored and its alpha serves as a mask: 255 with a tint alpha
        // of 0.5 gives 127.5, stored as 127.
        out[i + 3] = saturating_cast<uint8_t>(static_cast<float>(pixels[i + 3]) / 255.0f * alpha * 255.0f);
    }
    return out;
}

std::optional<fs::path> icon_path(std::string_view name) { return theme::icon_path(active_theme(), name); }

std::optional<ImageData> cached_icon(std::string_view name, uint32_t size) {
    // One snapshot serves the whole call, so directory and mode come from the same theme.
    return theme::cached_icon(active_theme(), theme::icon_cache(), name, size);
}

std::optional<fs::path> branding_asset_path(std::string_view name, std::string_view ext) {
    return theme::branding_asset_path(active_theme(), name, ext);
}

std::optional<fs::path> branding_asset_any(std::string_view name, uint32_t width, uint32_t height) {
    return theme::branding_asset_any(active_theme(), name, width, height);
}

FcConfig* svg_font_database() {
    // Built once, by the first caller, while other threads wait; the configuration is kept until
    // the process ends.
    static FcConfig* const config = [] {
        // The generic families' preferences come first, so that the system's own rules (metric
        // aliases, per-language lists) still apply after them.
        static constexpr char GENERIC_FAMILIES[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>serif</family><prefer><family>Times New Roman</family></prefer></alias>
  <alias binding="same"><family>sans-serif</family><prefer><family>Arial</family></prefer></alias>
  <alias binding="same"><family>cursive</family><prefer><family>Comic Sans MS</family></prefer></alias>
  <alias binding="same"><family>fantasy</family><prefer><family>Impact</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>Courier New</family></prefer></alias>
</fontconfig>
)";
        FcConfig* c = FcConfigCreate();
        if (c == nullptr) fatal("fontconfig: FcConfigCreate failed");
        FcConfigParseAndLoadFromMemory(c, reinterpret_cast<const FcChar8*>(GENERIC_FAMILIES), FcTrue);
        FcConfigParseAndLoad(c, nullptr, FcTrue);  // the system's fonts.conf
        // Lists the fonts in the configured directories, so it must follow both parsing steps.
        FcConfigBuildFonts(c);
        // Makes this the process's default configuration, which is how text drawn by librsvg comes
        // to use it without being handed a pointer.
        FcConfigSetCurrent(c);
        return c;
    }();
    return config;
}

}  // namespace tovik
