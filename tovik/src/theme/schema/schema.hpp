#pragma once
// The run-time theme: paints, shadows, the named slots of a mode, one mode's theme and the whole
// theme, and the conversion from the document records. A Theme is built whole by the loader (or
// by the fallback builder) and never changed afterwards; it is shared read-only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/error.hpp"
#include "theme/schema/color.hpp"
#include "theme/schema/raw.hpp"

namespace tovik {

// The document's stop, shadow and shadow-reference records already hold run-time values (their
// colours are converted while the document is read), so the model uses them as they are.
using ColorStop = RawColorStop;  // `pos` as written: neither clamped nor sorted
using Shadow = RawShadow;
using ShadowsRef = RawShadowsRef;  // Named: a Shadows slot of the same mode, looked up on use
using SlotMetadata = RawMetadata;  // carried for other users of theme data; nothing here reads it
using LineHeight = RawLineHeight;

// A gradient keeps at most this many stops; a document that gives more is cut with a warning.
inline constexpr size_t MAX_GRADIENT_STOPS = 64;

// How an area is filled. How the stops, angle, centre and radius map onto a rectangle is the
// canvas's business.
struct Paint {
    struct Solid {
        Color color;
        bool operator==(const Solid&) const = default;
    };
    struct Linear {
        std::vector<ColorStop> stops;  // in document order, at most MAX_GRADIENT_STOPS, maybe none
        float angle_deg = 0.0f;
        ColorSpace space = ColorSpace::LinearRgb;
        bool operator==(const Linear&) const = default;
    };
    struct Radial {
        std::vector<ColorStop> stops;
        std::array<float, 2> center{};  // x, y
        float radius = 0.0f;
        ColorSpace space = ColorSpace::LinearRgb;
        bool operator==(const Radial&) const = default;
    };
    std::variant<Solid, Linear, Radial> kind;

    bool operator==(const Paint&) const = default;
};

struct SurfaceStyle {
    Paint fill;
    std::optional<ShadowsRef> shadows;  // outer shadows; none when the slot gives none
    std::vector<Shadow> inset_shadows;

    bool operator==(const SurfaceStyle&) const = default;
};

// A text style, carried over from the document unchanged: nothing in the toolkit reads it.
struct Typography {
    std::string family;  // a key of the theme's fonts, as written
    uint16_t weight = 0;
    FontStyle style = FontStyle::Normal;
    float size = 0.0f;
    LineHeight line_height;
    float letter_spacing = 0.0f;
    TextTransform transform = TextTransform::None;
    TextDecoration decoration = TextDecoration::None;
    std::optional<std::string> color;  // a colour text, never parsed

    bool operator==(const Typography&) const = default;
};

// One named slot of a mode. The kinds, in order: a colour, a gradient (a Paint that is always
// Linear or Radial), a list of shadows, a surface and a text style.
struct Slot {
    std::variant<Color, Paint, std::vector<Shadow>, SurfaceStyle, Typography> kind;
    SlotMetadata meta;

    bool operator==(const Slot&) const = default;
};

struct WallpaperSpec {
    std::filesystem::path path;  // by the theme path rule
    WallpaperFit fit = WallpaperFit::Cover;

    bool operator==(const WallpaperSpec&) const = default;
};

struct Launcher {
    Color background;
    float border_radius = 0.0f;

    bool operator==(const Launcher&) const = default;
};

// The toolkit's own window controls; each colour the document leaves out keeps its default.
struct WindowControls {
    Color bar_bg{1.0f, 1.0f, 1.0f, 1.0f};
    Color icon{0.0f, 0.0f, 0.0f, 1.0f};
    Color hover_bg{0.0f, 0.0f, 0.0f, 0.08f};
    Color pressed_bg{0.0f, 0.0f, 0.0f, 0.12f};
    Color close_hover_bg{0.92f, 0.18f, 0.18f, 0.9f};
    Color close_icon{1.0f, 1.0f, 1.0f, 1.0f};
    Color focus_ring{4.0f / 255.0f, 217.0f / 255.0f, 254.0f / 255.0f, 1.0f};

    bool operator==(const WindowControls&) const = default;
};

struct ModeTheme {
    std::optional<WallpaperSpec> wallpaper;
    std::optional<WallpaperSpec> lockscreen;
    std::optional<Launcher> launcher;
    std::unordered_map<std::string, Slot> slots;  // by exact slot name
    // Present exactly when the document gives the record, even an empty one.
    std::optional<WindowControls> window_controls;

    bool operator==(const ModeTheme&) const = default;
};

enum class ThemeMode : uint8_t { Light = 0, Dark = 1 };

struct Theme {
    std::string id;
    std::string name;
    std::optional<std::filesystem::path> dir;  // where the document was read; none when built in
    ModeTheme light;
    ModeTheme dark;
    // By family key; every source path already resolved by the theme path rule.
    std::unordered_map<std::string, RawFontFamily> fonts;

    const ModeTheme& mode(ThemeMode which) const { return which == ThemeMode::Dark ? dark : light; }

    bool operator==(const Theme&) const = default;
};

// The one error of building and loading a theme.
struct ThemeError {
    struct Io {
        std::filesystem::path path;  // of the theme.json file
        std::string error;           // the operating system's, or why the bytes are no text
        bool operator==(const Io&) const = default;
    };
    struct Parse {
        std::filesystem::path dir;  // of the theme, not of the file
        std::string error;          // the JSON reader's
        bool operator==(const Parse&) const = default;
    };
    struct NotFound {
        std::string name;
        bool operator==(const NotFound&) const = default;
    };
    struct InvalidColour {
        std::string message;  // complete in itself
        bool operator==(const InvalidColour&) const = default;
    };
    struct UnknownReference {
        std::string name;  // without the "@" and without an alpha override
        bool operator==(const UnknownReference&) const = default;
    };
    std::variant<Io, Parse, NotFound, InvalidColour, UnknownReference> kind;

    bool operator==(const ThemeError&) const = default;

    // One line; paths with bytes that are no UTF-8 show U+FFFD in their place.
    std::string to_string() const;
};

namespace theme {

// The theme path rule: an absolute path stays; without a theme directory the path stays;
// otherwise it is joined onto the directory ("/" inserted unless the directory ends with one).
std::filesystem::path theme_path(std::string_view path, const std::optional<std::filesystem::path>& dir);

// Neither can fail: the colours inside the records were converted while reading. A gradient of
// more than MAX_GRADIENT_STOPS stops keeps the first ones and warns once on standard error.
Paint convert_paint(RawPaint paint);
Slot convert_slot(RawSlot slot);

// One mode: its slots, then wallpaper, lock screen, launcher and window controls, in that order.
// The first colour text that parse_color rejects (launcher background, window controls) fails
// the mode with ThemeError::InvalidColour.
std::expected<ModeTheme, ThemeError> build_mode_theme(RawMode mode, const std::optional<std::filesystem::path>& dir);

}  // namespace theme

}  // namespace tovik
