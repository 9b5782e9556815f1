#pragma once
// What the seat's devices hand to the toolkit, as values: keys and keyboard events, pointer and
// touch events, the input method's events, and the requests a text-input object takes. Nothing
// here needs libwayland, so the code that decides what an event does includes only this.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/wayland/fwd.hpp"

namespace tovik::platform {

// One key as the toolkit sees it.
struct KeyEvent {
    uint32_t time = 0;      // milliseconds, as sent
    uint32_t raw_code = 0;  // evdev numbering; the xkb key code is this + 8
    uint32_t keysym = 0;
    std::optional<std::string> text{};  // what a press types; none for releases and repeats
    uint32_t serial = 0;  // of the wl_keyboard.key event; the toolkit's own repeats keep their press's
    bool repeats = true;  // whether the keymap says the key repeats (modifiers, for one, do not)
    bool repeat = false;  // a repeat of a held key, the toolkit's or the compositor's

    bool operator==(const KeyEvent&) const = default;
};

enum class KeyState : uint8_t { Released, Pressed, Repeated };

struct KeyboardEvent {
    struct Enter {
        wl_surface* surface = nullptr;  // the keys pressed at enter are not passed on
    };
    struct Leave {
        wl_surface* surface = nullptr;
    };
    struct Key {
        KeyEvent key;
        KeyState state = KeyState::Pressed;
    };
    struct Modifiers {
        bool shift = false;  // the effective modifiers named "Shift" and "Control"
        bool control = false;
    };
    struct RepeatInfo {
        uint32_t rate = 0;  // keys per second; 0 turns the compositor's repeat off
        uint32_t delay = 0;  // milliseconds
    };
    using Kind = std::variant<Enter, Leave, Key, Modifiers, RepeatInfo>;
    Kind kind;
};

// One pointer event, with the surface the pointer is on and its surface-local position (the
// last one known for events that carry none).
struct PointerEvent {
    enum class Kind : uint8_t { Enter, Leave, Motion, Press, Release, Axis };
    Kind kind = Kind::Motion;
    wl_surface* surface = nullptr;
    double x = 0.0, y = 0.0;
    uint32_t serial = 0;  // enter, leave, press, release
    uint32_t time = 0;    // motion, press, release, axis
    uint32_t button = 0;  // press, release: evdev code
    double horizontal = 0.0, vertical = 0.0;  // axis values, surface-local units
    std::optional<uint32_t> axis_source{};    // wl_pointer.axis_source of the frame
};

struct TouchEvent {
    enum class Kind : uint8_t { Down, Up, Motion, Cancel, Shape, Orientation };
    Kind kind = Kind::Motion;
    uint32_t serial = 0;  // down, up
    uint32_t time = 0;
    wl_surface* surface = nullptr;  // down
    int32_t id = 0;
    double x = 0.0, y = 0.0;  // down, motion: surface-local
};

// The requests sent on a text-input object. Destroying the object destroys the protocol object.
class TextInputRequests {
public:
    virtual ~TextInputRequests() = default;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual void set_content_type(uint32_t hint, uint32_t purpose) = 0;
    // The text around the caret, with the caret and the selection's other end as byte offsets in it.
    virtual void set_surrounding_text(std::string_view text, int32_t cursor, int32_t anchor) = 0;
    virtual void set_text_change_cause(uint32_t cause) = 0;
    // The caret's rectangle in the surface's logical coordinates.
    virtual void set_cursor_rectangle(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void commit() = 0;
};

struct TextInputEvent {
    struct Enter {};
    struct Leave {};
    struct Preedit {
        std::optional<std::string> text;  // raw bytes, not checked
        int32_t cursor_begin = -1, cursor_end = -1;  // bytes into the text; -1: no cursor
    };
    struct CommitString {
        std::optional<std::string> text;  // raw bytes, not checked
    };
    struct DeleteSurrounding {
        uint32_t before = 0, after = 0;  // bytes
    };
    struct Done {
        uint32_t serial = 0;
    };
    std::variant<Enter, Leave, Preedit, CommitString, DeleteSurrounding, Done> kind;
};

}  // namespace tovik::platform
