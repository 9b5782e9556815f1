/*
 * Tracks the outputs a surface is on, turns them into one integer scale, and sends scale and
 * damage requests in the form the surface's version accepts. Enter and leave events,
 * expect_output() and output_gone() each edit the tracked outputs and then call refresh_scale(),
 * which recomputes the factor from scratch and reports it if it differs. The listener holds the
 * Surface's plain heap address, which stays the same when the unique_ptr from create() is moved.
 */
#include "platform/wayland/surface.hpp"

#include <algorithm>
#include <limits>

#include "platform/wayland/output.hpp"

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

void Surface::expect_output(const wl_output* output) {
    m_expected = output;
    refresh_scale();
}

void Surface::refresh_scale() {
    int32_t scale = 1;
    for (const wl_output* entered : m_entered) {
        // An output that Outputs does not find is skipped: entered outputs of scale 1 and 2 give
        // 2, and a list of unknown ones gives 1.
        if (const Output* output = m_outputs ? m_outputs->find(entered) : nullptr)
            scale = std::max(scale, output->info().scale);
    }
    if (m_entered.empty() && m_expected && m_outputs) {
        // An unset m_expected never gets here, while one that is set but holds null picks the
        // first listed output.
        const Output* expected = *m_expected        ? m_outputs->find(*m_expected)
                                 : m_outputs->list().empty() ? nullptr
                                                             : m_outputs->list().front().get();
        if (expected) scale = std::max(scale, expected->info().scale);
    }
    if (scale == m_scale) return;
    // Stored before the call, so a handler that reads scale() sees the new factor.
    m_scale = scale;
    if (on_scale_changed) on_scale_changed(scale);
}

void Surface::output_gone(const wl_output* output) {
    std::erase(m_entered, output);
    // Unset rather than set to null: a surface that has entered nothing then falls back to 1, not
    // to the first output's scale.
    if (m_expected == output) m_expected.reset();
    refresh_scale();
}

bool can_scale_buffers(wl_surface* surface) {
    return proxy_version(surface) >= WL_SURFACE_SET_BUFFER_SCALE_SINCE_VERSION;
}

void set_buffer_scale(wl_surface* surface, int32_t scale) {
    if (can_scale_buffers(surface)) wl_surface_set_buffer_scale(surface, scale);
}

void damage_buffer(wl_surface* surface, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t scale) {
    if (proxy_version(surface) >= WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
        wl_surface_damage_buffer(surface, x, y, width, height);
        return;
    }
    // A scale below 1 counts as 1. The sums are done in 64 bits so that x + width cannot overflow.
    int64_t s = std::max(scale, 1);
    // Integer division truncates toward zero, so negatives need their own rounding. At scale 2, x
    // = 3 and width = 4 give x0 = 1 and x1 = 4, a width of 3; x = -3 starts at -2.
    auto floor_div = [s](int64_t v) { return v >= 0 ? v / s : -((-v + s - 1) / s); };
    auto ceil_div = [&](int64_t v) { return -floor_div(-v); };
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                        std::numeric_limits<int32_t>::max()));
    };
    int64_t x0 = floor_div(x), y0 = floor_div(y);
    int64_t x1 = ceil_div(int64_t{x} + width), y1 = ceil_div(int64_t{y} + height);
    wl_surface_damage(surface, clamp(x0), clamp(y0), clamp(x1 - x0), clamp(y1 - y0));
}

}  // namespace tovik::platform
