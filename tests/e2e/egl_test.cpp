// The render back end under headless sway, chosen the way start-up chooses it: the EGL context, or
// its failure given to the banner as the reason to draw in software; the main surface's first
// configure then picks its target. egl_test.sh runs each test in a process of its own, in the
// environment that leads to each back end, and reads the banner line from standard error.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "egl_context.hpp"
#include "gles_render/gles_canvas.hpp"
#include "gles_render/helpers.hpp"
#include "main_surface.hpp"

namespace tovik {
namespace {

using e2e::Captured;
using e2e::Loop;
using e2e::Rgb;
using e2e::screenshot_pixel;

// What start-up does with the outcome of EglContext::create.
std::shared_ptr<EglContext> choose_back_end(std::expected<std::shared_ptr<EglContext>, EglError> made) {
    if (made) return *made;
    log_render_backend(made.error().to_string());
    return nullptr;
}

// Clears the canvas to an opaque colour and copies it to the window with the copy program, as the
// paint pass will clear and present it, then swaps and waits until the compositor shows the frame.
void show(Loop& loop, GlesCanvas& canvas, Rgb colour) {
    SurfaceState& main = loop.app_data.surfaces.main;
    EglContext& egl = *loop.app_data.egl;
    ASSERT_TRUE(egl.make_current(*main.target.egl_surface).has_value());
    const Gl& gl = *canvas.gl();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, canvas.canvas_fbo());
    gl.glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f);
    gl.glClear(GL_COLOR_BUFFER_BIT);

    const auto width = static_cast<GLsizei>(canvas.width()), height = static_cast<GLsizei>(canvas.height());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glViewport(0, 0, width, height);
    gl.glDisable(GL_BLEND);
    gl.glUseProgram(canvas.programs().copy_program().id);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, canvas.canvas_texture());
    gl.glUniform1i(canvas.programs().copy_program().u_sampler, 0);
    gles_render::bind_vertex_array(gl, canvas.shared().quad_vao);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    gles_render::bind_vertex_array(gl, 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    gl.glEnable(GL_BLEND);

    bool presented = false;
    static constexpr wl_callback_listener kDone = {
        .done = [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; },
    };
    platform::WlPtr<wl_callback> callback(wl_surface_frame(main.role.wl_surface()));
    wl_callback_add_listener(callback.get(), &kDone, &presented);
    const DamageRect whole[] = {{0, 0, width, height}};
    ASSERT_TRUE(egl.swap_buffers_with_damage(*main.target.egl_surface, whole).has_value());
    EXPECT_TRUE(loop.turn_until([&] { return presented; }));
}

// The main surface configured with an EGL target, and its canvas made as the paint pass makes it.
void gles_main_surface(Loop& loop) {
    loop.app_data.egl = choose_back_end(EglContext::create(loop.client.connection->display()));
    ASSERT_NE(loop.app_data.egl, nullptr);
    EglContext& egl = *loop.app_data.egl;
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    SurfaceState& main = loop.app_data.surfaces.main;
    ASSERT_TRUE(main.target.egl_surface != nullptr);
    EXPECT_FALSE(main.target.shm_pool != nullptr);
    ASSERT_TRUE(egl.max_size().has_value()) << "learnt at the first configure";
    EXPECT_GE(*egl.max_size(), 1920u);
    ASSERT_TRUE(egl.make_current(*main.target.egl_surface).has_value());
    main.target.canvas = std::make_unique<Canvas>(Canvas::make_gles(egl.gl(), egl.es3(), 1080, 1920));
}

TEST(SwayEgl, AClearedGlesCanvasShowsOnTheOutput) {
    Loop loop;
    ASSERT_NO_FATAL_FAILURE(gles_main_surface(loop));
    SurfaceState& main = loop.app_data.surfaces.main;
    show(loop, *main.target.canvas->gles(), {0x20, 0x80, 0xe0});
    EXPECT_EQ(screenshot_pixel(0, 0), (Rgb{0x20, 0x80, 0xe0}));
    EXPECT_EQ(screenshot_pixel(1079, 1919), (Rgb{0x20, 0x80, 0xe0}));

    // A configure resizes the native window in place, and the paint pass the canvas.
    e2e::swaymsg("output HEADLESS-1 resolution 720x1280");
    ASSERT_TRUE(loop.configured_at(720, 1280));
    ASSERT_TRUE(main.target.egl_surface != nullptr);
    main.target.canvas->resize(720, 1280);
    show(loop, *main.target.canvas->gles(), {0xf0, 0x40, 0x00});
    EXPECT_EQ(screenshot_pixel(719, 1279), (Rgb{0xf0, 0x40, 0x00}));

    // So does a change of buffer scale, at the same physical size here.
    e2e::swaymsg("output HEADLESS-1 scale 2");
    ASSERT_TRUE(loop.turn_until([&] { return main.buffer_scale == 2 && main.width == 360; }));
    ASSERT_TRUE(main.target.egl_surface != nullptr);
    EXPECT_EQ(main.target.canvas->scale(), 2.0f);
    EXPECT_EQ(main.target.canvas->width(), 720u);
    show(loop, *main.target.canvas->gles(), {0x10, 0xc0, 0x30});
    EXPECT_EQ(screenshot_pixel(719, 1279), (Rgb{0x10, 0xc0, 0x30}));
    e2e::swaymsg("output HEADLESS-1 resolution 1080x1920 scale 1");
}

TEST(SwayEgl, WithoutEglTheSurfaceDrawsInSoftware) {
    Loop loop;
    loop.app_data.egl = choose_back_end(EglContext::create(loop.client.connection->display()));
    EXPECT_EQ(loop.app_data.egl, nullptr);
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    EXPECT_FALSE(loop.app_data.surfaces.main.target.egl_surface != nullptr);
    loop.draw({0x60, 0x30, 0x90});
    EXPECT_EQ(screenshot_pixel(540, 960), (Rgb{0x60, 0x30, 0x90}));
}

// The real library, but window surfaces are asked for with no configuration.
std::shared_ptr<const EglLibrary> g_real_egl;

TEST(SwayEglFallback, ASurfaceWhoseWindowSurfaceFailsDrawsInSoftware) {
    const char* names[] = {"libEGL.so.1", "libEGL.so"};
    auto real = load_egl_library(names);
    ASSERT_TRUE(real.has_value()) << real.error().to_string();
    g_real_egl = *real;
    auto broken = std::make_shared<EglLibrary>(**real);
    broken->eglCreateWindowSurface = [](EGLDisplay display, EGLConfig, EGLNativeWindowType window,
                                        const EGLint* attributes) {
        return g_real_egl->eglCreateWindowSurface(display, nullptr, window, attributes);
    };
    Loop loop;
    loop.app_data.egl = choose_back_end(EglContext::create(broken, loop.client.connection->display()));
    ASSERT_NE(loop.app_data.egl, nullptr);
    Captured warnings;
    loop.track();
    ASSERT_TRUE(loop.configured_at(1080, 1920));
    EXPECT_EQ(e2e::count(warnings.text(), "[tovik] eglCreateWindowSurface failed: eglCreateWindowSurface: "
                                          "BadConfig — using SHM\n"),
              1u)
        << warnings.text();
    EXPECT_FALSE(loop.app_data.surfaces.main.target.egl_surface != nullptr);
    loop.draw({0x30, 0x90, 0x60});
    EXPECT_EQ(screenshot_pixel(540, 960), (Rgb{0x30, 0x90, 0x60}));
}

TEST(SwayEglFallback, ASurfaceBeyondTheGlLimitMovesToSoftware) {
    Loop loop;
    ASSERT_NO_FATAL_FAILURE(gles_main_surface(loop));
    EglContext& egl = *loop.app_data.egl;
    SurfaceState& main = loop.app_data.surfaces.main;
    const uint32_t limit = egl.max_size().value();
    Captured warnings;
    on_configure(main, &egl, limit + 1, 8);
    EXPECT_EQ(warnings.text(), fmt::format("[tovik] {}×8 pixels exceed the largest GL texture ({}) — using SHM\n",
                                           limit + 1, limit));
    EXPECT_FALSE(main.target.egl_surface != nullptr);
    EXPECT_FALSE(main.target.canvas != nullptr) << "the paint pass makes a software canvas";

    // It stays in software at sizes GL could take again.
    on_configure(main, &egl, 1080, 1920);
    EXPECT_FALSE(main.target.egl_surface != nullptr);
    loop.draw({0x90, 0x60, 0x30});
    EXPECT_EQ(screenshot_pixel(540, 960), (Rgb{0x90, 0x60, 0x30}));
}

}  // namespace
}  // namespace tovik
