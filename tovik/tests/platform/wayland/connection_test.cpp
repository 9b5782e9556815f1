#include "platform/wayland/connection.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tovik::platform {
namespace {

// Sets or unsets a variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(Connection, FailureExplainsItselfInOneValue) {
    struct Case {
        const char* runtime_dir;
        std::string message;
    } cases[] = {
        {"/tmp", "cannot reach a compositor: No such file or directory"},
        {nullptr, "XDG_RUNTIME_DIR is invalid or not set in the environment."},
    };
    for (const Case& c : cases) {
        ScopedEnv socket("WAYLAND_SOCKET", nullptr);
        ScopedEnv display("WAYLAND_DISPLAY", "tovik-no-such-compositor");
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime_dir);
        testing::internal::CaptureStderr();
        auto connection = Connection::connect();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        ASSERT_FALSE(connection.has_value());
        EXPECT_EQ(connection.error().to_string(), c.message);
    }
}

}  // namespace
}  // namespace tovik::platform
