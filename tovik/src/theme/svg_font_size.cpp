#include "theme/svg_font_size.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "theme/assets.hpp"

namespace tovik::theme {

namespace {

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool ident_char(char c) { return ascii_alnum(c) || c == '-' || c == '_'; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Only ASCII matters to the scan: any other character becomes one that means nothing to it.
void put_code_point(std::string& out, uint32_t code) { out += code < 0x80 ? static_cast<char>(code) : '?'; }

// "&#N;" and "&#xH;" resolved.
std::string decode_char_refs(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '&' && i + 1 < in.size() && in[i + 1] == '#') {
            size_t digits = i + 2;
            int base = 10;
            if (digits < in.size() && (in[digits] == 'x' || in[digits] == 'X')) base = 16, ++digits;
            uint32_t code = 0;
            auto [end, ec] = std::from_chars(in.data() + digits, in.data() + in.size(), code, base);
            if (ec == std::errc() && end != in.data() + digits && end < in.data() + in.size() && *end == ';') {
                put_code_point(out, code);
                i = static_cast<size_t>(end - in.data());
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

struct Entities {
    std::unordered_map<std::string, std::string> values;  // internal general entities
    bool parameter = false;                               // any parameter entity declared
};

Entities declared_entities(std::string_view doc) {
    Entities entities;
    for (size_t at = doc.find("<!ENTITY"); at != std::string_view::npos; at = doc.find("<!ENTITY", at + 1)) {
        size_t p = at + 8;
        while (p < doc.size() && space(doc[p])) ++p;
        if (p < doc.size() && doc[p] == '%') {
            entities.parameter = true;
            continue;
        }
        const size_t name = p;
        while (p < doc.size() && !space(doc[p]) && doc[p] != '"' && doc[p] != '\'') ++p;
        std::string key(doc.substr(name, p - name));
        while (p < doc.size() && space(doc[p])) ++p;
        if (p >= doc.size() || (doc[p] != '"' && doc[p] != '\'')) continue;  // external: never loaded
        const size_t end = doc.find(doc[p], p + 1);
        if (end == std::string_view::npos) break;
        entities.values.emplace(std::move(key), std::string(doc.substr(p + 1, end - p - 1)));  // the first wins
    }
    return entities;
}

// The document with every reference to a declared entity replaced by its value, nested ones
// too; none when that would grow it past `limit` or nest deeper than documents do.
std::optional<std::string> expand_entities(std::string doc, const Entities& entities, size_t limit) {
    for (int round = 0; round < 8; ++round) {
        std::string out;
        bool expanded = false;
        for (size_t i = 0; i < doc.size(); ++i) {
            if (doc[i] == '&') {
                // Names are short: looking further would make a document of ampersands quadratic.
                const size_t semicolon = std::string_view(doc).substr(i + 1, 64).find(';');
                if (semicolon != std::string::npos) {
                    auto found = entities.values.find(doc.substr(i + 1, semicolon));
                    if (found != entities.values.end()) {
                        out += found->second;
                        expanded = true;
                        i += semicolon + 1;
                        continue;
                    }
                }
            }
            out += doc[i];
            if (out.size() > limit) return std::nullopt;
        }
        if (!expanded) return out;
        doc = std::move(out);
    }
    return std::nullopt;
}

// CSS escapes ("\66", "\000066 ", "\f") resolved, and ASCII letters made lower case: CSS
// property names and units ignore case, and XML's never differ from the lower-case ones here.
std::string decode_css_lower(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '\\' && i + 1 < in.size()) {
            size_t end = i + 1;
            while (end < in.size() && end < i + 7 && std::isxdigit(static_cast<unsigned char>(in[end]))) ++end;
            if (end > i + 1) {
                uint32_t code = 0;
                std::from_chars(in.data() + i + 1, in.data() + end, code, 16);
                c = code < 0x80 ? static_cast<char>(code) : '?';
                i = end < in.size() && space(in[end]) ? end : end - 1;
            } else {
                c = in[++i];
            }
        }
        out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

struct FontSize {
    double value;   // pixels, or the factor of the inherited size
    bool relative;
};

// The sizes a font-size or font value names: numbers with a length unit or none, percentages,
// em and ex, and "larger". A font shorthand's other numbers count too, which can only raise
// the bound.
std::vector<FontSize> sizes_in(std::string_view value) {
    static constexpr std::pair<std::string_view, double> ABSOLUTE[] = {
        {"", 1.0},           {"px", 1.0},           {"pt", 96.0 / 72.0},   {"pc", 16.0},
        {"in", 96.0},        {"cm", 96.0 / 2.54},   {"mm", 96.0 / 25.4},   {"q", 96.0 / 101.6},
    };
    static constexpr std::pair<std::string_view, double> RELATIVE[] = {
        {"%", 0.01}, {"em", 1.0}, {"rem", 1.0}, {"ex", 0.5}, {"ch", 1.0},
    };
    std::vector<FontSize> sizes;
    for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0 && ident_char(value[i - 1])) continue;
        if (value.substr(i).starts_with("larger")) {
            sizes.push_back({1.2, true});
            continue;
        }
        size_t start = i + (value[i] == '+' ? 1 : 0);
        if (start >= value.size() || !(std::isdigit(static_cast<unsigned char>(value[start])) || value[start] == '.'))
            continue;
        double number = 0.0;
        auto [end, ec] = std::from_chars(value.data() + start, value.data() + value.size(), number);
        if (ec == std::errc::result_out_of_range) {
            // Too large, or too small for a double: "1e-400" has a negative exponent.
            const std::string_view digits(value.data() + start, static_cast<size_t>(end - value.data()) - start);
            number = digits.find("e-") == std::string_view::npos ? HUGE_VAL : 0.0;
        } else if (ec != std::errc()) {
            continue;
        }
        size_t unit_end = static_cast<size_t>(end - value.data());
        while (unit_end < value.size() && (ascii_alnum(value[unit_end]) || value[unit_end] == '%')) ++unit_end;
        const std::string_view unit = value.substr(static_cast<size_t>(end - value.data()),
                                                   unit_end - static_cast<size_t>(end - value.data()));
        for (const auto& [name, scale] : ABSOLUTE)
            if (unit == name) sizes.push_back({number * scale, false});
        for (const auto& [name, scale] : RELATIVE)
            if (unit == name) sizes.push_back({number * scale, true});
        i = unit_end - 1;
    }
    return sizes;
}

}  // namespace

std::optional<std::string> svg_font_size_refusal(std::string_view svg) {
    // References and escapes could spell the text element's name; without any, no text is none.
    if (svg.find('&') == std::string_view::npos && svg.find('\\') == std::string_view::npos && !svg_has_text(svg))
        return std::nullopt;
    std::string doc = decode_char_refs(svg);
    const Entities entities = declared_entities(doc);
    if (entities.parameter) return "the document declares parameter entities";
    if (!entities.values.empty()) {
        auto expanded = expand_entities(std::move(doc), entities, 4 * svg.size() + 4096);
        if (!expanded) return "the document's entities expand too far";
        doc = decode_char_refs(*expanded);
    }
    doc = decode_css_lower(doc);
    if (!svg_has_text(doc)) return std::nullopt;

    // A declaration in a style sheet may apply to every element; one in an attribute, to its own.
    std::vector<std::pair<size_t, size_t>> sheets;
    for (size_t at = doc.find("<style"); at != std::string::npos; at = doc.find("<style", at + 1))
        sheets.emplace_back(at, doc.find("</style", at));
    const auto in_sheet = [&](size_t at) {
        for (auto [begin, end] : sheets)
            if (at > begin && at < end) return true;
        return false;
    };
    double elements = 0.0;
    for (size_t i = 0; i + 1 < doc.size(); ++i)
        if (doc[i] == '<' && ((doc[i + 1] >= 'a' && doc[i + 1] <= 'z') || doc[i + 1] == '_')) ++elements;

    // The size a text element gets is its nearest absolute size times the relative ones below
    // it, each element on the way counted once (a use of itself is refused as a cycle).
    double largest = 16.0;  // the initial "medium"
    double growth = 0.0;    // natural logarithm of the product of the factors above 1
    for (size_t at = doc.find("font"); at != std::string::npos; at = doc.find("font", at + 1)) {
        if (at > 0 && ident_char(doc[at - 1])) continue;
        size_t p = at + 4;
        if (doc.compare(p, 5, "-size") == 0) p += 5;
        else if (p < doc.size() && ident_char(doc[p])) continue;  // font-family, font-weight...
        while (p < doc.size() && space(doc[p])) ++p;
        if (p >= doc.size() || (doc[p] != ':' && doc[p] != '=')) continue;
        ++p;
        while (p < doc.size() && space(doc[p])) ++p;
        size_t end;
        if (p < doc.size() && (doc[p] == '"' || doc[p] == '\'')) {
            const char quote = doc[p++];
            end = doc.find(quote, p);
        } else {
            end = doc.find_first_of(";}\"'<>!", p);
        }
        if (end == std::string::npos) end = doc.size();
        for (FontSize size : sizes_in(std::string_view(doc).substr(p, end - p))) {
            if (!size.relative) largest = std::fmax(largest, size.value);
            else if (size.value > 1.0) growth += std::log(size.value) * (in_sheet(at) ? elements : 1.0);
        }
    }
    const double bound = largest * std::exp(growth);
    if (bound <= MAX_SVG_FONT_SIZE) return std::nullopt;
    if (bound < 1e12)
        return fmt::format("its text may be set at up to {:.0f} px, more than the {:.0f} px the SVG renderer takes", bound,
                           MAX_SVG_FONT_SIZE);
    return fmt::format("its text may be set at more than the {:.0f} px the SVG renderer takes", MAX_SVG_FONT_SIZE);
}

}  // namespace tovik::theme
