// The theme loader from the bytes of a theme.json: token sections, references, the document
// records and both modes. Whatever the bytes, the load ends with a theme or with one ThemeError
// whose display text is one printable line; the reference budget keeps its memory in proportion
// to the input.

#include <cstdint>
#include <string_view>

#include "printable_check.hpp"
#include "theme/search.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto theme = tovik::theme::load_theme_document(bytes, "/themes/fuzz");
    if (!theme) fuzz_support::require(fuzz_support::is_one_printable_line(theme.error().to_string()));
    return 0;
}
