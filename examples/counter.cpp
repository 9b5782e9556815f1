// A complete small tovik program: a window with a label and a button that counts its presses.
//
// The application owns its state (the count) and describes the screen from it in `view`; the
// button's `on_press` returns a message, which the toolkit hands to `on_message` at the end of the
// loop turn, and the view is then built again with the new count. A click, a tap, Space or Return
// on the focused button and an assistive technology's click all press it.

#include <any>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "tovik.hpp"

namespace {

using tovik::Element;

// The one message of this program.
struct Pressed {};

class Counter final : public tovik::App {
public:
    std::string app_id() const override { return "org.example.tovik-counter"; }

    // An ordinary window rather than a full-screen layer surface.
    std::optional<tovik::WindowConfig> window_config() const override {
        return tovik::WindowConfig{.title = "Counter", .app_id = app_id()};
    }

    Element view() const override {
        return Element::Column{
            .children = {Element::Text{.text = fmt::format("Presses: {}", m_presses), .size = {.value = 48.0f}},
                         Element::Button{.content = tovik::ButtonLabel{"Press me"},
                                         .text_size = tovik::Length{.value = 40.0f},
                                         .height = tovik::Length{.value = 300.0f},
                                         .width = tovik::Length{.value = 600.0f},
                                         .focusable = true,
                                         .on_press = [] { return tovik::Msg(Pressed{}); }}},
            .spacing = {.value = 40.0f},
            .center_cross = true,
            .center_main = true,
        };
    }

    void on_message(tovik::Msg message) override {
        if (std::any_cast<Pressed>(&message)) ++m_presses;
    }

    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    int m_presses = 0;
};

}  // namespace

int main() {
    auto ran = tovik::run(std::make_unique<Counter>());
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().to_string().c_str());
        return 1;
    }
    return 0;
}
