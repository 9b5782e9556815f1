// The run's error texts and the loop's own steps, without a compositor.

#include "event_loop/run.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(RunError, DisplaysOneLinePerVariant) {
    struct Case {
        RunError error;
        const char* text;
        bool during_init;
    };
    const Case cases[] = {
        {RunError::connect("cannot reach a compositor: No such file or directory"),
         "Wayland connection failed: cannot reach a compositor: No such file or directory", true},
        {RunError::registry("wl_display_roundtrip: Broken pipe"),
         "Wayland registry init failed: wl_display_roundtrip: Broken pipe", true},
        {RunError::event_loop("sigaction", "Invalid argument"),
         "event-loop setup failed: sigaction: Invalid argument", true},
        {RunError::protocol_unavailable("wl_shm", platform::BindError::NotPresent),
         "Wayland protocol `wl_shm` unavailable: NotPresent", true},
        {RunError::protocol_unavailable("xdg_wm_base", platform::BindError::UnsupportedVersion),
         "Wayland protocol `xdg_wm_base` unavailable: UnsupportedVersion", true},
        {RunError::protocol({"zwlr_layer_shell_v1", 12, 1, "invalid layer 7"}),
         "Wayland protocol error: zwlr_layer_shell_v1@12: error 1: invalid layer 7", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.text);
        EXPECT_EQ(fmt::format("{}", c.error), c.text);
        EXPECT_EQ(c.error.during_init(), c.during_init) << c.text;
    }
}

}  // namespace
}  // namespace tovik
