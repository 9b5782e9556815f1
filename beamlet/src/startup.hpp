#pragma once
// Beamlet's start-up: the mode, the pictures the screen shows, and app_main, which runs the steps
// in their order on the main thread and hands the screen to the toolkit.

#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tovik.hpp"

namespace beamlet {

// Light or dark. An argument (the program name included) that is exactly "--dark" or "--light"
// decides, "--dark" winning when both are there; without either, dark from 18:00 to 5:59 by
// `hour` (0 to 23).
tovik::ThemeMode choose_mode(std::span<const char* const> arguments, int hour);

// What `--help` or `--version` asks for, the first of them among the arguments after the program
// name: the usage (the options and the variables read) or "beamlet VERSION", each ending in a line
// feed; none when neither is there, and the program runs.
std::optional<std::string> info_request(std::span<const char* const> arguments);

// The local wall-clock hour, 0 to 23; the UTC hour when local time cannot be had.
int current_hour();

// The QR code of `url` at error correction M, drawn as the QR_SIDE × QR_SIDE raster; none when
// the encoder refuses the text.
std::optional<tovik::ImageData> qr_picture(std::string_view url);

struct Branding {
    std::array<tovik::ImageData, 2> logos;  // light, dark
    tovik::Wallpaper wallpaper;             // of the mode current when loaded
};

// The active theme's horizontal logo of each mode rendered at 512, and the wallpaper of its
// current mode; the mode is the same afterwards. Without a logo for a mode, or with one that
// cannot be read or rendered, the message that stops start-up: the file and why it could not be
// loaded, or that the theme has none.
std::expected<Branding, std::string> load_branding();

// The whole program; returns its exit status, or ends the process itself where a detached
// thread may still run.
int app_main(int argc, const char* const* argv);

}  // namespace beamlet
