// The tovik side of bench/long_text_keys.sh: an xdg window whose one multi-line text edit holds
// N MiB of prose (bench/prose.hpp), and an application that keeps the text the edit hands it, as
// an application following the change callback does. A click places the caret; each change
// prints "length N" on standard output.
//
// Usage: LONG_TEXT_MIB=N long_text_app (16 MiB without it)

#include <any>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "prose.hpp"
#include "tovik.hpp"

namespace {

class LongTextApp final : public tovik::App {
public:
    explicit LongTextApp(std::string text) : m_text(std::move(text)) {}
    std::string app_id() const override { return "org.example.tovik-long-text"; }
    std::optional<tovik::WindowConfig> window_config() const override {
        return tovik::WindowConfig{.title = "long text", .app_id = app_id()};
    }
    tovik::Element view() const override {
        return tovik::Element::Column{
            .children = {tovik::Element::Expanded{.child = tovik::Element(tovik::Element::TextEdit{
                             .text = m_text,
                             .on_change = [](std::string_view t) { return tovik::Msg(std::string(t)); },
                             .key = tovik::WidgetId("edit"),
                             .rows = 40,
                             .multiline = true})}}};
    }
    void on_message(tovik::Msg message) override {
        m_text = std::any_cast<std::string>(std::move(message));
        std::printf("length %zu\n", m_text.size());
        std::fflush(stdout);
    }
    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    std::string m_text;
};

}  // namespace

int main() {
    const char* mib = std::getenv("LONG_TEXT_MIB");
    const size_t bytes = (mib ? std::strtoull(mib, nullptr, 10) : 16) << 20;
    auto ran = tovik::run(std::make_unique<LongTextApp>(bench_support::prose(bytes)));
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().to_string().c_str());
        return 1;
    }
    return 0;
}
