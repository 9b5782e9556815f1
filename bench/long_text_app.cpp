// The tovik side of bench/long_text_keys.sh: an xdg window whose one multi-line text edit holds
// N MiB of prose (bench/prose.hpp), and an application that keeps the text the edit hands it and
// gives it back in its view, as an application following the change callback does. A click
// places the caret; each view built after a change prints "length N" on standard output (the
// messages of a burst of keys hold texts that were never shown, and reading one rebuilds it).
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
    explicit LongTextApp(tovik::WipedText text) : m_text(std::move(text)) {}
    std::string app_id() const override { return "org.example.tovik-long-text"; }
    std::optional<tovik::WindowConfig> window_config() const override {
        return tovik::WindowConfig{.title = "long text", .app_id = app_id()};
    }
    tovik::Element view() const override {
        if (m_changed) {
            std::printf("length %zu\n", m_text.size());
            std::fflush(stdout);
            m_changed = false;
        }
        return tovik::Element::Column{.children = {tovik::Element::Expanded{
                                          .child = tovik::Element(tovik::Element::TextEdit{
                                              .text = m_text,
                                              .on_change = [](const tovik::WipedText& t) { return tovik::Msg(t); },
                                              .key = tovik::WidgetId("edit"),
                                              .rows = 40,
                                              .multiline = true})}}};
    }
    void on_message(tovik::Msg message) override {
        m_text = std::any_cast<tovik::WipedText>(std::move(message));
        m_changed = true;
    }
    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    tovik::WipedText m_text;
    mutable bool m_changed = false;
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
