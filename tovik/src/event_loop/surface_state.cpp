/*
 * Maps between the loop's surface records and the Wayland objects behind them. SurfaceRole finds
 * the wl_surface of whichever role a record holds, and the lookups further down go the other way,
 * from a wl_surface to its record. Surfaces reaches the main surface and the overlays through a
 * SurfaceTarget, while lock surfaces sit in a list of their own with a separate lookup. Records
 * taken out of use are moved to the retired list instead of being destroyed on the spot.
 */
#include "event_loop/surface_state.hpp"

#include <algorithm>
#include <limits>

#include "canvas.hpp"
#include "egl_context.hpp"
#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/wayland/layer.hpp"
#include "platform/wayland/lock_surface.hpp"
#include "platform/wayland/protocols/xdg_shell.hpp"
#include "platform/wayland/shm.hpp"
#include "platform/wayland/xdg.hpp"

namespace tovik {
namespace {

constexpr uint64_t kBytesPerPixel = 4;

// Clamps instead of wrapping: 3,000,000,000 × 2 gives 4,294,967,295, where plain 32-bit arithmetic
// would give 1,705,032,704.
uint32_t saturating_mul(uint32_t a, uint32_t b) {
    uint64_t product = uint64_t{a} * b;
    return static_cast<uint32_t>(std::min<uint64_t>(product, std::numeric_limits<uint32_t>::max()));
}

}  // namespace


::wl_surface* SurfaceRole::wl_surface() const {
    // One overload for each role, so a role added to the variant does not compile here until it is
    // handled. Null means that the role has no surface yet, as with a pending layer.
    struct Visitor {
        ::wl_surface* operator()(const Layer& role) const {
            return role.surface ? role.surface->surface().wl() : nullptr;
        }
        ::wl_surface* operator()(const Window& role) const {
            return role.window ? role.window->surface().wl() : nullptr;
        }
        ::wl_surface* operator()(const PendingLayer&) const { return nullptr; }
        ::wl_surface* operator()(const Popup& role) const {
            return role.popup ? role.popup->surface().wl() : nullptr;
        }
        ::wl_surface* operator()(const Lock& role) const {
            return role.surface ? role.surface->surface().wl() : nullptr;
        }
    };
    return std::visit(Visitor{}, kind);
}

::wl_surface* SurfaceRole::created_wl_surface() const {
    ::wl_surface* surface = wl_surface();
    // For callers that run only once the surface exists, such as a frame commit; a null pointer
    // stops here and is not passed on to Wayland.
    if (!surface) unreachable("surface not yet created");
    return surface;
}

platform::XdgWindow* SurfaceRole::window() const {
    const auto* window = std::get_if<Window>(&kind);
    return window ? window->window.get() : nullptr;
}

bool SurfaceRole::resizable_window() const {
    const platform::XdgWindow* xdg = window();
    if (!xdg) return false;
    return std::ranges::none_of(xdg->proposal().states, [](uint32_t state) {
        // xdg-shell numbers the four tiled states 5 to 8 in a row, so a range test covers them.
        // Activated (4) and suspended (9) fall outside it and leave the window resizable.
        return state == XDG_TOPLEVEL_STATE_MAXIMIZED || state == XDG_TOPLEVEL_STATE_FULLSCREEN ||
               (state >= XDG_TOPLEVEL_STATE_TILED_LEFT && state <= XDG_TOPLEVEL_STATE_TILED_BOTTOM);
    });
}

// A surface of 1920 × 1080 at scale 2 gives 3840 × 2160 pixels and 33,177,600 bytes.
PhysicalSize physical_size(uint32_t width, uint32_t height, int32_t scale) {
    auto s = static_cast<uint32_t>(std::max(scale, 1));
    PhysicalSize size{saturating_mul(width, s), saturating_mul(height, s)};
    size.bytes = uint64_t{size.width} * size.height * kBytesPerPixel;
    return size;
}

// Defaulted here, where the types its unique_ptr members own are complete; destroying such a
// member needs the full type.
DrawTarget::DrawTarget() = default;
DrawTarget::DrawTarget(DrawTarget&&) noexcept = default;
DrawTarget& DrawTarget::operator=(DrawTarget&&) noexcept = default;
DrawTarget::~DrawTarget() = default;

SurfaceState new_surface_state(SurfaceRole role, std::string title, float title_bar_height) {
    return SurfaceState{
        .role = std::move(role),
        .title = std::move(title),
        .title_bar_height = title_bar_height,
        .default_title_bar_height = title_bar_height,
    };
}

Subsurface::~Subsurface() = default;

Surfaces::Surfaces(SurfaceState main_surface) : main(std::move(main_surface)) {}
Surfaces::~Surfaces() = default;

// The overlay must be registered, or the invariant fails. Use find() for a target that may have
// been removed meanwhile.
const SurfaceState& Surfaces::surface(SurfaceTarget target) const {
    std::optional<OverlayId> id = target.overlay_id();
    if (!id) return main;
    auto it = overlays.find(*id);
    invariant(it != overlays.end(), "surface(): overlay not registered");
    return it->second;
}

SurfaceState& Surfaces::surface_mut(SurfaceTarget target) {
    std::optional<OverlayId> id = target.overlay_id();
    if (!id) return main;
    auto it = overlays.find(*id);
    invariant(it != overlays.end(), "surface_mut(): overlay not registered");
    return it->second;
}

SurfaceState* Surfaces::find(SurfaceTarget target) {
    std::optional<OverlayId> id = target.overlay_id();
    if (!id) return &main;
    auto it = overlays.find(*id);
    return it == overlays.end() ? nullptr : &it->second;
}

// Looks at the main surface and the overlays; lock surfaces are not counted.
bool Surfaces::any_pressed() const {
    return !main.input.pressed.empty() ||
           std::ranges::any_of(overlays, [](const auto& entry) { return !entry.second.input.pressed.empty(); });
}

void Surfaces::retire(SurfaceState record) { retired.push_back(std::move(record)); }

// With locks A, B, C and only B gone, the partition gives A, C, B: B's state is retired, A and C
// keep their order, and the result is 1. The states are moved out before the erase, which would
// otherwise destroy them.
size_t Surfaces::retire_locks_if(const std::function<bool(const OutputSurface&)>& gone) {
    auto kept = std::stable_partition(locks.begin(), locks.end(), [&](const OutputSurface& lock) { return !gone(lock); });
    const auto count = static_cast<size_t>(locks.end() - kept);
    for (auto it = kept; it != locks.end(); ++it) retire(std::move(it->state));
    locks.erase(kept, locks.end());
    return count;
}

std::optional<SurfaceTarget> surface_for_wl_surface(const Surfaces& surfaces, const wl_surface* surface) {
    // Needed because a role without a surface also reports null: a null argument would otherwise
    // match a main surface that is still pending.
    if (!surface) return std::nullopt;
    if (surfaces.main.role.wl_surface() == surface) return SurfaceTarget::main();
    for (const auto& [id, state] : surfaces.overlays) {
        if (state.role.wl_surface() == surface) return SurfaceTarget::overlay(id);
    }
    return std::nullopt;
}

// Searches only the lock surfaces, which surface_for_wl_surface does not cover because a
// SurfaceTarget names the main surface or an overlay.
OutputSurface* output_surface_for_wl_surface(Surfaces& surfaces, const wl_surface* surface) {
    if (!surface) return nullptr;
    for (OutputSurface& output : surfaces.locks) {
        if (output.state.role.wl_surface() == surface) return &output;
    }
    return nullptr;
}

// The overlay's top-left corner relative to the main surface, in the same units as the surfaces'
// width and height. The main surface itself, an unknown overlay and one without recorded edges all
// give the origin.
std::pair<float, float> overlay_origin(const Surfaces& surfaces, SurfaceTarget target) {
    const std::optional<OverlayId> id = target.overlay_id();
    if (!id) return {0.0f, 0.0f};
    auto it = surfaces.overlays.find(*id);
    if (it == surfaces.overlays.end()) return {0.0f, 0.0f};
    // Popups hang from the main surface, which placed them where their configure says.
    if (const auto* popup = std::get_if<SurfaceRole::Popup>(&it->second.role.kind)) {
        const platform::XdgPopup::Placement& placement = popup->popup->placement();
        return {static_cast<float>(placement.x), static_cast<float>(placement.y)};
    }
    if (!it->second.placement.layer_edges) return {0.0f, 0.0f};
    const LayerEdges& edges = *it->second.placement.layer_edges;
    const SurfaceState& main = surfaces.main;
    // With 1920 outside and 400 inside, a start edge gives 0, an end edge alone 1520 and neither
    // 760, which centres it. With both edges set, the start wins.
    const auto axis = [](bool start, bool end, uint32_t outer, uint32_t inner) {
        if (start) return 0.0f;
        // Subtracted as floats, so an overlay larger than the main surface gets a negative offset
        // where unsigned numbers would wrap.
        const float room = static_cast<float>(outer) - static_cast<float>(inner);
        return end ? room : room / 2.0f;
    };
    return {axis(edges.left, edges.right, main.width, it->second.width),
            axis(edges.top, edges.bottom, main.height, it->second.height)};
}

}  // namespace tovik
