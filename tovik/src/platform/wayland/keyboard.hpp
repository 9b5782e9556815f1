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
#include "platform/wayland/input_events.hpp"
#include "platform/wayland/proxy.hpp"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace tovik::platform {

inline constexpr std::string_view KEYBOARD_LOG_TARGET = "tovik::platform::keyboard";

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
