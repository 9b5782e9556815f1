/*
 * Parses bytes into a JSON tree and reads single values out of that tree, returning failures as a
 * JsonError. parse_json checks the encoding first, then lets nlohmann's SAX parser drive
 * TreeBuilder, whose callbacks build the tree and note why parsing stopped. The json_read
 * functions take a node and its JsonPath and give back a value or an error worded through
 * kind_text, one_of and data_error. Faults in the text are placed by line and column, faults in
 * the tree by the path to the node.
 */
#include "platform/json.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/utf8.hpp"

namespace tovik::platform {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// "line L column C" of the byte at `offset`, counting lines from 1 at each line feed and columns
// in characters from 1. The bytes before `offset` must be valid UTF-8.
std::string position_text(std::string_view text, size_t offset) {
    // An error at the end of the input may lie at or past the last byte, so the offset is clamped
    // and such an error is placed just after the text.
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    size_t line = 1;
    size_t line_start = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == '\n') ++line, line_start = i + 1;
    }
    size_t column = 1;
    for (size_t i = line_start; i < before.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and do not count. The two bytes C3 A9 of
        // one character thus move the column on by one: C3 & C0 is C0 and counts, A9 & C0 is 80
        // and does not.
        if ((static_cast<unsigned char>(before[i]) & 0xC0) != 0x80) ++column;
    }
    return fmt::format("line {} column {}", line, column);
}

JsonError syntax_error(std::string_view message, std::string_view text, size_t offset) {
    return {JsonError::Kind::Syntax, fmt::format("{} at {}", message, position_text(text, offset))};
}


// nlohmann's own message without its "[json.exception.…] " and "parse error at line …, column …: "
// prefixes, and with the "last read" excerpt printable: nlohmann shows C0 controls as <U+XXXX>
// but passes DEL and the C1 controls through, and quotes any length.
std::string syntax_message(std::string_view message, const std::string& last_token) {
    // The order of the two cuts matters: the position prefix is at the start of the message only
    // once the bracketed one is gone. The position is dropped because syntax_error appends one
    // worked out from the byte offset.
    if (message.starts_with("[json.exception.")) {
        if (auto end = message.find("] "); end != std::string_view::npos) message.remove_prefix(end + 2);
    }
    if (message.starts_with("parse error at line ")) {
        if (auto colon = message.find(": "); colon != std::string_view::npos) message.remove_prefix(colon + 2);
    }
    std::string out(message);
    // Looks for the token together with its label, so that the same characters elsewhere in the
    // message stay as they are. If the message does not quote the token in this exact form, it is
    // left unchanged.
    if (const std::string shown = printable(last_token); shown != last_token) {
        const std::string last_read = "; last read: '" + last_token + "'";
        if (auto at = out.find(last_read); at != std::string::npos)
            out.replace(at, last_read.size(), "; last read: '" + shown + "'");
    }
    return out;
}

// Builds the value tree like nlohmann's own DOM parser, but stops at the nesting limit and keeps
// where and why a syntax error happened.
class TreeBuilder {
public:
    // The builder writes straight into `root`, which must outlive it and stay in place. After a
    // failed parse it holds a partial tree.
    explicit TreeBuilder(Json& root) : m_root(root) {}

    // The parser calls these handlers in document order. Returning true lets it go on, returning
    // false makes sax_parse stop and return false.
    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const std::string&) { return add(value); }
    // The parser hands over its own token buffer by mutable reference, so the text can be moved
    // into the tree instead of copied.
    bool string(std::string& value) { return add(std::move(value)); }
    bool binary(Json::binary_t& value) { return add(std::move(value)); }

    // The argument is an element count that only binary formats supply; for JSON text it is
    // unknown and so ignored.
    bool start_object(size_t) { return open(Json::value_t::object); }
    bool start_array(size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // Runs before the value of the member arrives and picks the slot that place() then fills.
    // Objects are node-based maps, so the slot's address survives later insertions. For
    // {"a":1,"a":2} both keys pick the same slot, which ends up holding 2.
    bool key(std::string& key) {
        // operator[] keeps the member of an earlier duplicate key, so the later value replaces it.
        m_member = &m_open.back()->get_ref<Json::object_t&>()[std::move(key)];
        return true;
    }

    // Called by the parser instead of throwing. It stores the text and offset for parse_json to
    // word the error, and false ends the parse.
    bool parse_error(size_t position, const std::string& last_token, const nlohmann::detail::exception& error) {
        // `position` counts the bytes read, the offending one included.
        m_error_offset = position > 0 ? position - 1 : 0;
        m_error = syntax_message(error.what(), last_token);
        return false;
    }

    bool too_deep() const { return m_too_deep; }
    const std::string& error() const { return m_error; }
    size_t error_offset() const { return m_error_offset; }

private:
    // Stores the value where the parser stands (the root, the end of the innermost array or the
    // slot of the last key) and returns its address, which open() keeps. emplace_back may move the
    // elements of an array, but an array grows only while it is innermost, when none of its
    // elements is open. The pointers in m_open therefore stay valid.
    template <typename V>
    Json* place(V&& value) {
        if (m_open.empty()) {
            m_root = Json(std::forward<V>(value));
            return &m_root;
        }
        Json* parent = m_open.back();
        if (parent->is_array()) {
            auto& array = parent->get_ref<Json::array_t&>();
            array.emplace_back(std::forward<V>(value));
            return &array.back();
        }
        *m_member = Json(std::forward<V>(value));
        return m_member;
    }

    template <typename V>
    bool add(V&& value) {
        place(std::forward<V>(value));
        return true;
    }

    // Given a value_t, place() makes an empty container of that type. The depth is tested first,
    // so with a limit of 128 the 129th nested bracket adds nothing and stops the parse.
    bool open(Json::value_t type) {
        if (m_open.size() == MAX_JSON_DEPTH) {
            m_too_deep = true;
            return false;
        }
        // place() must run before the push, as it takes the back of m_open for the parent of the
        // new container.
        m_open.push_back(place(type));
        return true;
    }

    // m_member may still point into the container just closed. That does no harm, because in an
    // object a key() call sets it again before the next value.
    bool close() {
        m_open.pop_back();
        return true;
    }

    Json& m_root;
    // The open containers from the outermost to the innermost; empty before the root value and
    // again after it.
    std::vector<Json*> m_open;
    // The slot for the value of the last key read. It is used as soon as that value begins, so the
    // keys of a nested object may overwrite it.
    Json* m_member = nullptr;
    // Tells a stop at the nesting limit from a syntax error; in the first case m_error stays
    // empty.
    bool m_too_deep = false;
    std::string m_error;
    size_t m_error_offset = 0;
};

// The offset of the bracket that opens level MAX_JSON_DEPTH + 1. Only called once the parser
// stopped there, so the text up to that bracket is valid JSON and strings are easy to skip.
size_t too_deep_offset(std::string_view text) {
    size_t depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_JSON_DEPTH) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return text.size();
}

// The nearest f32. Values beyond the largest finite f32 round to it until half a unit in the last
// place above it, and to infinity from there on, as IEEE rounding does; a plain cast of such a
// value would be undefined.
float nearest_f32(double value) {
    constexpr double max = FLT_MAX;
    constexpr double half_ulp = 0x1p103;  // half the spacing of f32 values at FLT_MAX
    if (std::fabs(value) <= max) return static_cast<float>(value);
    // FLT_MAX is 2^128 - 2^104, so the limit is 2^128 - 2^103, which a double holds exactly.
    // 3.4028235e38 lies below it and gives FLT_MAX, while 3.5e38 gives infinity. The limit itself
    // also goes to infinity, hence the strict comparison.
    const float huge = std::fabs(value) < max + half_ulp ? FLT_MAX : std::numeric_limits<float>::infinity();
    return std::signbit(value) ? -huge : huge;
}

// Describes a value for the "invalid type" and similar messages: scalars with their content,
// containers by kind alone, so that a large array or object does not flood the message.
std::string kind_text(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<int64_t>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<uint64_t>());
    case Json::value_t::number_float: {
        std::string number = fmt::format("{}", value.get<double>());
        // fmt writes 2.0 as "2", which would read like an integer, so ".0" is added. A text with a
        // point, an exponent, or the n of "nan" and "inf" stays as it is.
        if (number.find_first_of(".eEn") == std::string::npos) number += ".0";
        return fmt::format("floating point `{}`", number);
    }
    case Json::value_t::string:
        return fmt::format("string \"{}\"", printable(value.get_ref<const std::string&>()));
    case Json::value_t::array:
        return "array";
    case Json::value_t::object:
        return "object";
    default:
        return "binary data";
    }
}

std::string one_of(std::span<const std::string_view> names) {
    if (names.size() == 1) return fmt::format("expected `{}`", names[0]);
    std::string text = "expected one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += fmt::format("`{}`", names[i]);
    }
    return text;
}

JsonError data_error(const JsonPath& at, std::string message) {
    if (at.is_root())
        message += " at the top level";
    else
        message += fmt::format(" at `{}`", at.to_string());
    return {JsonError::Kind::Data, std::move(message)};
}

}  // namespace

JsonResult<Json> parse_json(std::string_view bytes) {
    // Must come first: the later error positions count characters and rely on valid UTF-8. Here
    // the bytes before `valid` are the valid prefix, so position_text may be used on them.
    if (const size_t valid = valid_utf8_prefix(bytes); valid != bytes.size()) {
        return std::unexpected(JsonError{JsonError::Kind::InvalidUtf8,
                                         fmt::format("invalid UTF-8 at {}", position_text(bytes, valid))});
    }
    // nlohmann skips a byte-order mark; a JSON text must not begin with one.
    if (bytes.starts_with(BYTE_ORDER_MARK)) return std::unexpected(syntax_error("unexpected byte-order mark", bytes, 0));

    Json root;
    TreeBuilder builder(root);
    // Besides a syntax error, text left over after the first value also makes this false, since
    // sax_parse by default demands the end of the input.
    if (!Json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &builder)) {
        // Asked before error(), because a stop at the limit never passes through parse_error and
        // leaves neither a text nor an offset. The offset is found by a second scan instead.
        if (builder.too_deep()) {
            return std::unexpected(syntax_error(fmt::format("nesting deeper than {} levels", MAX_JSON_DEPTH),
                                                bytes, too_deep_offset(bytes)));
        }
        return std::unexpected(syntax_error(builder.error(), bytes, builder.error_offset()));
    }
    // nlohmann ends the text at a NUL byte where a token may begin, so a value followed by NUL
    // and anything at all parses; anywhere else a NUL already failed above.
    if (const size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
        return std::unexpected(
            syntax_error("syntax error while parsing value - unexpected NUL byte; expected end of input", bytes, nul));
    }
    return root;
}

std::string JsonPath::to_string() const {
    std::vector<const JsonPath*> levels;
    // The levels link from child to parent, so they are gathered from the leaf upwards and written
    // in reverse. The root adds no text.
    for (const JsonPath* p = this; p && !p->is_root(); p = p->m_parent) levels.push_back(p);
    std::string text;
    for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
        const JsonPath& level = **it;
        if (level.m_index != NOT_AN_INDEX) {
            text += fmt::format("[{}]", level.m_index);
        } else {
            // Only keys take a dot, and not at the start: the levels stops, 1 and color give
            // "stops[1].color".
            if (!text.empty()) text += '.';
            text += printable(level.m_key);
        }
    }
    return text;
}

JsonError json_message(std::string message) { return {JsonError::Kind::Data, std::move(message)}; }

// For the number 3 at `name` with "a string" expected, the text is "invalid type: integer `3`,
// expected a string at `name`".
JsonError json_invalid_type(const Json& value, std::string_view expected, const JsonPath& at) {
    return data_error(at, fmt::format("invalid type: {}, expected {}", kind_text(value), expected));
}

JsonError json_invalid_value(const Json& value, std::string_view expected, const JsonPath& at) {
    return data_error(at, fmt::format("invalid value: {}, expected {}", kind_text(value), expected));
}

JsonError json_invalid_length(size_t length, std::string_view expected, const JsonPath& at) {
    return data_error(at, fmt::format("invalid length {}, expected {}", length, expected));
}

// `at` is the path of the record that lacks the key, since the key itself has no place in the
// document.
JsonError json_missing_field(std::string_view key, const JsonPath& at) {
    return data_error(at, fmt::format("missing field `{}`", printable(key)));
}

JsonError json_duplicate_field(std::string_view key, const JsonPath& at) {
    return data_error(at, fmt::format("duplicate field `{}`", printable(key)));
}

JsonError json_unknown_field(std::string_view key, std::span<const std::string_view> accepted,
                             const JsonPath& at) {
    return data_error(at, fmt::format("unknown field `{}`, {}", printable(key), one_of(accepted)));
}

JsonError json_unknown_variant(std::string_view name, std::span<const std::string_view> accepted,
                               const JsonPath& at) {
    return data_error(at, fmt::format("unknown variant `{}`, {}", printable(name), one_of(accepted)));
}

JsonError json_no_form(const Json& value, std::string_view type, std::string_view forms,
                       const JsonPath& at) {
    return data_error(at, fmt::format("no form of `{}` matches {}, expected {}", type, kind_text(value), forms));
}

JsonError json_not_a_record(const Json& value, std::string_view type, const JsonPath& at) {
    return json_invalid_type(value, fmt::format("struct `{}`", type), at);
}

JsonResult<std::string> json_read_string(const Json& value, const JsonPath& at) {
    // The check must precede get_ref, which throws when the value is of another type.
    if (!value.is_string()) return std::unexpected(json_invalid_type(value, "a string", at));
    return value.get_ref<const std::string&>();
}

JsonResult<float> json_read_f32(const Json& value, const JsonPath& at) {
    switch (value.type()) {
    case Json::value_t::number_integer:
        // Every 64-bit integer lies well inside the f32 range, so a plain cast is defined here and
        // only loses precision. Only floating point input needs nearest_f32.
        return static_cast<float>(value.get<int64_t>());
    case Json::value_t::number_unsigned:
        return static_cast<float>(value.get<uint64_t>());
    case Json::value_t::number_float:
        return nearest_f32(value.get<double>());
    default:
        return std::unexpected(json_invalid_type(value, "f32", at));
    }
}

JsonResult<uint16_t> json_read_u16(const Json& value, const JsonPath& at) {
    // is_number_integer holds for signed and unsigned integers alike, so 3.0 fails here as a wrong
    // type.
    if (!value.is_number_integer()) return std::unexpected(json_invalid_type(value, "u16", at));
    // The parser stores integers from 0 up as unsigned, so a signed one from a parsed tree is
    // negative. Both -1 and 65536 thus reach the invalid value error below.
    if (value.is_number_unsigned()) {
        const auto n = value.get<uint64_t>();
        if (n <= UINT16_MAX) return static_cast<uint16_t>(n);
    }
    return std::unexpected(json_invalid_value(value, "u16", at));
}

JsonResult<size_t> json_read_enum(const Json& value, const JsonPath& at, std::string_view type,
                                  std::span<const std::string_view> names) {
    // Returns the position in `names`, which json_read casts to the enumeration; the order of the
    // names is therefore part of the contract.
    auto lookup = [&](const std::string& name, const JsonPath& where) -> JsonResult<size_t> {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::unexpected(json_unknown_variant(name, names, where));
    };
    if (value.is_string()) return lookup(value.get_ref<const std::string&>(), at);
    const std::string expected = fmt::format("enum `{}`", type);
    if (!value.is_object()) return std::unexpected(json_invalid_type(value, expected, at));
    // Rules out the empty object too, so begin() below always has an entry to refer to.
    if (value.size() != 1) {
        return std::unexpected(
            data_error(at, fmt::format("invalid value: object with {} keys, expected enum `{}`", value.size(), type)));
    }
    const auto& [name, unit] = *value.get_ref<const Json::object_t&>().begin();
    auto index = lookup(name, at);
    // The name is judged before its value: an unknown name is reported at the enum itself, a known
    // name with a value other than null at the path of that key.
    if (index && !unit.is_null()) return std::unexpected(json_invalid_type(unit, "null", at.key(name)));
    return index;
}

}  // namespace tovik::platform
