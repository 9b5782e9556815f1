/*
 * Stands in for the EGL entry points with functions that read their outcome from one global
 * record, g_fake_egl, and write what they were given back into it. A test calls fake_egl_library
 * first, runs the code under test on the library it returns, then reads the record. The record is
 * replaced by each such call, so libraries made earlier follow the newest script as well. Nothing
 * locks it, so the fakes must not run on two threads at once.
 */
#pragma once
// A scripted libEGL for the EGL context tests: every step can be made to fail with a chosen
// error, and the calls that matter are counted or kept.

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "egl_context.hpp"

namespace tovik::test_support {

struct FakeEgl {
    // Set up by a test.
    bool display = true;
    EGLint initialise_error = EGL_SUCCESS;  // EGL_SUCCESS: the call succeeds
    EGLint bind_error = EGL_SUCCESS;
    EGLint choose_error = EGL_SUCCESS;
    // How many configs match, capped at the room the caller gives; 0 is a successful call that
    // finds none, unlike `choose_error`.
    EGLint configs = 1;
    EGLint es3_error = EGL_SUCCESS;
    // Used for any requested version other than 3, so setting `es3_error` alone lets a retry with
    // version 2 succeed.
    EGLint es2_error = EGL_SUCCESS;
    EGLint window_surface_error = EGL_SUCCESS;
    EGLint make_current_error = EGL_SUCCESS;
    EGLint swap_error = EGL_SUCCESS;
    EGLBoolean damage_result = EGL_TRUE;
    // Only the pointer is kept, so the string must outlive the library's use.
    const char* extensions = "";
    GLint max_texture_size = 4096;

    // Seen by a test.
    EGLint error = EGL_SUCCESS;  // what eglGetError gives next
    std::vector<EGLint> config_attributes{};
    std::vector<std::string> lookups{};  // names given to eglGetProcAddress, in order
    int make_currents = 0;
    int plain_swaps = 0;
    std::vector<EGLint> swap_intervals{};
    int destroyed_surfaces = 0;
    std::string damage_entry_point{};  // which entry point swapped with damage
    std::vector<EGLint> damage{};
    // -1 until a swap with damage happens, which tells no such swap from one with 0 rectangles.
    EGLint damage_count = -1;
};

inline FakeEgl g_fake_egl;

// Stores the code on success too, so a call that succeeds clears an error left by an earlier one.
inline EGLBoolean fake_fail(EGLint code) {
    g_fake_egl.error = code;
    return code == EGL_SUCCESS ? EGL_TRUE : EGL_FALSE;
}

// Two instantiations give the KHR and EXT names separate functions, so the record shows which one
// was called.
template <int Kind>
EGLBoolean fake_damage(EGLDisplay, EGLSurface, const EGLint* rects, EGLint n) {
    g_fake_egl.damage_entry_point = Kind == 0 ? "KHR" : "EXT";
    // Four integers a rectangle: n = 2 copies 8 values, which stay readable after the caller's
    // array is gone.
    g_fake_egl.damage.assign(rects, rects + 4 * n);
    g_fake_egl.damage_count = n;
    return g_fake_egl.damage_result;
}

// Gives the same value whatever is queried.
inline void GL_APIENTRY fake_get_integer(GLenum, GLint* value) { *value = g_fake_egl.max_texture_size; }

// A fresh script and the library that plays it.
inline std::shared_ptr<const EglLibrary> fake_egl_library(FakeEgl script = {}) {
    g_fake_egl = std::move(script);
    auto egl = std::make_shared<EglLibrary>();
    // Reading resets the error, as in EGL: a second call in a row gives EGL_SUCCESS.
    egl->eglGetError = [] { return std::exchange(g_fake_egl.error, EGL_SUCCESS); };
    egl->eglGetDisplay = [](EGLNativeDisplayType) {
        return g_fake_egl.display ? reinterpret_cast<EGLDisplay>(0x10) : EGL_NO_DISPLAY;
    };
    egl->eglInitialize = [](EGLDisplay, EGLint*, EGLint*) { return fake_fail(g_fake_egl.initialise_error); };
    egl->eglBindAPI = [](EGLenum api) { return fake_fail(api == EGL_OPENGL_ES_API ? g_fake_egl.bind_error : EGL_BAD_PARAMETER); };
    egl->eglChooseConfig = [](EGLDisplay, const EGLint* attributes, EGLConfig* configs, EGLint size, EGLint* count) {
        g_fake_egl.config_attributes.clear();
        for (const EGLint* a = attributes; *a != EGL_NONE; ++a) g_fake_egl.config_attributes.push_back(*a);
        g_fake_egl.config_attributes.push_back(EGL_NONE);
        *count = std::min(size, g_fake_egl.configs);
        if (*count > 0) configs[0] = reinterpret_cast<EGLConfig>(0x20);
        return fake_fail(g_fake_egl.choose_error);
    };
    egl->eglCreateContext = [](EGLDisplay, EGLConfig, EGLContext, const EGLint* attributes) {
        // Takes the version from the second element, so the version pair must come first in the
        // list. Version 3 gives the handle 0x33, version 2 gives 0x32.
        EGLint version = attributes[1];
        EGLint error = version == 3 ? g_fake_egl.es3_error : g_fake_egl.es2_error;
        return fake_fail(error) ? reinterpret_cast<EGLContext>(0x30 + version) : EGL_NO_CONTEXT;
    };
    egl->eglQueryString = [](EGLDisplay, EGLint name) { return name == EGL_EXTENSIONS ? g_fake_egl.extensions : nullptr; };
    egl->eglGetProcAddress = [](const char* name) -> __eglMustCastToProperFunctionPointerType {
        // Recorded before matching, so names that resolve to null are listed too.
        g_fake_egl.lookups.emplace_back(name);
        if (std::strcmp(name, "eglSwapBuffersWithDamageKHR") == 0)
            return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(&fake_damage<0>);
        if (std::strcmp(name, "eglSwapBuffersWithDamageEXT") == 0)
            return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(&fake_damage<1>);
        if (std::strcmp(name, "glGetIntegerv") == 0)
            return reinterpret_cast<__eglMustCastToProperFunctionPointerType>(&fake_get_integer);
        return nullptr;
    };
    egl->eglCreateWindowSurface = [](EGLDisplay, EGLConfig, EGLNativeWindowType, const EGLint*) {
        return fake_fail(g_fake_egl.window_surface_error) ? reinterpret_cast<EGLSurface>(0x40) : EGL_NO_SURFACE;
    };
    egl->eglDestroySurface = [](EGLDisplay, EGLSurface) -> EGLBoolean {
        ++g_fake_egl.destroyed_surfaces;
        return EGL_TRUE;
    };
    egl->eglMakeCurrent = [](EGLDisplay, EGLSurface, EGLSurface, EGLContext) {
        ++g_fake_egl.make_currents;
        return fake_fail(g_fake_egl.make_current_error);
    };
    // No context is reported as current, even after a successful eglMakeCurrent.
    egl->eglGetCurrentContext = [] { return EGL_NO_CONTEXT; };
    egl->eglSwapInterval = [](EGLDisplay, EGLint interval) -> EGLBoolean {
        g_fake_egl.swap_intervals.push_back(interval);
        return EGL_TRUE;
    };
    egl->eglSwapBuffers = [](EGLDisplay, EGLSurface) {
        ++g_fake_egl.plain_swaps;
        return fake_fail(g_fake_egl.swap_error);
    };
    return egl;
}

}  // namespace tovik::test_support
