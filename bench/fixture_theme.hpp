#pragma once
// The full fixture theme as the active one, installed once per benchmark binary.

#include <cstdlib>
#include <utility>

#include "theme/active.hpp"
#include "theme/search.hpp"

namespace bench_support {

inline void install_fixture() {
    static const bool done = [] {
        auto theme = tovik::theme::load_theme_file(TOVIK_SOURCE_DIR "/tovik/tests/fixtures/themes/full");
        if (!theme) std::abort();
        tovik::set_active_theme(std::move(*theme));
        return true;
    }();
    (void)done;
}

}  // namespace bench_support
