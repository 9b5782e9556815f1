#pragma once
// A wl_surface that knows its scale factor: the largest scale of the outputs it is on. The
// compositor says which those are only once the surface shows, after its first frame: until then
// it is the scale of the output the surface is expected on, or 1. libwayland 1.21 speaks
// wl_surface up to version 5, which has no preferred-buffer-scale event, so the outputs decide.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/wayland/fwd.hpp"
#include "platform/wayland/proxy.hpp"

namespace tovik::platform {

class Surface {
public:
    // `outputs` may be null: the scale then stays 1.
    static std::expected<std::unique_ptr<Surface>, WaylandError> create(wl_compositor* compositor,
                                                                        Outputs* outputs);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    wl_surface* wl() const { return m_surface.get(); }
    int32_t scale() const { return m_scale; }

    // Called with the new factor whenever scale() changes.
    std::function<void(int32_t scale)> on_scale_changed;

    // Until the surface enters an output, its scale is that of `output`, the one it was made for
    // (a layer surface's), or with none, that of the first output announced, where GTK and Qt
    // expect a window the compositor places itself.
    void expect_output(const wl_output* output);

private:
    friend class Outputs;
    friend struct SurfaceListeners;
    Surface(WlPtr<wl_surface> surface, Outputs* outputs)
        : m_surface(std::move(surface)), m_outputs(outputs) {}
    void refresh_scale();
    void output_gone(const wl_output* output);

    WlPtr<wl_surface> m_surface;
    Outputs* m_outputs;
    std::vector<const wl_output*> m_entered;
    std::optional<const wl_output*> m_expected;  // a null output: the first one announced
    int32_t m_scale = 1;
};

// wl_surface.set_buffer_scale came with version 3: an older surface shows every buffer at scale
// 1, so set_buffer_scale() sends nothing there and callers keep their buffers at scale 1.
bool can_scale_buffers(wl_surface* surface);
void set_buffer_scale(wl_surface* surface, int32_t scale);

// Damage in buffer pixels: wl_surface.damage_buffer from version 4; an older surface gets
// wl_surface.damage of the surface rectangle that covers it (divided by `scale`, rounded
// outward).
void damage_buffer(wl_surface* surface, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t scale);

}  // namespace tovik::platform
