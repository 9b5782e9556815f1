#pragma once
// Role objects of whole-output surfaces: a wlr-layer-shell layer surface, and the per-output
// surface of a session lock. Each owns its surface; the owner answers configure events.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/wayland/output.hpp"
#include "platform/wayland/proxy.hpp"
#include "platform/wayland/surface.hpp"

namespace tovik::platform {

class LayerSurface {
public:
    struct Configure {
        uint32_t serial;  // answer with ack_configure
        uint32_t width, height;
    };
    struct Closed {};
    using Event = std::variant<Configure, Closed>;

    // A layer surface on a new surface; `output` null lets the compositor choose. Nothing is
    // committed.
    static std::expected<std::shared_ptr<LayerSurface>, WaylandError> create(
        wl_compositor* compositor, Outputs* outputs, zwlr_layer_shell_v1* shell, wl_output* output,
        uint32_t layer, const std::string& name_space);
    LayerSurface(const LayerSurface&) = delete;
    LayerSurface& operator=(const LayerSurface&) = delete;

    Surface& surface() const { return *m_surface; }
    zwlr_layer_surface_v1* wl() const { return m_layer_surface.get(); }

    void ack_configure(uint32_t serial) const { zwlr_layer_surface_v1_ack_configure(wl(), serial); }

    std::function<void(const Event&)> on_event;

private:
    friend struct LayerListeners;
    LayerSurface() = default;

    std::unique_ptr<Surface> m_surface;
    WlPtr<zwlr_layer_surface_v1> m_layer_surface;
};

class LockSurface {
public:
    struct Configure {
        uint32_t serial;
        uint32_t width, height;
    };

    static std::expected<std::shared_ptr<LockSurface>, WaylandError> create(
        wl_compositor* compositor, Outputs* outputs, ext_session_lock_v1* lock, wl_output* output);
    LockSurface(const LockSurface&) = delete;
    LockSurface& operator=(const LockSurface&) = delete;

    Surface& surface() const { return *m_surface; }
    ext_session_lock_surface_v1* wl() const { return m_lock_surface.get(); }

    void ack_configure(uint32_t serial) const {
        ext_session_lock_surface_v1_ack_configure(wl(), serial);
    }

    std::function<void(const Configure&)> on_configure;

private:
    friend struct LayerListeners;
    LockSurface() = default;

    std::unique_ptr<Surface> m_surface;
    WlPtr<ext_session_lock_surface_v1> m_lock_surface;
};

}  // namespace tovik::platform
