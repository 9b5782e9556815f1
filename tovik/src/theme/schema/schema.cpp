/*
 * Turns the records read from a theme document into the run-time model, and theme errors into
 * text. build_mode_theme drives the work for one mode: it passes the slots through convert_slot,
 * joins image paths with theme_path and parses the colours still held as text. The converters take
 * their record by value and visit it as an lvalue, so the visitors can move strings and vectors
 * out. Slots cannot fail; only launcher and window-control colours can.
 */
#include "theme/schema/schema.hpp"

#include <utility>

#include "platform/diag.hpp"
#include "platform/utf8.hpp"

namespace tovik {

namespace {

// A path may hold bytes that are no UTF-8, so it is made valid text before it enters a message.
std::string shown(const std::filesystem::path& path) { return platform::utf8_lossy(path.native()); }

// Visited by ThemeError::to_string; a new alternative of ThemeError::kind does not compile until
// it has an overload here.
struct DisplayText {
    std::string operator()(const ThemeError::Io& e) const {
        return fmt::format("reading {}: {}", shown(e.path), e.error);
    }
    std::string operator()(const ThemeError::Parse& e) const {
        return fmt::format("parsing {}: {}", shown(e.dir), e.error);
    }
    std::string operator()(const ThemeError::NotFound& e) const {
        return fmt::format("theme `{}` not found in any search path", e.name);
    }
    std::string operator()(const ThemeError::InvalidColour& e) const { return e.message; }
    std::string operator()(const ThemeError::UnknownReference& e) const {
        return fmt::format(
            "unknown reference `@{}` (not defined in top-level `colors`, `gradients` or `inset_stacks`)",
            platform::printable(e.name));
    }
};

// Document order decides what stays, not `pos`: of 70 stops the last 6 are erased, even if their
// positions come first. Exactly 64 stops pass without a warning.
std::vector<ColorStop> limit_stops(std::vector<ColorStop> stops) {
    if (stops.size() > MAX_GRADIENT_STOPS) {
        warnf("[tovik theme] gradient declares {} stops, truncating to {}", stops.size(), MAX_GRADIENT_STOPS);
        stops.erase(stops.begin() + MAX_GRADIENT_STOPS, stops.end());
    }
    return stops;
}

struct PaintConversion {
    Paint operator()(RawPaint::Solid& p) const { return {Paint::Solid{p.color}}; }
    Paint operator()(RawPaint::Linear& p) const {
        return {Paint::Linear{limit_stops(std::move(p.stops)), p.angle_deg, p.space}};
    }
    Paint operator()(RawPaint::Radial& p) const {
        return {Paint::Radial{limit_stops(std::move(p.stops)), p.center, p.radius, p.space}};
    }
};

// Linear and Radial are separate kinds in the record but share the Paint alternative of
// Slot::kind. The metadata moves along with each kind.
struct SlotConversion {
    Slot operator()(RawSlot::Color& s) const { return {s.value, std::move(s.meta)}; }
    Slot operator()(RawSlot::Linear& s) const {
        return gradient(Paint::Linear{limit_stops(std::move(s.stops)), s.angle_deg, s.space}, s.meta);
    }
    Slot operator()(RawSlot::Radial& s) const {
        return gradient(Paint::Radial{limit_stops(std::move(s.stops)), s.center, s.radius, s.space}, s.meta);
    }
    Slot operator()(RawSlot::Shadows& s) const { return {std::move(s.shadows), std::move(s.meta)}; }
    // The fill goes through convert_paint, so a gradient inside a surface is cut to the same
    // number of stops as a gradient slot.
    Slot operator()(RawSlot::Surface& s) const {
        return {SurfaceStyle{theme::convert_paint(std::move(s.fill)), std::move(s.shadows),
                             std::move(s.inset_shadows)},
                std::move(s.meta)};
    }
    Slot operator()(RawSlot::Typography& s) const {
        return {Typography{std::move(s.family.ref), s.weight, s.style, s.size, s.line_height, s.letter_spacing,
                           s.transform, s.decoration, std::move(s.color)},
                std::move(s.meta)};
    }

private:
    // `meta` is emptied although it comes in as a plain reference; the caller's record must not be
    // used for it again.
    template <typename G>
    static Slot gradient(G&& paint, RawMetadata& meta) {
        // Emplaced: initialising the variant from the Paint trips a false -Wmaybe-uninitialized
        // in GCC 12.
        Slot slot{.kind = {}, .meta = std::move(meta)};
        // `kind` starts out as its first alternative, a Color, and becomes a Paint only here.
        slot.kind.emplace<Paint>(Paint{std::forward<G>(paint)});
        return slot;
    }
};

// The window-control colours in the order they are converted.
constexpr std::pair<std::optional<std::string> RawWindowControls::*, Color WindowControls::*> CONTROL_COLOURS[] = {
    {&RawWindowControls::bar_bg, &WindowControls::bar_bg},
    {&RawWindowControls::icon, &WindowControls::icon},
    {&RawWindowControls::hover_bg, &WindowControls::hover_bg},
    {&RawWindowControls::pressed_bg, &WindowControls::pressed_bg},
    {&RawWindowControls::close_hover_bg, &WindowControls::close_hover_bg},
    {&RawWindowControls::close_icon, &WindowControls::close_icon},
    {&RawWindowControls::focus_ring, &WindowControls::focus_ring},
};

}  // namespace

std::string ThemeError::to_string() const { return std::visit(DisplayText{}, kind); }

namespace theme {

// Purely textual: nothing is looked up on disk and ".." is kept. With the directory "/t/a",
// "bg.png" gives "/t/a/bg.png" and "/x/bg.png" stays as it is.
std::filesystem::path theme_path(std::string_view path, const std::optional<std::filesystem::path>& dir) {
    // Joining also leaves an absolute path as it is.
    if (!dir) return std::filesystem::path(path);
    return *dir / path;
}

Paint convert_paint(RawPaint paint) { return std::visit(PaintConversion{}, paint.kind); }

Slot convert_slot(RawSlot slot) { return std::visit(SlotConversion{}, slot.kind); }

namespace {

// Wraps the error text of parse_color, in the form TOVIK_TRY_OR takes as its second argument.
ThemeError invalid_colour(std::string error) { return ThemeError{ThemeError::InvalidColour{std::move(error)}}; }

}  // namespace

std::expected<ModeTheme, ThemeError> build_mode_theme(RawMode mode, const std::optional<std::filesystem::path>& dir) {
    ModeTheme out;
    out.slots.reserve(mode.slots.size());
    // The name is copied and the slot moved, so `mode.slots` keeps its keys but its values are
    // spent after this loop.
    for (auto& [name, slot] : mode.slots) out.slots.emplace(name, convert_slot(std::move(slot)));

    auto wallpaper = [&](const std::optional<RawWallpaper>& raw) -> std::optional<WallpaperSpec> {
        if (!raw) return std::nullopt;
        return WallpaperSpec{theme_path(raw->path, dir), raw->fit};
    };
    out.wallpaper = wallpaper(mode.wallpaper);
    out.lockscreen = wallpaper(mode.lockscreen);

    if (mode.launcher) {
        // A bad background leaves the function here, so window-control colours are not looked at
        // and the half-built `out` is dropped.
        out.launcher = Launcher{TOVIK_TRY_OR(parse_color(mode.launcher->background), invalid_colour),
                                mode.launcher->border_radius};
    }

    if (mode.window_controls) {
        // Starts from the defaults in the struct, so skipping a colour below is enough to keep its
        // default.
        WindowControls controls;
        // The table's order decides which error is reported: with both `icon` and `focus_ring`
        // malformed, the one for `icon` comes back.
        for (const auto& [text, colour] : CONTROL_COLOURS) {
            const std::optional<std::string>& given = (*mode.window_controls).*text;
            if (!given) continue;
            controls.*colour = TOVIK_TRY_OR(parse_color(*given), invalid_colour);
        }
        // Set even when the loop skipped all colours: an empty record still counts as declared.
        out.window_controls = controls;
    }
    return out;
}

}  // namespace theme

}  // namespace tovik
