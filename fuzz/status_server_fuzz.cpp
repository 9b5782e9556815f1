// One connection of the status server over a socket pair: the input is what the client sends
// before it closes its sending side. The first byte picks small line and request limits so that
// they are reached too. Whatever arrives, the answer is exactly one of the two fixed ones.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include "beamlet.hpp"

using namespace std::chrono_literals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 32 * 1024) return -1;  // the pair's buffer holds the whole request
    beamlet::ServerLimits limits;
    limits.max_line = 16 + (data[0] & 0x0F) * 64;
    limits.max_request = limits.max_line + (data[0] >> 4) * 256;
    limits.receive_time = 1s;
    limits.drain_time = 0ms;
    const std::string_view request(reinterpret_cast<const char*>(data) + 1, size - 1);

    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    tovik::platform::UniqueFd client(ends[0]);
    const int buffer = 256 * 1024;
    ::setsockopt(client.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        std::abort();
    ::shutdown(client.get(), SHUT_WR);

    beamlet::handle_connection(tovik::platform::UniqueFd(ends[1]), limits);

    std::string answer;
    char chunk[512];
    for (ssize_t n; (n = ::recv(client.get(), chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
        answer.append(chunk, size_t(n));
    if (answer != beamlet::status_response() && answer != beamlet::not_found_response()) std::abort();
    return 0;
}
