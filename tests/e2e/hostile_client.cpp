// A hostile clipboard client for the whole-program tests, over the wlroots data-control protocol
// that sway offers: it makes the compositor send another client a burst of events.
//
//   hostile_client offer N   takes the selection with a source offering N types: N - 1 made-up
//                            ones, then "text/plain;charset=utf-8", whose requests it answers
//                            with "hostile offer"; prints "offered" once the compositor has it
//   hostile_client paste N   sends N requests for the current selection's text, each with a
//                            pipe it never reads; prints "requested N" once the compositor has
//                            them all
//
// Either then holds what it made (the source, the unread pipes) until its standard input ends.
// Requests leave as fast as the compositor takes them: the client waits for its socket instead
// of letting libwayland find it full.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <wayland-client.h>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

constexpr const char* kText = "text/plain;charset=utf-8";

struct State {
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_offer_v1* newest = nullptr;  // the offer being announced
    bool newest_has_text = false;
    zwlr_data_control_offer_v1* selection = nullptr;
    bool selection_has_text = false;
    bool cancelled = false;
    wl_event_queue* reader = nullptr;  // see read_all
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto& state = *static_cast<State*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && state.seat == nullptr)
        state.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
        state.manager = static_cast<zwlr_data_control_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {on_global, on_global_remove};

const zwlr_data_control_offer_v1_listener kOffer = {
    .offer =
        [](void* data, zwlr_data_control_offer_v1* offer, const char* mime) {
            auto& state = *static_cast<State*>(data);
            if (offer == state.newest && std::strcmp(mime, kText) == 0) state.newest_has_text = true;
        },
};

const zwlr_data_control_device_v1_listener kDevice = {
    .data_offer =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            auto& state = *static_cast<State*>(data);
            if (state.newest) zwlr_data_control_offer_v1_destroy(state.newest);
            state.newest = offer;
            state.newest_has_text = false;
            zwlr_data_control_offer_v1_add_listener(offer, &kOffer, data);
        },
    .selection =
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            auto& state = *static_cast<State*>(data);
            // The offer announced last becomes the selection; any other is done with.
            if (state.selection) zwlr_data_control_offer_v1_destroy(state.selection);
            if (state.newest && state.newest != offer) zwlr_data_control_offer_v1_destroy(state.newest);
            state.selection_has_text = offer != nullptr && offer == state.newest && state.newest_has_text;
            state.selection = offer;
            state.newest = nullptr;
        },
    .finished = [](void*, zwlr_data_control_device_v1*) {},
};

const zwlr_data_control_source_v1_listener kSource = {
    .send =
        [](void*, zwlr_data_control_source_v1*, const char*, int32_t fd) {
            static const char kAnswer[] = "hostile offer";
            // A requester that does not read gets nothing rather than holding this client up.
            fcntl(fd, F_SETFL, O_NONBLOCK);
            if (write(fd, kAnswer, sizeof kAnswer - 1) < 0) {}
            close(fd);
        },
    .cancelled = [](void* data, zwlr_data_control_source_v1*) { static_cast<State*>(data)->cancelled = true; },
};

// What waits in libwayland's 4 KiB buffer: it is written out before it could fill, and a full
// socket is waited for instead of failing the connection.
struct Pacer {
    wl_display* display;
    size_t bytes = 0;
    size_t fds = 0;

    bool before(size_t request_bytes, size_t request_fds) {
        if (bytes + request_bytes > 2048 || fds + request_fds > 16) {
            if (!flush()) return false;
        }
        bytes += request_bytes;
        fds += request_fds;
        return true;
    }
    bool flush() {
        while (wl_display_flush(display) < 0) {
            if (errno != EAGAIN) return false;
            pollfd out{wl_display_get_fd(display), POLLOUT, 0};
            if (poll(&out, 1, -1) < 0 && errno != EINTR) return false;
        }
        bytes = fds = 0;
        return true;
    }
};

// A string argument's bytes on the wire: its length, the text and its NUL, padded to 4.
size_t wire_size(const std::string& text) { return 4 + (text.size() + 1 + 3) / 4 * 4; }

bool say(const char* format, unsigned long value = 0) {
    std::printf(format, value);
    std::printf("\n");
    return std::fflush(stdout) == 0;
}

// Reads everything the socket holds before dispatching any of it: this client also hears of
// its own bursts, and the compositor drops it too if it lets the socket fill. A read may begin
// only while the reader's queue is empty, so the reads go through one that never gets events.
bool read_all(State& state, int timeout) {
    for (;;) {
        if (wl_display_prepare_read_queue(state.display, state.reader) != 0) return false;
        pollfd in{wl_display_get_fd(state.display), POLLIN, 0};
        if (poll(&in, 1, timeout) <= 0 || !(in.revents & POLLIN)) {
            wl_display_cancel_read(state.display);
            return !(in.revents & (POLLERR | POLLHUP));
        }
        if (wl_display_read_events(state.display) < 0) return false;
        timeout = 0;
    }
}

// A roundtrip that reads as read_all does.
bool sync(State& state) {
    bool done = false;
    static constexpr wl_callback_listener kDone = {
        .done = [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback* callback = wl_display_sync(state.display);
    wl_callback_add_listener(callback, &kDone, &done);
    while (!done) {
        if (wl_display_flush(state.display) < 0 && errno != EAGAIN) break;
        if (!read_all(state, -1) || wl_display_dispatch_pending(state.display) < 0) break;
    }
    wl_callback_destroy(callback);
    return done;
}

// Dispatches until standard input ends (or the source is cancelled, for an owner).
int hold(State& state, bool owner) {
    for (;;) {
        if (wl_display_dispatch_pending(state.display) < 0 || wl_display_flush(state.display) < 0) return 1;
        pollfd fds[2] = {{wl_display_get_fd(state.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (!read_all(state, 0) || wl_display_dispatch_pending(state.display) < 0) return 1;
        if (owner && state.cancelled) return say("cancelled") ? 0 : 1;
        if (fds[1].revents & (POLLIN | POLLHUP)) {
            char chunk[256];
            if (read(STDIN_FILENO, chunk, sizeof chunk) <= 0) return 0;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return 1;
    }
}

int offer(State& state, zwlr_data_control_device_v1* device, unsigned long count) {
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(state.manager);
    zwlr_data_control_source_v1_add_listener(source, &kSource, &state);
    Pacer pacer{state.display};
    for (unsigned long i = 0; i < count; ++i) {
        const std::string type = i + 1 == count ? std::string(kText) : "text/x-burst-" + std::to_string(i);
        if (!pacer.before(8 + wire_size(type), 0)) return 1;
        zwlr_data_control_source_v1_offer(source, type.c_str());
    }
    zwlr_data_control_device_v1_set_selection(device, source);
    if (!pacer.flush() || !sync(state)) return 1;
    if (!say("offered")) return 1;
    const int status = hold(state, true);
    zwlr_data_control_source_v1_destroy(source);
    return status;
}

int paste(State& state, unsigned long count) {
    // Each unread pipe holds a descriptor here.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    Pacer pacer{state.display};
    if (!pacer.flush()) return 1;
    while (state.selection == nullptr)
        if (!read_all(state, -1) || wl_display_dispatch_pending(state.display) < 0) return 1;
    if (!state.selection_has_text) {
        std::fprintf(stderr, "hostile_client: the selection offers no %s\n", kText);
        return 1;
    }
    std::vector<int> unread;
    unread.reserve(count);
    for (unsigned long i = 0; i < count; ++i) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) < 0) {
            std::fprintf(stderr, "hostile_client: pipe %lu: %s\n", i, std::strerror(errno));
            return 1;
        }
        if (!pacer.before(8 + wire_size(kText), 1)) return 1;
        // libwayland sends a copy of the write end.
        zwlr_data_control_offer_v1_receive(state.selection, kText, ends[1]);
        close(ends[1]);
        unread.push_back(ends[0]);
    }
    if (!pacer.flush() || !sync(state)) return 1;
    if (!say("requested %lu", count)) return 1;
    const int status = hold(state, false);
    for (int fd : unread) close(fd);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    char* end = nullptr;
    const unsigned long count = argc == 3 ? std::strtoul(argv[2], &end, 10) : 0;
    if ((mode != "offer" && mode != "paste") || count == 0 || *end != '\0') {
        std::fprintf(stderr, "usage: hostile_client offer|paste COUNT\n");
        return 2;
    }
    State state;
    state.display = wl_display_connect(nullptr);
    if (state.display == nullptr) {
        std::fprintf(stderr, "hostile_client: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(state.display);
    wl_registry_add_listener(registry, &kRegistry, &state);
    wl_display_roundtrip(state.display);
    if (state.seat == nullptr || state.manager == nullptr) {
        std::fprintf(stderr, "hostile_client: the compositor offers no seat or no zwlr_data_control_manager_v1\n");
        return 1;
    }
    zwlr_data_control_device_v1* device = zwlr_data_control_manager_v1_get_data_device(state.manager, state.seat);
    zwlr_data_control_device_v1_add_listener(device, &kDevice, &state);
    state.reader = wl_display_create_queue(state.display);
    const int status = mode == "offer" ? offer(state, device, count) : paste(state, count);
    if (status != 0) std::fprintf(stderr, "hostile_client: the connection failed\n");
    if (state.newest) zwlr_data_control_offer_v1_destroy(state.newest);
    if (state.selection) zwlr_data_control_offer_v1_destroy(state.selection);
    zwlr_data_control_device_v1_destroy(device);
    zwlr_data_control_manager_v1_destroy(state.manager);
    wl_seat_destroy(state.seat);
    wl_registry_destroy(registry);
    wl_event_queue_destroy(state.reader);
    wl_display_disconnect(state.display);
    return status;
}
