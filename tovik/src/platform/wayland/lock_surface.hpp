/*
 * Pairs a surface with its lock role: create() sets up both, on_configure reports the size wanted,
 * and the owner replies with ack_configure and draws on surface().
 */
#pragma once
// The per-output surface of a session lock (ext-session-lock). It owns its surface; the owner
// answers configure events.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>

#include "platform/wayland/fwd.hpp"
#include "platform/wayland/protocols/session_lock.hpp"
#include "platform/wayland/surface.hpp"

namespace tovik::platform {

class LockSurface {
public:
    struct Configure {
        // To be handed back through ack_configure.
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

    // Empty until the owner sets it after create() returns; it runs while Wayland events are being
    // dispatched.
    std::function<void(const Configure&)> on_configure;

private:
    friend struct LockListeners;
    LockSurface() = default;

    std::unique_ptr<Surface> m_surface;
    // Declared after m_surface and so destroyed before it: the role object goes first, then the
    // wl_surface it was made for.
    WlPtr<ext_session_lock_surface_v1> m_lock_surface;
};

}  // namespace tovik::platform
