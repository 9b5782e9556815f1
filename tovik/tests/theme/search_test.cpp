/*
 * Runs the theme search and the loader against real files. A test writes theme.json files below a
 * TempDir, points the search variables there through SearchEnv, then loads by name or straight
 * from a directory and compares the resolved theme or the exact error text. The environment
 * belongs to the whole process, so these tests must not run in parallel threads, and a SearchEnv
 * has to stay alive for as long as the search is used.
 */
#include "theme/search.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace tovik::theme {
namespace {

namespace fs = std::filesystem;

// SearchEnv saves and clears exactly these. A test that set a variable missing from this list
// would leave it set for the tests after it.
const char* const SEARCH_VARIABLES[] = {"TOVIK_THEMES_DIR", "XDG_DATA_HOME", "HOME"};

// Gives the search variables the values of one test (unset when not named) and restores them.
class SearchEnv {
public:
    using Values = std::vector<std::pair<const char*, const char*>>;

    // Saves and clears all the variables before setting any, so a value from the developer's own
    // session cannot leak into a test that does not name it.
    explicit SearchEnv(const Values& values) {
        for (const char* name : SEARCH_VARIABLES) {
            const char* old = std::getenv(name);
            // The value is copied into a string because the pointer from getenv may go stale once
            // the environment changes. nullopt records "was not set", which is different from set
            // but empty.
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::unsetenv(name);
        }
        // setenv copies its arguments, so callers may pass c_str() of a temporary path that dies
        // at the end of their declaration. An empty value is really set, not skipped, and the
        // search path test relies on that.
        for (const auto& [name, value] : values) ::setenv(name, value, 1);
    }
    ~SearchEnv() {
        for (const auto& [name, value] : m_saved) {
            // A variable that was unset is removed again instead of being left as an empty string.
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }
    // A copy would restore the environment a second time, possibly in the middle of another test.
    SearchEnv(const SearchEnv&) = delete;
    SearchEnv& operator=(const SearchEnv&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

using test_support::TempDir;

// A fixture that cannot be opened gives an empty string rather than an error here, so the test
// fails only later, when the theme is loaded.
std::string fixture(const char* name) {
    std::ifstream file(fs::path(TOVIK_SOURCE_DIR) / "tovik/tests/fixtures/themes" / name / "theme.json");
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Builds a minimal one-line document; the doubled braces are fmt's escape for single ones.
// document("{}") gives {"theme": {"id": "t", "name": "T"}, "modes": {"light": {}, "dark": {}}}.
// `before` goes in right after the opening brace, so it has to end with a comma.
std::string document(std::string_view light, std::string_view dark = "{}", std::string_view before = "") {
    return fmt::format(R"({{{}"theme": {{"id": "t", "name": "T"}}, "modes": {{"light": {}, "dark": {}}}}})", before,
                       light, dark);
}

// Divides each byte by 255, so 0xE6 (230) becomes about 0.902. The tests compare these floats
// exactly, so the loader has to arrive at the same values.
Color rgba(int r, int g, int b, int a = 255) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            static_cast<float>(a) / 255.0f};
}

// The order is TOVIK_THEMES_DIR as given, then one user directory, then /usr/share/tovik/themes.
// XDG_DATA_HOME replaces the directory below HOME instead of adding to it, and both get a suffix
// that TOVIK_THEMES_DIR does not.
TEST(ThemeSearch, SearchPathFromTheEnvironment) {
    using Dirs = std::vector<fs::path>;
    struct Case {
        SearchEnv::Values env;
        Dirs dirs;
    } cases[] = {
        {{{"TOVIK_THEMES_DIR", "/opt/themes"}, {"HOME", "/home/u"}},
         {"/opt/themes", "/home/u/.local/share/tovik/themes", "/usr/share/tovik/themes"}},
        {{{"XDG_DATA_HOME", "/x/"}, {"HOME", "/home/u"}}, {"/x/tovik/themes", "/usr/share/tovik/themes"}},
        {{{"HOME", "/home/u/"}}, {"/home/u/.local/share/tovik/themes", "/usr/share/tovik/themes"}},
        {{}, {"/usr/share/tovik/themes"}},
        // Set but empty counts as unset, so the path never turns relative to the working directory.
        {{{"TOVIK_THEMES_DIR", ""}, {"XDG_DATA_HOME", ""}, {"HOME", ""}}, {"/usr/share/tovik/themes"}},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
         {"/home/u/.local/share/tovik/themes", "/usr/share/tovik/themes"}},
        // Values are bytes, not necessarily UTF-8.
        {{{"TOVIK_THEMES_DIR", "/t/\xFF"}}, {"/t/\xFF", "/usr/share/tovik/themes"}},
    };
    for (const auto& c : cases) {
        // Lives for one iteration, so each case begins from the restored environment.
        SearchEnv env(c.env);
        EXPECT_EQ(theme_search_dirs(), c.dirs) << (c.dirs.empty() ? "" : c.dirs.front().native());
    }
}

TEST(ThemeSearch, LoadsTheFullFixtureByName) {
    TempDir tmp;
    fs::create_directories(tmp.path() / "first");  // searched first, holds no theme
    // XDG_DATA_HOME has tovik/themes appended to it, hence the longer path than below
    // TOVIK_THEMES_DIR.
    tmp.write("data/tovik/themes/default/theme.json", fixture("full"));
    SearchEnv env({{"TOVIK_THEMES_DIR", (tmp.path() / "first").c_str()},
                   {"XDG_DATA_HOME", (tmp.path() / "data").c_str()}});

    auto theme = load_theme_by_name("default");
    ASSERT_TRUE(theme) << theme.error().to_string();
    const fs::path dir = tmp.path() / "data/tovik/themes/default";
    // The id comes from the document; the name used for the search, "default", is only the
    // directory's.
    EXPECT_EQ(theme->id, "tovik.full");
    EXPECT_EQ(theme->name, "Full Fixture");
    EXPECT_EQ(theme->dir, dir);

    EXPECT_EQ(theme->light.wallpaper, (WallpaperSpec{dir / "branding/light/wallpaper/1920x1080.jpg", WallpaperFit::Cover}));
    EXPECT_EQ(theme->dark.lockscreen, (WallpaperSpec{dir / "branding/dark/lockscreen.png", WallpaperFit::Center}));
    EXPECT_EQ(theme->light.launcher, (Launcher{rgba(255, 255, 255, 0xE6), 24}));
    EXPECT_EQ(theme->dark.window_controls->focus_ring, rgba(4, 217, 254));
    // The alpha is 0.08 itself and not a byte over 255: 0.08 times 255 is 20.4, which no byte can
    // hold.
    EXPECT_EQ(theme->light.window_controls->hover_bg, (Color{20.0f / 255.0f, 23.0f / 255.0f, 28.0f / 255.0f, 0.08f}));

    const RawFontFamily& sans = theme->fonts.at("sans");
    EXPECT_EQ(sans.sources[0].path, (dir / "fonts/Inter-Regular.otf").native());
    // An absolute font path is kept, while the relative one above is joined to the theme's
    // directory.
    EXPECT_EQ(theme->fonts.at("display").sources[1].path, "/usr/share/fonts/opentype/sora/Sora-Bold.otf");
    EXPECT_EQ(theme->fonts.at("display").fallbacks, (std::vector<std::string>{"sans", "emoji"}));

    // Adding a slot to or removing one from the "full" fixture means changing these counts too.
    EXPECT_EQ(theme->light.slots.size(), 30u);
    EXPECT_EQ(theme->dark.slots.size(), 30u);
    const auto& dark = theme->dark.slots;
    EXPECT_EQ(dark.at("accent"), (Slot{rgba(4, 217, 254), {"brand accent", "Brand/Primary",
                                                          "Focus, selection, primary actions.", std::nullopt}}));
    // Two variants are nested here: the slot holds a Paint, and the Paint holds the linear
    // gradient. std::get throws on a wrong kind, which fails the test.
    const auto& gradient = std::get<Paint::Linear>(std::get<Paint>(dark.at("accent-gradient").kind).kind);
    EXPECT_EQ(gradient.space, ColorSpace::Oklab);
    EXPECT_EQ(gradient.angle_deg, 135.0f);
    EXPECT_EQ(gradient.stops.size(), 3u);
    const auto& card = std::get<SurfaceStyle>(dark.at("card").kind);
    // Still a name after loading; the loader does not replace it with the shadows of that slot.
    EXPECT_EQ(card.shadows, (ShadowsRef{ShadowsRef::Named{"elevation-1"}}));
    EXPECT_EQ(card.fill, (Paint{Paint::Solid{rgba(0x17, 0x1B, 0x22)}}));
    const auto& hero = std::get<SurfaceStyle>(dark.at("hero").kind);
    EXPECT_EQ(std::get<Paint::Radial>(hero.fill.kind).center, (std::array<float, 2>{0.5f, 0.0f}));
    EXPECT_EQ(std::get<std::vector<Shadow>>(dark.at("elevation-3").kind)[1].blend, BlendMode::Screen);
    EXPECT_EQ(std::get<Typography>(dark.at("display").kind).family, "display");
}

TEST(ThemeSearch, ResolvesTokenSectionsAndReferences) {
    TempDir tmp;
    // TOVIK_THEMES_DIR is used without a suffix, so the theme's directory sits directly below it.
    tmp.write("default/theme.json", fixture("refs"));
    SearchEnv env(SearchEnv::Values{{"TOVIK_THEMES_DIR", tmp.path().c_str()}});

    auto theme = load_theme_by_name("default");
    ASSERT_TRUE(theme) << theme.error().to_string();
    const ModeTheme& light = theme->light;
    const Color brand = rgba(0x00, 0xCE, 0xB1);
    EXPECT_EQ(std::get<Color>(light.slots.at("accent").kind), brand);
    // The same colour as `brand` with its alpha replaced by 0x80, that is 128/255.
    EXPECT_EQ(std::get<Color>(light.slots.at("accent-half").kind), rgba(0x00, 0xCE, 0xB1, 0x80));
    EXPECT_EQ(std::get<Color>(light.slots.at("text-primary").kind), rgba(0x14, 0x17, 0x1C));
    EXPECT_EQ(light.launcher, (Launcher{rgba(255, 255, 255, 0xE6), 16}));
    // Only the ring differs from the defaults, so the other window-control colours must have kept
    // theirs.
    WindowControls brand_ring;
    brand_ring.focus_ring = brand;
    EXPECT_EQ(light.window_controls, brand_ring);

    // A whole slot, a fill and an inset list given by reference.
    const Paint wash{Paint::Linear{{{0, brand}, {1, rgba(0x00, 0xCE, 0xB1, 0)}}, 90, ColorSpace::LinearRgb}};
    EXPECT_EQ(std::get<Paint>(light.slots.at("wash").kind), wash);
    const auto& hero = std::get<SurfaceStyle>(light.slots.at("hero").kind);
    // The surface's fill must equal the paint of the `wash` slot, so one gradient serves both
    // places.
    EXPECT_EQ(hero.fill, wash);
    EXPECT_EQ(hero.inset_shadows,
              (std::vector<Shadow>{{{0, 2}, 4, 0, rgba(0x14, 0x17, 0x1C, 0x1F), BlendMode::Multiply}}));
    // "glow" is a colour and a gradient: the gradient in the document, the colour inside it.
    const auto& halo = std::get<Paint::Radial>(std::get<SurfaceStyle>(light.slots.at("halo").kind).fill.kind);
    EXPECT_EQ(halo.stops[0].color, rgba(0x04, 0xD9, 0xFE, 0x80));

    EXPECT_EQ(theme->dark.launcher->background, rgba(0x14, 0x17, 0x1C, 0xF0));
    // The light mode has a dark text-primary and this one is white, so a mix-up of the two modes
    // would show.
    EXPECT_EQ(std::get<Color>(theme->dark.slots.at("text-primary").kind), rgba(255, 255, 255));
    EXPECT_EQ(theme->fonts.at("sans").sources[0].path, (tmp.path() / "default/fonts/Inter-Regular.otf").native());
}

TEST(ThemeSearch, FirstRegularFileDecides) {
    TempDir tmp;
    const std::string valid = document("{}");
    tmp.write("second/default/theme.json", valid);
    SearchEnv env({{"TOVIK_THEMES_DIR", (tmp.path() / "first").c_str()},
                   {"HOME", (tmp.path() / "home").c_str()}});
    // XDG_DATA_HOME is unset here, so the search falls back to .local/share below HOME.
    tmp.write("home/.local/share/tovik/themes/default/theme.json", valid);

    // A theme.json that is a directory is passed over.
    fs::create_directories(tmp.path() / "first/default/theme.json");
    auto found = load_theme_by_name("default");
    ASSERT_TRUE(found) << found.error().to_string();
    EXPECT_EQ(found->dir, tmp.path() / "home/.local/share/tovik/themes/default");

    // A broken one ends the search, though a later directory holds a good theme.
    fs::remove(tmp.path() / "first/default/theme.json");
    // An unclosed object: the file can be read but not parsed.
    tmp.write("first/default/theme.json", "{");
    auto broken = load_theme_by_name("default");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(std::holds_alternative<ThemeError::Parse>(broken.error().kind));
    // A parse error carries the theme's directory, whereas a read error names the theme.json
    // itself.
    EXPECT_EQ(std::get<ThemeError::Parse>(broken.error().kind).dir, tmp.path() / "first/default");

    // None of the searched directories has an entry of this name, so no candidate was passed over
    // and the plain "not found" applies.
    EXPECT_EQ(load_theme_by_name("absent").error().to_string(), "theme `absent` not found in any search path");
}

// A candidate that is there but is no regular file is passed over, and when no later directory
// has the theme the failure is why the first of them could not be read, rather than a "not found"
// that sounds as if no theme were installed.
TEST(ThemeSearch, WithoutAThemeTheFirstCandidatePassedOverSaysWhy) {
    TempDir tmp;
    SearchEnv env({{"TOVIK_THEMES_DIR", (tmp.path() / "first").c_str()},
                   {"XDG_DATA_HOME", (tmp.path() / "data").c_str()}});
    const fs::path first = tmp.path() / "first/default/theme.json";
    // The `make` functions create only the last path element, so its parent has to exist
    // beforehand.
    fs::create_directories(first.parent_path());
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*make)(const fs::path&);
        const char* reason;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, "not a regular file"},
        {"a directory", [](const fs::path& file) { fs::create_directories(file); }, "not a regular file"},
        {"a dangling link", [](const fs::path& file) { fs::create_symlink("/nonexistent/theme.json", file); },
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case left, whatever its kind. remove_all deletes a symbolic
        // link itself and does not follow it, so /dev/zero is not touched.
        fs::remove_all(first);
        c.make(first);
        auto loaded = load_theme_by_name("default");
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().to_string(), fmt::format("reading {}: {}", first.native(), c.reason));
        // A later directory's theme is still found past it.
        tmp.write("data/tovik/themes/default/theme.json", document("{}"));
        auto later = load_theme_by_name("default");
        ASSERT_TRUE(later) << later.error().to_string();
        EXPECT_EQ(later->dir, tmp.path() / "data/tovik/themes/default");
        // Without this the next case would find the theme in the data directory, and its first
        // load would succeed instead of failing.
        fs::remove_all(tmp.path() / "data");
    }
}

TEST(ThemeSearch, EachFailureHasItsDisplayText) {
    TempDir tmp;
    const std::string d = tmp.path().native();
    // Lines and columns count from 1. In `{"a\xFF": 1}` the bad byte is the fourth, hence column
    // 4; in the syntax case the brace follows two spaces, `"theme"`, a colon and a space, hence
    // column 12. The NUL case gives its length, 8, because a string built from a bare literal
    // would end at the NUL.
    struct Case {
        const char* what;
        std::string bytes;  // the theme.json; none for no file
        // A bad slot colour is reported as a parse error with the directory, while a bad launcher
        // colour or an unknown reference comes without any path. A colour is trimmed before it is
        // quoted: the spaces around the escaped one are gone from its message.
        std::string error;  // "{d}" stands for the theme directory
    } cases[] = {
        {"missing", "", "reading {d}/theme.json: No such file or directory"},
        {"not UTF-8", "{\"a\xFF\": 1}", "reading {d}/theme.json: invalid UTF-8 at line 1 column 4"},
        {"syntax", "{\n  \"theme\": }",
         "parsing {d}: syntax error while parsing value - unexpected '}'; expected '[', '{', or a literal at line 2 "
         "column 12"},
        {"trailing", "{} x",
         "parsing {d}: syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input "
         "at line 1 column 4"},
        {"trailing NUL", document("{}") + "\n" + std::string("\0garbage", 8),
         "parsing {d}: syntax error while parsing value - unexpected NUL byte; expected end of input at line 2 "
         "column 1"},
        {"root number", "3",
         "parsing {d}: invalid type: integer `3`, expected struct `RawThemeDocument` at the top level"},
        {"no modes", R"({"theme": {"id": "t", "name": "T"}})", "parsing {d}: missing field `modes` at the top level"},
        {"slot colour", document(R"({"slots": {"accent": {"type": "color", "value": "nope"}}})"),
         "parsing {d}: invalid colour `nope` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](…)`)"},
        {"launcher colour, light first",
         document(R"({"launcher": {"background": "nope", "border_radius": 1}})",
                  R"({"launcher": {"background": "nah", "border_radius": 1}})"),
         "invalid colour `nope` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](…)`)"},
        {"section", document("{}", "{}", R"("colors": [], )"), "`colors` must be an object"},
        {"reference", document(R"({"slots": {"accent": {"type": "color", "value": "@brand/80"}}})"),
         "unknown reference `@brand` (not defined in top-level `colors`, `gradients` or `inset_stacks`)"},
        // Document text in a message has its control characters escaped: a line feed or a
        // terminal escape must not reach the terminal.
        {"escaped colour", document(R"({"slots": {"a": {"type": "color", "value": " \u001b[2J\nx "}}})"),
         "parsing {d}: invalid colour `\\u001B[2J\\u000Ax` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](…)`)"},
        {"escaped launcher colour", document(R"({"launcher": {"background": "\u009b31m", "border_radius": 1}})"),
         "invalid colour `\\u009B31m` (expected `#RRGGBB`, `#RRGGBBAA` or `rgb[a](…)`)"},
        {"escaped reference", document(R"({"slots": {"a": {"type": "color", "value": "@x\u001b]0;t\u0007"}}})"),
         "unknown reference `@x\\u001B]0;t\\u0007` (not defined in top-level `colors`, `gradients` or "
         "`inset_stacks`)"},
        {"escaped alpha", document(R"({"slots": {"a": {"type": "color", "value": "@c/\n8"}}})", "{}",
                                   R"("colors": {"c": "#000000"}, )"),
         "@c/\\u000A8 (alpha must be two hex digits)"},
        {"escaped colour name", document("{}", "{}", R"("colors": {"a\rb": "#00"}, )"),
         "`colors.a\\u000Db` = `#00` (expected #RRGGBB or #RRGGBBAA)"},
    };
    for (const auto& c : cases) {
        // The description doubles as the directory name, so it must be unique among the cases and
        // contain no slash.
        const fs::path dir = tmp.path() / c.what;
        // With no bytes nothing is written, not even the directory, which gives the "No such file"
        // case.
        if (!c.bytes.empty()) tmp.write(dir.filename() / "theme.json", c.bytes);
        std::string expected = c.error;
        // Replaces the first "{d}" only, three characters long. Messages without a path do not
        // contain it and stay as they are.
        if (const size_t at = expected.find("{d}"); at != std::string::npos) expected.replace(at, 3, dir.native());
        // Takes the theme's directory and not the path of theme.json, and consults no search
        // variable.
        auto loaded = load_theme_file(dir);
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_EQ(loaded.error().to_string(), expected) << c.what;
    }

    // A theme.json that is no regular file is refused when given directly, without waiting for a
    // FIFO's writer or reading /dev/zero; one over the size limit before a byte of it is read.
    fs::create_directories(tmp.path() / "dir/theme.json");
    fs::create_directories(tmp.path() / "fifo");
    ASSERT_EQ(::mkfifo((tmp.path() / "fifo/theme.json").c_str(), 0600), 0);
    fs::create_directories(tmp.path() / "zero");
    fs::create_symlink("/dev/zero", tmp.path() / "zero/theme.json");
    for (const char* what : {"dir", "fifo", "zero"}) {
        EXPECT_EQ(load_theme_file(tmp.path() / what).error().to_string(),
                  fmt::format("reading {}/{}/theme.json: not a regular file", d, what));
    }
    const fs::path huge = tmp.write("huge/theme.json", "");
    // Grows the empty file to 200,000,000 bytes, far above the limit of 4 MiB (4,194,304 bytes).
    // Where the file system supports sparse files this takes hardly any disk space.
    fs::resize_file(huge, 200'000'000);
    EXPECT_EQ(load_theme_file(tmp.path() / "huge").error().to_string(),
              fmt::format("reading {}/huge/theme.json: larger than 4 MiB", d));
}

TEST(ThemeSearch, FontPathsFollowThePathRule) {
    std::unordered_map<std::string, RawFontFamily> families = {
        {"sans", {"Inter", {"emoji"}, {{400, FontStyle::Normal, "fonts/a.otf"}, {700, FontStyle::Italic, "/abs/b.otf"}}}},
        {"emoji", {"Noto Color Emoji", {}, {}}},
    };
    // Returns a new map; `families` must remain unchanged, because the checks below still compare
    // against it.
    auto resolved = resolve_font_paths(families, fs::path("/t/default"));
    EXPECT_EQ(resolved.at("sans").sources[0], (RawFontSource{400, FontStyle::Normal, "/t/default/fonts/a.otf"}));
    EXPECT_EQ(resolved.at("sans").sources[1].path, "/abs/b.otf");
    EXPECT_EQ(resolved.at("sans").fallbacks, families.at("sans").fallbacks);
    // A family without sources has no path to resolve and comes back equal.
    EXPECT_EQ(resolved.at("emoji"), families.at("emoji"));
    // Without a directory even the relative path fonts/a.otf stays as written.
    EXPECT_EQ(resolve_font_paths(families, std::nullopt), families);
}

}  // namespace
}  // namespace tovik::theme
