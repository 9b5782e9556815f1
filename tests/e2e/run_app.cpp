// A small application for the run's whole-program tests: two lines of text in a column, on a
// full-screen layer surface, or with --window in an ordinary window. It exits with the run's
// outcome: 0 after an orderly stop, 1 with the error's line when the run fails.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tovik.hpp"

namespace {

constexpr const char* kAppId = "org.example.tovik-run-test";

class RunTestApp final : public tovik::App {
public:
    explicit RunTestApp(bool window) : m_window(window) {}

    std::string app_id() const override { return kAppId; }

    std::optional<tovik::WindowConfig> window_config() const override {
        if (!m_window) return std::nullopt;
        return tovik::WindowConfig{.title = "tovik run test", .app_id = kAppId};
    }

    tovik::Element view() const override {
        auto line = [](const char* text) {
            return tovik::Element::Text{.text = text, .size = {.value = 40.0f}};
        };
        return tovik::Element::Column{.children = {line("Status: ready"), line("tovik run test")}};
    }

    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    bool m_window;
};

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    bool window = argc > 1 && std::strcmp(argv[1], "--window") == 0;
    auto ran = tovik::run(std::make_unique<RunTestApp>(window));
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().to_string().c_str());
        return 1;
    }
    return 0;
}
