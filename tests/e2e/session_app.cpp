// A small application for the whole-program tests of session state and of texture-mode custom
// painters. With SESSION_APP_DIR set it turns session state on in that directory, under the id
// SESSION_APP_ID when given, and keeps the blob "session-app-state". Its view holds a 300 × 300
// custom element whose painter renders magenta into a texture of its own; the first call of the
// painter prints "paint_gl" on standard output.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "egl_context.hpp"
#include "tovik.hpp"

namespace {

class MagentaPainter final : public tovik::CustomPainter {
public:
    void paint(tovik::Canvas&, tovik::Rect) override {}

    uint32_t paint_gl(const tovik::Gl& gl, tovik::Rect rect) override {
        const auto width = static_cast<GLsizei>(rect.width), height = static_cast<GLsizei>(rect.height);
        if (m_texture == 0) {
            std::printf("paint_gl\n");
            std::fflush(stdout);
            gl.glGenTextures(1, &m_texture);
            gl.glBindTexture(GL_TEXTURE_2D, m_texture);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl.glGenFramebuffers(1, &m_framebuffer);
            gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
        }
        gl.glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl.glViewport(0, 0, width, height);
        gl.glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        return m_texture;
    }

private:
    // Kept for the whole run: the context outlives the application only until the run ends.
    GLuint m_texture = 0, m_framebuffer = 0;
};

class SessionApp final : public tovik::App {
public:
    std::string app_id() const override { return "org.example.tovik-session-test"; }

    std::optional<tovik::SessionConfig> session_config() const override {
        const char* dir = std::getenv("SESSION_APP_DIR");
        if (!dir) return std::nullopt;
        const char* id = std::getenv("SESSION_APP_ID");
        return tovik::SessionConfig{.dir = dir, .session_id = id ? std::optional<std::string>(id) : std::nullopt};
    }

    std::optional<std::vector<uint8_t>> save_state() const override {
        const std::string blob = "session-app-state";
        return std::vector<uint8_t>(blob.begin(), blob.end());
    }

    tovik::Element view() const override {
        return tovik::Element::Column{.children = {
                                          tovik::Element::Text{.text = "session test", .size = {.value = 40.0f}},
                                          tovik::Element::Custom{.mode = tovik::CustomMode::Texture,
                                                                 .painter = m_painter,
                                                                 .width = 300.0f,
                                                                 .height = 300.0f},
                                      }};
    }

    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    std::shared_ptr<MagentaPainter> m_painter = std::make_shared<MagentaPainter>();
};

}  // namespace

int main() {
    std::signal(SIGPIPE, SIG_IGN);
    auto ran = tovik::run(std::make_unique<SessionApp>());
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().to_string().c_str());
        return 1;
    }
    return 0;
}
