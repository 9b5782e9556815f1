// The tovik side of bench/long_text_keys.sh: an xdg window whose one text edit holds N MiB of
// prose (bench/prose.hpp), in lines or, with LONG_TEXT_LINE=1, on one single line, and an
// application that keeps the text the edit hands it and gives it back in its view, as an
// application following the change callback does. A click places the caret; each view built
// after a change prints "length N" on standard output (the messages of a burst of keys hold texts
// that were never shown, and reading one rebuilds it).
//
// Usage: LONG_TEXT_MIB=N [LONG_TEXT_LINE=1] long_text_app (16 MiB without it)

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
    LongTextApp(tovik::WipedText text, bool multiline) : m_text(std::move(text)), m_multiline(multiline) {}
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
        tovik::Element edit = tovik::Element::TextEdit{
            .text = m_text,
            .on_change = [](const tovik::WipedText& t) { return tovik::Msg(t); },
            .key = tovik::WidgetId("edit"),
            .rows = 40,
            .multiline = m_multiline};
        // A single line keeps its own height at the window's top.
        tovik::Element::Column column;
        if (m_multiline)
            column.children.emplace_back(tovik::Element::Expanded{.child = std::move(edit)});
        else
            column.children.push_back(std::move(edit));
        return column;
    }
    void on_message(tovik::Msg message) override {
        m_text = std::any_cast<tovik::WipedText>(std::move(message));
        m_changed = true;
    }
    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    tovik::WipedText m_text;
    bool m_multiline;
    mutable bool m_changed = false;
};

}  // namespace

int main() {
    const char* mib = std::getenv("LONG_TEXT_MIB");
    const size_t bytes = (mib ? std::strtoull(mib, nullptr, 10) : 16) << 20;
    const char* line = std::getenv("LONG_TEXT_LINE");
    const bool one_line = line && std::string(line) == "1";
    auto ran = tovik::run(std::make_unique<LongTextApp>(bench_support::prose(bytes, !one_line), !one_line));
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().to_string().c_str());
        return 1;
    }
    return 0;
}
