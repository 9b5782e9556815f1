#pragma once
// The status screen as the toolkit's application: over the theme's wallpaper, centred in one
// column, the logo of the current mode, the QR code of the status address and the address as
// text. The screen has no controls and no overlays.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tovik.hpp"

namespace beamlet {

// The application's reverse-domain identifier.
inline constexpr std::string_view APP_ID = "com.velquin.Beamlet";

// The application's message type. It has no values: nothing on this screen makes a message.
enum class Msg {};

class BeamletApp final : public tovik::App {
public:
    // `logos` holds the horizontal logo of the light mode, then that of the dark mode; `qr` the
    // QR raster of `url`.
    BeamletApp(std::string url, tovik::Wallpaper wallpaper, std::array<tovik::ImageData, 2> logos,
               tovik::ImageData qr);

    std::string app_id() const override;

    // No window configuration and no overlays: the toolkit's defaults are what this screen wants.

    // A status screen: where the compositor has no layer shell, the window is full screen too.
    bool fullscreen() const override { return true; }

    // The whole screen, built afresh from the active theme's current mode and the surface size.
    tovik::Element view() const override;

    void on_surface_resized(uint32_t width, uint32_t height) override;

private:
    std::string m_url;
    tovik::Wallpaper m_wallpaper;  // loaded once, for the mode chosen at start
    std::array<tovik::ImageData, 2> m_logos;
    tovik::ImageData m_qr;
    uint32_t m_surface_width = 0;  // physical pixels; 0 × 0 until the first configure
    uint32_t m_surface_height = 0;
};

}  // namespace beamlet
