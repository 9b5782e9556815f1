// A keyboard for the whole-program tests: one virtual keyboard on the compositor's first seat, or
// on the seat named by the argument, with a US layout, kept for the helper's whole run, driven by
// one command a line on standard input, each answered with "ok" once the compositor has it (or
// "error: ..." for a line it does not understand). One keyboard for a whole test keeps the
// seat's devices and keymap still: a keyboard added and removed per typing run, as wtype does,
// changes both while an input method holds the keyboard.
//
//   type TEXT       a press and release of each character's key (characters of the layout's
//                   first level: lower-case letters, digits, punctuation)
//   key NAME        a press and release of the key of the keysym NAME (space, Escape, Return...)
//   key ctrl+NAME   the same with Control held (its key pressed first and released last)
//
// It prints "ok" once its keyboard exists and ends at the end of its input.

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "seat_choice.hpp"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace {

struct Globals {
    e2e_helpers::SeatChoice seats;
    wl_seat* seat = nullptr;
    zwp_virtual_keyboard_manager_v1* manager = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    auto& globals = *static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0) globals.seats.bind(registry, name, version);
    if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        globals.manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener kRegistry = {.global = global, .global_remove = global_remove};

uint32_t now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// The keymap as text, and the evdev code of each keysym on the first level of the first layout.
struct Layout {
    std::string text;
    std::map<xkb_keysym_t, uint32_t> codes;
    uint32_t ctrl_mask = 0;
};

std::optional<Layout> us_layout() {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return std::nullopt;
    const xkb_rule_names names{.rules = "evdev", .model = "pc105", .layout = "us", .variant = "", .options = ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap) return std::nullopt;
    Layout layout;
    layout.ctrl_mask = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    layout.text = text;
    std::free(text);
    for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap); ++key) {
        const xkb_keysym_t* syms = nullptr;
        // Evdev codes are the keymap's keycodes less 8.
        if (key >= 8 && xkb_keymap_key_get_syms_by_level(keymap, key, 0, 0, &syms) == 1)
            layout.codes.emplace(syms[0], key - 8);
    }
    xkb_keymap_unref(keymap);
    return layout;
}

// The keymap goes to the compositor as a file it maps.
bool send_keymap(zwp_virtual_keyboard_v1* keyboard, const std::string& text) {
    const int fd = memfd_create("virtual-keyboard-keymap", MFD_CLOEXEC);
    if (fd < 0) return false;
    const size_t size = text.size() + 1;
    const bool written = write(fd, text.c_str(), size) == static_cast<ssize_t>(size);
    if (written) zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
    close(fd);
    return written;
}

// The keys of a command and whether Control is held over them, or the reason it has none.
std::string keys_of(const Layout& layout, const std::string& line, std::vector<uint32_t>& keys, bool& ctrl) {
    const size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (command == "type") {
        for (const char c : argument) {
            const auto found = layout.codes.find(xkb_utf32_to_keysym(static_cast<unsigned char>(c)));
            if (found == layout.codes.end()) return "no key types '" + std::string(1, c) + "'";
            keys.push_back(found->second);
        }
        return {};
    }
    if (command == "key") {
        ctrl = argument.starts_with("ctrl+");
        const std::string name = ctrl ? argument.substr(5) : argument;
        const xkb_keysym_t sym = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
        const auto found = layout.codes.find(sym);
        if (sym == XKB_KEY_NoSymbol || found == layout.codes.end()) return "no key for keysym '" + name + "'";
        keys.push_back(found->second);
        return {};
    }
    return "unknown command '" + command + "'";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: virtual_keyboard [SEAT]\n");
        return 2;
    }
    const char* seat_name = argc == 2 ? argv[1] : nullptr;
    const std::optional<Layout> layout = us_layout();
    if (!layout) {
        std::fprintf(stderr, "virtual_keyboard: no US keymap (is xkb-data installed?)\n");
        return 1;
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "virtual_keyboard: no compositor\n");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistry, &globals);
    wl_display_roundtrip(display);
    globals.seat = globals.seats.take(display, seat_name);
    if (!globals.manager || !globals.seat) {
        std::fprintf(stderr, "virtual_keyboard: the compositor has no seat%s%s or no zwp_virtual_keyboard_manager_v1\n",
                     seat_name ? " named " : "", seat_name ? seat_name : "");
        return 1;
    }
    zwp_virtual_keyboard_v1* keyboard =
        zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(globals.manager, globals.seat);
    if (!send_keymap(keyboard, layout->text) || wl_display_roundtrip(display) < 0) {
        std::fprintf(stderr, "virtual_keyboard: the keymap did not go out\n");
        return 1;
    }
    std::cout << "ok" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<uint32_t> keys;
        bool ctrl = false;
        if (const std::string error = keys_of(*layout, line, keys, ctrl); !error.empty()) {
            std::cout << "error: " << error << std::endl;
            continue;
        }
        const uint32_t control = layout->codes.at(XKB_KEY_Control_L);
        if (ctrl) {
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), control, WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_virtual_keyboard_v1_modifiers(keyboard, layout->ctrl_mask, 0, 0, 0);
        }
        for (const uint32_t key : keys) {
            const uint32_t t = now_ms();
            zwp_virtual_keyboard_v1_key(keyboard, t, key, WL_KEYBOARD_KEY_STATE_PRESSED);
            zwp_virtual_keyboard_v1_key(keyboard, t, key, WL_KEYBOARD_KEY_STATE_RELEASED);
        }
        if (ctrl) {
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), control, WL_KEYBOARD_KEY_STATE_RELEASED);
            zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
        }
        if (wl_display_roundtrip(display) < 0) {
            std::fprintf(stderr, "virtual_keyboard: the connection failed\n");
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    zwp_virtual_keyboard_manager_v1_destroy(globals.manager);
    wl_seat_destroy(globals.seat);
    wl_registry_destroy(registry);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
