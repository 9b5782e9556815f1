#pragma once
// Colours and their text forms: "#RRGGBB", "#RRGGBBAA" and the functional "rgb(…)"/"rgba(…)".
// Every colour that a theme document writes as text goes through parse_color.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// Straight (not premultiplied) alpha; every component from 0 to 1.
struct Color {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;

    bool operator==(const Color&) const = default;
};

// The colour with its alpha replaced.
constexpr Color with_alpha(Color color, float alpha) noexcept {
    color.alpha = alpha;
    return color;
}

// Every rejection is invalid_colour_message of the text without its surrounding white space.
std::expected<Color, std::string> parse_color(std::string_view text);

// One red, green or blue value of the functional notation: a decimal number from 0 to 255.
std::optional<float> parse_color_channel(std::string_view text);

// "invalid colour `{text}` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](…)`)"
std::string invalid_colour_message(std::string_view text);

}  // namespace tovik
