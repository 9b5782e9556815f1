/*
 * Reads a parsed JSON tree into the Raw records of a theme document. Plain records pair a
 * constexpr table, which binds keys to members as required or optional, with a read_json overload
 * that hands the table to read_record. Slots and paints are tagged: read_kind turns `type` into an
 * index, and a switch on it picks the table. Shadow references and line heights have no tag and
 * are told apart by the shape of the value. Control starts at deserialize_theme_document, and a
 * failure travels back up through TOVIK_TRY, so no partly filled record is returned.
 */
#include "theme/schema/raw_json.hpp"

#include "platform/error.hpp"

namespace tovik {

namespace platform {

// These specialisations must be declared before anything instantiates JsonEnum for the same enum,
// so they stand ahead of the field tables and readers. Each array's length is written out: a name
// too many does not compile, but a length raised without a new name leaves an empty entry at the
// end.
template <>
struct JsonEnum<WallpaperFit> {
    static constexpr std::string_view type = "WallpaperFit";
    static constexpr std::array<std::string_view, 5> names = {"cover", "contain", "stretch", "center", "tile"};
};
template <>
struct JsonEnum<FontStyle> {
    static constexpr std::string_view type = "FontStyle";
    static constexpr std::array<std::string_view, 2> names = {"normal", "italic"};
};
// The names stay distinct here even though the gradient sampler mixes "oklab" and "linear-rgb" the
// same way.
template <>
struct JsonEnum<ColorSpace> {
    static constexpr std::string_view type = "ColorSpace";
    static constexpr std::array<std::string_view, 3> names = {"srgb", "linear-rgb", "oklab"};
};
template <>
struct JsonEnum<BlendMode> {
    static constexpr std::string_view type = "BlendMode";
    static constexpr std::array<std::string_view, 5> names = {"normal", "plus-lighter", "overlay", "multiply",
                                                              "screen"};
};
template <>
struct JsonEnum<TextTransform> {
    static constexpr std::string_view type = "TextTransform";
    static constexpr std::array<std::string_view, 4> names = {"none", "uppercase", "lowercase", "capitalize"};
};
template <>
struct JsonEnum<TextDecoration> {
    static constexpr std::string_view type = "TextDecoration";
    static constexpr std::array<std::string_view, 3> names = {"none", "underline", "strikethrough"};
};

}  // namespace platform

namespace {

using platform::Json;
using platform::JsonField;
using platform::json_optional;
using platform::json_required;
using platform::JsonPath;
using platform::JsonResult;
using platform::JsonStatus;
using platform::UnknownKeys;

// N is deduced from the table, so a new row needs no count changed elsewhere. Unknown keys are
// refused unless the caller says otherwise, which makes a misspelt optional key an error instead
// of a setting silently lost.
template <typename R, size_t N>
JsonResult<R> read_record(const Json& value, const JsonPath& at, std::string_view type,
                          const JsonField<R> (&fields)[N], UnknownKeys unknown = UnknownKeys::Reject) {
    static_assert(N <= 64, "json_read_fields tracks at most 64 keys");
    R record;
    TOVIK_TRY(platform::json_read_fields<R>(record, value, at, type, fields, unknown));
    return record;
}

// Only `fonts` may be left out.
constexpr JsonField<RawThemeDocument> DOCUMENT_FIELDS[] = {
    json_required<&RawThemeDocument::theme>("theme"),
    json_optional<&RawThemeDocument::fonts>("fonts"),
    json_required<&RawThemeDocument::modes>("modes"),
};
constexpr JsonField<RawThemeMeta> META_FIELDS[] = {
    json_required<&RawThemeMeta::id>("id"),
    json_required<&RawThemeMeta::name>("name"),
};
// A theme must describe both modes; neither stands in for the other at this stage.
constexpr JsonField<RawModes> MODES_FIELDS[] = {
    json_required<&RawModes::light>("light"),
    json_required<&RawModes::dark>("dark"),
};
// Every key is optional, so an empty object is a complete mode as far as reading goes.
constexpr JsonField<RawMode> MODE_FIELDS[] = {
    json_optional<&RawMode::wallpaper>("wallpaper"),
    json_optional<&RawMode::lockscreen>("lockscreen"),
    json_optional<&RawMode::launcher>("launcher"),
    json_optional<&RawMode::window_controls>("window_controls"),
    json_optional<&RawMode::slots>("slots"),
};
constexpr JsonField<RawWallpaper> WALLPAPER_FIELDS[] = {
    json_required<&RawWallpaper::path>("path"),
    json_optional<&RawWallpaper::fit>("fit"),
};
constexpr JsonField<RawLauncher> LAUNCHER_FIELDS[] = {
    json_required<&RawLauncher::background>("background"),
    json_required<&RawLauncher::border_radius>("border_radius"),
};
// Each colour can be left out on its own. Nothing is filled in here for an absent one.
constexpr JsonField<RawWindowControls> WINDOW_CONTROLS_FIELDS[] = {
    json_optional<&RawWindowControls::bar_bg>("bar_bg"),
    json_optional<&RawWindowControls::icon>("icon"),
    json_optional<&RawWindowControls::hover_bg>("hover_bg"),
    json_optional<&RawWindowControls::pressed_bg>("pressed_bg"),
    json_optional<&RawWindowControls::close_hover_bg>("close_hover_bg"),
    json_optional<&RawWindowControls::close_icon>("close_icon"),
    json_optional<&RawWindowControls::focus_ring>("focus_ring"),
};
constexpr JsonField<RawFontFamily> FONT_FAMILY_FIELDS[] = {
    json_required<&RawFontFamily::name>("name"),
    json_optional<&RawFontFamily::fallbacks>("fallbacks"),
    json_optional<&RawFontFamily::sources>("sources"),
};
constexpr JsonField<RawFontSource> FONT_SOURCE_FIELDS[] = {
    json_required<&RawFontSource::weight>("weight"),
    json_optional<&RawFontSource::style>("style"),
    json_required<&RawFontSource::path>("path"),
};

// Two rows write the same member: `position` is an alternative spelling of `pos`. Both rows count
// towards the table's size, which is limited to 64.
constexpr JsonField<RawColorStop> COLOR_STOP_FIELDS[] = {
    json_required<&RawColorStop::pos>("pos"),
    platform::json_alias<&RawColorStop::pos>("position", "pos"),
    json_required<&RawColorStop::color>("color"),
};
constexpr JsonField<RawShadow> SHADOW_FIELDS[] = {
    json_required<&RawShadow::offset>("offset"),
    json_required<&RawShadow::blur>("blur"),
    json_optional<&RawShadow::spread>("spread"),
    json_required<&RawShadow::color>("color"),
    json_optional<&RawShadow::blend>("blend"),
};
// All of it is optional, and its reader ignores unknown keys, so a theme can carry further
// annotations without being refused.
constexpr JsonField<RawMetadata> METADATA_FIELDS[] = {
    json_optional<&RawMetadata::semantic>("semantic"),
    json_optional<&RawMetadata::fluent>("fluent"),
    json_optional<&RawMetadata::usage>("usage"),
    json_optional<&RawMetadata::note>("note"),
};
constexpr JsonField<RawFontRef> FONT_REF_FIELDS[] = {
    json_required<&RawFontRef::ref>("ref"),
};

// The paint tables have no `meta` row, unlike the slot tables below. As paints reject unknown
// keys, `meta` belongs on the slot around a paint and not inside the paint.
constexpr JsonField<RawPaint::Solid> SOLID_PAINT_FIELDS[] = {
    json_required<&RawPaint::Solid::color>("color"),
};
constexpr JsonField<RawPaint::Linear> LINEAR_PAINT_FIELDS[] = {
    json_required<&RawPaint::Linear::angle_deg>("angle_deg"),
    json_optional<&RawPaint::Linear::space>("space"),
    json_required<&RawPaint::Linear::stops>("stops"),
};
constexpr JsonField<RawPaint::Radial> RADIAL_PAINT_FIELDS[] = {
    json_required<&RawPaint::Radial::center>("center"),
    json_required<&RawPaint::Radial::radius>("radius"),
    json_optional<&RawPaint::Radial::space>("space"),
    json_required<&RawPaint::Radial::stops>("stops"),
};

// The slot tables repeat the paint layouts with `meta` added. They bind members of different
// structs, so a key added to a gradient paint has to be added to the matching slot table
// separately.
constexpr JsonField<RawSlot::Color> COLOR_SLOT_FIELDS[] = {
    json_required<&RawSlot::Color::value>("value"),
    json_optional<&RawSlot::Color::meta>("meta"),
};
constexpr JsonField<RawSlot::Linear> LINEAR_SLOT_FIELDS[] = {
    json_required<&RawSlot::Linear::angle_deg>("angle_deg"),
    json_optional<&RawSlot::Linear::space>("space"),
    json_required<&RawSlot::Linear::stops>("stops"),
    json_optional<&RawSlot::Linear::meta>("meta"),
};
constexpr JsonField<RawSlot::Radial> RADIAL_SLOT_FIELDS[] = {
    json_required<&RawSlot::Radial::center>("center"),
    json_required<&RawSlot::Radial::radius>("radius"),
    json_optional<&RawSlot::Radial::space>("space"),
    json_required<&RawSlot::Radial::stops>("stops"),
    json_optional<&RawSlot::Radial::meta>("meta"),
};
constexpr JsonField<RawSlot::Shadows> SHADOWS_SLOT_FIELDS[] = {
    json_required<&RawSlot::Shadows::shadows>("shadows"),
    json_optional<&RawSlot::Shadows::meta>("meta"),
};
// Surface and typography read `meta` before their own keys.
constexpr JsonField<RawSlot::Surface> SURFACE_SLOT_FIELDS[] = {
    json_required<&RawSlot::Surface::fill>("fill"),
    json_optional<&RawSlot::Surface::shadows>("shadows"),
    json_optional<&RawSlot::Surface::inset_shadows>("inset_shadows"),
};
// A typography slot needs family, weight, size and line height; the remaining keys may be absent.
constexpr JsonField<RawSlot::Typography> TYPOGRAPHY_SLOT_FIELDS[] = {
    json_required<&RawSlot::Typography::family>("family"),
    json_required<&RawSlot::Typography::weight>("weight"),
    json_optional<&RawSlot::Typography::style>("style"),
    json_required<&RawSlot::Typography::size>("size"),
    json_required<&RawSlot::Typography::line_height>("line_height"),
    json_optional<&RawSlot::Typography::letter_spacing>("letter_spacing"),
    json_optional<&RawSlot::Typography::transform>("transform"),
    json_optional<&RawSlot::Typography::decoration>("decoration"),
    json_optional<&RawSlot::Typography::color>("color"),
};

// The position of a name is the index read_kind returns and the switch in the RawSlot reader
// tests, so order matters: "color" is 0 and "surface" is 4. A kind appended here without a case of
// its own would fall into the default branch and be read as typography.
constexpr std::string_view SLOT_KINDS[] = {"color", "linear", "radial", "shadows", "surface", "typography"};
// Tied in the same way to the switch in the RawPaint reader, where the default branch is radial.
constexpr std::string_view PAINT_KINDS[] = {"solid", "linear", "radial"};
// Passed to json_read_fields next to the field table, because `type` has no row in any table:
// read_kind has already consumed it. Paints reject unknown keys, so the tag has to be made known
// separately.
constexpr std::string_view TAG[] = {"type"};

// The kind named by the object's `type`, read before any other entry.
JsonResult<size_t> read_kind(const Json& value, const JsonPath& at, std::string_view type,
                             std::span<const std::string_view> kinds) {
    // Tested first so that a string or an array is reported as not being a record, not as a record
    // without `type`.
    if (!value.is_object()) return std::unexpected(platform::json_not_a_record(value, type, at));
    const auto tag = value.find("type");
    if (tag == value.end()) return std::unexpected(platform::json_missing_field("type", at));
    const JsonPath tag_at = at.key("type");
    const auto name = TOVIK_TRY(platform::json_read_string(*tag, tag_at));
    // The comparison is exact, so "Linear" is not accepted for "linear". The error for an unknown
    // name is given the whole list of kinds.
    for (size_t i = 0; i < kinds.size(); ++i)
        if (kinds[i] == name) return i;
    return std::unexpected(platform::json_unknown_variant(name, kinds, tag_at));
}

// One kind of a tagged record: the entries besides `type` read by the kind's own table.
template <typename Kind, typename Tagged, size_t N>
JsonResult<Tagged> read_tagged(const Json& value, const JsonPath& at, std::string_view type,
                               const JsonField<Kind> (&fields)[N], UnknownKeys unknown, Kind kind = {}) {
    static_assert(N <= 64, "json_read_fields tracks at most 64 keys");
    // `kind` may come in partly filled: read_slot_meta_first has already set its metadata, and the
    // table, which has no `meta` row, adds the remaining members.
    TOVIK_TRY(platform::json_read_fields<Kind>(kind, value, at, type, fields, unknown, TAG));
    return Tagged{std::move(kind)};
}

// A surface or typography slot: its metadata first, then its own keys.
template <typename Kind, size_t N>
JsonResult<RawSlot> read_slot_meta_first(const Json& value, const JsonPath& at,
                                         const JsonField<Kind> (&fields)[N]) {
    Kind kind;
    // Because metadata is read first, a slot with a fault in both `meta` and `fill` reports the
    // one in `meta`. Calling find is valid here since read_kind has established that the value is
    // an object.
    if (const auto meta = value.find("meta"); meta != value.end()) {
        kind.meta = TOVIK_TRY(platform::json_read<RawMetadata>(*meta, at.key("meta")));
    }
    // The `meta` key is still in the object during this second pass and no row claims it, so this
    // call depends on unknown keys being ignored.
    return read_tagged<Kind, RawSlot>(value, at, "RawSlot", fields, UnknownKeys::Ignore, std::move(kind));
}

}  // namespace

// The value must be a JSON string; the colour syntax is then left to parse_color, whose message
// json_message turns into a JSON error.
JsonResult<Color> deserialize_color(const Json& value, const JsonPath& at) {
    const auto text = TOVIK_TRY(platform::json_read_string(value, at));
    return TOVIK_TRY_OR(parse_color(text), platform::json_message);
}

// The type_identity argument carries no data. It selects the overload by the wanted type, which a
// return type alone cannot do in C++, and it makes namespace tovik part of argument-dependent
// lookup for calls made from elsewhere.
JsonResult<Color> read_json(const Json& value, const JsonPath& at, std::type_identity<Color>) {
    return deserialize_color(value, at);
}

JsonResult<RawThemeDocument> read_json(const Json& value, const JsonPath& at,
                                       std::type_identity<RawThemeDocument>) {
    return read_record(value, at, "RawThemeDocument", DOCUMENT_FIELDS);
}

JsonResult<RawThemeMeta> read_json(const Json& value, const JsonPath& at, std::type_identity<RawThemeMeta>) {
    return read_record(value, at, "RawThemeMeta", META_FIELDS);
}

JsonResult<RawModes> read_json(const Json& value, const JsonPath& at, std::type_identity<RawModes>) {
    return read_record(value, at, "RawModes", MODES_FIELDS);
}

JsonResult<RawMode> read_json(const Json& value, const JsonPath& at, std::type_identity<RawMode>) {
    return read_record(value, at, "RawMode", MODE_FIELDS);
}

JsonResult<RawWallpaper> read_json(const Json& value, const JsonPath& at, std::type_identity<RawWallpaper>) {
    return read_record(value, at, "RawWallpaper", WALLPAPER_FIELDS);
}

JsonResult<RawLauncher> read_json(const Json& value, const JsonPath& at, std::type_identity<RawLauncher>) {
    return read_record(value, at, "RawLauncher", LAUNCHER_FIELDS);
}

JsonResult<RawWindowControls> read_json(const Json& value, const JsonPath& at,
                                        std::type_identity<RawWindowControls>) {
    return read_record(value, at, "RawWindowControls", WINDOW_CONTROLS_FIELDS);
}

JsonResult<RawFontFamily> read_json(const Json& value, const JsonPath& at, std::type_identity<RawFontFamily>) {
    return read_record(value, at, "RawFontFamily", FONT_FAMILY_FIELDS);
}

JsonResult<RawFontSource> read_json(const Json& value, const JsonPath& at, std::type_identity<RawFontSource>) {
    return read_record(value, at, "RawFontSource", FONT_SOURCE_FIELDS);
}

JsonResult<RawColorStop> read_json(const Json& value, const JsonPath& at, std::type_identity<RawColorStop>) {
    return read_record(value, at, "RawColorStop", COLOR_STOP_FIELDS);
}

JsonResult<RawShadow> read_json(const Json& value, const JsonPath& at, std::type_identity<RawShadow>) {
    return read_record(value, at, "RawShadow", SHADOW_FIELDS);
}

JsonResult<RawMetadata> read_json(const Json& value, const JsonPath& at, std::type_identity<RawMetadata>) {
    return read_record(value, at, "RawMetadata", METADATA_FIELDS, UnknownKeys::Ignore);
}

JsonResult<RawFontRef> read_json(const Json& value, const JsonPath& at, std::type_identity<RawFontRef>) {
    return read_record(value, at, "RawFontRef", FONT_REF_FIELDS);
}

// The tag is settled before any other key is looked at, so an unknown `type` is reported ahead of
// faults in the paint's own entries.
JsonResult<RawPaint> read_json(const Json& value, const JsonPath& at, std::type_identity<RawPaint>) {
    const size_t kind = TOVIK_TRY(read_kind(value, at, "RawPaint", PAINT_KINDS));
    constexpr auto reject = UnknownKeys::Reject;
    switch (kind) {
    case 0:
        return read_tagged<RawPaint::Solid, RawPaint>(value, at, "RawPaint", SOLID_PAINT_FIELDS, reject);
    case 1:
        return read_tagged<RawPaint::Linear, RawPaint>(value, at, "RawPaint", LINEAR_PAINT_FIELDS, reject);
    default:
        return read_tagged<RawPaint::Radial, RawPaint>(value, at, "RawPaint", RADIAL_PAINT_FIELDS, reject);
    }
}

// Slots are lenient where paints are strict: an extra key beside `value` in a color slot is passed
// over, while the same key in a solid paint is an error. The leniency covers the slot's own keys
// only, as RawColorStop and RawShadow keep rejecting unknown ones.
JsonResult<RawSlot> read_json(const Json& value, const JsonPath& at, std::type_identity<RawSlot>) {
    const size_t kind = TOVIK_TRY(read_kind(value, at, "RawSlot", SLOT_KINDS));
    constexpr auto ignore = UnknownKeys::Ignore;
    switch (kind) {
    case 0:
        return read_tagged<RawSlot::Color, RawSlot>(value, at, "RawSlot", COLOR_SLOT_FIELDS, ignore);
    case 1:
        return read_tagged<RawSlot::Linear, RawSlot>(value, at, "RawSlot", LINEAR_SLOT_FIELDS, ignore);
    case 2:
        return read_tagged<RawSlot::Radial, RawSlot>(value, at, "RawSlot", RADIAL_SLOT_FIELDS, ignore);
    case 3:
        return read_tagged<RawSlot::Shadows, RawSlot>(value, at, "RawSlot", SHADOWS_SLOT_FIELDS, ignore);
    case 4:
        return read_slot_meta_first(value, at, SURFACE_SLOT_FIELDS);
    default:
        return read_slot_meta_first(value, at, TYPOGRAPHY_SLOT_FIELDS);
    }
}

// A string is kept as a name and is not looked up here, so a reference to a slot that does not
// exist still reads successfully.
JsonResult<RawShadowsRef> read_json(const Json& value, const JsonPath& at, std::type_identity<RawShadowsRef>) {
    // The JSON type picks the form, so a fault inside an inline list is reported as itself.
    if (value.is_string()) return RawShadowsRef{RawShadowsRef::Named{value.get<std::string>()}};
    if (value.is_array()) {
        return RawShadowsRef{RawShadowsRef::Inline{TOVIK_TRY(platform::json_read<std::vector<RawShadow>>(value, at))}};
    }
    // Reached by null, numbers, booleans and objects, including a single shadow that is not
    // wrapped in an array.
    return std::unexpected(
        platform::json_no_form(value, "RawShadowsRef", "a slot name or an array of shadows", at));
}

JsonResult<RawLineHeight> read_json(const Json& value, const JsonPath& at, std::type_identity<RawLineHeight>) {
    // Each form ignores the other keys, so `px` wins over `mul` when both are there.
    if (value.is_object()) {
        // The number test has to come before the read, whose result is dereferenced without a
        // check. It also lets a `px` that is not a number fall through: {"px": "18", "mul": 1.5}
        // gives a multiplier of 1.5, while {"px": 18, "mul": 1.5} gives 18 pixels.
        if (const auto px = value.find("px"); px != value.end() && px->is_number())
            return RawLineHeight{RawLineHeight::Px{*platform::json_read_f32(*px, at)}};
        if (const auto mul = value.find("mul"); mul != value.end() && mul->is_number())
            return RawLineHeight{RawLineHeight::Multiplier{*platform::json_read_f32(*mul, at)}};
    }
    // A bare number such as 1.5 ends here too, since nothing would say whether it meant pixels or
    // a multiplier.
    return std::unexpected(platform::json_no_form(value, "RawLineHeight",
                                                  "an object with a number `px` or a number `mul`", at));
}

// The empty JsonPath stands for the root; readers extend it with at.key as they descend, so an
// error deep in the tree can name its place.
JsonResult<RawThemeDocument> deserialize_theme_document(const Json& tree) {
    return platform::json_read<RawThemeDocument>(tree, JsonPath{});
}

}  // namespace tovik
