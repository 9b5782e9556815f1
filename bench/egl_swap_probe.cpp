// What Mesa's Wayland EGL does with a swap on this machine, without the toolkit: a full-screen
// layer surface drawn with OpenGL ES at swap interval 0, where each of FRAMES frames (GAP_MS
// apart, the screen idle in between, as between keys) clears one 64 × 64 square and swaps with
// that square as its damage. Prints the EGL vendor, version and renderer, then per frame how
// long the first GL call after the last swap (where a driver that needs a free buffer waits for
// one) and the swap itself took. Run with WAYLAND_DEBUG=client, the log shows the damage Mesa
// sends and when the buffer releases come.
//
// With READ set, the probe reads the connection all through each gap, as an event loop does, so a
// swap that still waits waits for what the compositor had not sent by the end of the gap.
//
// Usage: egl_swap_probe [FRAMES [GAP_MS [READ]]]

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <wayland-egl.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "layer_client.hpp"

namespace {

// The stamp the Wayland debug log prints, so that the probe's lines fall in place among its own.
void log_stamp(const char* what, int frame) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const auto time = static_cast<uint32_t>(now.tv_sec * 1000000L + now.tv_nsec / 1000);
    std::fprintf(stderr, "[%7u.%03u] probe: frame %d %s\n", time / 1000, time % 1000, frame, what);
}

double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
    const int gap_ms = argc > 2 ? std::atoi(argv[2]) : 150;
    const bool read = argc > 3;
    bench_support::LayerClient c;
    if (!bench_support::connect_layer_client(c, "egl-probe")) return 1;
    wl_display* display = c.display;

    EGLDisplay egl = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, display, nullptr);
    EGLint major = 0, minor = 0;
    if (!eglInitialize(egl, &major, &minor)) return 1;
    std::printf("EGL %s, %s\n", eglQueryString(egl, EGL_VENDOR), eglQueryString(egl, EGL_VERSION));
    const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                        EGL_BLUE_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config;
    EGLint count = 0;
    if (!eglChooseConfig(egl, config_attributes, &config, 1, &count) || count == 0) return 1;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(egl, config, EGL_NO_CONTEXT, context_attributes);
    wl_egl_window* window = wl_egl_window_create(c.surface, static_cast<int>(c.width), static_cast<int>(c.height));
    EGLSurface egl_surface =
        eglCreateWindowSurface(egl, config, reinterpret_cast<EGLNativeWindowType>(window), nullptr);
    if (!eglMakeCurrent(egl, egl_surface, egl_surface, context)) return 1;
    eglSwapInterval(egl, 0);
    std::printf("GL %s, %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    const char* extensions = eglQueryString(egl, EGL_EXTENSIONS);
    // Taken only where offered, as the toolkit takes it.
    auto swap_with_damage =
        std::strstr(extensions, "EGL_KHR_swap_buffers_with_damage")
            ? reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(eglGetProcAddress("eglSwapBuffersWithDamageKHR"))
        : std::strstr(extensions, "EGL_EXT_swap_buffers_with_damage")
            ? reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(eglGetProcAddress("eglSwapBuffersWithDamageEXT"))
            : nullptr;
    std::printf("swap with damage: %s\n", swap_with_damage ? "yes" : "no");
    std::printf("EGL extensions: %s\n", extensions);

    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    eglSwapBuffers(egl, egl_surface);
    glEnable(GL_SCISSOR_TEST);
    for (int k = 0; k < frames; ++k) {
        if (read) {
            // Reads what arrives into its queues (Mesa's own among them) without dispatching.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(gap_ms);
            while (std::chrono::steady_clock::now() < until) {
                while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
                wl_display_flush(display);
                pollfd fd{wl_display_get_fd(display), POLLIN, 0};
                if (poll(&fd, 1, 10) > 0)
                    wl_display_read_events(display);
                else
                    wl_display_cancel_read(display);
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
        }
        wl_display_dispatch_pending(display);
        auto start = std::chrono::steady_clock::now();
        const GLint x = 64 * (k % 8), y = static_cast<GLint>(c.height) - 64;
        glScissor(x, y, 64, 64);
        glClearColor(k % 2 ? 1.0f : 0.0f, 0.2f, 0.4f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        const double draw = ms_since(start);
        log_stamp("swap", k);
        start = std::chrono::steady_clock::now();
        const double cpu_before = cpu_ms();
        EGLint rect[] = {x, y, 64, 64};
        if (swap_with_damage)
            swap_with_damage(egl, egl_surface, rect, 1);
        else
            eglSwapBuffers(egl, egl_surface);
        const double swap = ms_since(start), swap_cpu = cpu_ms() - cpu_before;
        log_stamp("swapped", k);
        std::printf("frame %d: first GL call and draw %.2f ms, swap %.2f ms (%.2f ms of CPU)\n", k, draw, swap,
                    swap_cpu);
        std::fflush(stdout);
    }
    return 0;
}
