#pragma once
// The names the application and the loop share for surfaces: an overlay's identity, the main
// surface or one overlay as a target, and the edges a layer-shell surface is anchored to.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/core.h>

#include "platform/error.hpp"

namespace tovik {

// An overlay's identity across loop turns.
struct OverlayId {
    uint32_t value = 0;
    // The id named by a text key: the low 32 bits of SipHash-1-3 (keys 0) over the key's bytes
    // and one byte 0xFF. The application's keys and the toolkit's own share this one space.
    static OverlayId from_key(std::string_view key);
    friend bool operator==(OverlayId, OverlayId) = default;
    std::string to_string() const { return fmt::format("OverlayId({})", value); }  // "OverlayId(42)"
};

// Names the main surface or one overlay.
class SurfaceTarget {
public:
    static constexpr SurfaceTarget main() noexcept { return {}; }
    static constexpr SurfaceTarget overlay(OverlayId id) noexcept { return SurfaceTarget(id); }

    constexpr bool is_main() const noexcept { return !m_overlay; }
    constexpr std::optional<OverlayId> overlay_id() const noexcept {
        return m_overlay ? std::optional(m_id) : std::nullopt;
    }
    friend constexpr bool operator==(SurfaceTarget, SurfaceTarget) = default;

private:
    constexpr SurfaceTarget() = default;
    constexpr explicit SurfaceTarget(OverlayId id) : m_overlay(true), m_id(id) {}
    bool m_overlay = false;
    OverlayId m_id{};
};

struct LayerEdges {
    bool top = false, bottom = false, left = false, right = false;
};

}  // namespace tovik

template <>
struct std::hash<tovik::OverlayId> {
    size_t operator()(tovik::OverlayId id) const noexcept { return std::hash<uint32_t>()(id.value); }
};
