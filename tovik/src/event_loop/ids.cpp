/*
 * Hashes a text key into an overlay id, so equal keys name one overlay.
 */
#include "event_loop/ids.hpp"

#include "platform/siphash.hpp"

namespace tovik {

OverlayId OverlayId::from_key(std::string_view key) {
    std::string bytes(key);
    bytes.push_back('\xff');
    return OverlayId{static_cast<uint32_t>(platform::siphash13(bytes))};
}

}  // namespace tovik
