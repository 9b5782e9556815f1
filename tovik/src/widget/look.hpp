#pragma once
// What an element draws, for telling a rebuilt tree's drawing from the last one's: a rebuilt view
// or overlay brings new callbacks every time, so the trees themselves never compare equal.
// Callbacks, keys, tooltips, cursors and link values do not show and are left out.

#include <bit>
#include <cstdint>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "widget/element.hpp"

namespace tovik {

// One element a paint drew, records or not, or a part of one that its painter tells apart (a
// multi-line text edit's rows): the extent it paints and a fingerprint of what it draws there.
struct DrawnLook {
    Rect extent{};
    uint64_t look = 0;
    bool operator==(const DrawnLook&) const = default;
};

// Folds drawn values into 64 bits, as element_look does; not meant to stand up to chosen input.
class LookFold {
public:
    uint64_t value() const noexcept { return m_h; }
    void mix(uint64_t v) noexcept { m_h = (std::rotl(m_h, 5) ^ v) * 0x9E3779B97F4A7C15ull; }
    template <typename T>
        requires(std::is_integral_v<T> || std::is_enum_v<T>)
    void add(T v) noexcept {
        mix(static_cast<uint64_t>(v));
    }
    void add(float v) noexcept { mix(std::bit_cast<uint32_t>(v)); }
    void add(std::string_view s) noexcept;
    void add(Color c) noexcept { add_all(c.red, c.green, c.blue, c.alpha); }
    void add(const Rect& r) noexcept { add_all(r.x, r.y, r.width, r.height); }
    template <typename... T>
    void add_all(const T&... v) {
        (add(v), ...);
    }

private:
    uint64_t m_h = 0xCBF29CE484222325ull;
};

// A fingerprint of what the element draws by itself, its children left out: two elements with
// the same fingerprint draw alike in the same rectangle. A text edit's text is left out too (its
// record keeps the text; a paint keeps no digest of a password). A custom area counts as its
// painter object: a painter drawing something new comes as a new painter.
//
// What the fingerprint names by its address (a painter, a picture's pixels) goes into `holds`,
// which must live as long as the fingerprint is compared: an address freed meanwhile can come
// back as another painter's or picture's.
using LookHolds = std::vector<std::shared_ptr<const void>>;
uint64_t element_look(const Element& element, LookHolds* holds = nullptr);

// Whether two whole trees draw alike, children and edit texts included. A tree holding a custom
// area never does: its painter may draw anything at any call.
bool trees_look_alike(const Element& a, const Element& b);

}  // namespace tovik
