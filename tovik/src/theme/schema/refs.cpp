#include "theme/schema/refs.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace tovik::theme {

namespace {

using platform::Json;
using platform::printable;

ThemeError invalid(std::string message) { return {ThemeError::InvalidColour{std::move(message)}}; }

std::string_view without_hashes(std::string_view text) {
    return text.substr(std::min(text.find_first_not_of('#'), text.size()));
}

bool all_hex(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

std::expected<ColorTable, ThemeError> read_colors(const std::optional<Json>& section) {
    ColorTable table;
    if (!section) return table;
    if (!section->is_object()) return std::unexpected(invalid("`colors` must be an object"));
    for (const auto& [name, value] : section->get_ref<const Json::object_t&>()) {
        if (!value.is_string())
            return std::unexpected(invalid(fmt::format("`colors.{}` must be a hex string", printable(name))));
        const std::string& text = value.get_ref<const std::string&>();
        const std::string_view digits = without_hashes(text);
        if ((digits.size() != 6 && digits.size() != 8) || !all_hex(digits)) {
            return std::unexpected(invalid(fmt::format("`colors.{}` = `{}` (expected #RRGGBB or #RRGGBBAA)",
                                                       printable(name), printable(text))));
        }
        table.emplace(name, text);
    }
    return table;
}

// `gradients` holds objects, `inset_stacks` arrays.
std::expected<TokenTable, ThemeError> read_tokens(std::optional<Json> section, std::string_view key,
                                                  Json::value_t kind, std::string_view what) {
    TokenTable table;
    if (!section) return table;
    if (!section->is_object()) return std::unexpected(invalid(fmt::format("`{}` must be an object", key)));
    for (auto& [name, value] : section->get_ref<Json::object_t&>()) {
        if (value.type() != kind)
            return std::unexpected(invalid(fmt::format("`{}.{}` must be {}", key, printable(name), what)));
        table.emplace(name, Token{std::move(value)});
    }
    return table;
}

// The root's member `key`, taken out of the tree.
std::optional<Json> take_member(Json& root, const char* key) {
    if (!root.is_object()) return std::nullopt;
    const auto found = root.find(key);
    if (found == root.end()) return std::nullopt;
    std::optional<Json> member(std::move(*found));
    root.erase(found);
    return member;
}

// What the reference (its text after the "@") stands for, taken from `budget`.
std::expected<Json, ThemeError> replacement(std::string_view reference, const ColorTable& colors,
                                            const TokenTable& tokens, size_t& budget) {
    const size_t slash = reference.find('/');
    const std::string name(reference.substr(0, slash));
    std::optional<std::string_view> alpha;
    if (slash != std::string_view::npos) alpha = reference.substr(slash + 1);

    auto take = [&](size_t text_size) -> std::expected<void, ThemeError> {
        if (text_size <= budget) {
            budget -= text_size;
            return {};
        }
        return std::unexpected(invalid(fmt::format(
            "reference `@{}` makes the document too large: references may add at most 8 times its size plus 64 KiB",
            printable(name))));
    };
    if (const auto token = tokens.find(name); token != tokens.end()) {
        if (alpha) {
            return std::unexpected(invalid(fmt::format(
                "@{} is a paint/inset token — alpha override `/{}` is not applicable", printable(name), printable(*alpha))));
        }
        TOVIK_TRY(take(token->second.text_size));
        return token->second.value;
    }
    if (const auto colour = colors.find(name); colour != colors.end()) {
        const std::string_view digits = without_hashes(colour->second);
        std::string text;
        if (!alpha) {
            text = fmt::format("#{}", digits);
        } else if (alpha->size() != 2 || !all_hex(*alpha)) {
            return std::unexpected(
                invalid(fmt::format("@{}/{} (alpha must be two hex digits)", printable(name), printable(*alpha))));
        } else {
            // The override replaces the colour's own alpha, if it has one.
            text = fmt::format("#{}{}", digits.substr(0, 6), *alpha);
        }
        TOVIK_TRY(take(text.size() + 2));  // with its quotes
        return Json(std::move(text));
    }
    return std::unexpected(ThemeError{ThemeError::UnknownReference{name}});
}

}  // namespace

size_t reference_budget(size_t document_bytes) {
    constexpr size_t FLOOR = 64 * 1024;
    constexpr size_t FACTOR = 8;
    if (document_bytes > (SIZE_MAX - FLOOR) / FACTOR) return SIZE_MAX;
    return document_bytes * FACTOR + FLOOR;
}

std::expected<void, ThemeError> resolve_refs(Json& value, const ColorTable& colors, const TokenTable& tokens,
                                             size_t& budget) {
    switch (value.type()) {
    case Json::value_t::array:
        for (Json& item : value.get_ref<Json::array_t&>()) TOVIK_TRY(resolve_refs(item, colors, tokens, budget));
        return {};
    case Json::value_t::object:
        for (auto& [key, item] : value.get_ref<Json::object_t&>())
            TOVIK_TRY(resolve_refs(item, colors, tokens, budget));
        return {};
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        if (!text.starts_with('@')) return {};
        value = TOVIK_TRY(replacement(std::string_view(text).substr(1), colors, tokens, budget));
        return resolve_refs(value, colors, tokens, budget);
    }
    default:
        return {};
    }
}

std::expected<void, ThemeError> resolve_document(Json& root, size_t document_bytes) {
    // The sections are read in this order, each checked whole before the next; taking them out
    // of the tree now rather than after the checks changes nothing, as any failure ends the load.
    auto colors = TOVIK_TRY(read_colors(take_member(root, "colors")));
    auto tokens =
        TOVIK_TRY(read_tokens(take_member(root, "gradients"), "gradients", Json::value_t::object, "paint object"));
    auto insets = TOVIK_TRY(read_tokens(take_member(root, "inset_stacks"), "inset_stacks", Json::value_t::array,
                                        "array of inset-shadow definitions"));

    for (auto& [name, token] : insets) {
        if (tokens.contains(name)) {
            return std::unexpected(invalid(
                fmt::format("name `{}` is defined in both `gradients` and `inset_stacks`", printable(name))));
        }
        tokens.emplace(name, std::move(token));
    }

    size_t budget = reference_budget(document_bytes);
    const TokenTable no_tokens;
    for (auto& [name, token] : tokens) {
        TOVIK_TRY(resolve_refs(token.value, colors, no_tokens, budget));
        token.text_size = token.value.dump().size();
    }
    return resolve_refs(root, colors, tokens, budget);
}

}  // namespace tovik::theme
