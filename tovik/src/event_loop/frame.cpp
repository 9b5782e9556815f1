#include "event_loop/frame.hpp"

#include <variant>

#include "event_loop/configure.hpp"
#include "event_loop/run.hpp"
#include "layout/text.hpp"
#include "render/setup.hpp"
#include "platform/diag.hpp"
#include "platform/wayland/surface.hpp"
#include "theme/active.hpp"

namespace tovik {

namespace {

// A full repaint of the main surface in software: its background, and the texts at the root
// of the view (or in a root column, one band each).
void paint_main(AppData& app_data, const Element& view) {
    SurfaceState& main = app_data.main_surface;
    if (!main.shm_pool) return;
    PhysicalSize size = physical_size(main.width, main.height, main.buffer_scale);
    if (!size.drawable()) return;
    bool abgr = app_data.shm->supports(WL_SHM_FORMAT_ABGR8888);
    auto buffer = main.shm_pool->buffer(static_cast<int32_t>(size.width),
                                        static_cast<int32_t>(size.height),
                                        static_cast<int32_t>(size.width * 4),
                                        abgr ? WL_SHM_FORMAT_ABGR8888 : WL_SHM_FORMAT_ARGB8888);
    if (!buffer) return;
    if (!main.canvas) main.canvas = Canvas::make_software(size.width, size.height);
    if (main.canvas->width() != size.width || main.canvas->height() != size.height)
        main.canvas->resize(size.width, size.height);
    main.canvas->set_scale(static_cast<float>(std::max(main.buffer_scale, 1)));
    Canvas& canvas = *main.canvas;
    canvas.clear_clip();
    canvas.clear(bg_page_color());

    float width = static_cast<float>(size.width), height = static_cast<float>(size.height);
    if (const auto* text = std::get_if<Element::Text>(&view)) {
        draw_text_element(*text, canvas, {0.0f, 0.0f, width, height});
    } else if (const auto* column = std::get_if<Element::Column>(&view)) {
        float band = height / static_cast<float>(std::max<size_t>(column->children.size(), 1));
        float y = 0.0f;
        for (const Element& child : column->children) {
            if (const auto* text = std::get_if<Element::Text>(&child))
                draw_text_element(*text, canvas, {0.0f, y, width, band});
            y += band;
        }
    }

    canvas.software()->copy_to_buffer(buffer->pixels(), !abgr);
    wl_surface* surface = main.role.wl_surface();
    buffer->attach(surface);
    platform::damage_buffer(surface, 0, 0, static_cast<int32_t>(size.width),
                            static_cast<int32_t>(size.height), main.buffer_scale);
    request_frame_callback(app_data, SurfaceTarget::main(), surface);
    wl_surface_commit(surface);
    main.full_repaint = false;
    main.frame_pending = true;
}

}  // namespace

void draw_frame(AppData& app_data) {
    if (!app_data.view_cache) fatal("view cache populated");
    if (!app_data.overlays_cache) fatal("overlays cache populated");
    SurfaceState& main = app_data.main_surface;
    if (main.configured && main.dirty && !main.frame_pending) {
        paint_main(app_data, *app_data.view_cache);
        main.dirty = false;
    }
}

}  // namespace tovik
