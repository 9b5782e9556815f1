// The GLES canvas set-up, off-screen on Mesa's surfaceless platform (OpenGL ES 3 on llvmpipe).

#include "gles_render/gles_canvas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "gles_render/helpers.hpp"
#include "render/software_canvas.hpp"
#include "../support/gles.hpp"

namespace tovik {
namespace {

using gles_render::ortho_rect;
using test_support::gles_context;
using test_support::gles_pixel;
using test_support::GlRecorder;
using Pixel = std::array<uint8_t, 4>;

// Suits states that hold a single number only. glGetIntegerv writes as many values as the state
// has, so the tests read the four-valued GL_VIEWPORT into an array instead of calling this.
GLint integer(const Gl& gl, GLenum name) {
    GLint value = 0;
    gl.glGetIntegerv(name, &value);
    return value;
}

// Fills `rect` through the shared unit quad with the rounded-rectangle program, as a fill does.
void fill(const GlesCanvas& canvas, Rect rect, std::array<float, 4> colour) {
    const Gl& gl = *canvas.gl();
    const gles_render::RectProgram& program = canvas.programs().rect_program();
    // The quad reaches one pixel beyond the rectangle on each side, which leaves room for the soft
    // edge outside the shape. The amount must match the 1 given to u_pad below; for a rectangle
    // from x = 10.5 to 30.5 the quad runs from 9.5 to 31.5.
    Rect quad{rect.x - 1, rect.y - 1, rect.width + 2, rect.height + 2};
    // Making or dropping another canvas can leave a different framebuffer bound, so the target and
    // its viewport are set here rather than taken as they are.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, canvas.canvas_fbo());
    gl.glViewport(0, 0, static_cast<GLsizei>(canvas.width()), static_cast<GLsizei>(canvas.height()));
    gl.glUseProgram(program.id);
    // The matrix places the padded quad, while u_size below gets the size of the rectangle itself.
    // GL_FALSE fits because ortho_rect already returns its columns one after another, with the
    // translation in elements 12 and 13.
    gl.glUniformMatrix4fv(program.u_mvp, 1, GL_FALSE, ortho_rect(quad, canvas.width(), canvas.height()).data());
    gl.glUniform4f(program.u_color, colour[0], colour[1], colour[2], colour[3]);
    gl.glUniform2f(program.u_size, rect.width, rect.height);
    gl.glUniform4f(program.u_radii, 0, 0, 0, 0);
    gl.glUniform1f(program.u_stroke, 0);
    gl.glUniform1f(program.u_pad, 1);
    gles_render::bind_vertex_array(gl, canvas.shared().quad_vao);
    gl.glDrawArrays(GL_TRIANGLES, 0, 6);
    // Unbinding keeps later vertex attribute calls from changing the quad's array, which other
    // canvases on the same table use too.
    gles_render::bind_vertex_array(gl, 0);
}

TEST(OrthoRect, PlacesTheUnitQuadOnThePixelRectangleWithYDown) {
    const std::array<float, 16> m = ortho_rect({10, 20, 30, 40}, 100, 200);
    // Clip space is 2 units wide, so the scales are 2 * 30 / 100 = 0.6 and 2 * 40 / 200 = 0.4. The
    // offsets are 2 * 10 / 100 - 1 = -0.8 and, measured to the bottom edge at y = 60, 1 - 2 * 60 /
    // 200 = 0.4.
    const std::array<float, 16> expected = {0.6f, 0, 0, 0, 0, 0.4f, 0, 0, 0, 0, 1, 0, -0.8f, 0.4f, 0, 1};
    for (size_t i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], expected[i]) << i;
    // Quad point (0, 1) is the rectangle's top-left corner: canvas (10, 20).
    const float clip_x = m[0] * 0 + m[4] * 1 + m[12], clip_y = m[1] * 0 + m[5] * 1 + m[13];
    // clip_x is -0.8, which gives 0.2 / 2 * 100 = 10. clip_y is 0.4 + 0.4 = 0.8; clip space has y
    // up, so it is subtracted from 1: 0.2 / 2 * 200 = 20.
    EXPECT_FLOAT_EQ((clip_x + 1) / 2 * 100, 10);
    EXPECT_FLOAT_EQ((1 - clip_y) / 2 * 200, 20);
}

TEST(GlesCanvas, StartsTransparentWithItsTargetBoundAndPremultipliedBlending) {
    EglContext& context = gles_context();
    // The canvases below are built with the ES 3 flag set to true, so the test stops here if the
    // context is not ES 3.
    ASSERT_TRUE(context.es3());
    GlesCanvas canvas(context.gl(), true, 64, 32);
    const Gl& gl = *canvas.gl();
    EXPECT_EQ(integer(gl, GL_FRAMEBUFFER_BINDING), static_cast<GLint>(canvas.canvas_fbo()));
    std::array<GLint, 4> viewport{};
    gl.glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 64, 32}));
    EXPECT_TRUE(gl.glIsEnabled(GL_BLEND));
    // With these factors a draw gives source + destination * (1 - source alpha) for colour and
    // alpha alike, which is right only if the colours are already multiplied by their alpha.
    EXPECT_EQ(integer(gl, GL_BLEND_SRC_RGB), GL_ONE);
    EXPECT_EQ(integer(gl, GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(integer(gl, GL_BLEND_SRC_ALPHA), GL_ONE);
    EXPECT_EQ(integer(gl, GL_BLEND_DST_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    for (auto [x, y] : {std::pair{0u, 0u}, {63u, 31u}, {20u, 10u}}) EXPECT_EQ(gles_pixel(canvas, x, y), (Pixel{}));

    EXPECT_EQ(canvas.fields().scale, 1.0f);
    EXPECT_EQ(canvas.fields().opacity, 1.0f);
    EXPECT_EQ(canvas.fields().viewport_override, std::nullopt);
    EXPECT_NE(canvas.fields().fonts.primary_font, nullptr);
    EXPECT_TRUE(canvas.clip_rects().empty());
    EXPECT_EQ(canvas.atlas().format, static_cast<GLenum>(GL_RED));
    // One sum stands for three checks: with no negative field it is zero only when each of them
    // is.
    EXPECT_EQ(canvas.atlas().cursor_x + canvas.atlas().shelf_y + canvas.atlas().shelf_height, 0u);

    GlesCanvas pixel(context.gl(), true, 1, 1);
    EXPECT_EQ(gles_pixel(pixel, 0, 0), (Pixel{}));
}

TEST(GlesCanvas, TheRectangleProgramFillsThePixelRectangleThroughTheUnitQuad) {
    GlesCanvas canvas(gles_context().gl(), true, 40, 40);
    // Half-opaque red is stored as 0.5 * 255, rounded to 128, in both red and alpha. The rectangle
    // covers y from 5.5 to 15.5; drawn upside down on this canvas of 40 rows it would cover 24.5
    // to 34.5 and miss row 10.
    fill(canvas, {10.5f, 5.5f, 20, 10}, {1, 0, 0, 0.5f});
    EXPECT_EQ(gles_pixel(canvas, 20, 10), (Pixel{128, 0, 0, 128})) << "premultiplied";
    EXPECT_EQ(gles_pixel(canvas, 20, 2), (Pixel{})) << "y grows downward";
    EXPECT_EQ(gles_pixel(canvas, 20, 17), (Pixel{}));
    EXPECT_EQ(gles_pixel(canvas, 9, 10), (Pixel{})) << "centred a pixel outside the left edge";
    const Pixel edge = gles_pixel(canvas, 10, 10);  // centred on the left edge: half covered
    EXPECT_NEAR(edge[3], 64, 1);
    EXPECT_EQ(gles_pixel(canvas, 11, 10), (Pixel{128, 0, 0, 128}));
}

TEST(GlesCanvas, BuildsItsVertexObjectsOncePerContextAndEachProgramAtItsFirstUse) {
    GlRecorder recorder(gles_context().gl());  // a table of its own: a context of its own here
    GlesCanvas first(recorder.gl(), true, 8, 8);
    // Programs are built lazily, so making a canvas links none.
    EXPECT_TRUE(recorder.named("glLinkProgram").empty());
    EXPECT_EQ(recorder.named("glGenVertexArrays").size(), 2u);
    EXPECT_EQ(recorder.named("glGenVertexArraysOES").size(), 0u);
    EXPECT_EQ(recorder.named("glGenBuffers").size(), 2u);
    const auto uploads = recorder.named("glBufferData");
    ASSERT_EQ(uploads.size(), 1u) << "only the unit quad";
    // The size in bytes: 6 vertices of two 4-byte floats. The second buffer exists by now but has
    // no data yet.
    EXPECT_EQ(uploads[0].args[1], 48.0);
    EXPECT_EQ(uploads[0].args[3], GL_STATIC_DRAW);

    first.fill_rounded_rect({1, 1, 4, 4}, {1, 0, 0, 1}, {});
    first.stroke_rounded_rect({1, 1, 4, 4}, {1, 0, 0, 1}, {}, 1);
    // Fill and stroke share the rectangle program, so the second draw links nothing. Its two
    // shaders are deleted once they have served.
    EXPECT_EQ(recorder.named("glLinkProgram").size(), 1u);
    EXPECT_EQ(recorder.named("glCreateShader").size(), 2u);
    EXPECT_EQ(recorder.named("glDeleteShader").size(), 2u);

    // From here the record holds only what the second canvas and the layer add. Both draw with the
    // rectangle program that the first canvas has already linked, so no program may be created.
    recorder.calls.clear();
    GlesCanvas second(recorder.gl(), true, 8, 8);
    GlesCanvas layer = GlesCanvas::new_offscreen(first, 4, 4);
    second.fill_rounded_rect({1, 1, 4, 4}, {1, 0, 0, 1}, {});
    layer.fill_rounded_rect({1, 1, 2, 2}, {1, 0, 0, 1}, {});
    EXPECT_TRUE(recorder.named("glCreateProgram").empty());
    EXPECT_TRUE(recorder.named("glGenVertexArrays").empty());
    EXPECT_TRUE(recorder.named("glGenBuffers").empty());
    EXPECT_EQ(&first.shared(), &second.shared());
    EXPECT_EQ(&first.shared(), &layer.shared());

    // Asking for every program forces the ones not yet used to be built. There are 16 in all, and
    // the rectangle program was linked before the record was cleared, which leaves the 15 expected
    // below.
    for (GLuint id : test_support::every_program(first.programs())) EXPECT_TRUE(first.gl()->glIsProgram(id)) << id;
    EXPECT_EQ(test_support::every_program(second.programs()), test_support::every_program(first.programs()));
    EXPECT_EQ(recorder.named("glLinkProgram").size(), 15u);  // the others, once each
    EXPECT_NE(first.canvas_fbo(), second.canvas_fbo());
    EXPECT_NE(first.atlas().texture, second.atlas().texture);
}

TEST(GlesCanvas, MakesOpenGlEs3TexturesAndAtlas) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 30, 20);
    // The canvas's own texture comes first and the glyph atlas second. ES 3 gets the sized
    // internal formats GL_RGBA8 and GL_R8.
    const auto images = recorder.named("glTexImage2D");
    ASSERT_EQ(images.size(), 2u);
    // target, level, internal format, width, height, border, format, type
    EXPECT_EQ(images[0].args, (std::vector<double>{GL_TEXTURE_2D, 0, GL_RGBA8, 30, 20, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0}));
    EXPECT_EQ(images[1].args, (std::vector<double>{GL_TEXTURE_2D, 0, GL_R8, 2048, 2048, 0, GL_RED, GL_UNSIGNED_BYTE, 0}));
    const auto alignments = recorder.named("glPixelStorei");
    ASSERT_EQ(alignments.size(), 2u);
    // The alignment drops to 1 for tightly packed rows and then returns to 4, the GL default, so
    // later uploads that rely on the default read their rows correctly.
    EXPECT_EQ(alignments[0].args[1], 1.0);
    EXPECT_EQ(alignments[1].args[1], 4.0);
}

TEST(GlesCanvas, OffscreenLayersResolveLengthsAgainstTheirParentsViewport) {
    struct Case {
        std::optional<ViewportSize> parent_override;
        ViewportSize layer_viewport;
    };
    // Without an override the layer takes the parent's size, 120 × 80; with one it takes that
    // override. In neither case does its own 30 × 10 count.
    const Case cases[] = {{std::nullopt, {120, 80}}, {ViewportSize{412, 900}, {412, 900}}};
    GlRecorder recorder(gles_context().gl());
    for (const Case& c : cases) {
        GlesCanvas parent(recorder.gl(), true, 120, 80);
        parent.set_viewport_override(c.parent_override);
        // Scale and opacity start at 1, so other values are needed to show that the layer copies
        // them. They are set before the layer is made, since it takes them over at that moment.
        parent.set_scale(2);
        parent.set_opacity(0.5f);
        parent.set_ui_factor(1.5f);
        // The parent's set-up makes GL calls of its own, which must not count against the layer.
        recorder.calls.clear();
        GlesCanvas layer = GlesCanvas::new_offscreen(parent, 30, 10);
        EXPECT_EQ(layer.fields().viewport_override, c.layer_viewport);
        EXPECT_EQ(layer.width(), 30u);
        EXPECT_EQ(layer.fields().scale, 2.0f);
        EXPECT_EQ(layer.fields().opacity, 0.5f);
        EXPECT_EQ(layer.fields().ui_factor, 1.5f);
        EXPECT_EQ(layer.fields().fonts.primary_font, parent.fields().fonts.primary_font);
        EXPECT_EQ(layer.atlas().format, parent.atlas().format);
        EXPECT_NE(layer.atlas().texture, parent.atlas().texture);
        EXPECT_TRUE(layer.clip_rects().empty());
        // Its framebuffer is left bound; nothing else of the GL state is touched, nor its texels.
        EXPECT_EQ(recorder.named("glCheckFramebufferStatus").size(), 1u);
        EXPECT_EQ(integer(*layer.gl(), GL_FRAMEBUFFER_BINDING), static_cast<GLint>(layer.canvas_fbo()));
        EXPECT_TRUE(recorder.named("glViewport").empty());
        EXPECT_TRUE(recorder.named("glClear").empty());
        EXPECT_TRUE(recorder.named("glBlendFunc").empty());
    }
}

TEST(GlesCanvas, DroppingALayerLeavesTheParentDrawing) {
    GlesCanvas parent(gles_context().gl(), true, 40, 40);
    GLuint layer_fbo = 0;
    {
        // The inner block ends the layer's life. Only its framebuffer number is kept, to ask GL
        // about it afterwards.
        GlesCanvas layer = GlesCanvas::new_offscreen(parent, 16, 16);
        layer_fbo = layer.canvas_fbo();
    }
    const Gl& gl = *parent.gl();
    EXPECT_FALSE(gl.glIsFramebuffer(layer_fbo));
    EXPECT_TRUE(gl.glIsProgram(parent.programs().rect_program().id));
    EXPECT_TRUE(gl.glIsVertexArray(parent.shared().quad_vao));
    EXPECT_TRUE(gl.glIsBuffer(parent.shared().quad_vbo));
    // Deleting a bound framebuffer sets the binding back to 0, so this draw reaches the parent
    // only because fill binds the parent's framebuffer first.
    fill(parent, {10, 10, 20, 20}, {0, 1, 0, 1});
    EXPECT_EQ(gles_pixel(parent, 20, 20), (Pixel{0, 255, 0, 255}));
}

TEST(GlesCanvas, ReadsPixelsBackIntoTheSamePlaceOfAnImageRowsFromTheTop) {
    // Red over the top half of an 8 × 6 canvas, blue below it, a green pixel at (5, 1).
    GlesCanvas canvas(gles_context().gl(), true, 8, 6);
    // Each clear is limited to the clip and overwrites the one before, so the order runs from the
    // largest area to the smallest. The lone green pixel shows up a flip in either direction.
    canvas.clear({0, 0, 1, 1});
    canvas.set_clip_rects(std::vector<Rect>{{0, 0, 8, 3}});
    canvas.clear({1, 0, 0, 1});
    canvas.set_clip_rects(std::vector<Rect>{{5, 1, 1, 1}});
    canvas.clear({0, 1, 0, 1});
    canvas.clear_clip();
    const std::vector<uint8_t> rgba = test_support::gles_pixels(canvas);

    struct Case {
        const char* name;
        std::vector<Rect> rects;
        bool swap_red_blue;
    };
    // An empty list means the whole canvas. Fractional edges round outwards: {4, 0.5, 2, 3}
    // becomes columns 4 and 5 of rows 0 to 3, reaching one row into the blue. The last pair is cut
    // to column 0 of rows 4 and 5, and to column 7 of row 0.
    const Case cases[] = {
        {"the whole canvas", {}, false},
        {"one rectangle across both halves", {{4, 0.5f, 2, 3}}, false},
        {"two rectangles, cut at the edges, blue and red swapped", {{-2, 4, 3, 9}, {7.5f, 0, 4, 1}}, true},
    };
    constexpr size_t stride = 8 * 4 + 8;  // a row of the image is longer than one of the canvas
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The canvas holds only channels of 0 and 255, so a byte still at 0x55 was not written.
        std::vector<uint8_t> image(stride * 6, 0x55);
        canvas.read_pixels(c.rects, image, stride, c.swap_red_blue);
        // The pixel's centre is tested against the edges rounded outwards. Those are whole numbers
        // and the centre ends in .5, so it never falls on an edge.
        const auto inside = [&](size_t x, size_t y) {
            const auto px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            return c.rects.empty() || std::any_of(c.rects.begin(), c.rects.end(), [&](Rect r) {
                       return px > std::floor(r.x) && px < std::ceil(r.x + r.width) && py > std::floor(r.y) &&
                              py < std::ceil(r.y + r.height);
                   });
        };
        for (size_t y = 0; y < 6; ++y) {
            // Ten columns take in the two spare pixels at the end of each row, which must stay
            // untouched. The x < 8 test below is needed because an empty list, or a rectangle
            // running past the right edge, would count them as inside.
            for (size_t x = 0; x < 10; ++x) {
                const uint8_t* got = image.data() + y * stride + x * 4;
                Pixel want{0x55, 0x55, 0x55, 0x55};
                if (x < 8 && inside(x, y)) {
                    const uint8_t* from = rgba.data() + (y * 8 + x) * 4;
                    want = c.swap_red_blue ? Pixel{from[2], from[1], from[0], from[3]}
                                           : Pixel{from[0], from[1], from[2], from[3]};
                }
                EXPECT_EQ((Pixel{got[0], got[1], got[2], got[3]}), want) << x << "," << y;
            }
        }
    }
}

TEST(GlesCanvas, ResizeReplacesTheTextureOfTheSameFramebufferAndClears) {
    GlRecorder recorder(gles_context().gl());
    GlesCanvas canvas(recorder.gl(), true, 20, 20);
    // Blue makes both outcomes visible: it must survive a resize to the same size and be gone
    // after a real one.
    fill(canvas, {0, 0, 20, 20}, {0, 0, 1, 1});
    recorder.calls.clear();
    canvas.resize(20, 20);
    EXPECT_TRUE(recorder.calls.empty()) << "the same size costs nothing";
    EXPECT_EQ(gles_pixel(canvas, 5, 5), (Pixel{0, 0, 255, 255}));

    const GLuint fbo = canvas.canvas_fbo(), texture = canvas.canvas_texture();
    recorder.calls.clear();
    canvas.resize(50, 30);
    EXPECT_EQ(canvas.canvas_fbo(), fbo);
    EXPECT_EQ(canvas.width(), 50u);
    EXPECT_EQ(canvas.height(), 30u);
    const auto deleted = recorder.named("glDeleteTextures");
    ASSERT_EQ(deleted.size(), 1u);
    const auto images = recorder.named("glTexImage2D");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].args[3], 50.0);
    EXPECT_EQ(images[0].args[4], 30.0);
    EXPECT_TRUE(recorder.named("glGenFramebuffers").empty());
    EXPECT_TRUE(recorder.named("glCheckFramebufferStatus").empty());
    // GL may give the new texture the number just freed, and then glIsTexture would rightly be
    // true. The check means something only when the numbers differ.
    if (canvas.canvas_texture() != texture) {
        EXPECT_FALSE(canvas.gl()->glIsTexture(texture)) << "the old texture is gone";
    }

    const Gl& gl = *canvas.gl();
    EXPECT_EQ(integer(gl, GL_FRAMEBUFFER_BINDING), static_cast<GLint>(fbo));
    // The resize does not check completeness itself, so the test asks here whether the kept
    // framebuffer accepts its new texture.
    EXPECT_EQ(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::array<GLint, 4> viewport{};
    gl.glGetIntegerv(GL_VIEWPORT, viewport.data());
    EXPECT_EQ(viewport, (std::array<GLint, 4>{0, 0, 50, 30}));
    // Pixel (5, 5) was blue before the resize, while (49, 29) is the last pixel of the new size
    // and lies outside the old 20 × 20 area.
    EXPECT_EQ(gles_pixel(canvas, 5, 5), (Pixel{}));
    EXPECT_EQ(gles_pixel(canvas, 49, 29), (Pixel{}));
    EXPECT_FALSE(canvas.has_snapshot());
}

TEST(CompileProgramDeathTest, StopsWithTheStageAndTheDriversLog) {
    // This style runs the test binary afresh for each expected death instead of continuing in a
    // plain fork, where the software driver's worker threads would be missing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string_view vertex = "attribute vec2 a_pos; void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }";
    const std::string_view fragment = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }";
    const gles_render::AttribBinding bindings[] = {{0, "a_pos"}};
    auto build = [&](std::string_view vs, std::string_view fs) {
        gles_render::compile_program(*gles_context().gl(), vs, fs, bindings);
    };
    // One stage is broken at a time and the other is valid. The pattern wants the stage's name at
    // the very start, then the faulty identifier from the driver's log.
    EXPECT_DEATH(build("void main() { gl_Position = undeclared; }", fragment), "^VS: .*undeclared");
    EXPECT_DEATH(build(vertex, "void main() { gl_FragColor = nothing; }"), "^FS: .*nothing");
    // Both shaders compile on their own. The fragment shader reads a varying that the vertex
    // shader never declares, which only linking can detect.
    EXPECT_DEATH(build(vertex, "precision mediump float; varying vec3 v_missing;"
                               "void main() { gl_FragColor = vec4(v_missing, 1.0); }"),
                 "^Link: .*v_missing");
}

}  // namespace
}  // namespace tovik
