#include "platform/wayland/output.hpp"

#include <algorithm>

#include "platform/wayland/protocols/xdg_output.hpp"
#include "platform/wayland/surface.hpp"

namespace tovik::platform {

struct OutputListeners {
    static Output& output(void* data) { return *static_cast<Output*>(data); }

    // The first description is complete once wl_output and, before version 3, xdg-output have
    // each said done; every later done completes a change.
    static void done(Output& self) {
        if (self.m_output_done && self.m_xdg_done) self.m_owner->description_done(self);
    }

    static constexpr wl_output_listener kOutput = {
        .geometry =
            [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
               const char*, int32_t transform) {
                Output& self = output(data);
                if (!self.m_xdg_output) {
                    self.m_info.x = x;
                    self.m_info.y = y;
                }
                self.m_info.transform = transform;
            },
        .mode =
            [](void* data, wl_output* proxy, uint32_t flags, int32_t width, int32_t height,
               int32_t) {
                if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
                Output& self = output(data);
                self.m_info.mode_width = width;
                self.m_info.mode_height = height;
                // Version 1 has no done event: the current mode completes it.
                if (proxy_version(proxy) < 2) {
                    self.m_output_done = true;
                    done(self);
                }
            },
        .done =
            [](void* data, wl_output*) {
                Output& self = output(data);
                self.m_output_done = true;
                done(self);
            },
        .scale =
            [](void* data, wl_output*, int32_t factor) {
                output(data).m_info.scale = factor;
            },
        .name =
            [](void* data, wl_output*, const char* name) {
                output(data).m_info.name = name;
            },
        .description =
            [](void* data, wl_output*, const char* text) {
                output(data).m_info.description = text;
            },
    };

    static constexpr zxdg_output_v1_listener kXdgOutput = {
        .logical_position =
            [](void* data, zxdg_output_v1*, int32_t x, int32_t y) {
                output(data).m_info.x = x;
                output(data).m_info.y = y;
            },
        .logical_size =
            [](void* data, zxdg_output_v1*, int32_t width, int32_t height) {
                output(data).m_info.logical_width = width;
                output(data).m_info.logical_height = height;
            },
        .done =
            [](void* data, zxdg_output_v1*) {
                Output& self = output(data);
                self.m_xdg_done = true;
                done(self);
            },
        .name =
            [](void* data, zxdg_output_v1*, const char* name) {
                output(data).m_info.name = name;
            },
        .description =
            [](void* data, zxdg_output_v1*, const char* text) {
                output(data).m_info.description = text;
            },
    };
};

Output::~Output() = default;

Outputs::Outputs(Registry& registry, VersionRange outputs, VersionRange xdg_output_manager,
                 Handlers handlers)
    : m_registry(registry), m_output_versions(outputs), m_handlers(std::move(handlers)) {
    if (auto manager = registry.bind<zxdg_output_manager_v1>(xdg_output_manager))
        m_xdg_output_manager = std::move(*manager);
    registry.subscribe(*this);
}

Outputs::~Outputs() {
    m_registry.unsubscribe(*this);
    for (Surface* surface : m_surfaces) surface->m_outputs = nullptr;
}

Output* Outputs::find(const wl_output* output) const {
    for (const auto& candidate : m_outputs) {
        if (candidate->wl() == output) return candidate.get();
    }
    return nullptr;
}

void Outputs::attach(Surface& surface) { m_surfaces.push_back(&surface); }
void Outputs::detach(Surface& surface) { std::erase(m_surfaces, &surface); }

void Outputs::global_added(Registry& registry, const Global& global, bool) {
    if (global.interface != wl_output_interface.name) return;
    auto bound = registry.bind<wl_output>(global, m_output_versions);
    if (!bound) return;  // too old to describe itself
    std::unique_ptr<Output> output(new Output());
    output->m_output = std::move(*bound);
    output->m_global_name = global.name;
    output->m_owner = this;
    wl_output_add_listener(output->wl(), &OutputListeners::kOutput, output.get());
    if (m_xdg_output_manager) {
        output->m_xdg_output.reset(
            zxdg_output_manager_v1_get_xdg_output(m_xdg_output_manager.get(), output->wl()));
        zxdg_output_v1_add_listener(output->m_xdg_output.get(), &OutputListeners::kXdgOutput,
                                    output.get());
        output->m_xdg_done = proxy_version(output->m_xdg_output.get()) >= 3;
    }
    m_outputs.push_back(std::move(output));
}

void Outputs::global_removed(Registry&, const Global& global) {
    auto it = std::find_if(m_outputs.begin(), m_outputs.end(), [&](const auto& output) {
        return output->m_global_name == global.name;
    });
    if (it == m_outputs.end()) return;
    std::unique_ptr<Output> output = std::move(*it);
    m_outputs.erase(it);
    for (Surface* surface : std::vector(m_surfaces)) surface->output_gone(output->wl());
    if (output->m_ready && m_handlers.on_removed) m_handlers.on_removed(*output);
}

void Outputs::description_done(Output& output) {
    if (!output.m_ready) {
        output.m_ready = true;
        if (m_handlers.on_new) m_handlers.on_new(output);
    }
    if (output.m_info.scale != output.m_done_scale) {
        output.m_done_scale = output.m_info.scale;
        for (Surface* surface : std::vector(m_surfaces)) surface->refresh_scale();
    }
}

}  // namespace tovik::platform
