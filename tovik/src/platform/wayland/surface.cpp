#include "platform/wayland/surface.hpp"

#include <algorithm>

namespace tovik::platform {

struct SurfaceListeners {
    static constexpr wl_surface_listener kSurface = {
        .enter =
            [](void* data, wl_surface*, wl_output* output) {
                auto& self = *static_cast<Surface*>(data);
                if (std::find(self.m_entered.begin(), self.m_entered.end(), output) ==
                    self.m_entered.end())
                    self.m_entered.push_back(output);
                self.refresh_scale();
            },
        .leave =
            [](void* data, wl_surface*, wl_output* output) {
                auto& self = *static_cast<Surface*>(data);
                std::erase(self.m_entered, output);
                self.refresh_scale();
            },
    };
};

std::expected<std::unique_ptr<Surface>, WaylandError> Surface::create(wl_compositor* compositor,
                                                                      Outputs* outputs) {
    WlPtr<wl_surface> proxy(wl_compositor_create_surface(compositor));
    if (!proxy) return std::unexpected(WaylandError{"wl_compositor.create_surface failed"});
    std::unique_ptr<Surface> surface(new Surface(std::move(proxy), outputs));
    wl_surface_add_listener(surface->wl(), &SurfaceListeners::kSurface, surface.get());
    if (outputs) outputs->attach(*surface);
    return surface;
}

Surface::~Surface() {
    if (m_outputs) m_outputs->detach(*this);
}

void Surface::refresh_scale() {
    int32_t scale = 1;
    for (const wl_output* entered : m_entered) {
        if (const Output* output = m_outputs ? m_outputs->find(entered) : nullptr)
            scale = std::max(scale, output->info().scale);
    }
    if (scale == m_scale) return;
    m_scale = scale;
    if (on_scale_changed) on_scale_changed(scale);
}

void Surface::output_gone(const wl_output* output) {
    std::erase(m_entered, output);
    refresh_scale();
}

}  // namespace tovik::platform
