/*
 * Builds the status screen as a tree of toolkit elements and remembers the surface size it has to
 * fill. view() asks for the active theme on each call, so the logo and the address colour follow
 * the mode of that moment, while the pictures and the address stay as they were at construction.
 * on_surface_resized() stores the size that the next view() crops the wallpaper to.
 */
#include "app.hpp"

#include <utility>

namespace beamlet {

using tovik::Element;
using tovik::ImageData;
using tovik::Length;

namespace {

constexpr Length px(float value) { return Length{.value = value}; }

Element picture(const ImageData& image) {
    return Element::Image{.pixels = image, .pixel_width = image.width(), .pixel_height = image.height()};
}

// `child` centred in a column whose content is at most `max_width` wide.
Element narrow(float max_width, Element child) {
    Element::Column column{.children = {}, .max_width = px(max_width), .center_cross = true};
    // Pushed after construction because a braced initialiser list hands out const items, which
    // would copy the element instead of moving it.
    column.children.push_back(std::move(child));
    return column;
}

tovik::StackChild filling(Element element) {
    return tovik::StackChild{.element = std::move(element),
                             .h_align = tovik::StackAlign::Stretch,
                             .v_align = tovik::StackAlign::Stretch};
}

}  // namespace

BeamletApp::BeamletApp(std::string url, tovik::Wallpaper wallpaper, std::array<ImageData, 2> logos, ImageData qr)
    : m_url(std::move(url)), m_wallpaper(std::move(wallpaper)), m_logos(std::move(logos)), m_qr(std::move(qr)) {}

std::string BeamletApp::app_id() const { return std::string(APP_ID); }

Element BeamletApp::view() const {
    const tovik::ActiveTheme active = tovik::active_theme();
    // Index 0 is the light logo and 1 the dark one, the order in which load_branding() fills the
    // array.
    const ImageData& logo = m_logos[active.mode == tovik::ThemeMode::Dark ? 1 : 0];
    const tovik::Color address_color = tovik::palette_from_slots(active.mode_theme().slots).text_secondary;

    Element::Column content{.children = {}, .spacing = px(32), .padding = px(48), .center_cross = true};
    content.children.reserve(6);
    content.children.emplace_back(Element::Spacer{});
    content.children.push_back(narrow(200.0f, picture(logo)));
    content.children.emplace_back(Element::Spacer{});
    content.children.push_back(narrow(240.0f, picture(m_qr)));
    content.children.emplace_back(Element::Text{.text = m_url,
                                                .color = address_color,
                                                .size = px(14.0f),
                                                .line_height = 1.0f,
                                                .wrap = false,
                                                .ellipsis = true,
                                                .align = tovik::TextAlign::Center});
    content.children.emplace_back(Element::Spacer{});

    Element::Stack screen;
    screen.children.reserve(2);
    // The wallpaper goes in first, so that the content lies over it. A view built before the first
    // resize asks for a crop of 0 × 0.
    screen.children.push_back(filling(picture(m_wallpaper.cropped(m_surface_width, m_surface_height))));
    screen.children.push_back(filling(std::move(content)));
    return screen;
}

void BeamletApp::on_surface_resized(uint32_t width, uint32_t height) {
    m_surface_width = width;
    m_surface_height = height;
}

}  // namespace beamlet
