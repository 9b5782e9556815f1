// The strict JSON reader against nlohmann's own parser as the reference. What the strict reader
// accepts, nlohmann accepts with the same tree. What nlohmann accepts and the strict reader
// refuses breaks one of the strict reader's own rules: a byte-order mark (nlohmann skips it), a
// NUL byte (nlohmann takes it for the end of the text) or nesting past the depth limit. Every
// error message is one printable line.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "printable_check.hpp"

using fuzz_support::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto strict = tovik::platform::parse_json(text);
    const auto reference = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (strict) {
        require(!reference.is_discarded());
        require(*strict == reference);
        return 0;
    }
    require(fuzz_support::is_one_printable_line(strict.error().message));
    if (!reference.is_discarded()) {
        require(text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos ||
                strict.error().message.starts_with("nesting deeper than"));
    }
    return 0;
}
