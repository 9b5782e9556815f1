/*
 * Gives a new surface the layer-shell role and passes the role's configure and closed events to
 * the owner as one variant type. The surface is created first because the role request needs its
 * wl_surface. No configure is acknowledged here; the serial goes to the owner with the size.
 */
#include "platform/wayland/layer.hpp"

#include "platform/error.hpp"

namespace tovik::platform {

struct LayerListeners {
    static void emit(LayerSurface& self, const LayerSurface::Event& event) {
        // With no callback set the event is dropped, so on_event should be in place before the
        // connection is next dispatched after create().
        if (self.on_event) self.on_event(event);
    }

    static constexpr zwlr_layer_surface_v1_listener kLayer = {
        .configure =
            [](void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width,
               uint32_t height) {
                emit(*static_cast<LayerSurface*>(data),
                     LayerSurface::Configure{serial, width, height});
            },
        .closed =
            [](void* data, zwlr_layer_surface_v1*) {
                emit(*static_cast<LayerSurface*>(data), LayerSurface::Closed{});
            },
    };
};

std::expected<std::shared_ptr<LayerSurface>, WaylandError> LayerSurface::create(
    wl_compositor* compositor, Outputs* outputs, zwlr_layer_shell_v1* shell, wl_output* output,
    uint32_t layer, const std::string& name_space) {
    auto surface = TOVIK_TRY(Surface::create(compositor, outputs));
    std::shared_ptr<LayerSurface> self(new LayerSurface());
    self->m_surface = std::move(surface);
    self->m_layer_surface.reset(zwlr_layer_shell_v1_get_layer_surface(
        shell, self->m_surface->wl(), output, layer, name_space.c_str()));
    if (!self->m_layer_surface)
        return std::unexpected(WaylandError{"zwlr_layer_shell_v1.get_layer_surface failed"});
    // The listener gets a plain pointer that holds no share of ownership. The object cannot be
    // copied or moved, so the address stays valid as long as the proxy it owns.
    zwlr_layer_surface_v1_add_listener(self->wl(), &LayerListeners::kLayer, self.get());
    return self;
}

}  // namespace tovik::platform
