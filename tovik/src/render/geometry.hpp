#pragma once
// The geometry every layer shares: rectangles, corner radii and lengths, in 32-bit float physical
// pixels, origin top left, y growing downward; and the few rectangle operations, written once.
// Needs nothing but <cstdint>, so any header may include it at almost no cost: <cmath> and
// <optional> would each bring thousands of lines to every file of the tree.

#include <cstdint>

namespace tovik {

struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const Rect&) const = default;
};

// A radius of 0 or less gives a square corner.
struct CornerRadii {
    float top_left = 0.0f;
    float top_right = 0.0f;
    float bottom_right = 0.0f;
    float bottom_left = 0.0f;

    static constexpr CornerRadii all(float radius) { return {radius, radius, radius, radius}; }
    bool operator==(const CornerRadii&) const = default;
};

// W and H are the viewport's width and height, F the UI factor.
enum class LengthUnit : uint32_t {
    Px = 0,           // value
    Vw = 1,           // W × value / 100
    Vh = 2,           // H × value / 100
    Vmin = 3,         // min(W, H) × value / 100
    Vmax = 4,         // max(W, H) × value / 100
    Orientation = 5,  // portrait or square: W × value / 100; landscape: H × landscape_value / 100
    Rem = 6,          // value × 16
    Scaled = 7,       // value × F
};

// A bound of a length in resolved pixels, or none: what std::optional<float> would hold.
class LengthBound {
public:
    constexpr LengthBound() noexcept = default;
    constexpr LengthBound(float value) noexcept : m_value(value), m_set(true) {}

    constexpr explicit operator bool() const noexcept { return m_set; }
    constexpr float operator*() const noexcept { return m_value; }
    // Both none, or both holding equal values (so a NaN bound equals no other).
    constexpr bool operator==(const LengthBound& other) const noexcept {
        return m_set == other.m_set && (!m_set || m_value == other.m_value);
    }

private:
    float m_value = 0.0f;
    bool m_set = false;
};

// A size in a unit with optional bounds in resolved pixels. Bounds given the wrong way round
// (min above max) still hold the value between them.
struct Length {
    LengthBound min{};
    LengthBound max{};
    LengthUnit unit = LengthUnit::Px;
    float value = 0.0f;
    float landscape_value = 0.0f;

    bool operator==(const Length&) const = default;
};

struct ViewportSize {
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const ViewportSize&) const = default;
};

// The operations below use the builtins that std::isnan, std::fmax and std::fmin stand for.

inline bool has_nan(Rect r) noexcept {
    return __builtin_isnan(r.x) || __builtin_isnan(r.y) || __builtin_isnan(r.width) || __builtin_isnan(r.height);
}

// Both sides above 0 (so never true with a NaN side).
inline bool has_area(Rect r) noexcept { return r.width > 0.0f && r.height > 0.0f; }

// Whether the point lies inside or on an edge: hit tests include all four edges.
inline bool contains(Rect r, float x, float y) noexcept {
    return x >= r.x && x <= r.x + r.width && y >= r.y && y <= r.y + r.height;
}

// Whether the rectangles share an area; touching edges do not.
inline bool overlaps(Rect a, Rect b) noexcept {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// The part of `a` inside `b`: without an overlap it keeps the corner where they would meet and
// gets no size. A rectangle with a NaN meets nothing: the empty rectangle at the origin.
inline Rect intersection(Rect a, Rect b) noexcept {
    if (has_nan(a) || has_nan(b)) return {};
    const float x0 = __builtin_fmaxf(a.x, b.x), y0 = __builtin_fmaxf(a.y, b.y);
    const float x1 = __builtin_fminf(a.x + a.width, b.x + b.width);
    const float y1 = __builtin_fminf(a.y + a.height, b.y + b.height);
    return {x0, y0, __builtin_fmaxf(x1 - x0, 0.0f), __builtin_fmaxf(y1 - y0, 0.0f)};
}

// Grown outward by `by` on every side (shrunk for a negative `by`).
inline Rect inflated(Rect r, float by) noexcept {
    return {r.x - by, r.y - by, r.width + 2.0f * by, r.height + 2.0f * by};
}

inline Rect translated(Rect r, float dx, float dy) noexcept { return {r.x + dx, r.y + dy, r.width, r.height}; }

}  // namespace tovik
