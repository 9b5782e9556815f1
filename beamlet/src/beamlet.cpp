/*
 * Finds the address to show and paints the QR code that carries it. local_ip() lets the kernel
 * choose a source address by connecting a datagram socket and reads that choice back;
 * render_qr_rgba() scales a code to whole pixels inside a fixed raster. The two share no state.
 */
#include "beamlet.hpp"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "tovik.hpp"

namespace beamlet {

using tovik::platform::UniqueFd;

std::string local_ip() {
    static constexpr const char* FALLBACK = "127.0.0.1";
    // Any routable address picks the outgoing route; a UDP connect sends nothing to it.
    static constexpr uint32_t PROBE_ADDRESS = 0x01010101;  // 1.1.1.1
    static constexpr uint16_t PROBE_PORT = 80;

    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return FALLBACK;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    // Address and port are both zero here, which leaves the choice of the local address to the
    // connect below.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return FALLBACK;
    sockaddr_in probe{};
    probe.sin_family = AF_INET;
    probe.sin_port = htons(PROBE_PORT);
    probe.sin_addr.s_addr = htonl(PROBE_ADDRESS);
    while (::connect(fd.get(), reinterpret_cast<sockaddr*>(&probe), sizeof probe) != 0)
        if (errno != EINTR) return FALLBACK;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return FALLBACK;
    char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr) return FALLBACK;
    return text;
}

std::vector<uint8_t> render_qr_rgba(const qrcodegen::QrCode& code) {
    constexpr size_t ROW_BYTES = size_t{QR_SIDE} * 4;
    std::vector<uint8_t> rgba(ROW_BYTES * QR_SIDE, 255);
    const auto n = static_cast<uint32_t>(code.getSize());
    // Whole pixels keep the modules equally wide; half of the remainder goes to the margin. For n
    // = 25, module is 17, 23 pixels are left over and margin is 32 + 11 = 43, so the code covers
    // pixels 43 to 467 and leaves 44 after it.
    const uint32_t module = QR_CODE_AREA / n;
    const uint32_t margin = QR_MIN_MARGIN + QR_CODE_AREA % n / 2;
    for (uint32_t y = 0; y < n; ++y) {
        uint8_t* first_row = rgba.data() + (margin + y * module) * ROW_BYTES;
        // A row without dark modules is already white from the fill and needs no copying.
        bool any_dark = false;
        for (uint32_t x = 0; x < n; ++x) {
            if (!code.getModule(static_cast<int>(x), static_cast<int>(y))) continue;
            any_dark = true;
            uint8_t* pixel = first_row + (margin + x * module) * 4;
            // Alpha keeps the 255 of the fill, so dark modules are opaque.
            for (uint32_t i = 0; i < module; ++i, pixel += 4) pixel[0] = pixel[1] = pixel[2] = 0;
        }
        // The module's other pixel rows are copies of its first.
        if (any_dark)
            for (uint32_t row = 1; row < module; ++row) std::memcpy(first_row + row * ROW_BYTES, first_row, ROW_BYTES);
    }
    return rgba;
}

}  // namespace beamlet
