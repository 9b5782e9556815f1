/*
 * Decodes, checks and cuts UTF-8 held in string views, and makes text fit for display.
 * decode_utf8() is the base: it judges the one character at the start of a view, and the walks
 * over a text advance by the length it returns. Counting and locating characters pass over ASCII
 * in blocks first and take a byte that does not decode as one character. The views that trimming
 * and splitting return point into the caller's text, which must outlive them.
 */
#include "platform/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace tovik::platform {

std::optional<Decoded> decode_utf8(std::string_view text) noexcept {
    if (text.empty()) return std::nullopt;
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80) return Decoded{b0, 1};

    size_t length;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this many bytes; it lets the check at the end
        // reject longer spellings of smaller ones.
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        // Six payload bits per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // C0 80 arrives here as 0, below its min of 0x80, and is refused; so are surrogates and values
    // past the last code point.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return Decoded{cp, length};
}

size_t valid_utf8_prefix(std::string_view text) noexcept {
    size_t i = 0;
    while (i < text.size()) {
        // ASCII runs dominate; skip them without decoding.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        auto d = decode_utf8(text.substr(i));
        if (!d) return i;
        i += d->length;
    }
    return i;
}

namespace {

constexpr size_t ASCII_RUN = 32;

// Whether the ASCII_RUN bytes at `at` are all ASCII; the four words are tested at once, which the
// compiler turns into one vector test.
bool ascii_run(const char* at) noexcept {
    uint64_t words[ASCII_RUN / sizeof(uint64_t)];
    std::memcpy(words, at, sizeof words);
    uint64_t any = 0;
    for (const uint64_t word : words) any |= word;
    // The top bit of a byte is set exactly when the byte is not ASCII.
    return (any & 0x8080808080808080u) == 0;
}

}  // namespace

// Counts a character whose first byte lies before `end`, even if it reaches past it: in C3 A9 an
// `end` of 1 gives 1. A byte that does not decode counts as one character, as in char_start(), so
// the two agree on positions in ill-formed text.
size_t chars_starting_before(std::string_view text, size_t end) noexcept {
    end = std::min(end, text.size());
    size_t i = 0, count = 0;
    while (i < end) {
        // ASCII runs dominate; count them many bytes at a time, without decoding.
        if (end - i >= ASCII_RUN && ascii_run(text.data() + i)) {
            i += ASCII_RUN, count += ASCII_RUN;
            continue;
        }
        if (uint64_t word = 0; end - i >= sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += sizeof word, count += sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i, ++count;
            continue;
        }
        const auto d = decode_utf8(text.substr(i));
        i += d ? d->length : 1;
        ++count;
    }
    return count;
}

// The reverse of chars_starting_before(): the byte offset of character `k`, counted from 0, or the
// text's size when there are fewer.
size_t char_start(std::string_view text, size_t k) noexcept {
    size_t i = 0;
    while (i < text.size() && k > 0) {
        // As above: ASCII bytes are characters.
        if (text.size() - i >= ASCII_RUN && k >= ASCII_RUN && ascii_run(text.data() + i)) {
            i += ASCII_RUN, k -= ASCII_RUN;
            continue;
        }
        // Needs as many characters left to skip as the block has bytes, or the jump would pass
        // character `k`.
        if (uint64_t word = 0; text.size() - i >= sizeof word && k >= sizeof word) {
            std::memcpy(&word, text.data() + i, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                i += sizeof word, k -= sizeof word;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i, --k;
            continue;
        }
        const auto d = decode_utf8(text.substr(i));
        i += d ? d->length : 1;
        --k;
    }
    return i;
}

bool valid_utf8(std::string_view text) noexcept { return valid_utf8_prefix(text) == text.size(); }

namespace {

// How many bytes at the start of `text` (which does not decode there) form one maximal
// ill-formed subsequence: a lead byte and as many of its continuation bytes as could still
// have begun a well-formed character.
size_t ill_formed_length(std::string_view text) noexcept {
    const auto b0 = static_cast<unsigned char>(text[0]);
    size_t needed;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        needed = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        needed = 2;
        if (b0 == 0xE0) lo = 0xA0;  // overlong below
        if (b0 == 0xED) hi = 0x9F;  // surrogates above
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        needed = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return 1;
    }
    // E2 82 followed by 41 gives 2, as 41 cannot continue; F0 80 gives 1, as 0x80 is below the
    // 0x90 wanted there.
    size_t length = 1;
    while (length <= needed && length < text.size()) {
        const auto b = static_cast<unsigned char>(text[length]);
        if (b < lo || b > hi) break;
        lo = 0x80, hi = 0xBF;  // only the second byte has a narrower range
        ++length;
    }
    return length;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const size_t valid = valid_utf8_prefix(bytes);
        out.append(bytes.substr(0, valid));
        bytes.remove_prefix(valid);
        if (bytes.empty()) break;
        // U+FFFD, once per ill-formed stretch; three bytes may replace one, so the result can
        // outgrow the reserve.
        out.append("\xEF\xBF\xBD");
        bytes.remove_prefix(ill_formed_length(bytes));
    }
    return out;
}

size_t floor_char_boundary(std::string_view text, size_t index) noexcept {
    if (index >= text.size()) return text.size();
    // A character has at most four bytes, so its first is at most three back.
    size_t start = index;
    while (start > 0 && index - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto decoded = decode_utf8(text.substr(start));
    // With E2 82 AC and index 2, start is 0 and 0 + 3 > 2, so the answer is 0. A stray
    // continuation byte belongs to no character and keeps its own index.
    return decoded && start + decoded->length > index ? start : index;
}

bool is_white_space(char32_t c) noexcept {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) noexcept {
    while (auto d = decode_utf8(text)) {
        if (!is_white_space(d->code_point)) break;
        text.remove_prefix(d->length);
    }
    while (!text.empty()) {
        // Back up to the first byte of the last character.
        size_t start = text.size() - 1;
        while (start > 0 && text.size() - start < 4 &&
               (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto d = decode_utf8(text.substr(start));
        // The decoded character must end exactly where the text does; otherwise stray bytes follow
        // it, and those are not white space.
        if (!d || start + d->length != text.size() || !is_white_space(d->code_point)) break;
        text.remove_suffix(d->length);
    }
    return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        auto d = decode_utf8(text.substr(i));
        const size_t length = d ? d->length : 1;
        if (d && is_white_space(d->code_point)) {
            // Nothing lies between neighbouring white space or before a leading one, so no empty
            // part arises: " a  b" gives "a" and "b".
            if (i > start) parts.push_back(text.substr(start, i - start));
            start = i + length;
        }
        i += length;
    }
    if (text.size() > start) parts.push_back(text.substr(start));
    return parts;
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for_each_char(text, [&](char32_t c, std::string_view bytes) {
        switch (c) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\0': out += "\\0"; break;
        default:
            // Control characters by number; a byte that starts no character shows as U+FFFD.
            if (c < 0x20 || (c >= 0x7F && c < 0xA0))
                out += fmt::format("\\u{{{:x}}}", static_cast<uint32_t>(c));
            else if (c == U'\uFFFD')
                out += "\uFFFD";
            else
                out += bytes;
        }
    });
    out += '"';
    return out;
}

std::string printable(std::string_view text) {
    std::string out;
    size_t end = text.size();
    // The limit counts input bytes; escapes make the result longer, up to six characters for one
    // byte.
    if (end > MAX_PRINTABLE_BYTES) {
        // Moves back off continuation bytes, so the cut does not split a character; text[end]
        // exists because the text is longer.
        end = MAX_PRINTABLE_BYTES;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
    for (size_t i = 0; i < end; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b < 0x20 || b == 0x7F) {
            out += fmt::format("\\u{:04X}", b);
        } else if (b == 0xC2 && i + 1 < end && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: the C1 controls, CSI among them. Bytes that are no UTF-8 stay
            // as they are; the texts quoted here passed the reader's UTF-8 check.
            out += fmt::format("\\u{:04X}", static_cast<unsigned char>(text[++i]));
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    if (end < text.size()) out += "…";
    return out;
}

}  // namespace tovik::platform
