#pragma once
// Drawing with OpenGL ES through EGL: the run's one EGL context on the compositor's display, one
// EGL window surface per Wayland surface that draws with it, making a surface current (which
// loads the OpenGL ES entry points the first time) and presenting a frame, with damage where the
// driver offers it. The event loop creates the context once at start-up; when that fails the
// whole run draws in software, and the failure is the reason the render back-end banner gives.
//
// libEGL is opened at run time and never unloaded: EGL displays are never terminated here, and a
// driver unloaded under a live display fails at exit. Every OpenGL ES entry point comes through
// eglGetProcAddress; nothing links against libEGL or libGLESv2.

#ifndef WL_EGL_PLATFORM
#define WL_EGL_PLATFORM 1  // native types are wl_display and wl_egl_window
#endif

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include "fwd.hpp"
#include "platform/error.hpp"

struct wl_egl_window;
struct wl_surface;

namespace tovik {

// A failed EGL step, as one line: the failing call, a colon and the EGL error's name
// ("eglInitialize: NotInitialized"), or a text of its own ("no compatible EGL config").
struct EglError {
    std::string message;

    static EglError call(std::string_view call, EGLint code);
    std::string to_string() const { return message; }
};

// "BadAlloc" for EGL_BAD_ALLOC and the other codes from 0x3001 to 0x300E; "Unknown(0x3000)" for
// any other code, EGL_SUCCESS included.
std::string egl_error_name(EGLint code);

// Whether a value of TOVIK_FORCE_SOFTWARE forces the software renderer: any valid UTF-8 but
// exactly "0", the empty value included. Unset (null) or not UTF-8: no.
bool software_forced(const char* value) noexcept;

// Whether a GL_RENDERER string names a driver that rasterizes in the process's own memory
// (Mesa's llvmpipe and softpipe), where reading its pixels back costs no more than a copy.
bool renders_in_memory(std::string_view renderer) noexcept;

// The swap-with-damage entry point an EGL extension string offers: the KHR one when listed, else
// the EXT one, else none.
std::optional<std::string_view> swap_with_damage_entry_point(std::string_view extensions) noexcept;

// Prints "[tovik] render backend: SOFTWARE (reason)" unless a render back-end banner was already
// printed in this process. EglContext::create prints the other labels, "GLES3" and "GLES2".
void log_render_backend(std::string_view reason);

// The libEGL entry points this module calls.
struct EglLibrary {
    decltype(&::eglGetError) eglGetError = nullptr;
    decltype(&::eglGetDisplay) eglGetDisplay = nullptr;
    decltype(&::eglInitialize) eglInitialize = nullptr;
    decltype(&::eglBindAPI) eglBindAPI = nullptr;
    decltype(&::eglChooseConfig) eglChooseConfig = nullptr;
    decltype(&::eglCreateContext) eglCreateContext = nullptr;
    decltype(&::eglQueryString) eglQueryString = nullptr;
    decltype(&::eglGetProcAddress) eglGetProcAddress = nullptr;
    decltype(&::eglCreateWindowSurface) eglCreateWindowSurface = nullptr;
    decltype(&::eglDestroySurface) eglDestroySurface = nullptr;
    decltype(&::eglMakeCurrent) eglMakeCurrent = nullptr;
    decltype(&::eglGetCurrentContext) eglGetCurrentContext = nullptr;
    decltype(&::eglSwapBuffers) eglSwapBuffers = nullptr;
    decltype(&::eglSwapInterval) eglSwapInterval = nullptr;
    // EGL 1.5, when the library has it.
    decltype(&::eglGetPlatformDisplay) eglGetPlatformDisplay = nullptr;
};

// Opens the first of `names` that loads and has every entry point up to EGL 1.4. When none does:
// "load libEGL: " and the loader's description of the last attempt's failure.
std::expected<std::shared_ptr<const EglLibrary>, EglError> load_egl_library(std::span<const char* const> names);

// One OpenGL ES entry point: callable like the function, and empty when the driver did not give
// it. Calling an empty one stops the program with its name.
template <typename Fn>
struct GlEntry;

[[noreturn]] void missing_gl_entry_point(const char* name) noexcept;

template <typename R, typename... Args>
struct GlEntry<R (*)(Args...)> {
    R (*fn)(Args...) = nullptr;
    const char* name = "";

    explicit operator bool() const noexcept { return fn != nullptr; }
    R operator()(Args... args) const {
        if (fn == nullptr) missing_gl_entry_point(name);
        return fn(args...);
    }
};

// clang-format off
#define TOVIK_GLES2_ENTRY_POINTS(X) \
    X(glActiveTexture) X(glAttachShader) X(glBindAttribLocation) X(glBindBuffer) \
    X(glBindFramebuffer) X(glBindRenderbuffer) X(glBindTexture) X(glBlendColor) \
    X(glBlendEquation) X(glBlendEquationSeparate) X(glBlendFunc) X(glBlendFuncSeparate) \
    X(glBufferData) X(glBufferSubData) X(glCheckFramebufferStatus) X(glClear) X(glClearColor) \
    X(glClearDepthf) X(glClearStencil) X(glColorMask) X(glCompileShader) \
    X(glCompressedTexImage2D) X(glCompressedTexSubImage2D) X(glCopyTexImage2D) \
    X(glCopyTexSubImage2D) X(glCreateProgram) X(glCreateShader) X(glCullFace) \
    X(glDeleteBuffers) X(glDeleteFramebuffers) X(glDeleteProgram) X(glDeleteRenderbuffers) \
    X(glDeleteShader) X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) X(glDepthRangef) \
    X(glDetachShader) X(glDisable) X(glDisableVertexAttribArray) X(glDrawArrays) \
    X(glDrawElements) X(glEnable) X(glEnableVertexAttribArray) X(glFinish) X(glFlush) \
    X(glFramebufferRenderbuffer) X(glFramebufferTexture2D) X(glFrontFace) X(glGenBuffers) \
    X(glGenerateMipmap) X(glGenFramebuffers) X(glGenRenderbuffers) X(glGenTextures) \
    X(glGetActiveAttrib) X(glGetActiveUniform) X(glGetAttachedShaders) X(glGetAttribLocation) \
    X(glGetBooleanv) X(glGetBufferParameteriv) X(glGetError) X(glGetFloatv) \
    X(glGetFramebufferAttachmentParameteriv) X(glGetIntegerv) X(glGetProgramiv) \
    X(glGetProgramInfoLog) X(glGetRenderbufferParameteriv) X(glGetShaderiv) \
    X(glGetShaderInfoLog) X(glGetShaderPrecisionFormat) X(glGetShaderSource) X(glGetString) \
    X(glGetTexParameterfv) X(glGetTexParameteriv) X(glGetUniformfv) X(glGetUniformiv) \
    X(glGetUniformLocation) X(glGetVertexAttribfv) X(glGetVertexAttribiv) \
    X(glGetVertexAttribPointerv) X(glHint) X(glIsBuffer) X(glIsEnabled) X(glIsFramebuffer) \
    X(glIsProgram) X(glIsRenderbuffer) X(glIsShader) X(glIsTexture) X(glLineWidth) \
    X(glLinkProgram) X(glPixelStorei) X(glPolygonOffset) X(glReadPixels) \
    X(glReleaseShaderCompiler) X(glRenderbufferStorage) X(glSampleCoverage) X(glScissor) \
    X(glShaderBinary) X(glShaderSource) X(glStencilFunc) X(glStencilFuncSeparate) \
    X(glStencilMask) X(glStencilMaskSeparate) X(glStencilOp) X(glStencilOpSeparate) \
    X(glTexImage2D) X(glTexParameterf) X(glTexParameterfv) X(glTexParameteri) \
    X(glTexParameteriv) X(glTexSubImage2D) X(glUniform1f) X(glUniform1fv) X(glUniform1i) \
    X(glUniform1iv) X(glUniform2f) X(glUniform2fv) X(glUniform2i) X(glUniform2iv) X(glUniform3f) \
    X(glUniform3fv) X(glUniform3i) X(glUniform3iv) X(glUniform4f) X(glUniform4fv) X(glUniform4i) \
    X(glUniform4iv) X(glUniformMatrix2fv) X(glUniformMatrix3fv) X(glUniformMatrix4fv) \
    X(glUseProgram) X(glValidateProgram) X(glVertexAttrib1f) X(glVertexAttrib1fv) \
    X(glVertexAttrib2f) X(glVertexAttrib2fv) X(glVertexAttrib3f) X(glVertexAttrib3fv) \
    X(glVertexAttrib4f) X(glVertexAttrib4fv) X(glVertexAttribPointer) X(glViewport)

#define TOVIK_GLES3_ENTRY_POINTS(X) \
    X(glReadBuffer) X(glDrawRangeElements) X(glTexImage3D) X(glTexSubImage3D) \
    X(glCopyTexSubImage3D) X(glCompressedTexImage3D) X(glCompressedTexSubImage3D) \
    X(glGenQueries) X(glDeleteQueries) X(glIsQuery) X(glBeginQuery) X(glEndQuery) \
    X(glGetQueryiv) X(glGetQueryObjectuiv) X(glUnmapBuffer) X(glGetBufferPointerv) \
    X(glDrawBuffers) X(glUniformMatrix2x3fv) X(glUniformMatrix3x2fv) X(glUniformMatrix2x4fv) \
    X(glUniformMatrix4x2fv) X(glUniformMatrix3x4fv) X(glUniformMatrix4x3fv) \
    X(glBlitFramebuffer) X(glRenderbufferStorageMultisample) X(glFramebufferTextureLayer) \
    X(glMapBufferRange) X(glFlushMappedBufferRange) X(glBindVertexArray) \
    X(glDeleteVertexArrays) X(glGenVertexArrays) X(glIsVertexArray) X(glGetIntegeri_v) \
    X(glBeginTransformFeedback) X(glEndTransformFeedback) X(glBindBufferRange) \
    X(glBindBufferBase) X(glTransformFeedbackVaryings) X(glGetTransformFeedbackVarying) \
    X(glVertexAttribIPointer) X(glGetVertexAttribIiv) X(glGetVertexAttribIuiv) \
    X(glVertexAttribI4i) X(glVertexAttribI4ui) X(glVertexAttribI4iv) X(glVertexAttribI4uiv) \
    X(glGetUniformuiv) X(glGetFragDataLocation) X(glUniform1ui) X(glUniform2ui) X(glUniform3ui) \
    X(glUniform4ui) X(glUniform1uiv) X(glUniform2uiv) X(glUniform3uiv) X(glUniform4uiv) \
    X(glClearBufferiv) X(glClearBufferuiv) X(glClearBufferfv) X(glClearBufferfi) \
    X(glGetStringi) X(glCopyBufferSubData) X(glGetUniformIndices) X(glGetActiveUniformsiv) \
    X(glGetUniformBlockIndex) X(glGetActiveUniformBlockiv) X(glGetActiveUniformBlockName) \
    X(glUniformBlockBinding) X(glDrawArraysInstanced) X(glDrawElementsInstanced) \
    X(glFenceSync) X(glIsSync) X(glDeleteSync) X(glClientWaitSync) X(glWaitSync) \
    X(glGetInteger64v) X(glGetSynciv) X(glGetInteger64i_v) X(glGetBufferParameteri64v) \
    X(glGenSamplers) X(glDeleteSamplers) X(glIsSampler) X(glBindSampler) \
    X(glSamplerParameteri) X(glSamplerParameteriv) X(glSamplerParameterf) \
    X(glSamplerParameterfv) X(glGetSamplerParameteriv) X(glGetSamplerParameterfv) \
    X(glVertexAttribDivisor) X(glBindTransformFeedback) X(glDeleteTransformFeedbacks) \
    X(glGenTransformFeedbacks) X(glIsTransformFeedback) X(glPauseTransformFeedback) \
    X(glResumeTransformFeedback) X(glGetProgramBinary) X(glProgramBinary) \
    X(glProgramParameteri) X(glInvalidateFramebuffer) X(glInvalidateSubFramebuffer) \
    X(glTexStorage2D) X(glTexStorage3D) X(glGetInternalformativ)

// The extension's prototypes are not declared, so these carry their pointer types.
#define TOVIK_GLES_OES_VERTEX_ARRAY_ENTRY_POINTS(X) \
    X(glBindVertexArrayOES, PFNGLBINDVERTEXARRAYOESPROC) \
    X(glDeleteVertexArraysOES, PFNGLDELETEVERTEXARRAYSOESPROC) \
    X(glGenVertexArraysOES, PFNGLGENVERTEXARRAYSOESPROC) \
    X(glIsVertexArrayOES, PFNGLISVERTEXARRAYOESPROC)
// clang-format on

// The OpenGL ES entry points of one EGL context, by their GL names: those of OpenGL ES 2.0, those
// of 3.0 on an OpenGL ES 3 context (empty on OpenGL ES 2, whatever the driver would hand out),
// and the OES vertex-array ones. Shared by every canvas of the context.
struct Gl {
#define TOVIK_GL_ENTRY(name) GlEntry<decltype(&::name)> name{nullptr, #name};
#define TOVIK_GL_TYPED_ENTRY(name, type) GlEntry<type> name{nullptr, #name};
    TOVIK_GLES2_ENTRY_POINTS(TOVIK_GL_ENTRY)
    TOVIK_GLES3_ENTRY_POINTS(TOVIK_GL_ENTRY)
    TOVIK_GLES_OES_VERTEX_ARRAY_ENTRY_POINTS(TOVIK_GL_TYPED_ENTRY)
#undef TOVIK_GL_ENTRY
#undef TOVIK_GL_TYPED_ENTRY
};

// A rectangle in whole pixels of a window surface, origin at its bottom-left corner.
struct DamageRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// The EGL target of one Wayland surface: its native window and the EGL surface on it. Owned by
// the surface's record; released (EGL surface first, then the native window) when the record
// replaces its buffers or goes.
class EglWindowSurface {
public:
    EglWindowSurface(EglWindowSurface&& other) noexcept;
    EglWindowSurface& operator=(EglWindowSurface&& other) noexcept;
    EglWindowSurface(const EglWindowSurface&) = delete;
    EglWindowSurface& operator=(const EglWindowSurface&) = delete;
    ~EglWindowSurface();

    // Resizes the native window in place, to at least 1 × 1.
    void resize(int32_t width, int32_t height) noexcept;

    EGLSurface surface() const noexcept { return m_surface; }

private:
    friend class EglContext;
    EglWindowSurface(std::shared_ptr<const EglLibrary> egl, EGLDisplay display, wl_egl_window* window,
                     EGLSurface surface) noexcept;
    void release() noexcept;

    std::shared_ptr<const EglLibrary> m_egl;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    wl_egl_window* m_window = nullptr;
    EGLSurface m_surface = EGL_NO_SURFACE;
    mutable bool m_unthrottled = false;  // swap interval 0 set, at its first make_current
};

// The run's EGL display, configuration and context (OpenGL ES 3, else 2), shared by every surface.
// Main thread only. Nothing destroys the context or terminates the display: when the last
// reference goes at the end of the run the context stops being current, so that no later EGL call
// on the thread reaches surfaces of a connection that is gone, and the shared handles are let go.
class EglContext {
public:
    // For the compositor's display, in this order: TOVIK_FORCE_SOFTWARE (fails with
    // "TOVIK_FORCE_SOFTWARE=1"), libEGL ("libEGL.so.1", else "libEGL.so"), then the steps of the
    // overload below. Prints the banner "GLES3" or "GLES2" when it succeeds; on an error the
    // caller gives the text to log_render_backend and draws in software.
    static std::expected<std::shared_ptr<EglContext>, EglError> create(wl_display* display);
    // On a loaded library: display, initialise, OpenGL ES API, a configuration of 8-bit RGBA
    // window surfaces, the context, the banner, swap with damage. Nothing is made current.
    static std::expected<std::shared_ptr<EglContext>, EglError> create(std::shared_ptr<const EglLibrary> egl,
                                                                       wl_display* display);
    // Off-screen, on Mesa's surfaceless platform, already current with no surface and with its
    // entry points loaded: for drawing without a compositor (tests, benchmarks). Prints nothing
    // and does not look at TOVIK_FORCE_SOFTWARE.
    static std::expected<std::shared_ptr<EglContext>, EglError> create_surfaceless();

    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;
    ~EglContext();

    // A native window of width × height (each raised to at least 1) on `surface`, and an EGL
    // window surface on it. Errors: "wl_egl_window::new: InvalidId" when the native window cannot
    // be made, "eglCreateWindowSurface: " and the EGL error otherwise.
    std::expected<EglWindowSurface, EglError> create_window_surface(wl_surface* surface, int32_t width,
                                                                    int32_t height) const;

    // Makes the context current on `surface` for drawing and reading; the first success also
    // loads the entry points and reads the size limit. The surface's swap interval becomes 0 at
    // its first success: frames are paced by frame callbacks, so a swap never waits for the
    // compositor (which would freeze the loop while the surface is hidden). Error:
    // "eglMakeCurrent: " and the EGL error.
    std::expected<void, EglError> make_current(const EglWindowSurface& surface);

    // The entry points; before the first successful make_current the program stops with
    // "EglContext::gl() called before make_current".
    const std::shared_ptr<const Gl>& gl() const noexcept;
    // Whether the context is OpenGL ES 3 (else 2).
    bool es3() const noexcept { return m_es3; }
    // The largest width or height a canvas of this context can have: the smaller of the largest
    // texture and renderbuffer sizes. None until the entry points are loaded.
    std::optional<uint32_t> max_size() const noexcept { return m_max_size; }
    // Whether the driver offers swapping with damage (else swap_buffers_with_damage swaps all).
    bool swaps_with_damage() const noexcept { return m_swap_with_damage != nullptr; }
    // Whether the driver rasterizes in the process's memory (renders_in_memory of its renderer);
    // false until the entry points are loaded.
    bool in_memory() const noexcept { return m_in_memory; }

    // Error: "eglSwapBuffers: " and the EGL error.
    std::expected<void, EglError> swap_buffers(const EglWindowSurface& surface) const;
    // Hands the rectangles over unchanged (an empty list means the whole surface); without the
    // extension a plain swap. Error of the extension: "eglSwapBuffersWithDamage failed".
    std::expected<void, EglError> swap_buffers_with_damage(const EglWindowSurface& surface,
                                                           std::span<const DamageRect> rects) const;

private:
    EglContext() = default;
    std::expected<void, EglError> make_current(EGLSurface surface);

    std::shared_ptr<const EglLibrary> m_egl;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLConfig m_config = nullptr;
    EGLContext m_context = EGL_NO_CONTEXT;
    std::shared_ptr<const Gl> m_gl;  // set once, by the first successful make_current
    std::optional<uint32_t> m_max_size;
    PFNEGLSWAPBUFFERSWITHDAMAGEKHRPROC m_swap_with_damage = nullptr;  // the EXT one has the same type
    bool m_es3 = false;
    bool m_in_memory = false;
};

}  // namespace tovik
