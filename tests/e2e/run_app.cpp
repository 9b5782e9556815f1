// A small application for the run's whole-program tests: two lines of text in a column, on a
// full-screen layer surface, or with --window [ID] in an ordinary window whose configuration
// names ID (by default the application's own id) as its app id. It exits with the run's
// outcome: 0 after an orderly stop, 1 with the error's line when the run fails.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tovik.hpp"

namespace {

constexpr const char* kAppId = "org.example.tovik-run-test";

class RunTestApp final : public tovik::App {
public:
    explicit RunTestApp(std::optional<std::string> window_app_id)
        : m_window_app_id(std::move(window_app_id)) {}

    std::string app_id() const override { return kAppId; }

    std::optional<tovik::WindowConfig> window_config() const override {
        if (!m_window_app_id) return std::nullopt;
        return tovik::WindowConfig{.title = "tovik run test", .app_id = *m_window_app_id};
    }

    tovik::Element view() const override {
        auto line = [](const char* text) {
            return tovik::Element::Text{.text = text, .size = {.value = 40.0f}};
        };
        return tovik::Element::Column{.children = {line("Status: ready"), line("tovik run test")}};
    }

    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    std::optional<std::string> m_window_app_id;
};

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<std::string> window_app_id;
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0) window_app_id = argc > 2 ? argv[2] : kAppId;
    auto ran = tovik::run(std::make_unique<RunTestApp>(std::move(window_app_id)));
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().to_string().c_str());
        return 1;
    }
    return 0;
}
