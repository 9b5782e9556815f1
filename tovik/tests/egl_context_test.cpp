/*
 * Checks context creation, buffer swaps, window surfaces and entry point loading against a
 * scripted EGL, so a chosen step can be made to fail on demand. A test fills a FakeEgl, hands it
 * over through fake_egl_library, and then reads from the global g_fake_egl what was asked of EGL.
 * Each new library starts that record afresh, so its counts belong to the context made last. The
 * order the code needs is context, window surface, make_current, then gl(). The loader test opens
 * real shared libraries instead, so it needs libz and a libEGL on the machine.
 */
#include "egl_context.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_egl.hpp"

namespace tovik {
namespace {

using test_support::fake_egl_library;
using test_support::FakeEgl;
using test_support::g_fake_egl;
using testing::StartsWith;

// libwayland-egl only keeps the surface pointer of a native window, so a stand-in will do.
wl_surface* stand_in_surface() {
    // Static, so the address stays valid after the return; every call gives the same non-null
    // pointer.
    static int object;
    return reinterpret_cast<wl_surface*>(&object);
}

std::shared_ptr<EglContext> fake_context(FakeEgl script = {}) {
    auto context = EglContext::create(fake_egl_library(std::move(script)), nullptr);
    // error() is evaluated only when the expectation fails, because gtest skips the streamed part
    // on success. A failed creation is recorded and gives null, so a test that uses the pointer
    // unchecked relies on its script letting creation through.
    EXPECT_TRUE(context.has_value()) << context.error().to_string();
    return context ? *context : nullptr;
}

// Counts exact matches in the log of names looked up so far. A test that wants the lookups of one
// step clears the log before that step.
size_t lookups_of(std::string_view name) {
    return std::count(g_fake_egl.lookups.begin(), g_fake_egl.lookups.end(), name);
}

// The value is compared as a whole string, not read as a number: "0" alone switches forcing off,
// while "00", " 0" and even the empty string switch it on. Null stands for an unset variable, and
// a value that is not UTF-8 is treated the same way.
TEST(SoftwareForced, AnyUtf8ValueButZero) {
    struct Case {
        const char* value;
        bool forced;
    };
    const Case cases[] = {
        {nullptr, false}, {"0", false}, {"", true}, {"1", true}, {"00", true}, {"false", true}, {" 0", true},
        {"\xff", false},  // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(software_forced(c.value), c.forced);
    }
}

TEST(EglContextCreate, ForcedSoftwareFailsBeforeLoadingAnything) {
    ::setenv("TOVIK_FORCE_SOFTWARE", "", 1);
    // The variable is set but empty, which counts as forced; the error shows =1 whatever the value
    // was. It is unset again before the first ASSERT, since a failing ASSERT returns at once and
    // would leave it set for later tests in this process.
    auto context = EglContext::create(nullptr);
    ::unsetenv("TOVIK_FORCE_SOFTWARE");
    ASSERT_FALSE(context.has_value());
    EXPECT_EQ(context.error().to_string(), "TOVIK_FORCE_SOFTWARE=1");
    EXPECT_EQ(fmt::format("{}", context.error()), "TOVIK_FORCE_SOFTWARE=1");
}

// The renderer's own name decides, not a word somewhere in the string. Searching for "LLVM" would
// take in the AMD driver, which names its compiler, and searching for "llvmpipe" anywhere would
// take in zink, which quotes the device below it.
TEST(RendersInMemory, OnlyMesasSoftwareRasterizers) {
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", false},  // Vulkan underneath, whatever it runs on
        {"", false},
    };
    for (const auto& [renderer, in_memory] : cases) EXPECT_EQ(renders_in_memory(renderer), in_memory) << renderer;
}

// Codes without a name are printed in hexadecimal. EGL_SUCCESS is among them because it is no
// error, and 0x300f is the first number after EGL_CONTEXT_LOST.
TEST(EglError, NamesTheCodeOrShowsItsNumber) {
    EXPECT_EQ(egl_error_name(EGL_NOT_INITIALIZED), "NotInitialized");
    EXPECT_EQ(egl_error_name(EGL_BAD_ALLOC), "BadAlloc");
    EXPECT_EQ(egl_error_name(EGL_BAD_NATIVE_WINDOW), "BadNativeWindow");
    EXPECT_EQ(egl_error_name(EGL_CONTEXT_LOST), "ContextLost");
    EXPECT_EQ(egl_error_name(EGL_SUCCESS), "Unknown(0x3000)");
    EXPECT_EQ(egl_error_name(0x300f), "Unknown(0x300f)");
    EXPECT_EQ(EglError::call("eglInitialize", EGL_BAD_DISPLAY).to_string(), "eglInitialize: BadDisplay");
}

TEST(LoadEglLibrary, TakesTheFirstCandidateWithEveryEgl14EntryPoint) {
    // Both names fail to load, and the error speaks of the last one tried: the name without ".1".
    const char* missing[] = {"libtovik-no-such-egl.so.1", "libtovik-no-such-egl.so"};
    auto none = load_egl_library(missing);
    ASSERT_FALSE(none.has_value());
    // Matched by its start, because the dynamic loader appends the system's reason to this text.
    EXPECT_THAT(none.error().to_string(),
                StartsWith("load libEGL: libtovik-no-such-egl.so: cannot open shared object file"));

    // A library that loads but is not an EGL counts as missing.
    const char* not_egl[] = {"libz.so.1"};
    auto incomplete = load_egl_library(not_egl);
    ASSERT_FALSE(incomplete.has_value());
    EXPECT_EQ(incomplete.error().to_string(), "load libEGL: libz.so.1 has no eglChooseConfig");

    // A candidate that loads but lacks an entry point does not end the search; the next name is
    // tried. eglGetPlatformDisplay came with EGL 1.5, so a library offering just the 1.4 set would
    // still be accepted.
    const char* then_egl[] = {"libz.so.1", "libEGL.so.1"};
    auto loaded = load_egl_library(then_egl);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
    EXPECT_NE((*loaded)->eglGetDisplay, nullptr);
    EXPECT_NE((*loaded)->eglGetPlatformDisplay, nullptr) << "Mesa's libEGL is EGL 1.5";
}

TEST(EglContextCreate, EachStepReportsItsFailure) {
    struct Case {
        const char* name;
        FakeEgl script;
        const char* error;
    };
    // The rows follow the order of the steps in create. Each breaks one step and leaves the others
    // at their working defaults, so the text must come from that step. Finding zero configurations
    // is a successful eglChooseConfig call, hence a message without an EGL code. Both context
    // attempts must fail before creation does.
    const Case cases[] = {
        {"display", {.display = false}, "eglGetDisplay returned NULL"},
        {"initialise", {.initialise_error = EGL_NOT_INITIALIZED}, "eglInitialize: NotInitialized"},
        {"API", {.bind_error = EGL_BAD_PARAMETER}, "eglBindAPI: BadParameter"},
        {"configuration", {.choose_error = EGL_BAD_ATTRIBUTE}, "eglChooseConfig: BadAttribute"},
        {"no configuration", {.configs = 0}, "no compatible EGL config"},
        {"context", {.es3_error = EGL_BAD_MATCH, .es2_error = EGL_BAD_CONFIG},
         "eglCreateContext (ES2/ES3): BadConfig"},  // the second attempt's error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = EglContext::create(fake_egl_library(c.script), nullptr);
        ASSERT_FALSE(context.has_value());
        EXPECT_EQ(context.error().to_string(), c.error);
    }
}

TEST(EglContextCreate, AsksForRgba8WindowsAndFallsBackToOpenGlEs2) {
    auto es3 = fake_context();
    ASSERT_NE(es3, nullptr);
    EXPECT_TRUE(es3->es3());
    // Compared element by element, so order and the closing EGL_NONE matter. The ES2 bit is asked
    // for even though an ES 3 context is tried first: the same configuration has to serve both
    // attempts.
    const std::vector<EGLint> attributes = {
        EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
        EGL_ALPHA_SIZE, 8, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE,
    };
    EXPECT_EQ(g_fake_egl.config_attributes, attributes);
    EXPECT_EQ(g_fake_egl.make_currents, 0) << "nothing is made current";

    auto es2 = fake_context({.es3_error = EGL_BAD_MATCH});
    ASSERT_NE(es2, nullptr);
    EXPECT_FALSE(es2->es3());
    // Reading the error resets it in EGL. Left unread, EGL_BAD_MATCH would be reported by the next
    // call that fails.
    EXPECT_EQ(g_fake_egl.error, EGL_SUCCESS) << "the refusal of ES 3 was read and dropped";
}

TEST(EglContextCreate, SwapsWithTheDamageEntryPointTheExtensionsOffer) {
    struct Case {
        const char* extensions;
        const char* entry_point;  // null: a plain swap
    };
    // KHR wins when both extensions are listed, whatever their order in the string. With neither,
    // the damage is dropped and the whole surface is swapped.
    const Case cases[] = {
        {"", nullptr},
        {"EGL_KHR_image_base EGL_KHR_surfaceless_context", nullptr},
        {"EGL_EXT_swap_buffers_with_damage", "EXT"},
        {"EGL_EXT_swap_buffers_with_damage EGL_KHR_swap_buffers_with_damage", "KHR"},
        {"EGL_KHR_swap_buffers_with_damageX", "KHR"},  // a plain substring search
        {"EGL_KHR_swap_buffers_with_damage \xff", nullptr},  // not UTF-8: no extensions
    };
    const DamageRect rects[] = {{0, 10, 20, 30}, {5, 6, 7, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extensions);
        auto context = fake_context({.extensions = c.extensions});
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->swaps_with_damage(), c.entry_point != nullptr);
        auto surface = context->create_window_surface(stand_in_surface(), 100, 100);
        ASSERT_TRUE(surface.has_value());
        ASSERT_TRUE(context->swap_buffers_with_damage(*surface, rects).has_value());
        if (c.entry_point == nullptr) {
            EXPECT_EQ(g_fake_egl.plain_swaps, 1);
            // -1 means that no damage entry point was called, as distinct from 0, a call with an
            // empty list.
            EXPECT_EQ(g_fake_egl.damage_count, -1);
            continue;
        }
        EXPECT_EQ(g_fake_egl.plain_swaps, 0);
        EXPECT_EQ(g_fake_egl.damage_entry_point, c.entry_point);
        // Four integers per rectangle, passed on unchanged, while the count is in rectangles: 2,
        // not 8. No vertical flip takes place: on this surface of height 100 it would turn the
        // first y from 10 into 100 - 10 - 30 = 60.
        EXPECT_EQ(g_fake_egl.damage, (std::vector<EGLint>{0, 10, 20, 30, 5, 6, 7, 8}));
        EXPECT_EQ(g_fake_egl.damage_count, 2);
        ASSERT_TRUE(context->swap_buffers_with_damage(*surface, {}).has_value());
        EXPECT_EQ(g_fake_egl.damage_count, 0) << "an empty list is the whole surface";
    }
}

TEST(EglContext, SwapFailuresAreReported) {
    auto plain = fake_context({.swap_error = EGL_BAD_SURFACE});
    auto surface = plain->create_window_surface(stand_in_surface(), 10, 10);
    ASSERT_TRUE(surface.has_value());
    EXPECT_EQ(plain->swap_buffers(*surface).error().to_string(), "eglSwapBuffers: BadSurface");
    // Without the extension the damage call falls back to eglSwapBuffers, so the error names that
    // function.
    EXPECT_EQ(plain->swap_buffers_with_damage(*surface, {}).error().to_string(), "eglSwapBuffers: BadSurface");

    // The damage path reports failure from the returned EGL_FALSE alone and gives no error code.
    auto damaged = fake_context({.damage_result = EGL_FALSE, .extensions = "EGL_KHR_swap_buffers_with_damage"});
    auto other = damaged->create_window_surface(stand_in_surface(), 10, 10);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(damaged->swap_buffers_with_damage(*other, {}).error().to_string(), "eglSwapBuffersWithDamage failed");
}

TEST(EglContext, WindowSurfacesAreAtLeastOnePixelAndReleaseTheirEglSurface) {
    auto context = fake_context();
    {
        // libwayland-egl refuses a size below 1.
        auto surface = context->create_window_surface(stand_in_surface(), 0, -5);
        ASSERT_TRUE(surface.has_value()) << surface.error().to_string();
        surface->resize(0, 0);
        // Both objects die at the closing brace, the moved-from one included. It must have given
        // up its handle, or the EGL surface would be destroyed twice.
        EglWindowSurface moved = std::move(*surface);
        EXPECT_EQ(g_fake_egl.destroyed_surfaces, 0);
    }
    EXPECT_EQ(g_fake_egl.destroyed_surfaces, 1) << "once, by the surface moved to";

    // The native window is made before the EGL surface, so a null wl_surface fails there and
    // eglCreateWindowSurface is not reached.
    EXPECT_EQ(context->create_window_surface(nullptr, 10, 10).error().to_string(), "wl_egl_window::new: InvalidId");
    // The fake consults its script at call time, so a test can make a later step fail after the
    // context exists.
    g_fake_egl.window_surface_error = EGL_BAD_NATIVE_WINDOW;
    EXPECT_EQ(context->create_window_surface(stand_in_surface(), 10, 10).error().to_string(),
              "eglCreateWindowSurface: BadNativeWindow");
}

TEST(EglContext, MakeCurrentLoadsTheEntryPointsOnce) {
    auto context = fake_context();
    auto surface = context->create_window_surface(stand_in_surface(), 10, 10);
    ASSERT_TRUE(surface.has_value());
    EXPECT_EQ(context->max_size(), std::nullopt);
    // Cleared so that the total below, 142 + 104 + 4 = 250, covers the two make_current calls and
    // nothing earlier. A second round of loading would double it.
    g_fake_egl.lookups.clear();
    ASSERT_TRUE(context->make_current(*surface).has_value());
    ASSERT_TRUE(context->make_current(*surface).has_value());
    EXPECT_EQ(g_fake_egl.make_currents, 2);
    EXPECT_EQ(lookups_of("glClear"), 1u);
    EXPECT_EQ(lookups_of("glGenVertexArrays"), 1u);
    EXPECT_EQ(lookups_of("glGenVertexArraysOES"), 1u);
    EXPECT_EQ(g_fake_egl.lookups.size(), 142u + 104u + 4u) << "OpenGL ES 2.0 and 3.0, and the OES vertex arrays";
    EXPECT_TRUE(context->gl()->glGetIntegerv);
    EXPECT_FALSE(context->gl()->glClear) << "a null lookup is an absent entry point";
    // The limit is asked of OpenGL, so it is unknown until make_current has loaded glGetIntegerv.
    // The missing glClear does not make loading fail; calling it would.
    EXPECT_EQ(context->max_size(), 4096u);

    g_fake_egl.make_current_error = EGL_BAD_SURFACE;
    EXPECT_EQ(context->make_current(*surface).error().to_string(), "eglMakeCurrent: BadSurface");
    EXPECT_TRUE(context->gl()) << "the entry points stay";
}

// eglSwapInterval acts on the surface that is current, so it has to follow a successful
// eglMakeCurrent. Whether it was done is remembered per surface and travels with a move: the
// failed call leaves the list empty, three successes on the first surface add a single 0, and the
// second surface adds its own.
TEST(EglContext, EachWindowSurfaceSwapsWithoutWaitingFromItsFirstMakeCurrent) {
    auto context = fake_context();
    auto first = context->create_window_surface(stand_in_surface(), 10, 10);
    auto second = context->create_window_surface(stand_in_surface(), 10, 10);
    ASSERT_TRUE(first.has_value() && second.has_value());
    g_fake_egl.make_current_error = EGL_BAD_SURFACE;
    ASSERT_FALSE(context->make_current(*first).has_value());
    EXPECT_TRUE(g_fake_egl.swap_intervals.empty()) << "not on a surface that is not current";
    g_fake_egl.make_current_error = EGL_SUCCESS;
    ASSERT_TRUE(context->make_current(*first).has_value());
    ASSERT_TRUE(context->make_current(*first).has_value());
    EglWindowSurface moved = std::move(*first);
    ASSERT_TRUE(context->make_current(moved).has_value());
    EXPECT_EQ(g_fake_egl.swap_intervals, std::vector<EGLint>{0}) << "once per surface, kept when moved";
    ASSERT_TRUE(context->make_current(*second).has_value());
    EXPECT_EQ(g_fake_egl.swap_intervals, (std::vector<EGLint>{0, 0}));
}

TEST(EglContext, OpenGlEs2ContextsGetNoOpenGlEs3EntryPoints) {
    auto context = fake_context({.es3_error = EGL_BAD_MATCH});
    auto surface = context->create_window_surface(stand_in_surface(), 10, 10);
    ASSERT_TRUE(context->make_current(*surface).has_value());
    // The core name belongs to ES 3 and is skipped, but the OES one is still looked up, so vertex
    // arrays stay possible through the extension.
    EXPECT_EQ(lookups_of("glGenVertexArrays"), 0u);
    EXPECT_EQ(lookups_of("glGenVertexArraysOES"), 1u);
}

// EXPECT_DEATH runs its statement in a child process and matches a regular expression against
// stderr, hence the escaped parentheses. A default Gl has no entry points loaded, and the message
// names the one that was called.
TEST(EglContextDeathTest, EntryPointsBeforeMakeCurrentOrAbsentStopTheProgram) {
    auto context = fake_context();
    EXPECT_DEATH(context->gl(), "EglContext::gl\\(\\) called before make_current");
    Gl gl;
    EXPECT_DEATH(gl.glFlush(), "OpenGL ES entry point glFlush is not loaded");
}

}  // namespace
}  // namespace tovik
