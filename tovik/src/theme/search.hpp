#pragma once
// Finding a theme by name along the theme search path and loading it into a Theme.
//
// The search path is, in order: $TOVIK_THEMES_DIR; $XDG_DATA_HOME/tovik/themes, or else
// $HOME/.local/share/tovik/themes; /usr/share/tovik/themes (see set_system_themes_dir). A
// variable that is empty counts as unset, so an empty one never makes the path relative to the
// working directory. Nothing is cached: every call reads the environment and the files again.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file.hpp"
#include "theme/schema/schema.hpp"

namespace tovik::platform {
struct JsonError;
}

namespace tovik::theme {

inline constexpr const char* SYSTEM_THEMES_DIR = "/usr/share/tovik/themes";

// A theme.json larger than this is refused before it is read; real themes are a few KiB.
inline constexpr size_t MAX_THEME_DOCUMENT_BYTES = 4 * platform::MIB;

// The last directory of the search path, SYSTEM_THEMES_DIR unless set: a test pins the whole
// path with it and the variables, whatever the machine has installed.
void set_system_themes_dir(std::filesystem::path dir);

// The directories to search, in order; directories that do not exist stay in the list.
std::vector<std::filesystem::path> theme_search_dirs();

// The first search directory whose {name}/theme.json is a regular file decides: its theme, or
// its failure (no later directory is tried). When none has one: ThemeError::Io of the first
// candidate that was there but no regular file could be read from (a FIFO, a link to a device,
// a folder that may not be searched), else ThemeError::NotFound.
std::expected<Theme, ThemeError> load_theme_by_name(std::string_view name);

// Loads {dir}/theme.json: reads it (a regular file of at most MAX_THEME_DOCUMENT_BYTES),
// resolves its token sections and references, reads the records and builds both modes. The first
// failure ends the load; running out of memory on the way is a ThemeError::Parse too.
std::expected<Theme, ThemeError> load_theme_file(const std::filesystem::path& dir);

// load_theme_file from the bytes of the theme.json in `dir`, with the same errors.
std::expected<Theme, ThemeError> load_theme_document(std::string_view bytes, const std::filesystem::path& dir);

// Every font source path by the theme path rule; nothing else changes and no font is opened.
std::unordered_map<std::string, RawFontFamily> resolve_font_paths(
    std::unordered_map<std::string, RawFontFamily> families, const std::optional<std::filesystem::path>& dir);

// ThemeError::Parse for the theme directory `dir`.
ThemeError theme_parse_error(const std::filesystem::path& dir, const platform::JsonError& error);

}  // namespace tovik::theme
