/*
 * Pure rules that turn key data, repeat settings and environment variables into values, without
 * touching a device. RepeatSettings carries the one state here: announce writes it and
 * repeat_timing reads it to get the delays for a key. The other functions depend on their
 * arguments alone.
 */
#include "input/key_rules.hpp"

#include <algorithm>

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/utf8.hpp"
#include "widget/slider_step.hpp"

namespace tovik {

void RepeatSettings::announce(uint32_t new_rate, uint32_t new_delay) noexcept {
    // Off needs its own flag, since a rate of 0 also stands for nothing announced yet, where the
    // defaults apply.
    off = new_rate == 0;
    rate = new_rate;
    delay = off ? 0 : new_delay;
}

bool typeable(std::string_view text) noexcept {
    bool ok = !text.empty();
    platform::for_each_char(text, [&](char32_t c, std::string_view) {
        // Covers C0, then Delete and C1 as one range; a single such character rejects the whole
        // text.
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) ok = false;
    });
    return ok;
}

// Text is given only on the press, so a release carries the keysym's name. Return, whose text is a
// control character, is named on both. If the name lookup fails, the text stays empty.
platform::A11yKeyEvent screen_reader_key(const platform::KeyEvent& key, bool pressed, bool shift, bool ctrl) {
    platform::A11yKeyEvent event{.pressed = pressed,
                                 .keysym = key.keysym,
                                 .keycode = key.raw_code + 8,
                                 .modifiers = (shift ? 1u : 0u) | (ctrl ? 4u : 0u),
                                 .time = key.time};
    if (pressed && key.text && typeable(*key.text)) {
        event.text = *key.text;
        event.is_text = true;
    } else {
        char name[64];
        if (xkb_keysym_get_name(key.keysym, name, sizeof name) > 0) event.text = name;
    }
    return event;
}

std::optional<float> slider_key_value(uint32_t keysym, float value) noexcept {
    switch (keysym) {
    case XKB_KEY_Left:
    case XKB_KEY_Down: return stepped_slider_value(value, -1.0f);
    case XKB_KEY_Right:
    case XKB_KEY_Up: return stepped_slider_value(value, 1.0f);
    case XKB_KEY_Page_Down: return stepped_slider_value(value, -10.0f);
    case XKB_KEY_Page_Up: return stepped_slider_value(value, 10.0f);
    case XKB_KEY_Home: return 0.0f;
    case XKB_KEY_End: return 1.0f;
    default: return std::nullopt;
    }
}

std::optional<RepeatTiming> repeat_timing(const RepeatSettings& settings) noexcept {
    if (settings.off) return std::nullopt;
    using std::chrono::milliseconds;
    const milliseconds interval =
        settings.rate == 0 ? DEFAULT_REPEAT_INTERVAL : milliseconds(std::max<uint32_t>(1000 / settings.rate, 1));
    const milliseconds delay = settings.delay == 0 ? DEFAULT_REPEAT_DELAY : milliseconds(settings.delay);
    return RepeatTiming{delay, interval};
}

bool repeat_exempt(uint32_t keysym) noexcept {
    return keysym == XKB_KEY_ISO_Left_Tab || keysym == XKB_KEY_Tab || keysym == XKB_KEY_Escape;
}

std::optional<std::string> compose_locale(const std::function<const char*(const char*)>& getenv) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(name);
        if (value == nullptr || *value == '\0') continue;
        // An invalid value ends the search: a broken LC_ALL gives none even when LANG is fine.
        if (!platform::valid_utf8(value)) return std::nullopt;
        return std::string(value);
    }
    return std::string("C");
}

}  // namespace tovik
