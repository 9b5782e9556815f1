// SVG documents rendered as icons and logos are: the first byte picks the size (1 to 256), the
// rest is the document. A rendered picture fits the size and the picture limits and holds
// exactly its width × height pixels.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "printable_check.hpp"
#include "theme/assets.hpp"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    const uint32_t side = uint32_t{data[0]} + 1;
    const std::string_view svg(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto image = tovik::rasterize_svg(svg, side);
    if (!image) return 0;
    require(image->width() >= 1 && image->height() >= 1);
    require(std::max(image->width(), image->height()) <= side + 1);
    require(!tovik::theme::oversized_picture(image->width(), image->height()));
    require(image->pixels().size() == uint64_t{image->width()} * image->height() * 4);
    return 0;
}
