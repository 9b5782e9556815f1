#pragma once
// OpenGL ES for the GLES canvas tests, without a compositor: the test binary's off-screen context
// on Mesa's surfaceless platform, pixels read back from a canvas, and a recorder that logs every
// OpenGL ES call made through its table.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "egl_context.hpp"
#include "gles_render/gles_canvas.hpp"

namespace tovik::test_support {

// Made at the first call and current from then on.
inline EglContext& gles_context() {
    static const std::shared_ptr<EglContext> context = [] {
        auto made = EglContext::create_surfaceless();
        if (!made) throw std::runtime_error("surfaceless EGL context: " + made.error().to_string());
        return *made;
    }();
    return *context;
}

// The id of every program of the context, each built now if no drawing has needed it yet.
inline std::vector<GLuint> every_program(const gles_render::Programs& p) {
    return {p.rect_program().id,
            p.texture_program().id,
            p.glyph_program().id,
            p.coverage_program().id,
            p.copy_program().id,
            p.fade_program().id,
            p.linear_gradient_program().id,
            p.radial_gradient_program().id,
            p.shadow_program().id,
            p.inset_shadow_program().id,
            p.inset_overlay_program().id,
            p.blur_program().id,
            p.blur_masked_program().id,
            p.blur_fast_program().id,
            p.blur_masked_fast_program().id,
            p.layer_mask_program().id};
}

// The premultiplied RGBA of canvas pixel (x, y), y growing downward as everywhere on a canvas.
inline std::array<uint8_t, 4> gles_pixel(const GlesCanvas& canvas, uint32_t x, uint32_t y) {
    const Gl& gl = *canvas.gl();
    std::array<uint8_t, 4> pixel{};
    gl.glBindFramebuffer(GL_FRAMEBUFFER, canvas.canvas_fbo());
    gl.glReadPixels(static_cast<GLint>(x), static_cast<GLint>(canvas.height() - 1 - y), 1, 1, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

// Every pixel of the canvas, premultiplied RGBA, rows from the top as on a software canvas.
inline std::vector<uint8_t> gles_pixels(const GlesCanvas& canvas) {
    const Gl& gl = *canvas.gl();
    const size_t row = size_t{canvas.width()} * 4;
    std::vector<uint8_t> bottom_up(row * canvas.height()), pixels(bottom_up.size());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, canvas.canvas_fbo());
    gl.glReadPixels(0, 0, static_cast<GLsizei>(canvas.width()), static_cast<GLsizei>(canvas.height()), GL_RGBA,
                    GL_UNSIGNED_BYTE, bottom_up.data());
    for (size_t y = 0; y < canvas.height(); ++y)
        std::copy_n(bottom_up.data() + (canvas.height() - 1 - y) * row, row, pixels.data() + y * row);
    return pixels;
}

struct GlCall {
    std::string_view name;
    std::vector<double> args;  // numbers as passed; pointers as 0
};

// A table that logs each call made through it, with its numeric arguments, and forwards it to the
// real entry point. One recorder at a time.
class GlRecorder {
public:
    explicit GlRecorder(std::shared_ptr<const Gl> real) : m_real(std::move(real)) {
        if (s_active != nullptr) throw std::logic_error("one GlRecorder at a time");
        s_active = this;
        auto spy = std::make_shared<Gl>(*m_real);
#define TOVIK_SPY(name) spy_on<&Gl::name>(*spy);
#define TOVIK_SPY_TYPED(name, type) spy_on<&Gl::name>(*spy);
        TOVIK_GLES2_ENTRY_POINTS(TOVIK_SPY)
        TOVIK_GLES3_ENTRY_POINTS(TOVIK_SPY)
        TOVIK_GLES_OES_VERTEX_ARRAY_ENTRY_POINTS(TOVIK_SPY_TYPED)
#undef TOVIK_SPY
#undef TOVIK_SPY_TYPED
        m_spy = std::move(spy);
    }
    ~GlRecorder() { s_active = nullptr; }
    GlRecorder(const GlRecorder&) = delete;
    GlRecorder& operator=(const GlRecorder&) = delete;

    const std::shared_ptr<const Gl>& gl() const { return m_spy; }

    std::vector<GlCall> calls;

    std::vector<GlCall> named(std::string_view name) const {
        std::vector<GlCall> found;
        for (const GlCall& call : calls)
            if (call.name == name) found.push_back(call);
        return found;
    }

private:
    template <auto Member, typename = decltype(Member)>
    struct Thunk;
    template <auto Member, typename R, typename... Args>
    struct Thunk<Member, GlEntry<R (*)(Args...)> Gl::*> {
        static R call(Args... args) {
            const auto& real = (*s_active->m_real).*Member;
            s_active->calls.push_back({real.name, {number(args)...}});
            return real.fn(args...);
        }
    };

    template <typename T>
    static double number(T value) {
        if constexpr (std::is_arithmetic_v<T>)
            return static_cast<double>(value);
        else
            return 0.0;
    }

    template <auto Member>
    static void spy_on(Gl& spy) {
        if ((spy.*Member).fn != nullptr) (spy.*Member).fn = &Thunk<Member>::call;
    }

    static inline GlRecorder* s_active = nullptr;
    std::shared_ptr<const Gl> m_real;
    std::shared_ptr<const Gl> m_spy;
};

}  // namespace tovik::test_support
