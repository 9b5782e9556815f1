// An input method for the whole-program tests, over the input-method v2 protocol that sway
// offers: it reads commands from standard input, one per line, and sends each to the text input
// the compositor activates it for:
//   commit TEXT      commit_string(TEXT), then commit
//   delete B A       delete_surrounding_text(B, A), then commit
//   burst N TEXT     N times commit_string(TEXT) and commit, as fast as the compositor takes them
//   preedit B E TEXT set_preedit_string(TEXT, B, E), then commit; without TEXT the composition
//                    ends with nothing committed
//   roundtrip        nothing but a round trip: its answer says the input method exists at the
//                    compositor
// It prints "active" or "inactive" when the compositor activates or deactivates it, "sent" after
// each command has reached the compositor, and "unavailable" before it exits when the seat has
// another input method. It ends at the end of its input.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include <wayland-client.h>

#include "input-method-unstable-v2-client-protocol.h"

namespace {

struct State {
    wl_seat* seat = nullptr;
    zwp_input_method_manager_v2* manager = nullptr;
    zwp_input_method_v2* method = nullptr;
    uint32_t serial = 0;  // done events so far: the serial a commit names
    bool pending_active = false;
    bool active = false;
    bool unavailable = false;
};

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& state = *static_cast<State*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && state.seat == nullptr)
        state.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwp_input_method_manager_v2_interface.name) == 0)
        state.manager = static_cast<zwp_input_method_manager_v2*>(
            wl_registry_bind(registry, name, &zwp_input_method_manager_v2_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener = {on_global, on_global_remove};

const zwp_input_method_v2_listener method_listener = {
    .activate = [](void* data, zwp_input_method_v2*) { static_cast<State*>(data)->pending_active = true; },
    .deactivate = [](void* data, zwp_input_method_v2*) { static_cast<State*>(data)->pending_active = false; },
    .surrounding_text = [](void*, zwp_input_method_v2*, const char*, uint32_t, uint32_t) {},
    .text_change_cause = [](void*, zwp_input_method_v2*, uint32_t) {},
    .content_type = [](void*, zwp_input_method_v2*, uint32_t, uint32_t) {},
    .done =
        [](void* data, zwp_input_method_v2*) {
            auto& state = *static_cast<State*>(data);
            ++state.serial;
            if (state.pending_active != state.active) say(state.pending_active ? "active" : "inactive");
            state.active = state.pending_active;
        },
    .unavailable = [](void* data, zwp_input_method_v2*) { static_cast<State*>(data)->unavailable = true; },
};

// Sends `count` commits of `text` without waiting for answers: the requests go out whenever about
// 2 KiB wait, and a full socket is waited for instead of failing the connection.
bool burst(State& state, wl_display* display, unsigned long count, const std::string& text) {
    const size_t per_commit = 8 + 4 + (text.size() + 1 + 3) / 4 * 4 + 12;
    size_t waiting = 0;
    for (unsigned long i = 0; i < count; ++i) {
        if (waiting + per_commit > 2048) {
            while (wl_display_flush(display) < 0) {
                if (errno != EAGAIN) return false;
                pollfd out{wl_display_get_fd(display), POLLOUT, 0};
                if (poll(&out, 1, -1) < 0 && errno != EINTR) return false;
            }
            waiting = 0;
        }
        zwp_input_method_v2_commit_string(state.method, text.c_str());
        zwp_input_method_v2_commit(state.method, state.serial);
        waiting += per_commit;
    }
    return true;
}

bool run_command(State& state, wl_display* display, const std::string& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "burst") {
        unsigned long count = 0;
        std::string text;
        if (!(words >> count >> text) || !burst(state, display, count, text)) return false;
        if (wl_display_roundtrip(display) < 0) return false;
        say("sent");
        return true;
    }
    if (verb == "roundtrip") {
        if (wl_display_roundtrip(display) < 0) return false;
        say("sent");
        return true;
    }
    if (verb == "commit") {
        std::string text = line.size() > 7 ? line.substr(7) : std::string();
        zwp_input_method_v2_commit_string(state.method, text.c_str());
    } else if (verb == "preedit") {
        int32_t begin = 0, end = 0;
        if (!(words >> begin >> end)) return false;
        std::string text;
        std::getline(words >> std::ws, text);
        zwp_input_method_v2_set_preedit_string(state.method, text.c_str(), begin, end);
    } else if (verb == "delete") {
        uint32_t before = 0, after = 0;
        if (!(words >> before >> after)) return false;
        zwp_input_method_v2_delete_surrounding_text(state.method, before, after);
    } else {
        return false;
    }
    zwp_input_method_v2_commit(state.method, state.serial);
    if (wl_display_roundtrip(display) < 0) return false;
    say("sent");
    return true;
}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "input_method: no Wayland display\n");
        return 1;
    }
    State state;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &state);
    wl_display_roundtrip(display);
    if (state.seat == nullptr || state.manager == nullptr) {
        std::fprintf(stderr, "input_method: the compositor offers no seat or no zwp_input_method_manager_v2\n");
        return 1;
    }
    state.method = zwp_input_method_manager_v2_get_input_method(state.manager, state.seat);
    zwp_input_method_v2_add_listener(state.method, &method_listener, &state);
    wl_display_roundtrip(display);

    std::string buffer;
    while (!state.unavailable) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display);
            continue;
        }
        if (fds[0].revents & POLLIN) {
            if (wl_display_read_events(display) < 0) return 1;
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) return 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char chunk[512];
            const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<size_t>(n));
            for (size_t end; (end = buffer.find('\n')) != std::string::npos; buffer.erase(0, end + 1)) {
                if (!run_command(state, display, buffer.substr(0, end))) {
                    std::fprintf(stderr, "input_method: cannot run '%s'\n", buffer.substr(0, end).c_str());
                    return 1;
                }
            }
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
    }
    if (state.unavailable) say("unavailable");
    zwp_input_method_v2_destroy(state.method);
    zwp_input_method_manager_v2_destroy(state.manager);
    wl_seat_destroy(state.seat);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
