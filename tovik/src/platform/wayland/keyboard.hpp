#pragma once
// The keyboard of a seat: the compositor's keymap compiled with libxkbcommon, the keyboard and
// compose state, and every wl_keyboard event turned into a KeyboardEvent with keysyms and text.
//
// KeyDecoder does the xkb work and knows nothing of Wayland objects, so it can be fed by hand;
// Keyboard is the wl_keyboard that feeds it. Problems with the keymap or the key states go to the
// log under KEYBOARD_LOG_TARGET, as do libxkbcommon's own messages.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <spdlog/logger.h>

#include "platform/fd.hpp"
#include "platform/wayland/proxy.hpp"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace tovik::platform {

inline constexpr std::string_view KEYBOARD_LOG_TARGET = "tovik::platform::keyboard";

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

struct XkbDeleter {
    void operator()(xkb_context* p) const noexcept;
    void operator()(xkb_keymap* p) const noexcept;
    void operator()(xkb_state* p) const noexcept;
    void operator()(xkb_compose_table* p) const noexcept;
    void operator()(xkb_compose_state* p) const noexcept;
};
template <typename T>
using XkbPtr = std::unique_ptr<T, XkbDeleter>;

class KeyDecoder {
public:
    using Deliver = std::function<void(const KeyboardEvent&)>;

    // A decoder with compose sequences from the compose table of `compose_locale` (none, or a
    // locale without a table: no compose); `object` names the keyboard in the key-state
    // warning. None when libxkbcommon cannot make a context.
    static std::unique_ptr<KeyDecoder> create(const std::optional<std::string>& compose_locale, std::string object,
                                              std::shared_ptr<spdlog::logger> log, Deliver deliver);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // wl_keyboard.keymap. A keymap that cannot be read or compiled is logged and leaves the
    // previous one in force; a size of 0 or beyond the end of the file does not compile.
    void keymap(uint32_t format, UniqueFd fd, uint32_t size);
    void enter(wl_surface* surface);
    void leave(wl_surface* surface);
    // Dropped before the first keymap; a state the protocol does not define is a warning.
    // `serial` is the event's, carried in the KeyEvent for requests that need one (the clipboard).
    void key(uint32_t time, uint32_t key, uint32_t state, uint32_t serial = 0);
    void modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    void repeat_info(int32_t rate, int32_t delay);

    bool has_compose() const noexcept { return m_compose != nullptr; }
    bool has_keymap() const noexcept { return m_state != nullptr; }

private:
    KeyDecoder(std::string object, std::shared_ptr<spdlog::logger> log, Deliver deliver);
    std::optional<std::string> press_text(uint32_t code, uint32_t keysym);

    std::string m_object;
    std::shared_ptr<spdlog::logger> m_log;
    Deliver m_deliver;
    XkbPtr<xkb_context> m_context;
    XkbPtr<xkb_compose_state> m_compose;
    XkbPtr<xkb_state> m_state;  // holds its keymap
};

class Keyboard {
public:
    // The wl_keyboard of `seat`, its events decoded as above; none when the seat no longer has
    // one or libxkbcommon fails.
    static std::unique_ptr<Keyboard> create(wl_seat* seat, const std::optional<std::string>& compose_locale,
                                            KeyDecoder::Deliver deliver);
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    wl_keyboard* wl() const { return m_keyboard.get(); }

private:
    friend struct KeyboardListeners;
    Keyboard() = default;

    std::unique_ptr<KeyDecoder> m_decoder;
    WlPtr<wl_keyboard> m_keyboard;
};

}  // namespace tovik::platform
