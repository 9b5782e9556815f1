/*
 * Turns the command line and the clock into a running screen. app_main() answers an information
 * request first, then sets up signals and the log, installs the theme, encodes the address, starts
 * the server thread, loads the branding and enters the toolkit's loop. The theme has to be
 * installed before load_branding(), which works by switching the active mode and setting it back.
 */
#include "startup.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "app.hpp"
#include "beamlet.hpp"
#include "tovik.hpp"

namespace beamlet {

using tovik::ThemeMode;

namespace {

constexpr uint32_t LOGO_SIZE = 512;

constexpr std::string_view USAGE = R"(Usage: beamlet [--light | --dark]
Shows this machine's address, http://ADDRESS:8080, as a QR code on a full-screen Wayland
surface while an HTTP status endpoint answers on port 8080.

  --light      use the theme's light mode
  --dark       use the theme's dark mode; it wins when both are given
  --help       print this help and exit
  --version    print the version and exit

Without --light or --dark the screen is dark from 18:00 to 6:00 local time.

Environment:
  TOVIK_THEMES_DIR      the first directory searched for the theme "default"
  TOVIK_FORCE_SOFTWARE  any value but 0 draws with the software renderer
  NO_COLOR              a non-empty value turns off the colours of the log
  TOVIK_DEBUG_LAYOUT    when set, every laid-out widget is outlined in red
  XCURSOR_THEME         the cursor theme, where the compositor draws no cursor shapes
  XCURSOR_SIZE          its size in pixels (24 when unset)
  XCURSOR_PATH          the directories searched for cursor themes
)";

// NO_COLOR turns colours off only when it holds non-empty UTF-8 text.
bool log_colors_wanted() {
    const char* value = std::getenv("NO_COLOR");
    if (value == nullptr || *value == '\0') return true;
    return !tovik::platform::valid_utf8(value);
}

std::string_view mode_name(ThemeMode mode) { return mode == ThemeMode::Dark ? "dark" : "light"; }

// Ends the process with `status` without running static destructors, which the detached server
// thread could still be using; the log is written out first.
[[noreturn]] void exit_now(int status) {
    // _exit() does not flush stdio buffers, so text still held there would be lost.
    std::fflush(stdout);
    ::_exit(status);
}

}  // namespace

ThemeMode choose_mode(std::span<const char* const> arguments, int hour) {
    bool light = false;
    bool dark = false;
    for (const char* argument : arguments) {
        const std::string_view text = argument;
        // Both flags are gathered over the whole list before deciding, so the order of the options
        // does not matter.
        light = light || text == "--light";
        dark = dark || text == "--dark";
    }
    if (light || dark) return dark ? ThemeMode::Dark : ThemeMode::Light;
    // The dark hours span midnight, hence "or" between the tests: 18 and 5 give dark, 6 and 17
    // give light.
    return hour >= 18 || hour < 6 ? ThemeMode::Dark : ThemeMode::Light;
}

std::optional<std::string> info_request(std::span<const char* const> arguments) {
    // Skips the program name. With an empty list the offset is held at 0, since subspan() past the
    // end is undefined behaviour.
    for (const char* argument : arguments.subspan(std::min<size_t>(arguments.size(), 1))) {
        const std::string_view text = argument;
        if (text == "--help") return std::string(USAGE);
        if (text == "--version") return fmt::format("beamlet {}\n", BEAMLET_VERSION);
    }
    return std::nullopt;
}

int current_hour() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now != std::time_t(-1) && ::localtime_r(&now, &local) != nullptr) return local.tm_hour;
    // A clock that cannot be read counts as second 0, which gives hour 0 and so the dark mode when
    // no option decides.
    const std::time_t seconds = now == std::time_t(-1) ? 0 : now;
    // The seconds into the UTC day, in whole hours: 100000 leaves 13600 after one day, which is
    // hour 3.
    return static_cast<int>(seconds % 86400 / 3600);
}

std::optional<tovik::ImageData> qr_picture(std::string_view url) {
    try {
        // encodeText() takes a NUL-terminated string, which a string_view does not promise.
        const std::string text(url);
        const auto code = qrcodegen::QrCode::encodeText(text.c_str(), qrcodegen::QrCode::Ecc::MEDIUM);
        return tovik::ImageData(render_qr_rgba(code), QR_SIDE, QR_SIDE);
    } catch (const qrcodegen::data_too_long&) {
        // Text too long for a QR code is the one failure turned into an empty result; other
        // exceptions pass on to the caller.
        return std::nullopt;
    }
}

std::expected<Branding, std::string> load_branding() {
    const ThemeMode remembered = tovik::active_theme().mode;
    std::array<tovik::ImageData, 2> logos;
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        // load_branding_logo() is given only a size, so the mode it loads for is chosen by
        // switching the active one.
        tovik::set_theme_mode(mode);
        auto logo = tovik::load_branding_logo(LOGO_SIZE);
        if (!logo) {
            // Undone here for both error returns below, so that a failure leaves the caller's mode
            // in place too.
            tovik::set_theme_mode(remembered);
            // An error that carries a path names the logo file that failed; one without a path is
            // reported as a theme that has no such logo.
            if (logo.error().path)
                return std::unexpected(fmt::format("beamlet: cannot load the {} logo {}", mode_name(mode), logo.error()));
            return std::unexpected(
                fmt::format("beamlet: active theme has no branding/{}/logo/horizontal.svg", mode_name(mode)));
        }
        logos[mode == ThemeMode::Dark ? 1 : 0] = std::move(*logo);
    }
    // Must come before the wallpaper is fetched: the loop ends with the dark mode active, so a
    // light start would otherwise get the dark wallpaper.
    tovik::set_theme_mode(remembered);
    return Branding{std::move(logos), tovik::branding_wallpaper("wallpaper")};
}

int app_main(int argc, const char* const* argv) {
    // Asked before anything starts: no log, no theme, no server.
    if (std::optional<std::string> info = info_request({argv, static_cast<size_t>(argc)})) {
        std::fputs(info->c_str(), stdout);
        // Output may fail only when the buffer is written, so the flush decides the exit status.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // A peer that hangs up must come back as a write error, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    tovik::platform::install_log(log_colors_wanted());
    const auto log = tovik::platform::logger("beamlet");
    log->info("Velquin Beamlet starting...");

    const ThemeMode mode = choose_mode({argv, static_cast<size_t>(argc)}, current_hour());
    if (auto installed = tovik::install_default_theme(mode); !installed) {
        log->error("beamlet: default theme not loadable ({}). Install tovik-theme-default or set TOVIK_THEMES_DIR.",
                   installed.error());
        // A plain return is still fine at this point, because the server thread has not been
        // started.
        return 1;
    }

    // The address is looked up once. The QR code and the text on the screen are both made from
    // this string, so they agree, and neither follows a later change of network.
    const std::string url = fmt::format("http://{}:{}", local_ip(), STATUS_PORT);
    auto qr = qr_picture(url);
    if (!qr) tovik::fatal("QR encode");

    try {
        // Nothing waits for this thread. If the port cannot be opened, run_rest_server() returns
        // and the screen comes up without the endpoint.
        std::thread(run_rest_server, STATUS_PORT).detach();
    } catch (const std::system_error&) {
        tovik::fatal("failed to spawn thread");
    }
    // From here on the server thread runs: every way out is tovik::fatal or exit_now.

    auto branding = load_branding();
    if (!branding) tovik::fatal(branding.error());
    auto app = std::make_unique<BeamletApp>(url, std::move(branding->wallpaper), std::move(branding->logos),
                                            std::move(*qr));

    auto ran = tovik::run(std::move(app));
    if (!ran) {
        if (ran.error().during_init()) tovik::fatal(fmt::format("tovik::run failed during init: {}", ran.error()));
        // A protocol error ended a running loop; the toolkit has printed it. It is still a failure.
        exit_now(1);
    }
    exit_now(0);
}

}  // namespace beamlet
