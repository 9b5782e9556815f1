/*
 * Checks three independent keyboard rules on plain values, with no keyboard or real environment
 * involved: how key repeat is timed, which keys do not repeat, and which locale is used for
 * compose sequences. An empty result carries meaning in two of them: repeat is switched off, or
 * the locale is unusable.
 */
#include "input/key_rules.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

using namespace std::chrono_literals;

TEST(KeyRepeat, TimingFollowsTheAnnouncedSettings) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> announced;  // repeat_info events, in order
        std::optional<RepeatTiming> timing;
    };
    // The interval is 1000 ms divided by the rate: 25 gives 40 ms, and 2000 would give half a
    // millisecond and is raised to 1 ms. A delay of 0 falls back to 500 ms. The last announcement
    // decides, so a rate of 0 turns repeat off until another one turns it on again.
    const std::vector<Case> cases = {
        {"none announced", {}, RepeatTiming{500ms, 33ms}},
        {"rate 25 delay 300", {{25, 300}}, RepeatTiming{300ms, 40ms}},
        {"rate 1", {{1, 600}}, RepeatTiming{600ms, 1000ms}},
        {"rate 2000", {{2000, 200}}, RepeatTiming{200ms, 1ms}},
        {"delay 0", {{25, 0}}, RepeatTiming{500ms, 40ms}},
        {"rate 0", {{25, 300}, {0, 300}}, std::nullopt},
        {"rate 0 first", {{0, 0}}, std::nullopt},
        {"on again", {{0, 0}, {50, 250}}, RepeatTiming{250ms, 20ms}},
    };
    for (const Case& c : cases) {
        RepeatSettings settings;
        for (auto [rate, delay] : c.announced) settings.announce(rate, delay);
        EXPECT_EQ(repeat_timing(settings), c.timing) << c.name;
    }
}

TEST(KeyRepeat, TabShiftTabAndEscapeAreExempt) {
    for (uint32_t keysym : {0xfe20u, 0xff09u, 0xff1bu}) EXPECT_TRUE(repeat_exempt(keysym)) << std::hex << keysym;
    for (uint32_t keysym : {0x61u, 0xff08u, 0xffe1u /* Shift_L */, 0xff0du}) EXPECT_FALSE(repeat_exempt(keysym)) << std::hex << keysym;
}

TEST(ComposeLocale, FirstNonEmptyOfLcAllLcCtypeLang) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> locale;
    };
    // An empty variable is passed over like an unset one. A chosen value that is not valid UTF-8
    // (the byte FF cannot occur in it) gives no locale, rather than moving on to LANG.
    const std::vector<Case> cases = {
        {{}, "C"},
        {{{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8"},
        {{{"LC_ALL", "fr_FR.UTF-8"}, {"LC_CTYPE", "de_DE.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, "fr_FR.UTF-8"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", "pt_BR.UTF-8"}, {"LANG", "en_GB.UTF-8"}}, "pt_BR.UTF-8"},
        {{{"LC_ALL", ""}, {"LC_CTYPE", ""}, {"LANG", ""}}, "C"},
        {{{"LC_CTYPE", "de_DE.\xff"}, {"LANG", "en_GB.UTF-8"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        // Stands in for the C function: null when unset, an empty string when set to nothing. The
        // pointer refers to the case's own map, which outlives the call.
        const auto getenv = [&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(compose_locale(getenv), c.locale) << testing::PrintToString(c.env);
    }
}

}  // namespace
}  // namespace tovik
