/*
 * Loads a theme's horizontal logo and, when it cannot, says why. The path is looked for first as a
 * regular file, then as anything else present under the same names; what is found goes through a
 * size-limited read and then the SVG renderer, and the step that fails supplies the reason. The
 * overloads without a theme argument run the same steps on the active theme, and branding_logo
 * drops the reason.
 */
#include "theme/branding_logo.hpp"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "platform/file.hpp"
#include "platform/file_presence.hpp"
#include "platform/utf8.hpp"
#include "theme/active.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kName = "logo/horizontal", kExt = "svg";

// With no regular file under the logo's names, the first of them that holds something else, in
// the order branding_asset_path tries them.
std::optional<fs::path> passed_over(const ActiveTheme& active) {
    if (!active.theme || !active.theme->dir) return std::nullopt;
    const fs::path branding = *active.theme->dir / "branding";
    const bool dark = active.mode == ThemeMode::Dark;
    const fs::path file = fmt::format("{}.{}", kName, kExt);
    // In dark mode this probes branding/dark/logo/horizontal.svg, then
    // branding/light/logo/horizontal.svg, then branding/logo/horizontal.svg.
    for (const fs::path& dir : std::array{branding / (dark ? "dark" : "light"), branding / (dark ? "light" : "dark"), branding}) {
        if (platform::path_present(dir / file)) return dir / file;
    }
    return std::nullopt;
}

}  // namespace

std::string LogoError::to_string() const {
    if (!path) return "no logo";
    return fmt::format("{}: {}", platform::utf8_lossy(path->native()), reason);
}

namespace theme {

std::expected<ImageData, LogoError> load_branding_logo(const ActiveTheme& active, uint32_t size) {
    std::optional<fs::path> path = branding_asset_path(active, kName, kExt);
    if (!path) path = passed_over(active);
    if (!path) return std::unexpected(LogoError{});
    // A path from passed_over is read as well, although it was not a regular file at lookup, so
    // that the read error becomes the reason instead of a bare "no logo".
    auto bytes = platform::read_file(*path, MAX_SVG_FILE_BYTES);
    if (!bytes) return std::unexpected(LogoError{std::move(*path), std::move(bytes.error())});
    auto image = render_svg(*bytes, size);
    if (!image) return std::unexpected(LogoError{std::move(*path), std::move(image.error())});
    return std::move(*image);
}

std::optional<ImageData> branding_logo(const ActiveTheme& active, uint32_t size) {
    auto logo = load_branding_logo(active, size);
    if (!logo) return std::nullopt;
    return std::move(*logo);
}

}  // namespace theme

std::expected<ImageData, LogoError> load_branding_logo(uint32_t size) {
    return theme::load_branding_logo(active_theme(), size);
}

std::optional<ImageData> branding_logo(uint32_t size) { return theme::branding_logo(active_theme(), size); }

}  // namespace tovik
