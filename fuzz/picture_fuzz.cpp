// The wallpaper decoders (PNG, JPEG, WebP, chosen by the first byte) on the rest of the input. A
// decoded picture is within the picture limits and holds exactly its width × height pixels; a
// refusal is one printable line. The limits are checked from the header, so a hostile header
// never costs its claimed size.

#include <cstdint>
#include <string_view>

#include "printable_check.hpp"
#include "wallpaper.hpp"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    using tovik::theme::PictureFormat;
    static constexpr PictureFormat FORMATS[] = {PictureFormat::Png, PictureFormat::Jpeg, PictureFormat::Webp};
    const PictureFormat format = FORMATS[data[0] % 3];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto image = tovik::theme::decode_picture(bytes, format);
    if (!image) {
        require(fuzz_support::is_one_printable_line(image.error()));
        return 0;
    }
    require(!tovik::theme::oversized_picture(image->width(), image->height()));
    require(image->pixels().size() == uint64_t{image->width()} * image->height() * 4);
    return 0;
}
