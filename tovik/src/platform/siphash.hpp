#pragma once
// SipHash-1-3: one compression round per word, three finalization rounds, the 64-bit result.

#include <cstdint>
#include <string_view>

namespace tovik::platform {

uint64_t siphash13(std::string_view bytes, uint64_t k0 = 0, uint64_t k1 = 0) noexcept;

}  // namespace tovik::platform
