#pragma once
// Float to integer without undefined behaviour: NaN gives 0, out-of-range values clamp to the
// target's limits, everything else truncates toward zero.

#include <cmath>
#include <concepts>
#include <limits>

namespace tovik {

template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F value) noexcept {
    if (std::isnan(value)) return 0;
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    // The largest integer limits are not exactly representable; compare against the power of
    // two just above them instead.
    constexpr F hi = static_cast<F>(std::numeric_limits<I>::max());
    if (value <= lo) return std::numeric_limits<I>::min();
    if (value >= hi) return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}

}  // namespace tovik
