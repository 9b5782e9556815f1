// The interactive widgets for the input tests, placed at fixed rectangles of a full-screen layer
// surface (1080 × 1920 on the rig's output at scale 1): a progress bar showing the application's
// own level, the slider that sets it, a button with a tooltip, a check box, a switch, a text
// edit, a vertical slider, a scrolled list of 40 rows, a carousel, a second text edit without
// a change callback and a password edit; below the carousel two radio buttons, a rich text with a
// link, a list of three selectable items, a picture and a second button, the last widget Tab
// reaches. Every callback prints one line on standard output, and the application keeps the
// state its widgets show:
//
//   slider 0.42          the slider moved (its message then sets the level)
//   slider commit 0.80   the slider was released
//   vertical 0.30        the vertical slider moved
//   level 0.42           the application took the slider's message
//   text "..."           the text edit's text changed (its message then sets the text shown)
//   password "..."       the password edit's text changed (a test's own, so it is shown)
//   go                   the button "Go" was activated
//   check on             the check box asks to be checked (off: unchecked), and then is
//   switch on            the same for the switch
//   radio blue           a radio button was selected (red or blue)
//   item Pear            a list item was activated, and is then the selected one
//   link https://...     the rich text's link was activated (the message is the link's value)
//
// With TOVIK_TEST_POPUP_DIR set it is an xdg window instead, whose overlays follow files in that
// directory: while "popup" exists it wants a red popup under the button, and while "shift"
// exists the view moves the button 300 pixels to the right. A wheel turn outside the list makes
// it look again.
//
// It exits with 0 after an orderly stop, 1 with the error's line when the run fails.

#include <any>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovik.hpp"

namespace {

using tovik::Element;
using tovik::Msg;

struct LevelChanged {
    float value = 0.0f;
};

// The edits' texts are kept as they hand them over, sharing their storage.
struct TextChanged {
    tovik::WipedText text;
};

struct PasswordChanged {
    tovik::WipedText text;
};

struct Checked {
    bool on = false;
};
struct Switched {
    bool on = false;
};
struct Chose {
    std::string colour;
};
struct Picked {
    std::string item;
};
struct LinkValue {
    std::string url;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

tovik::StackChild at(Element element, float x, float y, float width, float height) {
    return {.element = std::move(element), .rect = tovik::Rect{x, y, width, height}};
}

const char* popup_dir() { return std::getenv("TOVIK_TEST_POPUP_DIR"); }

bool flag(const char* name) {
    const char* dir = popup_dir();
    return dir && std::filesystem::exists(std::filesystem::path(dir) / name);
}

class InputApp final : public tovik::App {
public:
    std::string app_id() const override { return "org.example.tovik-input-test"; }

    std::optional<tovik::WindowConfig> window_config() const override {
        if (!popup_dir()) return std::nullopt;
        return tovik::WindowConfig{.title = "input test", .app_id = app_id()};
    }

    std::vector<tovik::OverlaySpec> overlays() const override {
        if (!flag("popup")) return {};
        return {tovik::OverlaySpec{
            .id = tovik::OverlayId::from_key("test-popup"),
            .anchor = tovik::WidgetId("press"),
            .height = {.value = 60.0f},
            .content = Element::Panel{.background = tovik::Paint{tovik::Paint::Solid{{1.0f, 0.0f, 0.0f, 1.0f}}},
                                      .child = Element(Element::Text{.text = "popup", .size = {.value = 20.0f}})},
        }};
    }

    Element view() const override {
        std::vector<Element> rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back(Element::Text{.text = fmt::format("row {}", i), .size = {.value = 40.0f}});
        std::vector<Element> cells;
        for (const char* name : {"one", "two", "three"})
            cells.push_back(Element::Text{.text = name, .size = {.value = 48.0f}});

        return Element::Stack{.children = {
            at(Element::ProgressBar{.color = {1.0f, 0.0f, 0.0f, 1.0f}, .progress = m_level}, 40, 100, 1000, 30),
            at(Element::Slider{.on_change = [](float value) -> Msg {
                                   say(fmt::format("slider {:.2f}", value));
                                   return LevelChanged{value};
                               },
                               .on_commit = [](float value) -> Msg {
                                   say(fmt::format("slider commit {:.2f}", value));
                                   return {};
                               },
                               .value = m_level},
               40, 150, 1000, 60),
            at(Element::Button{.content = tovik::ButtonLabel{"Press"},
                               .tooltip = "Presses",
                               .key = tovik::WidgetId("press"),
                               .focusable = true},
               flag("shift") ? 340 : 40, 260, 300, 80),
            at(Element::Checkbox{.label = "Check",
                                 .checked = m_checked,
                                 .on_toggle = [](bool on) -> Msg {
                                     say(on ? "check on" : "check off");
                                     return Checked{on};
                                 }},
               400, 260, 300, 80),
            at(Element::Switch{.label = "Switch",
                               .on = m_switch,
                               .on_toggle = [](bool on) -> Msg {
                                   say(on ? "switch on" : "switch off");
                                   return Switched{on};
                               }},
               720, 260, 300, 80),
            at(Element::TextEdit{.placeholder = "Type here",
                                 .text = m_text,
                                 .on_change = [](const tovik::WipedText& text) -> Msg {
                                     say(fmt::format("text \"{}\"", std::string_view(text)));
                                     return TextChanged{text};
                                 }},
               40, 380, 1000, 80),
            at(Element::VerticalSlider{.on_change = [](float value) -> Msg {
                                           say(fmt::format("vertical {:.2f}", value));
                                           return {};
                                       },
                                       .value = 0.5f},
               40, 500, 80, 300),
            at(Element::Scroll{.child = Element::Column{.children = std::move(rows)}}, 200, 500, 840, 600),
            at(Element::Carousel{.children = std::move(cells)}, 40, 1200, 1000, 100),
            // Without a change callback: it shows its typing until the view is next built.
            at(Element::TextEdit{.placeholder = "No callback"}, 40, 1560, 1000, 80),
            at(Element::TextEdit{.placeholder = "Password",
                                 .text = m_password,
                                 .on_change = [](const tovik::WipedText& text) -> Msg {
                                     say(fmt::format("password \"{}\"", std::string_view(text)));
                                     return PasswordChanged{text};
                                 },
                                 .password = true},
               40, 1780, 1000, 80),
            at(radio("Red"), 40, 1310, 300, 70),
            at(radio("Blue"), 400, 1310, 300, 70),
            at(Element::RichText{.text = "Read the docs",
                                 .links = {{.start = 9, .end = 13, .value = LinkValue{"https://example.org/docs"}}},
                                 .size = {.value = 40.0f}},
               720, 1310, 320, 70),
            at(Element::Column{.children = {item("Apple"), item("Pear"), item("Plum")}}, 40, 1390, 640, 165),
            at(Element::Image{.pixels = m_picture,
                              .pixel_width = 1,
                              .pixel_height = 1},
               1050, 1310, 20, 20),
            at(Element::Button{.content = tovik::ButtonLabel{"Go"},
                               .focusable = true,
                               .on_press = []() -> Msg {
                                   say("go");
                                   return {};
                               }},
               720, 1400, 300, 100),
        }};
    }

    Element radio(const char* colour) const {
        std::string name = colour, line = "radio ";
        for (char c : name) line += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return Element::Radio{.label = name,
                              .selected = m_colour == name,
                              .on_select = [name, line]() -> Msg {
                                  say(line);
                                  return Chose{name};
                              }};
    }

    Element item(const char* title) const {
        std::string name = title;
        return Element::ListItem{.title = name,
                                 .height = tovik::Length{.value = 55.0f},
                                 .selected = m_item == name,
                                 .on_press = [name]() -> Msg {
                                     say("item " + name);
                                     return Picked{name};
                                 }};
    }

    void on_message(Msg message) override {
        if (const auto* level = std::any_cast<LevelChanged>(&message)) {
            m_level = level->value;
            say(fmt::format("level {:.2f}", m_level));
        } else if (auto* text = std::any_cast<TextChanged>(&message)) {
            m_text = std::move(text->text);
        } else if (auto* password = std::any_cast<PasswordChanged>(&message)) {
            m_password = std::move(password->text);
        } else if (const auto* checked = std::any_cast<Checked>(&message)) {
            m_checked = checked->on;
        } else if (const auto* switched = std::any_cast<Switched>(&message)) {
            m_switch = switched->on;
        } else if (auto* chose = std::any_cast<Chose>(&message)) {
            m_colour = std::move(chose->colour);
        } else if (auto* picked = std::any_cast<Picked>(&message)) {
            m_item = std::move(picked->item);
        } else if (const auto* link = std::any_cast<LinkValue>(&message)) {
            say("link " + link->url);
        }
    }

    void on_surface_resized(uint32_t, uint32_t) override {}

private:
    float m_level = 0.2f;
    tovik::WipedText m_text;
    tovik::WipedText m_password;
    bool m_checked = false;
    bool m_switch = false;
    std::string m_colour = "Red";
    std::string m_item;
    // Made once: a view hands the same picture on by sharing its pixels, as applications keep
    // their pictures; a picture made afresh in every view counts as changed at every rebuild.
    tovik::ImageData m_picture{std::vector<uint8_t>{0, 0, 255, 255}, 1, 1};
};

}  // namespace

int main() {
    auto ran = tovik::run(std::make_unique<InputApp>());
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().to_string().c_str());
        return 1;
    }
    return 0;
}
