#pragma once
// A compositor of the tests' own on a socket pair: it offers the globals it is given, accepts
// every request of every object without acting on it, and records each request as one line,
// "interface@id.request args", so a test can check what a client sent and in which order; the
// descriptors that requests carry are kept for the test to take. It runs on a thread of its own;
// a client round trip guarantees it has read everything sent before. Events are the test's to
// send, from its own thread through with_client().

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server-core.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace tovik::test_support {

class RecordingCompositor {
public:
    struct Offer {
        const wl_interface* interface;
        int version;
        // Runs with each new binding, on the serving thread: the events a global sends at once.
        void (*on_bind)(wl_resource*) = nullptr;
    };

    explicit RecordingCompositor(const std::vector<Offer>& offers) {
        m_display = wl_display_create();
        m_logger = wl_display_add_protocol_logger(m_display, log_message, this);
        // A bind function is not told the interface: each global carries its own.
        for (const Offer& offer : offers) {
            m_offers.push_back(std::make_unique<Offer>(offer));
            m_globals.push_back(wl_global_create(m_display, offer.interface, offer.version, m_offers.back().get(), bind));
        }
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        m_peer = wl_client_create(m_display, ends[0]);
        // A client that hangs up is destroyed by the server itself.
        m_peer_gone.notify = [](wl_listener* listener, void*) {
            RecordingCompositor* self = wl_container_of(listener, self, m_peer_gone);
            self->m_peer = nullptr;
        };
        wl_client_add_destroy_listener(m_peer, &m_peer_gone);
        m_client_fd = ends[1];
        m_thread = std::thread([this] { serve(); });
    }

    ~RecordingCompositor() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_peer) wl_client_destroy(m_peer);
        for (int fd : m_fds) ::close(fd);
        wl_protocol_logger_destroy(m_logger);
        wl_display_destroy(m_display);
    }
    RecordingCompositor(const RecordingCompositor&) = delete;
    RecordingCompositor& operator=(const RecordingCompositor&) = delete;

    // The client's end, for WAYLAND_SOCKET (taken over by the connection).
    int client_fd() const { return m_client_fd; }

    // The requests recorded since the last take, without the round trips' wl_display.sync.
    std::vector<std::string> take() {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (std::string& line : m_requests) {
            if (line.find("wl_display@") != 0 && line.find("wl_callback@") != 0) out.push_back(std::move(line));
        }
        m_requests.clear();
        return out;
    }

    // The descriptors requests carried since the last take, oldest first; the caller closes them.
    std::vector<int> take_fds() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_fds, {});
    }

    // Runs `act` with the client while the compositor dispatches nothing, then sends what it
    // queued. Server-side objects made in `act` with make_object() record their requests too.
    template <typename Act>
    void with_client(Act&& act) {
        std::lock_guard lock(m_mutex);
        if (!m_peer) return;
        act(m_peer);
        wl_display_flush_clients(m_display);
    }

    // The client's object `id`, inside with_client(); null when there is none.
    static wl_resource* object(wl_client* client, uint32_t id) { return wl_client_get_object(client, id); }

    // A new object of the compositor's own (such as a data offer), inside with_client().
    static wl_resource* make_object(wl_client* client, const wl_interface* interface, int version) {
        wl_resource* resource = wl_resource_create(client, interface, version, 0);
        if (resource) wl_resource_set_dispatcher(resource, dispatch, nullptr, nullptr, nullptr);
        return resource;
    }

    // Offers one more global, announced to the client at once; its index follows the others'.
    size_t add_global(const Offer& offer) {
        std::lock_guard lock(m_mutex);
        m_offers.push_back(std::make_unique<Offer>(offer));
        m_globals.push_back(wl_global_create(m_display, offer.interface, offer.version, m_offers.back().get(), bind));
        wl_display_flush_clients(m_display);
        return m_globals.size() - 1;
    }

    // Withdraws the `index`-th global offered.
    void remove_global(size_t index) {
        std::lock_guard lock(m_mutex);
        wl_global_destroy(m_globals.at(index));
        wl_display_flush_clients(m_display);
    }

    // Sends event `opcode` without arguments to the client's object `id`.
    void post(uint32_t id, uint32_t opcode) {
        std::lock_guard lock(m_mutex);
        if (!m_peer) return;
        if (wl_resource* resource = wl_client_get_object(m_peer, id)) wl_resource_post_event(resource, opcode);
        wl_display_flush_clients(m_display);
    }

private:
    static void log_message(void* data, wl_protocol_logger_type type, const wl_protocol_logger_message* message) {
        if (type != WL_PROTOCOL_LOGGER_REQUEST) return;
        auto* self = static_cast<RecordingCompositor*>(data);
        std::string line = fmt::format("{}@{}.{}", wl_resource_get_class(message->resource),
                                       wl_resource_get_id(message->resource), message->message->name);
        int arg = 0;
        for (const char* c = message->message->signature; *c; ++c) {
            if (*c == '?' || (*c >= '0' && *c <= '9')) continue;
            const wl_argument& a = message->arguments[arg++];
            switch (*c) {
            case 'i': line += fmt::format(" {}", a.i); break;
            case 'u': line += fmt::format(" {}", a.u); break;
            case 'f': line += fmt::format(" {}", wl_fixed_to_double(a.f)); break;
            case 's': line += fmt::format(" \"{}\"", a.s ? a.s : ""); break;
            case 'o': line += a.o ? fmt::format(" @{}", wl_resource_get_id(reinterpret_cast<wl_resource*>(a.o))) : " nil"; break;
            case 'n': line += fmt::format(" new@{}", a.n); break;
            case 'h':
                line += " fd";
                self->m_fds.push_back(a.h);
                break;
            default: line += " ?"; break;
            }
        }
        self->m_requests.push_back(std::move(line));  // under m_mutex: only the serving thread dispatches
    }

    static int dispatch(const void*, void* target, uint32_t opcode, const wl_message* message, wl_argument* args) {
        auto* resource = static_cast<wl_resource*>(target);
        int arg = 0;
        for (const char* c = message->signature; *c; ++c) {
            if (*c == '?' || (*c >= '0' && *c <= '9')) continue;
            if (*c == 'n' && message->types[arg]) make(wl_resource_get_client(resource), message->types[arg],
                                                       wl_resource_get_version(resource), args[arg].n);
            ++arg;
        }
        (void)opcode;
        if (std::strcmp(message->name, "destroy") == 0 || std::strcmp(message->name, "release") == 0)
            wl_resource_destroy(resource);
        return 0;
    }

    static wl_resource* make(wl_client* client, const wl_interface* interface, int version, uint32_t id) {
        wl_resource* resource = wl_resource_create(client, interface, version, id);
        if (resource) wl_resource_set_dispatcher(resource, dispatch, nullptr, nullptr, nullptr);
        return resource;
    }

    static void bind(wl_client* client, void* data, uint32_t version, uint32_t id) {
        const auto* offer = static_cast<const Offer*>(data);
        wl_resource* resource = make(client, offer->interface, static_cast<int>(version), id);
        if (resource && offer->on_bind) offer->on_bind(resource);
    }

    void serve() {
        wl_event_loop* loop = wl_display_get_event_loop(m_display);
        pollfd fd{.fd = wl_event_loop_get_fd(loop), .events = POLLIN, .revents = 0};
        while (!m_stop) {
            {
                std::lock_guard lock(m_mutex);
                wl_event_loop_dispatch(loop, 0);
                wl_display_flush_clients(m_display);
            }
            ::poll(&fd, 1, 5);
        }
    }

    wl_display* m_display = nullptr;
    wl_protocol_logger* m_logger = nullptr;
    wl_client* m_peer = nullptr;
    wl_listener m_peer_gone{};
    int m_client_fd = -1;
    std::vector<std::unique_ptr<Offer>> m_offers;
    std::vector<wl_global*> m_globals;
    std::vector<int> m_fds;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The recorded lines without object ids ("wl_surface.attach  0 0"), for order checks: ids vary
// with the run, the kind of an argument is what matters.
inline std::vector<std::string> without_ids(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
        const size_t at = line.find('@'), dot = line.find('.');
        std::string shown = line.substr(0, at) + line.substr(dot);
        for (size_t p = shown.find('@'); p != std::string::npos; p = shown.find('@', p)) {
            size_t end = p + 1;
            while (end < shown.size() && std::isdigit(static_cast<unsigned char>(shown[end]))) ++end;
            shown.erase(p, end - p);
        }
        out.push_back(shown);
    }
    return out;
}

}  // namespace tovik::test_support
