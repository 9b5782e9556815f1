/*
 * Turns colour text into four floats from 0 to 1. The prefix of the trimmed text picks the
 * notation: the functional forms are split at commas and read as decimal numbers, and everything
 * else is read as hexadecimal digits. The helpers only answer none on bad input; parse_color alone
 * turns that into the message, so a rejection reads the same whichever step refused the text.
 */
#include "theme/schema/color.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>
#include <locale.h>

#include "platform/utf8.hpp"

namespace tovik {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number: an optional sign, digits with an optional fraction (or a fraction alone), and
// an optional exponent. Nothing else, so no "inf", "nan" or hexadecimal floats.
std::optional<float> parse_decimal(std::string_view text) {
    size_t i = 0;
    auto digits = [&] {
        const size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" do not.
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;

    // strtof rounds correctly and takes overflow to infinity and underflow to zero; the C locale
    // keeps "." the decimal point whatever locale the process runs in.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // strtof_l needs a terminating null, which a view into a longer text does not have.
    const std::string terminated(text);
    return strtof_l(terminated.c_str(), nullptr, c_locale);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Color> parse_hex(std::string_view digits) {
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    float components[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Two digits make one component: "FF8000" gives 255/255 = 1, 128/255 ≈ 0.502 and 0, and alpha
    // keeps its preset 1 unless a fourth pair replaces it.
    for (size_t i = 0; i < digits.size() / 2; ++i) {
        const int high = hex_value(digits[2 * i]);
        const int low = hex_value(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        components[i] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    return Color{components[0], components[1], components[2], components[3]};
}

std::optional<Color> parse_functional(std::string_view inner, size_t parts_wanted) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t comma = inner.find(',', start);
        // At the last part `comma` is npos, and substr cuts the oversized count down to the end of
        // the text. Empty parts are kept, so "1,,2" has three parts and then fails as a number.
        parts.push_back(platform::trim_white_space(inner.substr(start, comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (parts.size() != parts_wanted) return std::nullopt;

    float rgb[3];
    for (size_t i = 0; i < 3; ++i) {
        auto channel = parse_color_channel(parts[i]);
        if (!channel) return std::nullopt;
        rgb[i] = *channel / 255.0f;
    }
    float alpha = 1.0f;
    if (parts_wanted == 4) {
        auto value = parse_decimal(parts[3]);
        if (!value) return std::nullopt;
        // Alpha is already on the 0 to 1 scale and is clamped, so 2 becomes 1, whereas a channel
        // of 256 rejects the whole colour.
        alpha = std::clamp(*value, 0.0f, 1.0f);
    }
    return Color{rgb[0], rgb[1], rgb[2], alpha};
}

}  // namespace

std::optional<float> parse_color_channel(std::string_view text) {
    auto value = parse_decimal(text);
    // An overflowing number such as "1e999" arrives here as infinity and fails the upper bound.
    if (!value || !(*value >= 0.0f && *value <= 255.0f)) return std::nullopt;
    return value;
}

std::string invalid_colour_message(std::string_view text) {
    return fmt::format("invalid colour `{}` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](…)`)",
                       platform::printable(text));
}

std::expected<Color, std::string> parse_color(std::string_view text) {
    const std::string_view trimmed = platform::trim_white_space(text);
    std::optional<Color> color;
    // A text with a functional prefix is never read as hexadecimal.
    if (trimmed.starts_with("rgba(")) {
        if (trimmed.size() > 5 && trimmed.ends_with(')'))
            color = parse_functional(trimmed.substr(5, trimmed.size() - 6), 4);
    } else if (trimmed.starts_with("rgb(")) {
        if (trimmed.size() > 4 && trimmed.ends_with(')'))
            color = parse_functional(trimmed.substr(4, trimmed.size() - 5), 3);
    } else {
        // Any number of leading hashes is skipped, including none. For a text of hashes alone the
        // search gives npos, which min turns into the length, so parse_hex gets an empty view and
        // refuses it.
        const size_t hashes = std::min(trimmed.find_first_not_of('#'), trimmed.size());
        color = parse_hex(trimmed.substr(hashes));
    }
    if (!color) return std::unexpected(invalid_colour_message(trimmed));
    return *color;
}

}  // namespace tovik
