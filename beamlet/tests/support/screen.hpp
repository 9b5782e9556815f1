#pragma once
// The status screen for the golden-image tests and the layout benchmark: the application as
// start-up builds it over the active theme, and one paint of a tree as a frame runs it.

#include <stdexcept>
#include <string>
#include <utility>

#include "app.hpp"
#include "layout/walk.hpp"
#include "startup.hpp"

namespace beamlet::test_support {

// The application with the active theme's logos and wallpaper and the code of `url`.
inline BeamletApp screen_app(const std::string& url = "http://192.168.1.20:8080") {
    auto branding = load_branding();
    if (!branding) throw std::runtime_error(branding.error());
    auto qr = qr_picture(url);
    if (!qr) throw std::runtime_error("QR encode");
    return BeamletApp(url, std::move(branding->wallpaper), std::move(branding->logos), std::move(*qr));
}

// One paint of `tree` in `rect` with the active theme, as a frame paints its surface.
inline void paint_tree(const tovik::Element& tree, tovik::Canvas& canvas, tovik::PaintState& kept, tovik::Rect rect) {
    const tovik::ThemeSnapshot theme = tovik::ThemeSnapshot::current();
    const tovik::TextEditState edits;
    tovik::PaintContext context = tovik::begin_paint_pass(kept, theme, {}, edits);
    tovik::draw_layout_tree(tree, canvas, rect, context, 0);
    tovik::end_paint_pass(kept, std::move(context));
}

}  // namespace beamlet::test_support
