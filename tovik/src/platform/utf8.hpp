#pragma once
// UTF-8 helpers shared by the toolkit and the application: validation, decoding one code point,
// lossy display of raw bytes, and Unicode White_Space.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::platform {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
bool valid_utf8(std::string_view text) noexcept;

// The length in bytes of the longest well-formed prefix of `text`: where it first goes wrong.
size_t valid_utf8_prefix(std::string_view text) noexcept;

struct Decoded {
    char32_t code_point;
    size_t length;  // bytes consumed, 1 to 4
};

// Decodes the code point at the start of `text`; none when it is empty or not well-formed there.
std::optional<Decoded> decode_utf8(std::string_view text) noexcept;

// Calls `visit(c, bytes)` for each character of `text`, `bytes` being its bytes within `text`; a
// byte that does not start a well-formed character stands for U+FFFD on its own.
template <typename Visit>
void for_each_char(std::string_view text, Visit&& visit) {
    while (!text.empty()) {
        const auto decoded = decode_utf8(text);
        const size_t length = decoded ? decoded->length : 1;
        visit(decoded ? decoded->code_point : U'\uFFFD', text.substr(0, length));
        text.remove_prefix(length);
    }
}

// How many of the characters of `text`, as for_each_char splits it, start before byte `end`.
size_t chars_starting_before(std::string_view text, size_t end) noexcept;
// The byte where character `k` of `text`, as for_each_char splits it, starts; the end for a `k`
// past it.
size_t char_start(std::string_view text, size_t k) noexcept;

// Whether byte `at` of `text` continues a character begun before it (false at or past the end).
inline bool continues_char(std::string_view text, size_t at) noexcept {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The start of the character that byte `index` belongs to, as for_each_char splits `text`;
// text.size() for an index at or past the end.
size_t floor_char_boundary(std::string_view text, size_t index) noexcept;

// `bytes` with every maximal ill-formed subsequence replaced by one U+FFFD, for showing raw
// bytes such as file paths in a message.
std::string utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

// `text` without the White_Space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

// Splits well-formed UTF-8 at runs of White_Space, dropping empty parts.
std::vector<std::string_view> split_white_space(std::string_view text);

// Document text as messages quote it, so that a message stays one line and sends a terminal
// nothing but text: control characters (C0, DEL and C1) escaped as \uXXXX, and a text longer than
// MAX_PRINTABLE_BYTES cut at a character boundary with "…".
inline constexpr size_t MAX_PRINTABLE_BYTES = 80;
std::string printable(std::string_view text);

// `text` in double quotes, with quotes, backslashes and control characters escaped, as messages
// show a name or key: "a\"b\n" for a"b and a line feed.
std::string debug_quoted(std::string_view text);

}  // namespace tovik::platform
