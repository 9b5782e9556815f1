#pragma once
// The rules of keys that need no device: when and how often the toolkit repeats a held key, and
// the locale whose compose table the keyboard uses. event_loop/seat_events/key_routing applies them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/a11y_tree.hpp"
#include "platform/wayland/input_events.hpp"

namespace tovik {

inline constexpr std::chrono::milliseconds DEFAULT_REPEAT_INTERVAL{33};
inline constexpr std::chrono::milliseconds DEFAULT_REPEAT_DELAY{500};

// The compositor's repeat settings: none announced yet (both 0, the defaults apply), the last
// announced, or off after an announcement with rate 0. Never back to none announced.
struct RepeatSettings {
    uint32_t rate = 0;   // keys per second
    uint32_t delay = 0;  // milliseconds
    bool off = false;

    // A repeat_info event; rate 0 turns the repeat off and ignores the delay.
    void announce(uint32_t new_rate, uint32_t new_delay) noexcept;
};

struct RepeatTiming {
    std::chrono::milliseconds delay{};     // from the press to the first repeat
    std::chrono::milliseconds interval{};  // between repeats
    bool operator==(const RepeatTiming&) const = default;
};
// How a key pressed now repeats; none while the settings are off.
std::optional<RepeatTiming> repeat_timing(const RepeatSettings& settings) noexcept;

// Where a key moves a focused slider from `value`, as GTK's scales move: Left and Down one step
// down, Right and Up one step up, Page_Down and Page_Up ten steps, Home and End to 0 and 1, held
// within 0 and 1; none for a key that does not move sliders.
std::optional<float> slider_key_value(uint32_t keysym, float value) noexcept;

// Control, C0 and C1 characters are never typed: a text that holds one (Tab's, Escape's,
// Delete's) types nothing, nor does an empty one.
bool typeable(std::string_view text) noexcept;

// A key as a screen reader hears it: its text when it types one, else its keysym's name.
platform::A11yKeyEvent screen_reader_key(const platform::KeyEvent& key, bool pressed, bool shift, bool ctrl);

// Tab, ISO_Left_Tab and Escape act once however long they are held.
bool repeat_exempt(uint32_t keysym) noexcept;

// The locale of the compose table: the first of LC_ALL, LC_CTYPE and LANG set to a non-empty
// value, "C" when none is; none (no compose) when that value is not valid UTF-8. `getenv` reads
// one variable (null when unset).
std::optional<std::string> compose_locale(const std::function<const char*(const char*)>& getenv);

}  // namespace tovik
