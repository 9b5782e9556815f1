#pragma once
// The role object of a whole-output surface on wlr-layer-shell. It owns its surface; the owner
// answers configure events.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/wayland/fwd.hpp"
#include "platform/wayland/protocols/layer_shell.hpp"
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

}  // namespace tovik::platform
