/*
 * Wraps OpenGL ES object creation so that callers get either a usable name or a stopped program.
 * compile_program is the longest path: it creates the program, has compile_shader build each
 * stage, links them, and on failure passes the driver's text through info_log to fatal.
 * create_texture relies on set_texture_sampling, which acts on whichever texture is bound, so it
 * calls it between binding and unbinding. Nothing is kept between calls except the state of the
 * current context.
 */
#include "gles_render/helpers.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "platform/diag.hpp"

namespace tovik::gles_render {

namespace {

// Caps a size at 2147483647, since a larger unsigned value would turn negative in the signed
// GLsizei.
GLsizei gl_size(uint32_t value) noexcept {
    return static_cast<GLsizei>(std::min<uint32_t>(value, std::numeric_limits<GLsizei>::max()));
}

// The driver's log without the line breaks and padding it ends with.
template <typename GetLength, typename GetLog>
std::string info_log(GLuint object, GetLength get_length, GetLog get_log, GLenum length_name) {
    GLint length = 0;
    get_length(object, length_name, &length);
    // The reported length counts the closing null and is 0 when there is no log, so at least one
    // byte is reserved.
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    get_log(object, static_cast<GLsizei>(log.size()), &written, log.data());
    // The written count leaves out the closing null; clamping keeps resize within the buffer
    // whatever the driver reports.
    log.resize(static_cast<size_t>(std::clamp<GLsizei>(written, 0, static_cast<GLsizei>(log.size()))));
    while (!log.empty() && (log.back() == '\n' || log.back() == ' ' || log.back() == '\0')) log.pop_back();
    return log;
}

GLuint compile_shader(const Gl& gl, GLenum kind, std::string_view source, std::string_view failure) {
    GLuint shader = gl.glCreateShader(kind);
    if (shader == 0) fatal(fmt::format("compile_program: glCreateShader gave 0 for the {}", failure));
    const GLchar* text = source.data();
    auto length = static_cast<GLint>(source.size());
    // The length is passed explicitly because a string_view need not end in a null.
    gl.glShaderSource(shader, 1, &text, &length);
    gl.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE)
        fatal(fmt::format("{}: {}", failure, info_log(shader, gl.glGetShaderiv, gl.glGetShaderInfoLog, GL_INFO_LOG_LENGTH)));
    return shader;
}

}  // namespace

// Both target sizes are divisors and must not be 0. For a rect at (100, 50) of 200 × 100 on 800 ×
// 600, the y scale is 0.333 and the y offset 0.5: v = 0 gives 0.5, which is pixel row 150, the
// bottom edge.
std::array<float, 16> ortho_rect(Rect rect, uint32_t target_width, uint32_t target_height) noexcept {
    const auto w = static_cast<float>(target_width), h = static_cast<float>(target_height);
    return {
        2.0f * rect.width / w, 0.0f, 0.0f, 0.0f,  //
        0.0f, 2.0f * rect.height / h, 0.0f, 0.0f,  //
        0.0f, 0.0f, 1.0f, 0.0f,  //
        2.0f * rect.x / w - 1.0f, 1.0f - 2.0f * rect.y / h - 2.0f * rect.height / h, 0.0f, 1.0f,
    };
}

GLuint compile_program(const Gl& gl, std::string_view vertex_source, std::string_view fragment_source,
                       std::span<const AttribBinding> bindings) {
    GLuint program = gl.glCreateProgram();
    if (program == 0) fatal("compile_program: glCreateProgram gave 0");
    GLuint vertex = compile_shader(gl, GL_VERTEX_SHADER, vertex_source, "VS");
    GLuint fragment = compile_shader(gl, GL_FRAGMENT_SHADER, fragment_source, "FS");
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    // Attribute locations take effect only at the next link, so they are bound before it.
    for (const AttribBinding& binding : bindings) gl.glBindAttribLocation(program, binding.location, binding.name);
    gl.glLinkProgram(program);
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
        fatal("Link: " + info_log(program, gl.glGetProgramiv, gl.glGetProgramInfoLog, GL_INFO_LOG_LENGTH));
    // A shader still attached is only marked here; GL frees it once the program is deleted.
    gl.glDeleteShader(vertex);
    gl.glDeleteShader(fragment);
    return program;
}

GLuint create_texture(const Gl& gl, bool es3, uint32_t width, uint32_t height) {
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    if (texture == 0) fatal("create_texture: glGenTextures gave 0");
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    // OpenGL ES 2 wants the internal format to equal the pixel format, hence the unsized one
    // there.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, es3 ? GL_RGBA8 : GL_RGBA, gl_size(width), gl_size(height), 0, GL_RGBA,
                    GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps, and with level 0 alone the texture would be
    // incomplete.
    set_texture_sampling(gl, GL_NEAREST);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void set_texture_sampling(const Gl& gl, GLint filter) {
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // OpenGL ES 2 requires edge clamping for sizes that are not powers of two.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

GLuint gen_vertex_array(const Gl& gl) {
    GLuint vertex_array = 0;
    (gl.glGenVertexArrays ? gl.glGenVertexArrays : gl.glGenVertexArraysOES)(1, &vertex_array);
    if (vertex_array == 0) fatal("glGenVertexArrays gave 0");
    return vertex_array;
}

void bind_vertex_array(const Gl& gl, GLuint vertex_array) {
    (gl.glBindVertexArray ? gl.glBindVertexArray : gl.glBindVertexArrayOES)(vertex_array);
}

}  // namespace tovik::gles_render
