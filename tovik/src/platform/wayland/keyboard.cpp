/*
 * Decodes wl_keyboard events with libxkbcommon and hands them on as KeyboardEvent values through
 * one callback. A keymap event builds the xkb state, which modifiers events update and key events
 * read; keys and modifiers that come before a usable keymap are dropped, while enter, leave and
 * repeat info pass without one. Presses also run through the compose state, if there is one, to
 * find the text they type. Keyboard ties a decoder to a seat's proxy, and its listener only
 * forwards.
 */
#include "platform/wayland/keyboard.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "platform/log.hpp"

namespace tovik::platform {

// Each of these drops one reference. A state holds its own reference to its keymap, and a compose
// state to its table, so those outlive our pointers to them.
void XkbDeleter::operator()(xkb_context* p) const noexcept { xkb_context_unref(p); }
void XkbDeleter::operator()(xkb_keymap* p) const noexcept { xkb_keymap_unref(p); }
void XkbDeleter::operator()(xkb_state* p) const noexcept { xkb_state_unref(p); }
void XkbDeleter::operator()(xkb_compose_table* p) const noexcept { xkb_compose_table_unref(p); }
void XkbDeleter::operator()(xkb_compose_state* p) const noexcept { xkb_compose_state_unref(p); }

namespace {

// Key states of wl_keyboard.key; `repeated` came with seat version 10.
constexpr uint32_t KEY_RELEASED = 0, KEY_PRESSED = 1, KEY_REPEATED = 2;

// libxkbcommon's messages, one log record each.
void xkb_log(xkb_context* context, xkb_log_level level, const char* format, va_list args) {
    auto* log = static_cast<spdlog::logger*>(xkb_context_get_user_data(context));
    if (log == nullptr) return;
    char buffer[1024];
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length < 0) return;
    // vsnprintf returns the length of the untruncated message: for one of 3000 bytes the buffer
    // holds only the first 1023, and the view must stop there.
    std::string_view text(buffer, std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // The xkb levels grow with verbosity, so the first test also catches critical messages, which
    // lie below the error level.
    spdlog::level::level_enum mapped = spdlog::level::debug;
    if (level <= XKB_LOG_LEVEL_ERROR)
        mapped = spdlog::level::err;
    else if (level <= XKB_LOG_LEVEL_WARNING)
        mapped = spdlog::level::warn;
    else if (level <= XKB_LOG_LEVEL_INFO)
        mapped = spdlog::level::info;
    log->log(mapped, "xkbcommon: {}", text);
}

// A read-only private mapping of a keymap's descriptor.
class Mapping {
public:
    Mapping(void* data, size_t size) noexcept : m_data(data), m_size(size) {}
    ~Mapping() {
        // mmap reports failure as MAP_FAILED, not as null, and that value must not be unmapped.
        if (m_data != MAP_FAILED) munmap(m_data, m_size);
    }
    // A copy would unmap the same pages twice.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    bool ok() const noexcept { return m_data != MAP_FAILED; }
    const char* data() const noexcept { return static_cast<const char*>(m_data); }

private:
    void* m_data;
    size_t m_size;
};

}  // namespace

KeyDecoder::KeyDecoder(std::string object, std::shared_ptr<spdlog::logger> log, Deliver deliver)
    : m_object(std::move(object)), m_log(std::move(log)), m_deliver(std::move(deliver)) {}

KeyDecoder::~KeyDecoder() = default;

// Null only when the xkb context cannot be made. Without a locale, or when its compose table does
// not load, m_compose stays empty and presses give their plain text.
std::unique_ptr<KeyDecoder> KeyDecoder::create(const std::optional<std::string>& compose_locale, std::string object,
                                               std::shared_ptr<spdlog::logger> log, Deliver deliver) {
    std::unique_ptr<KeyDecoder> decoder(new KeyDecoder(std::move(object), std::move(log), std::move(deliver)));
    decoder->m_context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!decoder->m_context) return nullptr;
    // Set before the log function, because xkb_log takes its logger from the user data.
    xkb_context_set_user_data(decoder->m_context.get(), decoder->m_log.get());
    xkb_context_set_log_fn(decoder->m_context.get(), xkb_log);
    if (compose_locale) {
        XkbPtr<xkb_compose_table> table(xkb_compose_table_new_from_locale(
            decoder->m_context.get(), compose_locale->c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS));
        if (table) decoder->m_compose.reset(xkb_compose_state_new(table.get(), XKB_COMPOSE_STATE_NO_FLAGS));
    }
    return decoder;
}

// Replaces the state only once the new keymap has compiled; a failure on the way returns early and
// leaves the previous one in use. The descriptor is owned by the parameter, so it is closed on the
// early returns too.
void KeyDecoder::keymap(uint32_t format, UniqueFd fd, uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP) {
        m_log->warn("non-xkb compatible keymap");
        return;
    }
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        m_log->warn("unknown keymap format 0x{:x}", format);
        return;
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        m_log->error("{}", std::strerror(errno));
        return;
    }
    // The text ends in a NUL, which is not compiled: a size of 0 holds no keymap at all, and one
    // past the end of the file would map pages that do not exist.
    if (size == 0 || static_cast<uint64_t>(size) > static_cast<uint64_t>(std::max<off_t>(info.st_size, 0))) {
        m_log->error("invalid keymap");
        return;
    }
    // The protocol requires a private mapping from wl_keyboard version 7 on; a shared one may
    // fail.
    const Mapping mapping(mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0), size);
    if (!mapping.ok()) {
        m_log->error("{}", std::strerror(errno));
        return;
    }
    // The mapping stays valid after its descriptor is closed.
    fd.reset();
    // Leaves out the final NUL: a size of 5 compiles 4 bytes.
    XkbPtr<xkb_keymap> keymap(xkb_keymap_new_from_buffer(m_context.get(), mapping.data(), size - 1,
                                                         XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    // A keymap that failed to compile gives a null state, so one check covers both failures.
    XkbPtr<xkb_state> state(keymap ? xkb_state_new(keymap.get()) : nullptr);
    if (!state) {
        m_log->error("invalid keymap");
        return;
    }
    // The new state starts with no modifiers held, until the next modifiers event sets them.
    m_state = std::move(state);
}

void KeyDecoder::enter(wl_surface* surface) {
    if (m_deliver) m_deliver({KeyboardEvent::Enter{surface}});
}

void KeyDecoder::leave(wl_surface* surface) {
    if (m_deliver) m_deliver({KeyboardEvent::Leave{surface}});
}

// The text of one press: nullopt when the compose sequence swallows it, an empty string when the
// key simply types nothing. Call it once per press, as feeding the keysym moves the sequence on.
std::optional<std::string> KeyDecoder::press_text(uint32_t code, uint32_t keysym) {
    const auto key_text = [&]() -> std::string {
        // The first call only measures, without counting the NUL that the second one writes. For
        // "é" the length is 2, the buffer 3 bytes, and the result is cut back to 2.
        const int length = xkb_state_key_get_utf8(m_state.get(), code, nullptr, 0);
        if (length <= 0) return {};
        std::string text(static_cast<size_t>(length) + 1, '\0');
        xkb_state_key_get_utf8(m_state.get(), code, text.data(), text.size());
        text.resize(static_cast<size_t>(length));
        return text;
    };
    if (!m_compose) return key_text();
    // Modifier keysyms are ignored by the feed, so pressing Shift in the middle of a sequence does
    // not break it.
    if (xkb_compose_state_feed(m_compose.get(), keysym) == XKB_COMPOSE_FEED_IGNORED) return std::nullopt;
    // With a dead acute followed by e, the first press is composing and gives no text, and the
    // second is composed and gives "é". A keysym outside a sequence falls back to the key's own
    // text.
    switch (xkb_compose_state_get_status(m_compose.get())) {
    case XKB_COMPOSE_NOTHING: return key_text();
    case XKB_COMPOSE_COMPOSED: {
        const int length = xkb_compose_state_get_utf8(m_compose.get(), nullptr, 0);
        if (length <= 0) return std::string();
        std::string text(static_cast<size_t>(length) + 1, '\0');
        xkb_compose_state_get_utf8(m_compose.get(), text.data(), text.size());
        text.resize(static_cast<size_t>(length));
        return text;
    }
    case XKB_COMPOSE_COMPOSING:
    case XKB_COMPOSE_CANCELLED: return std::nullopt;
    }
    return std::nullopt;
}

void KeyDecoder::key(uint32_t time, uint32_t key, uint32_t state, uint32_t serial) {
    // Checked before the keymap, so an invalid state is logged even while there is none.
    if (state != KEY_RELEASED && state != KEY_PRESSED && state != KEY_REPEATED) {
        m_log->warn("{}: compositor sends invalid key state: {}", m_object, state);
        return;
    }
    if (!m_state) return;
    // The evdev code 30 becomes the xkb key code 38.
    const uint32_t code = key + 8;
    KeyboardEvent::Key event{.key = {.time = time,
                                     .raw_code = key,
                                     .keysym = xkb_state_key_get_one_sym(m_state.get(), code),
                                     .text = std::nullopt,
                                     .serial = serial,
                                     .repeats = xkb_keymap_key_repeats(xkb_state_get_keymap(m_state.get()), code) == 1},
                             .state = state == KEY_PRESSED    ? KeyState::Pressed
                                      : state == KEY_REPEATED ? KeyState::Repeated
                                                              : KeyState::Released};
    // Releases and repeats must not reach the compose state: they would feed the same keysym again
    // and disturb a sequence under way.
    if (event.state == KeyState::Pressed) event.key.text = press_text(code, event.key.keysym);
    if (m_deliver) m_deliver({std::move(event)});
}

void KeyDecoder::modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group) {
    if (!m_state) return;
    // The masks replace the earlier ones whole, they are not changes to them. The group goes in as
    // the locked layout, with the depressed and latched layouts at 0.
    xkb_state_update_mask(m_state.get(), depressed, latched, locked, 0, 0, group);
    // −1 stands for a name the keymap does not know: not held.
    const auto active = [&](const char* name) {
        return xkb_state_mod_name_is_active(m_state.get(), name, XKB_STATE_MODS_EFFECTIVE) == 1;
    };
    if (m_deliver) m_deliver({KeyboardEvent::Modifiers{.shift = active(XKB_MOD_NAME_SHIFT),
                                                       .control = active(XKB_MOD_NAME_CTRL)}});
}

// Negative values become 0 before the cast; otherwise a rate of -1 would turn into 4294967295 keys
// per second.
void KeyDecoder::repeat_info(int32_t rate, int32_t delay) {
    if (m_deliver)
        m_deliver({KeyboardEvent::RepeatInfo{.rate = static_cast<uint32_t>(std::max(rate, 0)),
                                             .delay = static_cast<uint32_t>(std::max(delay, 0))}});
}

struct KeyboardListeners {
    // Dereferences m_decoder unchecked, so the decoder must exist before the listener is added.
    static KeyDecoder& decoder(void* data) { return *static_cast<Keyboard*>(data)->m_decoder; }

    static constexpr wl_keyboard_listener kKeyboard = {
        .keymap = [](void* data, wl_keyboard*, uint32_t format, int32_t fd,
                     uint32_t size) { decoder(data).keymap(format, UniqueFd(fd), size); },
        .enter = [](void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) { decoder(data).enter(surface); },
        .leave = [](void* data, wl_keyboard*, uint32_t, wl_surface* surface) { decoder(data).leave(surface); },
        .key = [](void* data, wl_keyboard*, uint32_t serial, uint32_t time, uint32_t key,
                  uint32_t state) { decoder(data).key(time, key, state, serial); },
        .modifiers = [](void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                        uint32_t group) { decoder(data).modifiers(depressed, latched, locked, group); },
        .repeat_info = [](void* data, wl_keyboard*, int32_t rate,
                          int32_t delay) { decoder(data).repeat_info(rate, delay); },
    };
};

std::unique_ptr<Keyboard> Keyboard::create(wl_seat* seat, const std::optional<std::string>& compose_locale,
                                           KeyDecoder::Deliver deliver) {
    std::unique_ptr<Keyboard> keyboard(new Keyboard());
    keyboard->m_keyboard.reset(wl_seat_get_keyboard(seat));
    if (!keyboard->m_keyboard) return nullptr;
    auto* proxy = reinterpret_cast<wl_proxy*>(keyboard->wl());
    // Names the object in the decoder's warnings, in the form "wl_keyboard@14".
    std::string object = fmt::format("{}@{}", wl_proxy_get_class(proxy), wl_proxy_get_id(proxy));
    keyboard->m_decoder = KeyDecoder::create(compose_locale, std::move(object),
                                             logger(KEYBOARD_LOG_TARGET), std::move(deliver));
    if (!keyboard->m_decoder) return nullptr;
    // Added last, when both the proxy and the decoder are in place. The listener holds the raw
    // Keyboard pointer, so the object must stay at this address.
    wl_keyboard_add_listener(keyboard->wl(), &KeyboardListeners::kKeyboard, keyboard.get());
    return keyboard;
}

}  // namespace tovik::platform
