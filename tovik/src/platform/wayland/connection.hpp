#pragma once
// The connection to the compositor, and the reactor source that reads, dispatches and sends its
// messages. libwayland tells which object and code a protocol error came with but keeps the
// compositor's message to itself, writing it only to its log; the connection installs a log
// handler that records those lines so protocol_error() can give the whole error.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <wayland-client.h>

#include "platform/error.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/proxy.hpp"
#include "platform/wayland/socket_pump.hpp"

namespace tovik::platform {

struct ProtocolError {
    std::string interface;  // of the object the error was posted on
    uint32_t object_id = 0;
    uint32_t code = 0;
    std::string message;  // the compositor's text; empty when none was recorded

    // "zwlr_layer_shell_v1@12: error 1: invalid layer 7"
    std::string to_string() const;
};

// Reads a line of libwayland's log as the report of a protocol error ("iface@id: error N: text").
std::optional<ProtocolError> parse_protocol_error_line(std::string_view line);

class Connection {
public:
    // Connects as the environment says (WAYLAND_SOCKET, else WAYLAND_DISPLAY under
    // XDG_RUNTIME_DIR).
    static std::expected<std::unique_ptr<Connection>, WaylandError> connect();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    wl_display* display() const { return m_display; }

    // Puts a SocketPump between libwayland and the compositor (platform/wayland/socket_pump.hpp),
    // before the first request.
    LoopResult<> pump_socket();

    // Sends every queued request and dispatches events until the compositor has answered them.
    LoopResult<> roundtrip();

    // The protocol error that ended the connection, if that is what ended it.
    std::optional<ProtocolError> protocol_error() const;

    // The error of a libwayland call that just failed: the connection's own error when it has
    // one, else errno.
    LoopError failure(const char* call) const;

    // How many bytes the compositor has sent that are still unread in the socket.
    size_t bytes_waiting() const;

private:
    explicit Connection(wl_display* display) : m_display(display) {}
    wl_display* m_display;
    std::unique_ptr<SocketPump> m_pump;  // goes after the display, whose end it serves
};

// Makes the connection a source of `reactor`: before each wait it sends queued requests
// (watching for writability while the socket is full) and announces its intent to read; after
// the wait it reads until the socket is empty, for a bounded number of reads, and then
// dispatches what it read; after a burst it waits a little for more and reads and dispatches
// again, until a read finds nothing or the turn's bound is spent, so that the compositor never
// finds the socket full while the turn dispatches; the rest waits for the next turn. After a
// burst it also sends a sync, which a compositor that gave up on the client answers by closing
// the connection. A protocol error prints
// "Protocol error received on display: ..." and a failed send "Error trying to flush the wayland
// display: ..."; both then fail the turn with the input/output error. Remove the source (or end
// the reactor) before the connection ends.
LoopResult<SourceToken> add_wayland_source(Reactor& reactor, Connection& connection);

}  // namespace tovik::platform
