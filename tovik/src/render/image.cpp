// Pictures, layers and copying the pixels out. Everything here lands on whole pixels (a
// picture's destination is rounded, a layer's position is whole), so no edge needs coverage:
// each destination row is made as premultiplied pixels and composited source-over in one pass,
// and only the rows and columns inside the clip's bounds are visited.
//
// A scaled picture is sampled bilinearly, with its edges extended: each source row it needs is
// premultiplied and interpolated across once, in the thread's scratch buffers, and serves every
// destination row between it and its neighbour. A picture drawn as an ImageData again at one
// size and opacity is sampled so once more into a copy kept with it, with the same arithmetic: a
// small copy at that draw, a large one on a thread of its own once the frame is out. The inner
// loops have SSE2 forms with the same arithmetic as their plain forms.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/diag.hpp"
#include "platform/num.hpp"
#include "render/software_canvas.hpp"
#include "render/swap_red_blue.hpp"
#include "theme/assets.hpp"

namespace tovik {
namespace {

// The alpha byte of a pixel read as a 32-bit word in memory order.
constexpr int ALPHA_SHIFT = std::endian::native == std::endian::little ? 24 : 0;

uint32_t load(const uint8_t* p) noexcept {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void store(uint8_t* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }

// Source-over of premultiplied pixels, s + d × (255 − alpha of s) / 255 rounded, on the four
// bytes at once, two in each half of the word.
uint32_t over(uint32_t s, uint32_t d) noexcept {
    const uint32_t keep = 255 - ((s >> ALPHA_SHIFT) & 0xFF);
    uint32_t rb = (d & 0x00FF00FF) * keep + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    uint32_t ga = ((d >> 8) & 0x00FF00FF) * keep + 0x00800080;
    ga = (ga + ((ga >> 8) & 0x00FF00FF)) & 0xFF00FF00;
    return s + (rb | ga);
}

void over_pixel(uint8_t* d, uint32_t s) noexcept {
    const uint32_t alpha = (s >> ALPHA_SHIFT) & 0xFF;
    if (alpha == 255)
        store(d, s);
    else if (alpha != 0)
        store(d, over(s, load(d)));
}

// Composites n premultiplied pixels onto d where the mask (null: everywhere) is not 0.
void over_row(uint8_t* d, const uint8_t* s, const uint8_t* mask, size_t n) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(255);
    const __m128i half = _mm_set1_epi16(128);
    for (; i + 4 <= n; i += 4) {
        const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
        __m128i skip = zero;  // lanes the mask keeps out
        if (mask != nullptr) {
            uint32_t m;
            std::memcpy(&m, mask + i, 4);
            if (m == 0) continue;
            __m128i lanes = _mm_cvtsi32_si128(static_cast<int>(m));
            lanes = _mm_unpacklo_epi8(lanes, lanes);
            lanes = _mm_unpacklo_epi16(lanes, lanes);
            skip = _mm_cmpeq_epi32(lanes, zero);
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(src, zero)) == 0xFFFF) continue;
        __m128i* out = reinterpret_cast<__m128i*>(d + 4 * i);
        const __m128i dst = _mm_loadu_si128(out);
        const __m128i alpha = _mm_srli_epi32(src, 24);
        __m128i result = src;
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, opaque)) != 0xFFFF) {
            __m128i keep = _mm_sub_epi32(opaque, alpha);
            keep = _mm_or_si128(keep, _mm_slli_epi32(keep, 16));
            __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(dst, zero), _mm_unpacklo_epi32(keep, keep));
            __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(dst, zero), _mm_unpackhi_epi32(keep, keep));
            lo = _mm_add_epi16(lo, half);
            hi = _mm_add_epi16(hi, half);
            lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
            hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
            result = _mm_add_epi8(_mm_packus_epi16(lo, hi), src);
        }
        _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(skip, dst), _mm_andnot_si128(skip, result)));
    }
#endif
    for (; i < n; ++i)
        if (mask == nullptr || mask[i] != 0) over_pixel(d + 4 * i, load(s + 4 * i));
}

// Premultiplied copies of straight pixels at an opacity: each of red, green, blue and 255 times
// alpha / 255 × opacity, held between 0 and 255 and truncated. At opacity 1 that is exactly
// red × alpha / 255 rounded down (checked for every pair of bytes), which the SSE2 form computes
// in integers. Other opacities of large pictures read the products from a table made with the
// float arithmetic itself, kept per thread for the last opacity.
class Premultiplier {
public:
    Premultiplier(float opacity, size_t pixels) : m_opacity(opacity) {
        if (opacity == 1.0f || pixels < TABLE_WORTH) return;
        Table& table = thread_table();
        if (!table.filled || std::bit_cast<uint32_t>(table.opacity) != std::bit_cast<uint32_t>(opacity)) {
            for (int alpha = 0; alpha < 256; ++alpha) {
                const float t = factor(static_cast<uint8_t>(alpha));
                for (int value = 0; value < 256; ++value)
                    table.products[alpha * 256 + value] = product(static_cast<uint8_t>(value), t);
            }
            table.opacity = opacity;
            table.filled = true;
        }
        m_table = table.products.data();
    }

    // Whether the row's copy is the row itself: every pixel opaque, at opacity 1.
    bool unchanged(const uint8_t* in, size_t n) const noexcept {
        if (m_opacity != 1.0f) return false;
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; i + 4 <= n; i += 4) {
            const __m128i p = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i)), alpha);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(p, alpha)) != 0xFFFF) return false;
        }
#endif
        for (; i < n; ++i)
            if (in[4 * i + 3] != 255) return false;
        return true;
    }

    void row(uint8_t* out, const uint8_t* in, size_t n) const noexcept {
        size_t i = 0;
#if defined(__SSE2__)
        if (m_opacity == 1.0f) {
            const __m128i zero = _mm_setzero_si128();
            const __m128i one = _mm_set1_epi16(1);
            // Alpha is multiplied by 255, which leaves it as it is.
            const __m128i alpha_lane = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
            const __m128i colour_lanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
            auto half = [&](__m128i p) {
                __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(p, 0xFF), 0xFF);
                a = _mm_or_si128(_mm_and_si128(a, colour_lanes), alpha_lane);
                __m128i x = _mm_add_epi16(_mm_mullo_epi16(p, a), one);
                return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8);
            };
            for (; i + 4 <= n; i += 4) {
                const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
                const __m128i q = _mm_packus_epi16(half(_mm_unpacklo_epi8(p, zero)), half(_mm_unpackhi_epi8(p, zero)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), q);
            }
        }
#endif
        for (; i < n; ++i) store(out + 4 * i, pixel(in + 4 * i));
    }

private:
    static constexpr size_t TABLE_WORTH = 16384;
    struct Table {
        bool filled = false;
        float opacity = 0.0f;
        std::array<uint8_t, 256 * 256> products;
    };
    // Made on first need: a 64 KiB table held in the thread-local block itself would be zeroed
    // for every thread the process starts, drawing or not.
    static Table& thread_table() {
        thread_local std::unique_ptr<Table> table;
        if (!table) table = std::make_unique<Table>();
        return *table;
    }

    float factor(uint8_t alpha) const noexcept { return static_cast<float>(alpha) / 255.0f * m_opacity; }
    static uint8_t product(uint8_t value, float t) noexcept {
        return saturating_cast<uint8_t>(static_cast<float>(value) * t);
    }

    uint32_t pixel(const uint8_t* p) const noexcept {
        if (p[3] == 255 && m_opacity == 1.0f) return load(p);
        uint8_t out[4];
        if (m_table != nullptr) {
            const uint8_t* row = m_table + p[3] * 256;
            out[0] = row[p[0]];
            out[1] = row[p[1]];
            out[2] = row[p[2]];
            out[3] = row[255];
        } else {
            const float t = factor(p[3]);
            out[0] = product(p[0], t);
            out[1] = product(p[1], t);
            out[2] = product(p[2], t);
            out[3] = product(255, t);
        }
        return load(out);
    }

    float m_opacity;
    const uint8_t* m_table = nullptr;
};

// The pixels of a rectangle, given by its edges, inside a box.
struct Span {
    int64_t x0, y0, x1, y1;
};

std::optional<Span> visible(int64_t left, int64_t top, int64_t right, int64_t bottom, render::PixelBox box) noexcept {
    const Span span{std::max<int64_t>(left, box.x0), std::max<int64_t>(top, box.y0), std::min<int64_t>(right, box.x1),
                    std::min<int64_t>(bottom, box.y1)};
    if (span.x0 >= span.x1 || span.y0 >= span.y1) return std::nullopt;
    return span;
}

// A whole-pixel edge held far outside any canvas, so that edge arithmetic cannot overflow.
int64_t edge(double value) noexcept {
    constexpr double far = 1ll << 40;
    return static_cast<int64_t>(std::clamp(value, -far, far));
}

// Where a destination pixel samples its source: two neighbours and the weight (of 256) of the
// second, with the picture's edges extended.
struct Tap {
    uint32_t first, second;
    uint32_t weight;
};

Tap tap(int64_t pixel, double origin, double source_per_pixel, uint32_t size) noexcept {
    const double at = (static_cast<double>(pixel) + 0.5 - origin) * source_per_pixel - 0.5;
    const double base = std::floor(at);
    auto weight = static_cast<uint32_t>(std::lround((at - base) * 256.0));
    int64_t first = saturating_cast<int64_t>(base);
    if (weight == 256) {
        weight = 0;
        ++first;
    }
    const int64_t last = int64_t{size} - 1;
    return {static_cast<uint32_t>(std::clamp<int64_t>(first, 0, last)),
            static_cast<uint32_t>(std::clamp<int64_t>(first + 1, 0, last)), weight};
}

// One source row interpolated across, per channel × 128 (0 to 32640).
void interpolate_across(const uint8_t* source, std::span<const Tap> columns, int16_t* out) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi32(1);
    auto column = [&](const Tap& t) {
        const __m128i a = _mm_cvtsi32_si128(static_cast<int>(load(source + size_t{t.first} * 4)));
        const __m128i b = _mm_cvtsi32_si128(static_cast<int>(load(source + size_t{t.second} * 4)));
        const __m128i pairs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
        const __m128i weights = _mm_set1_epi32(static_cast<int>((256 - t.weight) | t.weight << 16));
        return _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, weights), one), 1);
    };
    for (; i + 2 <= columns.size(); i += 2) {
        const __m128i values = _mm_packs_epi32(column(columns[i]), column(columns[i + 1]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), values);
    }
#endif
    for (; i < columns.size(); ++i) {
        const Tap& t = columns[i];
        const uint8_t* a = source + size_t{t.first} * 4;
        const uint8_t* b = source + size_t{t.second} * 4;
        for (int c = 0; c < 4; ++c)
            out[4 * i + c] = static_cast<int16_t>((a[c] * (256 - t.weight) + b[c] * t.weight + 1) >> 1);
    }
}

// Two rows interpolated across, blended down into bytes with the weight (of 256) of the lower.
void interpolate_down(const int16_t* upper, const int16_t* lower, uint32_t weight, uint8_t* out,
                      size_t values) noexcept {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i weights = _mm_set1_epi32(static_cast<int>((256 - weight) | weight << 16));
    const __m128i round = _mm_set1_epi32(1 << 14);
    auto eight = [&](size_t at) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + at));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + at));
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, l), weights), round), 15);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, l), weights), round), 15);
        return _mm_packs_epi32(lo, hi);
    };
    for (; i + 16 <= values; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight(i), eight(i + 8)));
#endif
    for (; i < values; ++i)
        out[i] =
            static_cast<uint8_t>((upper[i] * int32_t(256 - weight) + lower[i] * int32_t(weight) + (1 << 14)) >> 15);
}

// The buffers of drawing pictures, reused by every picture of their thread.
struct ImageScratch {
    std::vector<uint8_t> premultiplied;  // one source row
    std::vector<uint8_t> row;            // one destination row
    std::vector<Tap> columns;
    std::array<std::vector<int16_t>, 2> across;
    std::array<int64_t, 2> across_row{};
};

// Taken out of its slot while in use and put back with its capacity.
thread_local ImageScratch t_image_scratch;

}  // namespace

namespace render {

bool accept_picture(std::string_view canvas, size_t bytes, uint32_t width, uint32_t height) {
    uint64_t expected = 0;
    if (__builtin_mul_overflow(uint64_t{width}, uint64_t{height}, &expected) ||
        __builtin_mul_overflow(expected, uint64_t{4}, &expected))
        expected = std::numeric_limits<uint64_t>::max();
    if (width != 0 && height != 0 && bytes == expected) return true;
    warnf("[tovik] {}::draw_image_data: refusing draw — {}×{} declared, {} bytes provided, expected {}", canvas, width,
          height, bytes, expected);
    return false;
}

}  // namespace render

namespace {

// Where a picture lands: its rectangle rounded to whole pixels, and the part of it inside `box`.
struct Placement {
    int64_t x, y;      // the rounded rectangle's top-left corner
    float rx, ry;      // the same, as the floats the sampling starts from
    float rw, rh;      // its size
    Span visible;
};

std::optional<Placement> place(Rect rect, uint32_t width, render::PixelBox box) noexcept {
    const float rx = std::round(rect.x), ry = std::round(rect.y);
    const float rw = std::round(rect.width), rh = std::round(rect.height);
    if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rw) || !std::isfinite(rh)) return std::nullopt;
    if (rw <= 0.0f || rh <= 0.0f || width > SoftwareCanvas::MAX_WIDTH) return std::nullopt;
    const int64_t x = edge(rx), y = edge(ry);
    const auto span = visible(x, y, edge(double{rx} + rw), edge(double{ry} + rh), box);
    if (!span) return std::nullopt;
    return Placement{x, y, rx, ry, rw, rh, *span};
}

// The picture sampled bilinearly into the rectangle of placement `at`, premultiplied: the
// columns and rows of `at.visible`. Each row is written where into(row, opaque) points, or, where
// that is null, handed to emit(row, pixels); `opaque` tells that both source rows it samples are
// opaque and at opacity 1, and so is the row.
template <typename Into, typename Emit>
void scale_rows(std::span<const uint8_t> bytes, uint32_t width, uint32_t height, const Placement& at,
                const Premultiplier& premultiplier, ImageScratch& scratch, Into&& into, Emit&& emit) {
    const Span& span = at.visible;
    const auto columns = static_cast<size_t>(span.x1 - span.x0);
    const size_t source_stride = size_t{width} * 4;
    std::array<bool, 2> opaque{};
    // Source row r premultiplied into the scratch buffer, or the row itself where that changes
    // nothing; sets opaque[k] for the latter.
    auto premultiplied = [&](const uint8_t* source, size_t n, size_t k) -> const uint8_t* {
        opaque[k] = premultiplier.unchanged(source, n);
        if (opaque[k]) return source;
        scratch.premultiplied.resize(n * 4);
        premultiplier.row(scratch.premultiplied.data(), source, n);
        return scratch.premultiplied.data();
    };
    const double across = static_cast<double>(width) / at.rw, down = static_cast<double>(height) / at.rh;
    scratch.columns.resize(columns);
    for (size_t i = 0; i < columns; ++i)
        scratch.columns[i] = tap(span.x0 + static_cast<int64_t>(i), at.rx, across, width);
    for (auto& buffer : scratch.across) buffer.resize(columns * 4);
    scratch.across_row = {-1, -1};
    scratch.row.resize(columns * 4);
    // Source row r interpolated across, made on first need; rows are asked for in order, so
    // the older of the two buffers is the one to replace.
    auto across_row = [&](uint32_t r, bool& row_opaque) -> const int16_t* {
        for (size_t k = 0; k < 2; ++k)
            if (scratch.across_row[k] == r) {
                row_opaque = opaque[k];
                return scratch.across[k].data();
            }
        const size_t k = scratch.across_row[0] < scratch.across_row[1] ? 0 : 1;
        interpolate_across(premultiplied(bytes.data() + r * source_stride, width, k), scratch.columns,
                           scratch.across[k].data());
        scratch.across_row[k] = r;
        row_opaque = opaque[k];
        return scratch.across[k].data();
    };
    for (int64_t row = span.y0; row < span.y1; ++row) {
        const Tap t = tap(row, at.ry, down, height);
        bool upper_opaque = false, lower_opaque = false;
        const int16_t* upper = across_row(t.first, upper_opaque);
        const int16_t* lower = across_row(t.second, lower_opaque);
        uint8_t* out = into(row, upper_opaque && lower_opaque);
        interpolate_down(upper, lower, t.weight, out != nullptr ? out : scratch.row.data(), columns * 4);
        if (out == nullptr) emit(row, scratch.row.data());
    }
}

bool opaque_pixels(std::span<const uint8_t> pixels) noexcept {
    for (size_t at = 3; at < pixels.size(); at += 4)
        if (pixels[at] != 255) return false;
    return true;
}

// Scaled copies above this size are not kept: a picture that large is mostly outside the canvas.
constexpr uint64_t MAX_SCALED_BYTES = uint64_t{64} << 20;

// Scaled copies up to this size are made by the draw that asks for one; a larger one (a
// wallpaper's is as large as the frame, and touches as much fresh memory as its buffer) waits for
// start_kept_copies.
constexpr uint64_t MADE_AT_THE_DRAW_BYTES = uint64_t{256} << 10;

bool same_opacity(float a, float b) noexcept { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The picture scaled to width × height at `opacity`, premultiplied, with the rows draw_scaled
// copies. `opaque` tells that the picture is opaque and `opacity` 1: bilinear samples of opaque
// pixels are opaque; a copy that only happens to be opaque is blended, which gives the same pixels.
std::shared_ptr<const ScaledPicture> scaled_copy(const ImageData& image, uint32_t width, uint32_t height, float opacity,
                                                 bool opaque) {
    auto made = std::make_shared<ScaledPicture>();
    made->width = width;
    made->height = height;
    made->opacity = opacity;
    made->opaque = opaque;
    made->pixels.resize(uint64_t{width} * height * 4);
    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    const Placement whole{0, 0, 0.0f, 0.0f, w, h, {0, 0, width, height}};
    const Premultiplier premultiplier(opacity, size_t{width} * height);
    ImageScratch scratch = std::exchange(t_image_scratch, {});
    scale_rows(
        image.pixels(), image.width(), image.height(), whole, premultiplier, scratch,
        [&](int64_t row, bool) { return made->pixels.data() + static_cast<size_t>(row) * width * 4; },
        [](int64_t, const uint8_t*) {});
    t_image_scratch = std::move(scratch);
    return made;
}

}  // namespace

// A copy a draw asked for, which `marker` stands for in the picture's cache until it is made.
struct SoftwareCanvas::PendingCopy {
    ImageData image;
    std::shared_ptr<const ScaledPicture> marker;
    bool opaque = false;  // the picture is opaque and drawn at opacity 1
};

std::future<void> SoftwareCanvas::start_kept_copies() {
    if (m_pending_copies.empty()) {
        std::promise<void> none;
        none.set_value();
        return none.get_future();
    }
    // Shared, so that it is still there to run here when no thread can be started.
    auto make = std::make_shared<std::packaged_task<void()>>([copies = std::exchange(m_pending_copies, {})] {
        for (const std::shared_ptr<PendingCopy>& copy : copies) {
            const ScaledPicture& asked = *copy->marker;
            copy->image.cache()->replace(
                copy->marker, scaled_copy(copy->image, asked.width, asked.height, asked.opacity, copy->opaque));
        }
    });
    std::future<void> made = make->get_future();
    try {
        std::thread([make] { (*make)(); }).detach();
    } catch (const std::system_error&) {
        (*make)();
    }
    return made;
}

void SoftwareCanvas::draw_image_data(std::span<const uint8_t> bytes, uint32_t width, uint32_t height, Rect rect,
                                     float opacity) {
    if (!render::accept_picture("SoftwareCanvas", bytes.size(), width, height)) return;
    const std::optional<Placement> at = place(rect, width, drawable_box());
    if (!at) return;
    const Span& span = at->visible;
    const render::Target into = target();

    const auto columns = static_cast<size_t>(span.x1 - span.x0);
    const Premultiplier premultiplier(opacity * m_fields.opacity, columns * static_cast<size_t>(span.y1 - span.y0));
    const uint8_t* mask = into.mask;
    auto composite = [&](int64_t row, const uint8_t* pixels) {
        const int64_t offset = row * this->width() + span.x0;
        over_row(into.pixels + offset * 4, pixels, mask != nullptr ? mask + offset : nullptr, columns);
    };
    ImageScratch scratch = std::exchange(t_image_scratch, {});

    if (at->rw == static_cast<float>(width) && at->rh == static_cast<float>(height)) {
        // At its own size on whole pixels, the bilinear sample is the source pixel itself.
        const size_t source_stride = size_t{width} * 4;
        for (int64_t row = span.y0; row < span.y1; ++row) {
            const uint8_t* source = bytes.data() + (row - at->y) * source_stride + (span.x0 - at->x) * 4;
            if (premultiplier.unchanged(source, columns)) {
                if (mask == nullptr)
                    std::memcpy(into.pixels + (row * this->width() + span.x0) * 4, source, columns * 4);
                else
                    composite(row, source);
                continue;
            }
            scratch.premultiplied.resize(columns * 4);
            premultiplier.row(scratch.premultiplied.data(), source, columns);
            composite(row, scratch.premultiplied.data());
        }
        t_image_scratch = std::move(scratch);
        return;
    }
    // Opaque rows need no blending: they are sampled straight into the canvas.
    auto straight = [&](int64_t row, bool opaque) -> uint8_t* {
        return opaque && mask == nullptr ? into.pixels + (row * this->width() + span.x0) * 4 : nullptr;
    };
    scale_rows(bytes, width, height, *at, premultiplier, scratch, straight, composite);
    t_image_scratch = std::move(scratch);
}

void SoftwareCanvas::draw_image_data(const ImageData& image, uint32_t width, uint32_t height, Rect rect,
                                     float opacity) {
    PictureCache* cache = image.cache();
    const std::optional<Placement> at = place(rect, width, drawable_box());
    // Anything else takes the plain path, which refuses what it must.
    const bool fits = cache != nullptr && width == image.width() && height == image.height() && at &&
                      image.pixels().size() == uint64_t{width} * height * 4;
    if (!fits) {
        draw_image_data(image.pixels(), width, height, rect, opacity);
        return;
    }
    const auto rw = static_cast<uint32_t>(at->rw), rh = static_cast<uint32_t>(at->rh);
    const float effective = opacity * m_fields.opacity;
    const bool covers = !m_clip.active() && at->visible.x0 == 0 && at->visible.y0 == 0 &&
                        at->visible.x1 == this->width() && at->visible.y1 == this->height();

    // Whether the picture itself is opaque, found once.
    auto opaque_source = [&] {
        if (cache->opaque() < 0) cache->set_opaque(opaque_pixels(image.pixels()));
        return cache->opaque() == 1;
    };
    if (rw == width && rh == height) {
        // An opaque picture over the whole canvas hides whatever a clear would have left.
        if (covers && m_pending_clear && effective == 1.0f && opaque_source()) m_pending_clear.reset();
        draw_image_data(image.pixels(), width, height, rect, opacity);
        return;
    }
    if (uint64_t{rw} * rh * 4 > MAX_SCALED_BYTES) {
        draw_image_data(image.pixels(), width, height, rect, opacity);
        return;
    }

    std::shared_ptr<const ScaledPicture> scaled = cache->scaled();
    const bool seen = scaled && scaled->width == rw && scaled->height == rh && same_opacity(scaled->opacity, effective);
    // Only a picture drawn whole at one size a second time is worth keeping scaled: a screen
    // that settles after its first frame never holds a copy of its wallpaper, and a partial frame
    // samples only its damage.
    const bool asks = seen && scaled->pixels.empty() && scaled->maker.expired() && !m_clip.active();
    if (asks && uint64_t{rw} * rh * 4 <= MADE_AT_THE_DRAW_BYTES) {
        scaled = scaled_copy(image, rw, rh, effective, effective == 1.0f && opaque_source());
        cache->keep(scaled);
    } else if (!seen || scaled->pixels.empty()) {
        // Sampled where it shows, while the copy it asks for, if any, is made later.
        if ((!seen && !m_clip.active()) || asks) {
            auto marker = std::make_shared<ScaledPicture>();
            marker->width = rw;
            marker->height = rh;
            marker->opacity = effective;
            if (asks) {
                auto pending =
                    std::make_shared<PendingCopy>(PendingCopy{image, marker, effective == 1.0f && opaque_source()});
                marker->maker = pending;
                m_pending_copies.push_back(std::move(pending));
            }
            cache->keep(std::move(marker));
        }
        if (covers && effective == 1.0f && opaque_source()) m_pending_clear.reset();
        draw_image_data(image.pixels(), width, height, rect, opacity);
        return;
    }
    if (covers && scaled->opaque) m_pending_clear.reset();
    draw_scaled(*scaled, at->x, at->y);
}

void SoftwareCanvas::draw_scaled(const ScaledPicture& picture, int64_t x, int64_t y) {
    const auto span = visible(x, y, x + picture.width, y + picture.height, drawable_box());
    if (!span) return;
    const render::Target into = target();
    const auto columns = static_cast<size_t>(span->x1 - span->x0);
    for (int64_t row = span->y0; row < span->y1; ++row) {
        const int64_t offset = row * width() + span->x0;
        const uint8_t* source = picture.pixels.data() + ((row - y) * picture.width + (span->x0 - x)) * 4;
        if (picture.opaque && into.mask == nullptr)
            std::memcpy(into.pixels + offset * 4, source, columns * 4);
        else
            over_row(into.pixels + offset * 4, source, into.mask != nullptr ? into.mask + offset : nullptr, columns);
    }
}

void SoftwareCanvas::blit(const SoftwareCanvas& source, int32_t x, int32_t y) {
    const auto span = visible(x, y, int64_t{x} + source.width(), int64_t{y} + source.height(), drawable_box());
    if (!span) return;
    const render::Target into = target();
    const std::span<const uint8_t> from = source.pixels();
    const auto columns = static_cast<size_t>(span->x1 - span->x0);
    for (int64_t row = span->y0; row < span->y1; ++row) {
        const int64_t at = row * width() + span->x0;
        const uint8_t* s = from.data() + ((row - y) * source.width() + (span->x0 - x)) * 4;
        over_row(into.pixels + at * 4, s, into.mask != nullptr ? into.mask + at : nullptr, columns);
    }
}

void SoftwareCanvas::swap_red_blue(std::span<const Rect> rects) noexcept {
    settle_clear();
    if (rects.empty()) {
        render::swap_red_blue(m_pixels.data(), m_pixels.data(), m_pixels.size() / 4);
        return;
    }
    const int64_t w = width(), h = height();
    // Each row's spans, merged so that no pixel is swapped twice.
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (int64_t y = 0; y < h; ++y) {
        spans.clear();
        for (const Rect& r : rects) {
            const double top = std::floor(r.y), bottom = std::ceil(double{r.y} + r.height);
            if (!(top <= static_cast<double>(y) && static_cast<double>(y) < bottom)) continue;
            const int64_t x0 = std::max<int64_t>(0, edge(std::floor(r.x)));
            const int64_t x1 = std::min<int64_t>(w, edge(std::ceil(double{r.x} + r.width)));
            if (x0 < x1) spans.emplace_back(x0, x1);
        }
        std::sort(spans.begin(), spans.end());
        int64_t done = 0;
        uint8_t* row = m_pixels.data() + y * w * 4;
        for (auto [x0, x1] : spans) {
            const int64_t from = std::max(x0, done);
            if (from < x1) render::swap_red_blue(row + from * 4, row + from * 4, static_cast<size_t>(x1 - from));
            done = std::max(done, x1);
        }
    }
}

void SoftwareCanvas::copy_to_buffer(std::span<uint8_t> destination, bool swap_red_blue) const noexcept {
    settle_clear();
    const size_t n = std::min(m_pixels.size(), destination.size());
    if (n == 0) return;
    if (!swap_red_blue) {
        std::memcpy(destination.data(), m_pixels.data(), n);
        return;
    }
    render::swap_red_blue(m_pixels.data(), destination.data(), n / 4);
}

}  // namespace tovik
