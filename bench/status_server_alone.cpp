// Beamlet's status server on its own, for load from other clients (wrk in
// bench/status_server_vs_nginx.sh): it serves on the port given, on all IPv4 interfaces, until it
// is killed. Usage: status_server_alone PORT

#include <cstdio>
#include <cstdlib>

#include "beamlet.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: status_server_alone PORT\n", stderr);
        return 2;
    }
    auto listener = beamlet::listen_on(static_cast<uint16_t>(std::atoi(argv[1])));
    if (!listener) {
        std::fprintf(stderr, "status_server_alone: %s\n", listener.error().c_str());
        return 1;
    }
    beamlet::serve(listener->get());
    return 1;
}
