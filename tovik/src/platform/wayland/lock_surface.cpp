/*
 * Creates the surface a session lock shows on one output and forwards its configure events, serial
 * included, to the owner's callback, without acknowledging them itself.
 */
#include "platform/wayland/lock_surface.hpp"

#include "platform/error.hpp"

namespace tovik::platform {

struct LockListeners {
    static constexpr ext_session_lock_surface_v1_listener kLock = {
        .configure =
            [](void* data, ext_session_lock_surface_v1*, uint32_t serial, uint32_t width,
               uint32_t height) {
                auto& self = *static_cast<LockSurface*>(data);
                // A configure that finds no callback is lost and stays unacknowledged, so
                // on_configure has to be set before events are dispatched.
                if (self.on_configure) self.on_configure({serial, width, height});
            },
    };
};

std::expected<std::shared_ptr<LockSurface>, WaylandError> LockSurface::create(
    wl_compositor* compositor, Outputs* outputs, ext_session_lock_v1* lock, wl_output* output) {
    auto surface = TOVIK_TRY(Surface::create(compositor, outputs));
    std::shared_ptr<LockSurface> self(new LockSurface());
    self->m_surface = std::move(surface);
    self->m_lock_surface.reset(
        ext_session_lock_v1_get_lock_surface(lock, self->m_surface->wl(), output));
    if (!self->m_lock_surface)
        return std::unexpected(WaylandError{"ext_session_lock_v1.get_lock_surface failed"});
    // The raw pointer given here does not keep the object alive; the caller must hold the returned
    // shared_ptr for as long as it wants events.
    ext_session_lock_surface_v1_add_listener(self->wl(), &LockListeners::kLock, self.get());
    return self;
}

}  // namespace tovik::platform
