#pragma once
// The status screen for the golden-image tests and the layout benchmark: the application's view
// tree over the active theme's logos and wallpaper, with a fixed 25-module checker standing in for
// the QR code. The tree mirrors the application's own view, which these tests take over once it
// exists.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "layout/walk.hpp"
#include "theme/active.hpp"
#include "theme/assets.hpp"
#include "wallpaper.hpp"
#include "widget/element.hpp"

namespace beamlet::test_support {

using tovik::Element;
using tovik::ImageData;

// A 512 × 512 code raster of n × n modules, dark where (x + y) is even, placed as the application
// places its code: s = floor(448 / n) pixels a module, 32 + floor((448 mod n) / 2) of margin.
inline ImageData checker_code(uint32_t modules = 25) {
    constexpr uint32_t side = 512;
    std::vector<uint8_t> pixels(size_t{side} * side * 4, 255);
    const uint32_t s = 448 / modules, m = 32 + (448 % modules) / 2;
    for (uint32_t y = 0; y < modules * s; ++y)
        for (uint32_t x = 0; x < modules * s; ++x)
            if ((x / s + y / s) % 2 == 0) {
                uint8_t* p = pixels.data() + (size_t{m + y} * side + m + x) * 4;
                p[0] = p[1] = p[2] = 0;
            }
    return ImageData(std::move(pixels), side, side);
}

// What the application loads at start: both logos, the current mode's wallpaper, the code.
struct Screen {
    std::string url = "http://192.168.1.20:8080";
    tovik::Wallpaper wallpaper;
    std::array<ImageData, 2> logos;  // light, dark
    ImageData qr = checker_code();

    // From the active theme, as start-up loads them.
    static Screen load() {
        const tovik::ThemeMode mode = tovik::active_theme().mode;
        std::array<ImageData, 2> logos;
        for (const tovik::ThemeMode m : {tovik::ThemeMode::Light, tovik::ThemeMode::Dark}) {
            tovik::set_theme_mode(m);
            auto logo = tovik::branding_logo(512);
            if (!logo) throw std::runtime_error("the active theme has no logo");
            logos[m == tovik::ThemeMode::Dark] = std::move(*logo);
        }
        tovik::set_theme_mode(mode);
        return Screen{.wallpaper = tovik::branding_wallpaper("wallpaper"), .logos = std::move(logos)};
    }

    // The view for a surface of width × height physical pixels.
    Element view(uint32_t width, uint32_t height) const {
        const auto px = [](float v) { return tovik::Length{.value = v}; };
        const auto image = [](const ImageData& picture) {
            return Element(Element::Image{.pixels = picture, .pixel_width = picture.width(),
                                          .pixel_height = picture.height()});
        };
        const auto boxed = [&](float max_width, const ImageData& picture) {
            return Element(Element::Column{.children = {image(picture)}, .max_width = px(max_width), .center_cross = true});
        };
        const auto stretched = [](Element e) {
            return tovik::StackChild{.element = std::move(e), .h_align = tovik::StackAlign::Stretch,
                                     .v_align = tovik::StackAlign::Stretch};
        };
        const ImageData& logo = logos[tovik::active_theme().mode == tovik::ThemeMode::Dark];
        const Element address = Element::Text{.text = url,
                                              .color = tovik::active_palette().text_secondary,
                                              .size = px(14),
                                              .line_height = 1.0f,
                                              .wrap = false,
                                              .ellipsis = true,
                                              .align = tovik::TextAlign::Center};
        return Element::Stack{.children = {
                                  stretched(image(wallpaper.cropped(width, height))),
                                  stretched(Element::Column{.children = {Element::Spacer{.flex = 1}, boxed(200, logo),
                                                                         Element::Spacer{.flex = 1}, boxed(240, qr),
                                                                         address, Element::Spacer{.flex = 1}},
                                                            .spacing = px(32),
                                                            .padding = px(48),
                                                            .center_cross = true}),
                              }};
    }
};

// One paint of `tree` in `rect`, as a frame paints its surface.
inline void paint_tree(const Element& tree, tovik::Canvas& canvas, tovik::SurfaceState& surface, tovik::Rect rect) {
    tovik::PaintContext context = tovik::begin_paint_pass(surface, {}, {}, {}, false);
    tovik::draw_layout_tree(tree, canvas, rect, context, 0);
    tovik::end_paint_pass(surface, std::move(context));
}

}  // namespace beamlet::test_support
