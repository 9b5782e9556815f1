/*
 * Finds a theme's directory along the search path and turns its theme.json into a Theme.
 * load_theme_by_name picks the directory and load_theme_file reads the bytes; load_theme_document
 * starts from bytes already at hand. Both loaders end in read_theme_document, run inside
 * unless_out_of_memory. The only state kept between calls is the system directory, guarded by a
 * mutex.
 */
#include "theme/search.hpp"

#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/file.hpp"
#include "platform/file_presence.hpp"
#include "theme/schema/raw_json.hpp"
#include "theme/schema/refs.hpp"

namespace tovik::theme {

namespace {

// Set and not empty, the usual rule for XDG variables.
std::optional<std::filesystem::path> env_path(const char* name) {
    // Copied into a path at once, since a later change of the environment may invalidate the
    // pointer.
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

// The document is bounded and so are its references, but memory may still run out; then the theme
// fails like any other, and the caller falls back.
template <typename Load>
std::expected<Theme, ThemeError> unless_out_of_memory(const std::filesystem::path& dir, Load&& load) {
    // Only bad_alloc becomes a ThemeError; other exceptions pass through. Unwinding has released
    // the partly built tree and records before the handler makes its message.
    try {
        return load();
    } catch (const std::bad_alloc&) {
        return std::unexpected(ThemeError{ThemeError::Parse{dir, "out of memory while loading the theme"}});
    }
}

std::expected<Theme, ThemeError> read_theme_document(std::string_view bytes, const std::filesystem::path& dir) {
    const auto parse_error = [&](platform::JsonError error) {
        // Bytes that are no UTF-8 cannot be read as text at all.
        if (error.kind == platform::JsonError::Kind::InvalidUtf8)
            return ThemeError{ThemeError::Io{dir / "theme.json", std::move(error.message)}};
        return theme_parse_error(dir, error);
    };
    platform::Json tree = TOVIK_TRY_OR(platform::parse_json(bytes), parse_error);

    // Must run before the records are read, which expect plain values where the document may say
    // "@name". The size passed is that of the text, not of the tree: by the reference_budget rule,
    // 10 KiB allow 8 * 10 + 64 = 144 KiB of copies.
    TOVIK_TRY(resolve_document(tree, bytes.size()));
    auto document = TOVIK_TRY_OR(deserialize_theme_document(tree),
                                 [&](const platform::JsonError& error) { return theme_parse_error(dir, error); });

    // The path rule takes an optional directory; here it is always set, so relative font and image
    // paths are joined onto it.
    const std::optional<std::filesystem::path> theme_dir = dir;
    auto fonts = resolve_font_paths(std::move(document.fonts), theme_dir);
    // Light is built first, so when both modes hold a bad colour the error is the light one's.
    auto light = TOVIK_TRY(build_mode_theme(std::move(document.modes.light), theme_dir));
    auto dark = TOVIK_TRY(build_mode_theme(std::move(document.modes.dark), theme_dir));

    return Theme{
        .id = std::move(document.theme.id),
        .name = std::move(document.theme.name),
        .dir = theme_dir,
        .light = std::move(light),
        .dark = std::move(dark),
        .fonts = std::move(fonts),
    };
}

std::mutex g_system_dir_mutex;
std::filesystem::path g_system_dir = SYSTEM_THEMES_DIR;

// Returns a copy, made while the lock is held; a reference would be read after the lock is gone.
std::filesystem::path system_themes_dir() {
    std::lock_guard lock(g_system_dir_mutex);
    return g_system_dir;
}

}  // namespace

// Takes effect from the next theme_search_dirs call; a search under way keeps the list it already
// has.
void set_system_themes_dir(std::filesystem::path dir) {
    std::lock_guard lock(g_system_dir_mutex);
    g_system_dir = std::move(dir);
}

// TOVIK_THEMES_DIR is taken as it is, while the data directories get a subfolder. HOME counts only
// without XDG_DATA_HOME: with /d and /h set for them, /d/tovik/themes is listed and nothing under
// /h. The system directory is always added, so the list is never empty.
std::vector<std::filesystem::path> theme_search_dirs() {
    std::vector<std::filesystem::path> dirs;
    if (auto dir = env_path("TOVIK_THEMES_DIR")) dirs.push_back(std::move(*dir));
    if (auto data = env_path("XDG_DATA_HOME"))
        dirs.push_back(*data / "tovik/themes");
    else if (auto home = env_path("HOME"))
        dirs.push_back(*home / ".local/share/tovik/themes");
    dirs.push_back(system_themes_dir());
    return dirs;
}

std::expected<Theme, ThemeError> load_theme_by_name(std::string_view name) {
    // What was there but could not be taken: when no later directory has the theme, the failure
    // is why the first of those was passed over, not "not found".
    std::optional<ThemeError> passed_over;
    for (const auto& search_dir : theme_search_dirs()) {
        std::filesystem::path dir = search_dir / name;
        std::filesystem::path file = dir / "theme.json";
        std::error_code status_error;  // a status that cannot be read counts as no file
        // Links are followed, so a theme.json that links to a regular file counts.
        if (std::filesystem::is_regular_file(file, status_error)) return load_theme_file(dir);
        // Once a failure is kept, later directories are still checked for a regular file, but no
        // longer for a reason.
        if (passed_over || !platform::path_present(file)) continue;
        // Read only for its error. Should the read succeed after all, nothing is noted and the
        // search goes on.
        if (auto refused = platform::read_file(file, MAX_THEME_DOCUMENT_BYTES); !refused)
            passed_over = ThemeError{ThemeError::Io{std::move(file), std::move(refused.error())}};
    }
    if (passed_over) return std::unexpected(std::move(*passed_over));
    return std::unexpected(ThemeError{ThemeError::NotFound{std::string(name)}});
}

std::expected<Theme, ThemeError> load_theme_file(const std::filesystem::path& dir) {
    return unless_out_of_memory(dir, [&]() -> std::expected<Theme, ThemeError> {
        std::filesystem::path file = dir / "theme.json";
        // Empties `file`, so it may run only once read_file is done with the path, on the way out.
        const auto unreadable = [&](std::string error) { return ThemeError{ThemeError::Io{std::move(file), std::move(error)}}; };
        // Owns the text that read_theme_document sees as a view, so it must live until that call
        // returns.
        const std::string bytes = TOVIK_TRY_OR(platform::read_file(file, MAX_THEME_DOCUMENT_BYTES), unreadable);
        return read_theme_document(bytes, dir);
    });
}

// Opens no file: `dir` roots relative paths, becomes Theme::dir and names the theme in errors.
std::expected<Theme, ThemeError> load_theme_document(std::string_view bytes, const std::filesystem::path& dir) {
    return unless_out_of_memory(dir, [&] { return read_theme_document(bytes, dir); });
}

// Apply it once per document: with a relative directory "a", "x.ttf" becomes "a/x.ttf", and a
// second pass would make it "a/a/x.ttf".
std::unordered_map<std::string, RawFontFamily> resolve_font_paths(
    std::unordered_map<std::string, RawFontFamily> families, const std::optional<std::filesystem::path>& dir) {
    for (auto& [key, family] : families)
        for (RawFontSource& source : family.sources) source.path = theme_path(source.path, dir).native();
    return families;
}

// Drops the error's kind, so a caller that treats InvalidUtf8 differently must check for it first,
// as read_theme_document does.
ThemeError theme_parse_error(const std::filesystem::path& dir, const platform::JsonError& error) {
    return {ThemeError::Parse{dir, error.message}};
}

}  // namespace tovik::theme
