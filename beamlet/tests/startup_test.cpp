/*
 * Checks the decisions made at start-up: light or dark mode, the answer to a help or version
 * request, the local hour, the QR picture and the machine's address. The choosing functions are
 * called directly with tables of arguments and expected results. What would disturb the test
 * process, such as running the program or leaving its network, happens in a forked child that
 * reports through a pipe. The time zone test changes the process environment and restores it at
 * its end.
 */
#include "startup.hpp"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "beamlet.hpp"

namespace beamlet {
namespace {

using tovik::ThemeMode;

// The rows without flags pin both borders: light begins at 6 and still holds at 17, dark begins at
// 18 and still holds at 5.
TEST(ChooseMode, FlagsThenTheHour) {
    struct Case {
        std::vector<const char*> arguments;
        // Set against the flag where one is given: 12 alone chooses light and 22 dark, so an
        // ignored flag fails its row. For near misses such as --lights at 20, a wrongly accepted
        // flag fails instead.
        int hour;
        ThemeMode mode;
    } cases[] = {
        {{"beamlet", "--dark"}, 12, ThemeMode::Dark},
        {{"beamlet", "--light"}, 22, ThemeMode::Light},
        {{"beamlet", "--light", "--dark"}, 12, ThemeMode::Dark},
        {{"beamlet", "--dark", "--light"}, 12, ThemeMode::Dark},
        {{"beamlet"}, 5, ThemeMode::Dark},
        {{"beamlet"}, 6, ThemeMode::Light},
        {{"beamlet"}, 17, ThemeMode::Light},
        {{"beamlet"}, 18, ThemeMode::Dark},
        {{"beamlet"}, 0, ThemeMode::Dark},
        {{"beamlet"}, 23, ThemeMode::Dark},
        // Only whole arguments are flags; the program name counts as one.
        {{"beamlet", "--darker", "--dark=1", "-dark", "--DARK"}, 12, ThemeMode::Light},
        {{"beamlet", "--lights"}, 20, ThemeMode::Dark},
        {{"--dark"}, 12, ThemeMode::Dark},
        {{}, 12, ThemeMode::Light},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(a) + " ";
        EXPECT_EQ(choose_mode(c.arguments, c.hour), c.mode) << shown << "at " << c.hour;
    }
}

TEST(InfoRequest, HelpOrVersionAnywhereAfterTheProgramNameAndOnlyAsWholeArguments) {
    // The expected help text comes from info_request itself, so the table proves only which answer
    // is chosen; the checks after the loop look at its wording.
    const std::string usage = *info_request(std::vector<const char*>{"beamlet", "--help"});
    const std::string version = fmt::format("beamlet {}\n", BEAMLET_VERSION);
    struct Case {
        std::vector<const char*> arguments;
        std::optional<std::string> answer;
    } cases[] = {
        {{"beamlet", "--version"}, version},
        {{"beamlet", "--dark", "--help"}, usage},
        {{"beamlet", "--version", "--help"}, version},  // the first one asked for
        {{"beamlet", "--help", "--version"}, usage},
        {{"beamlet"}, std::nullopt},
        {{"beamlet", "--light"}, std::nullopt},
        {{"beamlet", "--helpme", "-h", "--Version", "help"}, std::nullopt},
        {{"--help"}, std::nullopt},  // the program's own name
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const char* a : c.arguments) shown += std::string(a) + " ";
        EXPECT_EQ(info_request(c.arguments), c.answer) << shown;
    }
    EXPECT_TRUE(usage.starts_with("Usage: beamlet [--light | --dark]\n")) << usage;
    for (const char* named : {"--light", "--dark", "--help", "--version", "TOVIK_THEMES_DIR", "TOVIK_FORCE_SOFTWARE",
                              "NO_COLOR", "TOVIK_DEBUG_LAYOUT", "XCURSOR_THEME", "XCURSOR_SIZE", "XCURSOR_PATH"})
        EXPECT_NE(usage.find(named), std::string::npos) << named;
    EXPECT_TRUE(usage.ends_with("\n"));
}

// The whole program, asked for help or its version, prints the answer and exits 0 before it logs,
// reads a theme or starts its server: here there is no theme to be found, which would end a start
// with status 1 after the first log line.
TEST(InfoRequest, TheProgramAnswersAndExitsBeforeItStartsAnything) {
    for (const char* asked : {"--help", "--version"}) {
        SCOPED_TRACE(asked);
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child leaves through _exit, so it neither runs the test process's exit handlers nor
        // prints inherited stdio buffers again. The answer must therefore have been flushed by the
        // time app_main returns.
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::setenv("TOVIK_THEMES_DIR", "/nonexistent", 1);
            ::setenv("XDG_DATA_HOME", "/nonexistent", 1);
            // There is no closing null pointer, so the count of 2 is the only bound on this array.
            const char* const argv[] = {"beamlet", asked};
            ::_exit(app_main(2, argv));
        }
        ::close(out[1]);
        std::string printed;
        char buffer[512];
        // Reads to end of file, which comes only because the parent closed its own write end
        // first. Reading before waitpid keeps a child with a full pipe from blocking for ever.
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Compares the whole of standard output, so even one log line printed there would fail.
        EXPECT_EQ(printed, *info_request(std::vector<const char*>{"beamlet", asked}));
    }
}

// The hour follows the local time zone, not UTC.
TEST(ChooseMode, CurrentHourIsTheLocalWallClock) {
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate what getenv returned. Afterwards saved serves only as a
    // flag, so that a TZ that was unset is unset again, not left empty.
    const std::string saved_tz = saved ? saved : "";
    auto utc_hour = [] { return static_cast<int>(std::time(nullptr) % 86400 / 3600); };
    auto check = [&](const char* tz, int offset) {
        ::setenv("TZ", tz, 1);
        ::tzset();
        // The hour may turn during the call, so the clock is read on both sides and either value
        // passes. The remainder wraps past midnight: 22 UTC with offset 5 gives 27, hence 3.
        const int before = (utc_hour() + offset) % 24;
        const int hour = current_hour();
        const int after = (utc_hour() + offset) % 24;
        EXPECT_TRUE(hour == before || hour == after) << tz << ": " << hour;
    };
    check("UTC0", 0);
    // POSIX zone strings count westward, so -5 means five hours ahead of UTC.
    check("<+05>-5", 5);
    // Ten hours behind UTC, written as 14 ahead so that the sum in check never goes negative.
    check("<-10>10", 14);
    if (saved) ::setenv("TZ", saved_tz.c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
}

// Expected layout in the 512-pixel picture. For version 2, 448 / 25 gives 17 pixels a module, the
// code spans 425, and half of the remaining 87 rounds down to a margin of 43.
struct QrGeometry {
    int version;
    uint32_t modules, module_px, margin;
};

// Every pixel is black exactly where a dark module lies, in squares of floor(448 / n) pixels
// from the margin on.
TEST(QrRaster, ModulesScaledAndCentred) {
    for (const QrGeometry g : {QrGeometry{1, 21, 21, 35}, QrGeometry{2, 25, 17, 43}, QrGeometry{40, 177, 2, 79}}) {
        const auto segments = qrcodegen::QrSegment::makeSegments("10.0.0.1");  // fits every version
        // The same version as minimum and maximum stops the encoder from picking the smallest one
        // that fits.
        const auto code = qrcodegen::QrCode::encodeSegments(segments, qrcodegen::QrCode::Ecc::MEDIUM, g.version,
                                                            g.version);
        ASSERT_EQ(static_cast<uint32_t>(code.getSize()), g.modules);
        const auto rgba = render_qr_rgba(code);
        ASSERT_EQ(rgba.size(), size_t{512} * 512 * 4);
        const uint32_t end = g.margin + g.modules * g.module_px;
        // Counted and checked once per version, so a broken raster gives one failure, not up to
        // 262144.
        size_t mismatches = 0;
        for (uint32_t y = 0; y < 512; ++y)
            for (uint32_t x = 0; x < 512; ++x) {
                // Must be tested before the module lookup: left of or above the margin, the
                // unsigned subtraction would wrap.
                const bool inside = x >= g.margin && x < end && y >= g.margin && y < end;
                const bool dark = inside && code.getModule(static_cast<int>((x - g.margin) / g.module_px),
                                                           static_cast<int>((y - g.margin) / g.module_px));
                const uint8_t* p = &rgba[(size_t{y} * 512 + x) * 4];
                const uint8_t want = dark ? 0 : 255;
                mismatches += p[0] != want || p[1] != want || p[2] != want || p[3] != 255;
            }
        EXPECT_EQ(mismatches, 0u) << "version " << g.version;
        // The right and bottom margins take the odd pixel.
        EXPECT_GE(512 - end, g.margin);
        // Version 1 ends at 35 + 441 = 476, which leaves 36 pixels against a margin of 35.
        EXPECT_LE(512 - end - g.margin, 1u);
    }
}

TEST(QrRaster, AddressEncodesAtLevelM) {
    // 20 bytes fit version 2 at level M, not version 1.
    const auto picture = qr_picture("http://10.0.0.1:8080");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 512u);
    EXPECT_EQ(picture->height(), 512u);
    const auto pixels = picture->pixels();
    // The top-left finder pattern starts at pixel 43 for a 25-module code.
    EXPECT_EQ(pixels[(42 * 512 + 43) * 4], 255);
    // Left of the corner module and, in the line before, above it: both still white.
    EXPECT_EQ(pixels[(43 * 512 + 42) * 4], 255);
    EXPECT_EQ(pixels[(43 * 512 + 43) * 4], 0);
    // The code covers rows 43 to 43 + 25 * 17 - 1 = 467, so row 468 is margin again.
    EXPECT_EQ(pixels[(467 * 512 + 43) * 4], 0);   // bottom-left finder's last row
    EXPECT_EQ(pixels[(468 * 512 + 43) * 4], 255);
    // More bytes than the largest QR version can hold, so there is no picture.
    EXPECT_FALSE(qr_picture(std::string(8000, 'a')));
}

TEST(LocalIp, DottedAddress) {
    const std::string ip = local_ip();
    in_addr parsed{};
    // The address depends on the machine, so only its form is checked.
    EXPECT_EQ(::inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;
}

// In a network namespace of its own, with no interface up, there is no route.
TEST(LocalIp, NoRouteGivesLoopback) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Only the child changes namespace; the test process keeps its network for later tests.
    if (child == 0) {
        ::close(out[0]);
        const std::string answer = ::unshare(CLONE_NEWNET) == 0 ? local_ip() : "skip";
        (void)!::write(out[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string answer;
    char buffer[64];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child cannot skip the test itself, so it sends a word for it. A child that died early
    // leaves the answer empty, which fails the comparison below.
    if (answer == "skip") GTEST_SKIP() << "no permission for a network namespace";
    EXPECT_EQ(answer, "127.0.0.1");
}

}  // namespace
}  // namespace beamlet
