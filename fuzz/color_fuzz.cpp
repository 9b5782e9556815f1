// The colour syntax: a colour has components from 0 to 1; a rejection is the one message quoting
// the trimmed text, on one printable line.

#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/utf8.hpp"
#include "printable_check.hpp"
#include "theme/schema/color.hpp"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Colour texts come from JSON strings, which are UTF-8.
    if (!tovik::platform::valid_utf8(text)) return -1;
    auto color = tovik::parse_color(text);
    if (!color) {
        require(color.error() == tovik::invalid_colour_message(tovik::platform::trim_white_space(text)));
        require(fuzz_support::is_one_printable_line(color.error()));
        return 0;
    }
    for (float c : {color->red, color->green, color->blue, color->alpha}) require(c >= 0.0f && c <= 1.0f);
    return 0;
}
