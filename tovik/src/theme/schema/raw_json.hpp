#pragma once
// The readers of the theme document's records (theme/schema/raw.hpp) from a JSON value tree, for
// the theme's own sources: the rest of the tree names the records without the JSON layer.
//
// Reading is strict: every record rejects keys it does not know, except a slot, its `meta`
// record and the two forms of a line height, which ignore them. An enumerated value is its name,
// or an object whose single key is the name and whose value is null.

#include <type_traits>

#include "platform/json.hpp"
#include "theme/schema/color.hpp"
#include "theme/schema/raw.hpp"

namespace tovik {

// Reads the document's value tree, after the loader's token and reference steps. A failure is a
// JsonError of kind Data whose one line names the fault and where it sits, except a rejected
// colour, whose message is that of parse_color.
platform::JsonResult<RawThemeDocument> deserialize_theme_document(const platform::Json& tree);

// The reader's adapter for colour fields: a JSON string given to parse_color, whose rejection
// becomes the error's whole text.
platform::JsonResult<Color> deserialize_color(const platform::Json& value, const platform::JsonPath& at);

// The readers of the records, found by platform::json_read through the type tag; RawSlot reads
// one value of a mode's `slots` object.
platform::JsonResult<Color> read_json(const platform::Json&, const platform::JsonPath&, std::type_identity<Color>);
platform::JsonResult<RawThemeDocument> read_json(const platform::Json&, const platform::JsonPath&,
                                                 std::type_identity<RawThemeDocument>);
platform::JsonResult<RawThemeMeta> read_json(const platform::Json&, const platform::JsonPath&,
                                             std::type_identity<RawThemeMeta>);
platform::JsonResult<RawModes> read_json(const platform::Json&, const platform::JsonPath&, std::type_identity<RawModes>);
platform::JsonResult<RawMode> read_json(const platform::Json&, const platform::JsonPath&, std::type_identity<RawMode>);
platform::JsonResult<RawWallpaper> read_json(const platform::Json&, const platform::JsonPath&,
                                             std::type_identity<RawWallpaper>);
platform::JsonResult<RawLauncher> read_json(const platform::Json&, const platform::JsonPath&,
                                            std::type_identity<RawLauncher>);
platform::JsonResult<RawWindowControls> read_json(const platform::Json&, const platform::JsonPath&,
                                                  std::type_identity<RawWindowControls>);
platform::JsonResult<RawFontFamily> read_json(const platform::Json&, const platform::JsonPath&,
                                              std::type_identity<RawFontFamily>);
platform::JsonResult<RawFontSource> read_json(const platform::Json&, const platform::JsonPath&,
                                              std::type_identity<RawFontSource>);
platform::JsonResult<RawSlot> read_json(const platform::Json&, const platform::JsonPath&, std::type_identity<RawSlot>);
platform::JsonResult<RawPaint> read_json(const platform::Json&, const platform::JsonPath&, std::type_identity<RawPaint>);
platform::JsonResult<RawColorStop> read_json(const platform::Json&, const platform::JsonPath&,
                                             std::type_identity<RawColorStop>);
platform::JsonResult<RawShadow> read_json(const platform::Json&, const platform::JsonPath&,
                                          std::type_identity<RawShadow>);
platform::JsonResult<RawShadowsRef> read_json(const platform::Json&, const platform::JsonPath&,
                                              std::type_identity<RawShadowsRef>);
platform::JsonResult<RawMetadata> read_json(const platform::Json&, const platform::JsonPath&,
                                            std::type_identity<RawMetadata>);
platform::JsonResult<RawFontRef> read_json(const platform::Json&, const platform::JsonPath&,
                                           std::type_identity<RawFontRef>);
platform::JsonResult<RawLineHeight> read_json(const platform::Json&, const platform::JsonPath&,
                                              std::type_identity<RawLineHeight>);

}  // namespace tovik
