#pragma once
// The records of a theme document, read from its value tree once the loader has removed the
// token sections and replaced every "@" reference. They are plain data: texts stay texts and
// numbers stay numbers, except the colours of slots, paints, stops and shadows, which are
// converted while reading so that a bad one fails the document at once. The theme model turns
// these records into the run-time theme.
//
// The records need the standard library alone; their readers, which need the JSON layer, are
// declared in theme/schema/raw_json.hpp for the theme's own sources.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "theme/schema/color.hpp"

namespace tovik {

// The enumerations that documents spell out; members in the order of their spellings.
enum class WallpaperFit : uint8_t { Cover, Contain, Stretch, Center, Tile };
enum class FontStyle : uint8_t { Normal, Italic };
enum class ColorSpace : uint8_t { Srgb, LinearRgb, Oklab };
enum class BlendMode : uint8_t { Normal, PlusLighter, Overlay, Multiply, Screen };
enum class TextTransform : uint8_t { None, Uppercase, Lowercase, Capitalize };
enum class TextDecoration : uint8_t { None, Underline, Strikethrough };

struct RawThemeMeta {
    std::string id;
    std::string name;

    bool operator==(const RawThemeMeta&) const = default;
};

struct RawWallpaper {
    std::string path;  // joined onto the theme directory by the model
    WallpaperFit fit = WallpaperFit::Cover;

    bool operator==(const RawWallpaper&) const = default;
};

// Both keys are required once the record is there.
struct RawLauncher {
    std::string background;  // a colour text, converted by the model
    float border_radius = 0.0f;

    bool operator==(const RawLauncher&) const = default;
};

// Colour texts of the toolkit's own window controls, converted by the model with its defaults.
struct RawWindowControls {
    std::optional<std::string> bar_bg;
    std::optional<std::string> icon;
    std::optional<std::string> hover_bg;
    std::optional<std::string> pressed_bg;
    std::optional<std::string> close_hover_bg;
    std::optional<std::string> close_icon;
    std::optional<std::string> focus_ring;

    bool operator==(const RawWindowControls&) const = default;
};

struct RawFontSource {
    uint16_t weight = 0;
    FontStyle style = FontStyle::Normal;
    std::string path;  // joined onto the theme directory by the loader

    bool operator==(const RawFontSource&) const = default;
};

struct RawFontFamily {
    std::string name;                    // as written; lookups go by the family's key
    std::vector<std::string> fallbacks;  // keys of other families, in the order tried
    std::vector<RawFontSource> sources;

    bool operator==(const RawFontFamily&) const = default;
};

struct RawColorStop {
    float pos = 0.0f;  // also spelled `position`; neither clamped nor sorted
    Color color;

    bool operator==(const RawColorStop&) const = default;
};

struct RawShadow {
    std::array<float, 2> offset{};  // dx, dy
    float blur = 0.0f;
    float spread = 0.0f;
    Color color;
    BlendMode blend = BlendMode::Normal;

    bool operator==(const RawShadow&) const = default;
};

// The outer shadows of a surface: the name of a "shadows" slot of the same mode (looked up when
// the surface is used), or the shadows themselves.
struct RawShadowsRef {
    struct Named {
        std::string name;
        bool operator==(const Named&) const = default;
    };
    struct Inline {
        std::vector<RawShadow> shadows;
        bool operator==(const Inline&) const = default;
    };
    std::variant<Named, Inline> form;

    bool operator==(const RawShadowsRef&) const = default;
};

// Descriptive texts of a slot, carried unchanged into the run-time slot.
struct RawMetadata {
    std::optional<std::string> semantic;
    std::optional<std::string> fluent;
    std::optional<std::string> usage;
    std::optional<std::string> note;

    bool operator==(const RawMetadata&) const = default;
};

struct RawFontRef {
    std::string ref;  // a key of the document's `fonts`

    bool operator==(const RawFontRef&) const = default;
};

struct RawLineHeight {
    // No member initialisers: they would keep the variant from being default-constructible.
    struct Px {
        float px;
        bool operator==(const Px&) const = default;
    };
    struct Multiplier {
        float mul;  // of the text size
        bool operator==(const Multiplier&) const = default;
    };
    std::variant<Px, Multiplier> form;

    bool operator==(const RawLineHeight&) const = default;
};

// A fill, chosen by its key `type`.
struct RawPaint {
    struct Solid {
        Color color;
        bool operator==(const Solid&) const = default;
    };
    struct Linear {
        float angle_deg = 0.0f;
        ColorSpace space = ColorSpace::LinearRgb;
        std::vector<RawColorStop> stops;  // unbounded here; the model keeps the first 64
        bool operator==(const Linear&) const = default;
    };
    struct Radial {
        std::array<float, 2> center{};  // x, y
        float radius = 0.0f;
        ColorSpace space = ColorSpace::LinearRgb;
        std::vector<RawColorStop> stops;
        bool operator==(const Radial&) const = default;
    };
    std::variant<Solid, Linear, Radial> kind;

    bool operator==(const RawPaint&) const = default;
};

// One design token of a mode, chosen by its key `type`. Every kind carries its metadata.
struct RawSlot {
    struct Color {
        tovik::Color value;
        RawMetadata meta;
        bool operator==(const Color&) const = default;
    };
    struct Linear {
        float angle_deg = 0.0f;
        ColorSpace space = ColorSpace::LinearRgb;
        std::vector<RawColorStop> stops;
        RawMetadata meta;
        bool operator==(const Linear&) const = default;
    };
    struct Radial {
        std::array<float, 2> center{};
        float radius = 0.0f;
        ColorSpace space = ColorSpace::LinearRgb;
        std::vector<RawColorStop> stops;
        RawMetadata meta;
        bool operator==(const Radial&) const = default;
    };
    struct Shadows {
        std::vector<RawShadow> shadows;
        RawMetadata meta;
        bool operator==(const Shadows&) const = default;
    };
    struct Surface {
        RawPaint fill;
        std::optional<RawShadowsRef> shadows;
        std::vector<RawShadow> inset_shadows;
        RawMetadata meta;
        bool operator==(const Surface&) const = default;
    };
    struct Typography {
        RawFontRef family;
        uint16_t weight = 0;
        FontStyle style = FontStyle::Normal;
        float size = 0.0f;
        RawLineHeight line_height;
        float letter_spacing = 0.0f;
        TextTransform transform = TextTransform::None;
        TextDecoration decoration = TextDecoration::None;
        std::optional<std::string> color;  // a colour text, kept as written
        RawMetadata meta;
        bool operator==(const Typography&) const = default;
    };
    std::variant<Color, Linear, Radial, Shadows, Surface, Typography> kind;

    bool operator==(const RawSlot&) const = default;
};

struct RawMode {
    std::optional<RawWallpaper> wallpaper;
    std::optional<RawWallpaper> lockscreen;
    std::optional<RawLauncher> launcher;
    std::optional<RawWindowControls> window_controls;
    std::unordered_map<std::string, RawSlot> slots;

    bool operator==(const RawMode&) const = default;
};

struct RawModes {
    RawMode light;
    RawMode dark;

    bool operator==(const RawModes&) const = default;
};

struct RawThemeDocument {
    RawThemeMeta theme;
    std::unordered_map<std::string, RawFontFamily> fonts;  // by family key
    RawModes modes;

    bool operator==(const RawThemeDocument&) const = default;
};

}  // namespace tovik
