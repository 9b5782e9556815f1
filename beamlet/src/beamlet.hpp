#pragma once
// What the status screen shows and serves: the machine's address, its QR code raster, and the
// HTTP status server, which answers every request on its port with one of two fixed JSON
// documents, on a thread of its own that multiplexes its connections.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <qrcodegen.hpp>

#include "tovik.hpp"

namespace beamlet {

inline constexpr uint16_t STATUS_PORT = 8080;

// The address of the interface that outgoing traffic would leave by, dotted decimal; "127.0.0.1"
// when there is no route or any socket call fails. Sends nothing.
std::string local_ip();

inline constexpr uint32_t QR_SIDE = 512;        // pixels of the raster, each way
inline constexpr uint32_t QR_CODE_AREA = 448;   // at most this much of it holds modules
inline constexpr uint32_t QR_MIN_MARGIN = 32;

// The code drawn into a QR_SIDE × QR_SIDE RGBA raster, row by row: white, with each dark module
// a black square of floor(448 / n) pixels (n modules a side), centred to within a pixel. The
// encoder's quiet zone is not drawn; the margin of at least 32 pixels stands in for it.
std::vector<uint8_t> render_qr_rgba(const qrcodegen::QrCode& code);
inline constexpr std::string_view STATUS_PATH = "/api/v1/status";

// The complete response bytes of the two answers.
std::string_view status_response() noexcept;
std::string_view not_found_response() noexcept;

inline constexpr size_t MAX_CONNECTIONS = 512;

// Bounds that keep one slow or hostile client from holding the server or its memory.
struct ServerLimits {
    std::chrono::milliseconds receive_time{5000};  // whole request, from accept
    std::chrono::milliseconds send_time{5000};
    size_t max_line = 8 * 1024;
    size_t max_request = 64 * 1024;
    // After answering, what the client still sends is read and dropped for this long (and up
    // to this many bytes), so closing does not reset the connection under the answer.
    std::chrono::milliseconds drain_time{100};
    size_t max_drain = 64 * 1024;
    // Open connections at most; a new one past it closes the oldest that only waits for its
    // client to close after its answer, or else the one that has waited longest for its request.
    size_t max_connections = MAX_CONNECTIONS;
};

// The listening socket on 0.0.0.0:`port` (0 picks a free port), with a queue of MAX_CONNECTIONS;
// the system's error text on failure.
std::expected<tovik::platform::UniqueFd, std::string> listen_on(uint16_t port);

// Reads one request from `connection`, answers it and closes the connection, as the server does
// with each of its connections.
void handle_connection(tovik::platform::UniqueFd connection, const ServerLimits& limits = {});

// Accepts connections on `listener` and answers them, all at once on this thread, forever: each
// turn serves the connections that are ready and takes on a bounded number of new ones, so that
// a stream of new clients never holds up a request that has come. Returns only when it cannot
// watch the listener, after reporting it on standard error.
void serve(int listener, const ServerLimits& limits = {});

// The server thread's body: listens on `port`, logs that it does, and serves forever. When the
// port cannot be opened it reports "Beamlet server bind" on standard error and returns.
void run_rest_server(uint16_t port);

}  // namespace beamlet
