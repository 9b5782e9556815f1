#pragma once
// The strict JSON reader over nlohmann/json.
//
// parse_json turns bytes into a value tree only when they are UTF-8 without a byte-order mark and
// nest at most MAX_JSON_DEPTH deep, so a hostile document cannot exhaust the stack of the
// recursive walks that follow. Objects of the tree keep the last of duplicate keys and iterate
// in ascending byte order of their keys.
//
// The json_read family then reads the tree into plain records, driven by tables of their keys:
// walked in byte order, stopping at the first fault, with one wording for every fault. Each data
// error names the key or value, the expected form and where in the document it sits.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"

namespace tovik::platform {

using Json = nlohmann::json;

inline constexpr size_t MAX_JSON_DEPTH = 128;

// The loader reports InvalidUtf8 as a failure to read the file, the others as a failure to parse it.
struct JsonError {
    enum class Kind {
        InvalidUtf8,  // the bytes are no text: a read error rather than a syntax error
        Syntax,       // "{message} at line L column C"
        Data,         // the tree does not fit the record read from it
    };
    Kind kind = Kind::Data;
    std::string message;

    std::string to_string() const { return message; }
};

template <typename T>
using JsonResult = std::expected<T, JsonError>;
using JsonStatus = JsonResult<void>;

// Exactly one JSON value, followed by nothing but JSON white space.
JsonResult<Json> parse_json(std::string_view bytes);

// Where a value sits in the tree. Each level lives on the reader's stack and points to its
// parent; the text is built only when a message needs it.
class JsonPath {
public:
    JsonPath() noexcept = default;  // the root

    // A level must outlive its children, so none is made from a temporary.
    JsonPath key(std::string_view key) const& noexcept { return JsonPath(this, key, NOT_AN_INDEX); }
    JsonPath index(size_t index) const& noexcept { return JsonPath(this, {}, index); }
    JsonPath key(std::string_view) const&& = delete;
    JsonPath index(size_t) const&& = delete;

    bool is_root() const noexcept { return m_parent == nullptr; }
    // "modes.light.slots.card.fill.stops[1].color"; empty at the root.
    std::string to_string() const;

private:
    static constexpr size_t NOT_AN_INDEX = SIZE_MAX;
    JsonPath(const JsonPath* parent, std::string_view key, size_t index) noexcept
        : m_parent(parent), m_key(key), m_index(index) {}

    const JsonPath* m_parent = nullptr;
    std::string_view m_key;
    size_t m_index = NOT_AN_INDEX;
};

// The wording of data errors. All but json_message end with where the fault sits.
JsonError json_message(std::string message);  // a complete text, passed on unchanged
JsonError json_invalid_type(const Json& value, std::string_view expected, const JsonPath& at);
JsonError json_invalid_value(const Json& value, std::string_view expected, const JsonPath& at);
JsonError json_invalid_length(size_t length, std::string_view expected, const JsonPath& at);
JsonError json_missing_field(std::string_view key, const JsonPath& at);
JsonError json_duplicate_field(std::string_view key, const JsonPath& at);
JsonError json_unknown_field(std::string_view key, std::span<const std::string_view> accepted,
                             const JsonPath& at);
JsonError json_unknown_variant(std::string_view name, std::span<const std::string_view> accepted,
                               const JsonPath& at);
// A value that none of a type's alternative forms accepts.
JsonError json_no_form(const Json& value, std::string_view type, std::string_view forms,
                       const JsonPath& at);

JsonResult<std::string> json_read_string(const Json& value, const JsonPath& at);
// Any JSON number, rounded to the nearest f32 (beyond the f32 range that is an infinity).
JsonResult<float> json_read_f32(const Json& value, const JsonPath& at);
// A JSON integer from 0 to 65535; a fractional number is of the wrong type.
JsonResult<uint16_t> json_read_u16(const Json& value, const JsonPath& at);
// A name of `names` as a string, or as an object whose single key is the name and whose value is
// null; gives the name's index.
JsonResult<size_t> json_read_enum(const Json& value, const JsonPath& at, std::string_view type,
                                  std::span<const std::string_view> names);

// An enumeration is read by its names once JsonEnum<E> is specialised with `type` (its name in
// messages) and `names` (the spellings, in the order of E's members from 0).
template <typename E>
struct JsonEnum;

// A record type T is read by json_read once an overload
//     JsonResult<T> read_json(const Json&, const JsonPath&, std::type_identity<T>)
// is visible by argument-dependent lookup.
template <typename T>
JsonResult<T> json_read(const Json& value, const JsonPath& at);

// One key of a record's table: how to read it into the record, and whether it must be present.
// An alias spells the key of another entry differently; giving both is a duplicate. A table holds
// at most 64 keys.
template <typename R>
struct JsonField {
    std::string_view key;
    JsonStatus (*read)(R& record, const Json& value, const JsonPath& at);
    bool required = false;
    std::string_view alias_of = {};
};

template <auto Member>
constexpr auto json_required(std::string_view key);
template <auto Member>
constexpr auto json_optional(std::string_view key);
template <auto Member>
constexpr auto json_alias(std::string_view key, std::string_view alias_of);

enum class UnknownKeys { Reject, Ignore };

// Reads the object `value` into `record` by the table `fields`: entries in byte order of their
// keys (keys in `skip` are left to the caller), then the first required key missing in table
// order. Keys the table lacks fail with the table's keys unless `unknown` ignores them. Fields
// not present keep what `record` held.
template <typename R>
JsonStatus json_read_fields(R& record, const Json& value, const JsonPath& at, std::string_view type,
                            std::span<const JsonField<R>> fields, UnknownKeys unknown,
                            std::span<const std::string_view> skip = {});

// ---------------------------------------------------------------------------------------------
// Implementation of the templates.

// The value is no object, so it cannot be the record `type`.
JsonError json_not_a_record(const Json& value, std::string_view type, const JsonPath& at);

template <typename T>
struct JsonMemberOf;
template <typename R, typename T>
struct JsonMemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

template <typename T>
concept JsonOptional =
    requires { typename T::value_type; } && std::same_as<T, std::optional<typename T::value_type>>;
template <typename T>
concept JsonList =
    requires { typename T::value_type; } && std::same_as<T, std::vector<typename T::value_type>>;
template <typename T>
concept JsonMap = requires { typename T::mapped_type; } &&
                  std::same_as<T, std::unordered_map<std::string, typename T::mapped_type>>;
template <typename E>
concept JsonEnumerated = std::is_enum_v<E> && requires {
    JsonEnum<E>::type;
    JsonEnum<E>::names;
};

template <auto Member>
JsonStatus json_read_member(typename JsonMemberOf<decltype(Member)>::Record& record,
                            const Json& value, const JsonPath& at) {
    record.*Member = TOVIK_TRY(json_read<typename JsonMemberOf<decltype(Member)>::Type>(value, at));
    return {};
}

template <auto Member>
constexpr auto json_required(std::string_view key) {
    using R = typename JsonMemberOf<decltype(Member)>::Record;
    return JsonField<R>{key, &json_read_member<Member>, true};
}

template <auto Member>
constexpr auto json_optional(std::string_view key) {
    using R = typename JsonMemberOf<decltype(Member)>::Record;
    return JsonField<R>{key, &json_read_member<Member>, false};
}

template <auto Member>
constexpr auto json_alias(std::string_view key, std::string_view alias_of) {
    using R = typename JsonMemberOf<decltype(Member)>::Record;
    return JsonField<R>{key, &json_read_member<Member>, false, alias_of};
}

template <typename T>
JsonResult<T> json_read(const Json& value, const JsonPath& at) {
    if constexpr (std::is_same_v<T, std::string>) {
        return json_read_string(value, at);
    } else if constexpr (std::is_same_v<T, float>) {
        return json_read_f32(value, at);
    } else if constexpr (std::is_same_v<T, uint16_t>) {
        return json_read_u16(value, at);
    } else if constexpr (JsonEnumerated<T>) {
        return static_cast<T>(TOVIK_TRY(json_read_enum(value, at, JsonEnum<T>::type, JsonEnum<T>::names)));
    } else if constexpr (JsonOptional<T>) {
        // An optional value treats null as absent.
        if (value.is_null()) return T{};
        return T{TOVIK_TRY(json_read<typename T::value_type>(value, at))};
    } else if constexpr (JsonList<T>) {
        if (!value.is_array()) return std::unexpected(json_invalid_type(value, "an array", at));
        T list;
        list.reserve(value.size());
        for (size_t i = 0; i < value.size(); ++i) list.push_back(TOVIK_TRY(json_read<typename T::value_type>(value[i], at.index(i))));
        return list;
    } else if constexpr (JsonMap<T>) {
        if (!value.is_object()) return std::unexpected(json_invalid_type(value, "a map", at));
        T map;
        map.reserve(value.size());
        for (const auto& [key, item] : value.template get_ref<const Json::object_t&>())
            map.emplace(key, TOVIK_TRY(json_read<typename T::mapped_type>(item, at.key(key))));
        return map;
    } else if constexpr (std::is_same_v<T, std::array<float, 2>>) {
        constexpr std::string_view expected = "an array of 2 numbers";
        if (!value.is_array()) return std::unexpected(json_invalid_type(value, expected, at));
        if (value.size() != 2) return std::unexpected(json_invalid_length(value.size(), expected, at));
        T pair{};
        for (size_t i = 0; i < 2; ++i) pair[i] = TOVIK_TRY(json_read_f32(value[i], at.index(i)));
        return pair;
    } else {
        return read_json(value, at, std::type_identity<T>{});
    }
}

template <typename R>
JsonStatus json_read_fields(R& record, const Json& value, const JsonPath& at, std::string_view type,
                            std::span<const JsonField<R>> fields, UnknownKeys unknown,
                            std::span<const std::string_view> skip) {
    if (!value.is_object()) return std::unexpected(json_not_a_record(value, type, at));
    auto find = [&](std::string_view key) {
        for (size_t i = 0; i < fields.size(); ++i)
            if (fields[i].key == key) return i;
        return fields.size();
    };
    uint64_t seen = 0;  // by the index of the key an alias stands for
    for (const auto& [key, item] : value.template get_ref<const Json::object_t&>()) {
        const size_t i = find(key);
        if (i == fields.size()) {
            if (unknown == UnknownKeys::Ignore || std::ranges::find(skip, key) != skip.end()) continue;
            std::vector<std::string_view> accepted;
            for (const auto& field : fields) accepted.push_back(field.key);
            return std::unexpected(json_unknown_field(key, accepted, at));
        }
        const size_t target = fields[i].alias_of.empty() ? i : find(fields[i].alias_of);
        if (seen & (uint64_t{1} << target))
            return std::unexpected(json_duplicate_field(fields[target].key, at));
        seen |= uint64_t{1} << target;
        if (auto read = fields[i].read(record, item, at.key(key)); !read) return read;
    }
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !(seen & (uint64_t{1} << i)))
            return std::unexpected(json_missing_field(fields[i].key, at));
    return {};
}

}  // namespace tovik::platform
