/*
 * Collects what the compositor says about each output and decides when the owner and the surfaces
 * hear of it. The event callbacks only store values in the output's info; a done event, or the
 * current mode on version 1, passes through the done() gate to description_done. That reports a
 * new output once and afterwards looks only for scale changes. Removal runs the other way, from
 * the global list to the surfaces and then to the owner.
 */
#include "platform/wayland/output.hpp"

#include "platform/wayland/protocols/xdg_output.hpp"
#include "platform/wayland/surface.hpp"

namespace tovik::platform {

struct OutputListeners {
    static Output& output(void* data) { return *static_cast<Output*>(data); }

    // The first description is complete once wl_output and, before version 3, xdg-output have
    // each said done; every later done completes a change.
    static void done(Output& self) {
        // Neither flag is ever cleared again. With xdg-output version 2, a first wl_output.done
        // waits here for the zxdg_output_v1.done; from then on either event passes straight
        // through.
        if (self.m_output_done && self.m_xdg_done) self.m_owner->description_done(self);
    }

    static constexpr wl_output_listener kOutput = {
        .geometry =
            [](void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
               const char*, int32_t transform) {
                Output& self = output(data);
                // With xdg-output the position comes from logical_position, and a later geometry
                // event must not overwrite it.
                if (!self.m_xdg_output) {
                    self.m_info.x = x;
                    self.m_info.y = y;
                }
                self.m_info.transform = transform;
            },
        .mode =
            [](void* data, wl_output* proxy, uint32_t flags, int32_t width, int32_t height,
               int32_t) {
                // A compositor may also list modes that are not in use; those are skipped so that
                // they cannot replace the current size.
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

// Members are initialised in declaration order, so the handlers and the xdg-output manager are
// ready when the list makes its first outputs. A manager that is not offered or is too old becomes
// null, and outputs then rely on wl_output alone.
Outputs::Outputs(Registry& registry, VersionRange outputs, VersionRange xdg_output_manager,
                 Handlers handlers)
    : m_handlers(std::move(handlers)),
      m_xdg_output_manager(
          registry.bind<zxdg_output_manager_v1>(xdg_output_manager).value_or(nullptr)),
      m_outputs(registry,
                {
                    // Below the range an output is too old to describe itself.
                    .at_start = outputs,
                    .later = outputs,
                    .make =
                        [this](WlPtr<wl_output> proxy, const Global& global) {
                            return make_output(std::move(proxy), global);
                        },
                    .on_removed = [this](Output& output) { output_removed(output); },
                }) {}

Outputs::~Outputs() {
    // Surfaces may outlive the tracker, so their back pointers are cleared rather than left
    // dangling.
    for (Surface* surface : m_surfaces) surface->m_outputs = nullptr;
}

// The pointers are not owned: a surface has to be detached before it is destroyed.
void Outputs::attach(Surface& surface) { m_surfaces.push_back(&surface); }
void Outputs::detach(Surface& surface) { std::erase(m_surfaces, &surface); }

std::unique_ptr<Output> Outputs::make_output(WlPtr<wl_output> proxy, const Global& global) {
    std::unique_ptr<Output> output(new Output());
    output->m_output = std::move(proxy);
    output->m_global_name = global.name;
    output->m_owner = this;
    // The listener data is the heap address of the Output, which stays the same when the
    // unique_ptr is moved to the caller.
    wl_output_add_listener(output->wl(), &OutputListeners::kOutput, output.get());
    if (m_xdg_output_manager) {
        output->m_xdg_output.reset(
            zxdg_output_manager_v1_get_xdg_output(m_xdg_output_manager.get(), output->wl()));
        zxdg_output_v1_add_listener(output->m_xdg_output.get(), &OutputListeners::kXdgOutput,
                                    output.get());
        // From version 3 on, wl_output.done covers the xdg-output data too, so there is no second
        // done to wait for. At version 2 this becomes false and holds the first description back.
        output->m_xdg_done = proxy_version(output->m_xdg_output.get()) >= 3;
    }
    return output;
}

void Outputs::output_removed(Output& output) {
    // The loop runs over a copy, so a surface that attaches or detaches during the call cannot
    // invalidate it.
    for (Surface* surface : std::vector(m_surfaces)) surface->output_gone(output.wl());
    // An output that vanishes before its description was complete was never announced through
    // on_new, so its removal is not reported either.
    if (output.m_ready && m_handlers.on_removed) m_handlers.on_removed(output);
}

void Outputs::description_done(Output& output) {
    if (!output.m_ready) {
        // Set before the handler runs, so ready() is already true inside on_new.
        output.m_ready = true;
        if (m_handlers.on_new) m_handlers.on_new(output);
    }
    // The remembered scale starts at 1: a first description with scale 2 refreshes the surfaces,
    // one with scale 1 does not, and neither does a later done that leaves the scale alone.
    if (output.m_info.scale != output.m_done_scale) {
        output.m_done_scale = output.m_info.scale;
        for (Surface* surface : std::vector(m_surfaces)) surface->refresh_scale();
    }
}

}  // namespace tovik::platform
