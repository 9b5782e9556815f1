/*
 * Loads libEGL at run time, makes an OpenGL ES context on it, and hands out Wayland window
 * surfaces to draw on and present. Both ways of creating a context go through load_egl_library and
 * make_context, and failures come back as EglError values. The GL functions are looked up at the
 * first successful make_current, so gl() may be called from then on. Contexts and window surfaces
 * each hold a share of the loaded library's function table, which lets a surface release itself
 * whatever happens to the context object.
 */
#include "egl_context.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <wayland-egl.h>

#include "platform/diag.hpp"
#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace tovik {

namespace {

// Indexed by the code less EGL_NOT_INITIALIZED, so the order has to follow EGL's numbering:
// EGL_BAD_MATCH is 0x3009, less 0x3001 is 8, which is "BadMatch".
constexpr std::array<const char*, 14> kErrorNames = {
    "NotInitialized", "BadAccess",       "BadAlloc",         "BadAttribute",     "BadConfig",
    "BadContext",     "BadCurrentSurface", "BadDisplay",     "BadMatch",         "BadNativePixmap",
    "BadNativeWindow", "BadParameter",   "BadSurface",       "ContextLost",
};

// Every entry point of EGL 1.0 to 1.4: a library without one of them is not a usable libEGL.
constexpr std::array<const char*, 34> kEgl14EntryPoints = {
    "eglChooseConfig", "eglCopyBuffers", "eglCreateContext", "eglCreatePbufferSurface",
    "eglCreatePixmapSurface", "eglCreateWindowSurface", "eglDestroyContext", "eglDestroySurface",
    "eglGetConfigAttrib", "eglGetConfigs", "eglGetCurrentDisplay", "eglGetCurrentSurface",
    "eglGetDisplay", "eglGetError", "eglGetProcAddress", "eglInitialize", "eglMakeCurrent",
    "eglQueryContext", "eglQueryString", "eglQuerySurface", "eglSwapBuffers", "eglTerminate",
    "eglWaitGL", "eglWaitNative",
    // 1.1
    "eglBindTexImage", "eglReleaseTexImage", "eglSurfaceAttrib", "eglSwapInterval",
    // 1.2
    "eglBindAPI", "eglQueryAPI", "eglCreatePbufferFromClientBuffer", "eglReleaseThread", "eglWaitClient",
    // 1.4
    "eglGetCurrentContext",
};

// Tried in this order. The versioned name is the one run-time packages install; the plain one
// often comes with development packages.
constexpr const char* kLibraryNames[] = {"libEGL.so.1", "libEGL.so"};

// Shared by the whole process, so the hardware and the software message together give one banner.
std::atomic<bool> g_banner_printed{false};

void print_banner(std::string_view label) {
    // Testing and setting in one atomic step lets one caller through even when several threads
    // arrive together; later labels are dropped.
    if (g_banner_printed.exchange(true)) return;
    warnf("[tovik] render backend: {}", label);
}

// The loader's text for the last failure; dlerror() clears it as it reads.
std::string loader_error() {
    // dlerror() returns null when nothing has failed since it was last read, and a std::string
    // must not be built from null.
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown loader error";
}

// The function type is deduced from the slot, so the cast cannot disagree with the field. A symbol
// the library lacks leaves the slot null.
template <typename T>
void take(void* handle, const char* name, T& slot) {
    slot = reinterpret_cast<T>(::dlsym(handle, name));
}

// Fills the table by name through eglGetProcAddress. The OpenGL ES 3 entries are left alone on an
// ES 2 context, because eglGetProcAddress may return a pointer for a function the context does not
// support, so a pointer there would prove nothing.
std::shared_ptr<const Gl> load_gl(const EglLibrary& egl, bool es3) {
    auto gl = std::make_shared<Gl>();
    auto lookup = [&](auto& entry) {
        entry.fn = reinterpret_cast<decltype(entry.fn)>(egl.eglGetProcAddress(entry.name));
    };
#define TOVIK_LOOKUP(name) lookup(gl->name);
#define TOVIK_LOOKUP_TYPED(name, type) lookup(gl->name);
    TOVIK_GLES2_ENTRY_POINTS(TOVIK_LOOKUP)
    if (es3) {
        TOVIK_GLES3_ENTRY_POINTS(TOVIK_LOOKUP)
    }
    TOVIK_GLES_OES_VERTEX_ARRAY_ENTRY_POINTS(TOVIK_LOOKUP_TYPED)
#undef TOVIK_LOOKUP
#undef TOVIK_LOOKUP_TYPED
    return gl;
}

// The smaller of the largest texture and renderbuffer sides; none when the driver gives neither.
std::optional<uint32_t> read_max_size(const Gl& gl) {
    if (!gl.glGetIntegerv) return std::nullopt;
    // Starting from zero makes a query that writes nothing show up as a missing limit in the check
    // below.
    GLint texture = 0, renderbuffer = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
    gl.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    // One missing limit is enough to give none. With 16384 for textures and 8192 for renderbuffers
    // the result is 8192, a side that both accept.
    if (texture <= 0 || renderbuffer <= 0) return std::nullopt;
    return static_cast<uint32_t>(std::min(texture, renderbuffer));
}

}  // namespace

EglError EglError::call(std::string_view call, EGLint code) {
    return {fmt::format("{}: {}", call, egl_error_name(code))};
}

std::string egl_error_name(EGLint code) {
    // The range test guards the array index. Codes outside it, EGL_SUCCESS among them, are printed
    // as a number: "Unknown(0x3000)".
    if (code >= EGL_NOT_INITIALIZED && code <= EGL_CONTEXT_LOST) return kErrorNames[code - EGL_NOT_INITIALIZED];
    return fmt::format("Unknown(0x{:x})", code);
}

// Unset means not forced. Otherwise "0" alone and text that is not valid UTF-8 turn it off, so "1"
// forces software, and so does "false".
bool software_forced(const char* value) noexcept {
    if (value == nullptr) return false;
    std::string_view text(value);
    return text != "0" && platform::valid_utf8(text);
}

// Names Mesa's two CPU rasterisers. The test is on the start of the string because the driver adds
// details after the name.
bool renders_in_memory(std::string_view renderer) noexcept {
    return renderer.starts_with("llvmpipe") || renderer.starts_with("softpipe");
}

// The KHR form wins when both are listed. Both functions have the same signature, so one pointer
// type serves either, and the views point at literals and stay valid.
std::optional<std::string_view> swap_with_damage_entry_point(std::string_view extensions) noexcept {
    if (extensions.find("EGL_KHR_swap_buffers_with_damage") != std::string_view::npos)
        return "eglSwapBuffersWithDamageKHR";
    if (extensions.find("EGL_EXT_swap_buffers_with_damage") != std::string_view::npos)
        return "eglSwapBuffersWithDamageEXT";
    return std::nullopt;
}

void log_render_backend(std::string_view reason) { print_banner(fmt::format("SOFTWARE ({})", reason)); }

// Takes the first name that opens and has the full EGL 1.4 set. Each failure overwrites the one
// before, so the error tells of the last name tried, or of "no library to try" when the list is
// empty.
std::expected<std::shared_ptr<const EglLibrary>, EglError> load_egl_library(std::span<const char* const> names) {
    std::string failure = "no library to try";
    for (const char* name : names) {
        // RTLD_NOW resolves the library's symbols here, so an unresolved one fails this call and
        // not a later one in mid-frame. RTLD_LOCAL keeps them from serving other libraries.
        void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            failure = loader_error();
            continue;
        }
        auto missing = std::find_if(kEgl14EntryPoints.begin(), kEgl14EntryPoints.end(),
                                    [&](const char* entry_point) { return ::dlsym(handle, entry_point) == nullptr; });
        if (missing != kEgl14EntryPoints.end()) {
            failure = fmt::format("{} has no {}", name, *missing);
            ::dlclose(handle);
            // An incomplete library does not end the search; the next name may still do.
            continue;
        }
        // Never closed: see the header.
        auto egl = std::make_shared<EglLibrary>();
        // The entry points taken from here to eglSwapInterval are all in the list just checked, so
        // their slots are not null.
        take(handle, "eglGetError", egl->eglGetError);
        take(handle, "eglGetDisplay", egl->eglGetDisplay);
        take(handle, "eglInitialize", egl->eglInitialize);
        take(handle, "eglBindAPI", egl->eglBindAPI);
        take(handle, "eglChooseConfig", egl->eglChooseConfig);
        take(handle, "eglCreateContext", egl->eglCreateContext);
        take(handle, "eglQueryString", egl->eglQueryString);
        take(handle, "eglGetProcAddress", egl->eglGetProcAddress);
        take(handle, "eglCreateWindowSurface", egl->eglCreateWindowSurface);
        take(handle, "eglDestroySurface", egl->eglDestroySurface);
        take(handle, "eglMakeCurrent", egl->eglMakeCurrent);
        take(handle, "eglGetCurrentContext", egl->eglGetCurrentContext);
        take(handle, "eglSwapBuffers", egl->eglSwapBuffers);
        take(handle, "eglSwapInterval", egl->eglSwapInterval);
        // Belongs to EGL 1.5 and is not in the list above, so this slot may stay null;
        // create_surfaceless tests it before use.
        take(handle, "eglGetPlatformDisplay", egl->eglGetPlatformDisplay);
        return egl;
    }
    return std::unexpected(EglError{"load libEGL: " + failure});
}

void missing_gl_entry_point(const char* name) noexcept {
    fatal(fmt::format("OpenGL ES entry point {} is not loaded", name));
}

// Takes ownership of both the native window and the EGL surface: release() destroys the two
// together.
EglWindowSurface::EglWindowSurface(std::shared_ptr<const EglLibrary> egl, EGLDisplay display, wl_egl_window* window,
                                   EGLSurface surface) noexcept
    : m_egl(std::move(egl)), m_display(display), m_window(window), m_surface(surface) {}

// The moved-from object is left with a null m_egl, which is what release() tests, so its
// destructor does nothing.
EglWindowSurface::EglWindowSurface(EglWindowSurface&& other) noexcept
    : m_egl(std::move(other.m_egl)),
      m_display(std::exchange(other.m_display, EGL_NO_DISPLAY)),
      m_window(std::exchange(other.m_window, nullptr)),
      m_surface(std::exchange(other.m_surface, EGL_NO_SURFACE)),
      m_unthrottled(std::exchange(other.m_unthrottled, false)) {}

EglWindowSurface& EglWindowSurface::operator=(EglWindowSurface&& other) noexcept {
    if (this != &other) {
        // What this object held is destroyed first, while its own library pointer and display are
        // still in place.
        release();
        m_egl = std::move(other.m_egl);
        m_display = std::exchange(other.m_display, EGL_NO_DISPLAY);
        m_window = std::exchange(other.m_window, nullptr);
        m_surface = std::exchange(other.m_surface, EGL_NO_SURFACE);
        // Travels with the surface, so a moved surface does not have its swap interval set a
        // second time.
        m_unthrottled = std::exchange(other.m_unthrottled, false);
    }
    return *this;
}

EglWindowSurface::~EglWindowSurface() { release(); }

void EglWindowSurface::release() noexcept {
    // m_egl doubles as the mark of ownership: it is null after a move or an earlier release. The
    // EGL surface goes before the native window because it was made on top of that window.
    if (!m_egl) return;
    // A failure here leaves nothing to undo; the native window goes all the same.
    m_egl->eglDestroySurface(m_display, m_surface);
    ::wl_egl_window_destroy(m_window);
    m_egl.reset();
}

// Sides are raised to at least 1, as when the window is made, so a layout that has shrunk to 0 by
// 0 still leaves a window of 1 by 1. The two zeros are the offset of the content.
void EglWindowSurface::resize(int32_t width, int32_t height) noexcept {
    ::wl_egl_window_resize(m_window, std::max(width, 1), std::max(height, 1), 0, 0);
}

// The forced case is reported as an ordinary failure, before any library is opened, so a caller
// meets it like a machine without usable EGL.
std::expected<std::shared_ptr<EglContext>, EglError> EglContext::create(wl_display* display) {
    if (software_forced(std::getenv("TOVIK_FORCE_SOFTWARE")))
        return std::unexpected(EglError{"TOVIK_FORCE_SOFTWARE=1"});
    return create(TOVIK_TRY(load_egl_library(kLibraryNames)), display);
}

namespace {

// Plain handles without ownership; both create functions copy them into an EglContext.
struct Created {
    EGLConfig config;
    EGLContext context;
    bool es3;
};

// Initialise, bind the API, choose the first 8-bit RGBA configuration of `surface_type` and make
// an OpenGL ES 3 context on it, else an OpenGL ES 2 one.
std::expected<Created, EglError> make_context(const EglLibrary& egl, EGLDisplay display, EGLint surface_type) {
    if (egl.eglInitialize(display, nullptr, nullptr) != EGL_TRUE)
        return std::unexpected(EglError::call("eglInitialize", egl.eglGetError()));
    // The bound API is state of the calling thread and decides which kind of context
    // eglCreateContext makes, so this comes before the context is created.
    if (egl.eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE)
        return std::unexpected(EglError::call("eglBindAPI", egl.eglGetError()));

    // The colour sizes are minimums, not exact values. The ES 2 bit is asked for even though ES 3
    // is tried first, so that a configuration without ES 3 is still found.
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, surface_type, EGL_RED_SIZE,        8,
        EGL_GREEN_SIZE,   8,            EGL_BLUE_SIZE,       8,
        EGL_ALPHA_SIZE,   8,            EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_NONE,
    };
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (egl.eglChooseConfig(display, attributes, &config, 1, &count) != EGL_TRUE)
        return std::unexpected(EglError::call("eglChooseConfig", egl.eglGetError()));
    // eglChooseConfig also succeeds when nothing matches, with a count of 0 and `config` left
    // unset.
    if (count < 1) return std::unexpected(EglError{"no compatible EGL config"});

    auto create = [&](EGLint version) {
        const EGLint context_attributes[] = {EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE};
        return egl.eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
    };
    if (EGLContext context = create(3); context != EGL_NO_CONTEXT) return Created{config, context, true};
    // Reading the code also clears it.
    egl.eglGetError();  // the refusal of OpenGL ES 3 is not reported
    if (EGLContext context = create(2); context != EGL_NO_CONTEXT) return Created{config, context, false};
    return std::unexpected(EglError::call("eglCreateContext (ES2/ES3)", egl.eglGetError()));
}

}  // namespace

// `surface_type` here is a window, so the configuration chosen also fits the surfaces
// create_window_surface makes later. `egl` is moved into the context last, because the extension
// query still goes through it.
std::expected<std::shared_ptr<EglContext>, EglError> EglContext::create(std::shared_ptr<const EglLibrary> egl,
                                                                        wl_display* display) {
    EGLDisplay egl_display = egl->eglGetDisplay(display);
    if (egl_display == EGL_NO_DISPLAY) return std::unexpected(EglError{"eglGetDisplay returned NULL"});
    const auto made = TOVIK_TRY(make_context(*egl, egl_display, EGL_WINDOW_BIT));
    print_banner(made.es3 ? "GLES3" : "GLES2");

    std::shared_ptr<EglContext> context(new EglContext());
    context->m_display = egl_display;
    context->m_config = made.config;
    context->m_context = made.context;
    context->m_es3 = made.es3;

    const char* extensions = egl->eglQueryString(egl_display, EGL_EXTENSIONS);
    // A null answer has left an error behind; reading it clears it, so that it is not taken for
    // the failure of a later call.
    if (extensions == nullptr) egl->eglGetError();
    std::string_view text = extensions != nullptr ? extensions : "";
    // Text that is not valid UTF-8 counts as no extensions, which leads to plain swaps.
    if (!platform::valid_utf8(text)) text = {};
    if (std::optional<std::string_view> name = swap_with_damage_entry_point(text)) {
        // Copied into a std::string because a string_view does not promise the terminating zero
        // that eglGetProcAddress needs. If the lookup gives null, swap_buffers_with_damage falls
        // back to a plain swap.
        context->m_swap_with_damage =
            reinterpret_cast<PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC>(egl->eglGetProcAddress(std::string(*name).c_str()));
    }
    context->m_egl = std::move(egl);
    return context;
}

std::expected<std::shared_ptr<EglContext>, EglError> EglContext::create_surfaceless() {
    auto egl = TOVIK_TRY(load_egl_library(kLibraryNames));
    const EglLibrary& lib = *egl;
    EGLDisplay display = EGL_NO_DISPLAY;
    // The platform call is part of EGL 1.5; on an older library the EXT extension's form is looked
    // up instead. With neither, the display stays EGL_NO_DISPLAY and the error below is returned.
    if (lib.eglGetPlatformDisplay != nullptr) {
        display = lib.eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else if (auto get = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
                   lib.eglGetProcAddress("eglGetPlatformDisplayEXT"))) {
        display = get(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY) return std::unexpected(EglError{"eglGetPlatformDisplay returned NULL"});
    const auto made = TOVIK_TRY(make_context(lib, display, EGL_PBUFFER_BIT));

    std::shared_ptr<EglContext> context(new EglContext());
    // `lib` stays valid after the move, since it refers to the library table and not to the
    // pointer being moved.
    context->m_egl = std::move(egl);
    context->m_display = display;
    context->m_config = made.config;
    context->m_context = made.context;
    context->m_es3 = made.es3;
    // Bound without a surface, so a driver that cannot do that fails here, and a returned context
    // already has its GL functions loaded.
    TOVIK_TRY(context->make_current(EGL_NO_SURFACE));
    return context;
}

EglContext::~EglContext() {
    // eglGetCurrentContext answers for the calling thread, so a different context current there is
    // left bound.
    if (m_egl && m_egl->eglGetCurrentContext() == m_context)
        m_egl->eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

std::expected<EglWindowSurface, EglError> EglContext::create_window_surface(wl_surface* surface, int32_t width,
                                                                           int32_t height) const {
    // A null surface is not passed to wl_egl_window_create; it takes the same error path as a
    // failed creation.
    wl_egl_window* window =
        surface != nullptr ? ::wl_egl_window_create(surface, std::max(width, 1), std::max(height, 1)) : nullptr;
    if (window == nullptr) return std::unexpected(EglError{"wl_egl_window::new: InvalidId"});
    EGLSurface egl_surface = m_egl->eglCreateWindowSurface(m_display, m_config, window, nullptr);
    if (egl_surface == EGL_NO_SURFACE) {
        // Read before the clean-up, so that nothing done there can replace the code being
        // reported.
        EGLint error = m_egl->eglGetError();
        ::wl_egl_window_destroy(window);
        return std::unexpected(EglError::call("eglCreateWindowSurface", error));
    }
    return EglWindowSurface(m_egl, m_display, window, egl_surface);
}

std::expected<void, EglError> EglContext::make_current(const EglWindowSurface& surface) {
    // Must come first: eglSwapInterval acts on the surface that is current. m_unthrottled then
    // lets the interval be set once for each surface, and an interval of 0 means a swap does not
    // wait for the display's refresh.
    TOVIK_TRY(make_current(surface.surface()));
    // A failure leaves the default interval, which only costs waiting.
    if (!std::exchange(surface.m_unthrottled, true)) m_egl->eglSwapInterval(m_display, 0);
    return {};
}

std::expected<void, EglError> EglContext::make_current(EGLSurface surface) {
    if (m_egl->eglMakeCurrent(m_display, surface, surface, m_context) != EGL_TRUE)
        return std::unexpected(EglError::call("eglMakeCurrent", m_egl->eglGetError()));
    // Done once, after the first successful bind, because glGetIntegerv and glGetString need a
    // current context to answer. Later binds reuse the table and the limits read here.
    if (!m_gl) {
        m_gl = load_gl(*m_egl, m_es3);
        m_max_size = read_max_size(*m_gl);
        // Null when the function was not found or the driver gives no name; the renderer then
        // counts as not in memory.
        const GLubyte* renderer = m_gl->glGetString ? m_gl->glGetString(GL_RENDERER) : nullptr;
        m_in_memory = renderer != nullptr && renders_in_memory(reinterpret_cast<const char*>(renderer));
    }
    return {};
}

// Returns a reference to the member, so a caller that may outlive the context should copy the
// shared pointer.
const std::shared_ptr<const Gl>& EglContext::gl() const noexcept {
    invariant(m_gl != nullptr, "EglContext::gl() called before make_current");
    return m_gl;
}

std::expected<void, EglError> EglContext::swap_buffers(const EglWindowSurface& surface) const {
    if (m_egl->eglSwapBuffers(m_display, surface.surface()) != EGL_TRUE)
        return std::unexpected(EglError::call("eglSwapBuffers", m_egl->eglGetError()));
    return {};
}

std::expected<void, EglError> EglContext::swap_buffers_with_damage(const EglWindowSurface& surface,
                                                                   std::span<const DamageRect> rects) const {
    // Without the extension the whole surface is presented and the rectangles are ignored.
    if (m_swap_with_damage == nullptr) return swap_buffers(surface);
    std::vector<EGLint> flat;
    flat.reserve(rects.size() * 4);
    // The extension takes a flat array of four integers per rectangle, in this order, measured
    // from the surface's lower left corner. Two rectangles make eight integers and a count of 2.
    for (const DamageRect& rect : rects) flat.insert(flat.end(), {rect.x, rect.y, rect.width, rect.height});
    // The count is in rectangles, and the limit keeps four times the count within an EGLint. A
    // count of 0 is valid and means the whole surface has changed.
    auto count = static_cast<EGLint>(std::min<size_t>(rects.size(), std::numeric_limits<EGLint>::max() / 4));
    if (m_swap_with_damage(m_display, surface.surface(), flat.data(), count) != EGL_TRUE)
        return std::unexpected(EglError{"eglSwapBuffersWithDamage failed"});
    return {};
}

}  // namespace tovik
