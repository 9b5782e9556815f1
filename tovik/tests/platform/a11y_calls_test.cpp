// The bridge's objects answering calls with no bus: offsets and coordinates at the ends of what a
// caller's 32 bits hold are answered (the sanitizers catch an overflow on the way), and what the
// calls ask of the toolkit arrives as requests.

#include <cerrno>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "../support/a11y_call_runner.hpp"

namespace tovik::platform {
namespace {

using test_support::A11yCallRunner;

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct Fixture {
    std::vector<A11yActionRequest> requests;
    A11yCallRunner runner{
        A11yTreeUpdate{.nodes = {{1, A11yNode{.role = A11yRole::Window, .children = {2, 3},
                                              .bounds = A11yBounds{0, 0, 100, 100}}},
                                 {2, A11yNode{.role = A11yRole::TextInput, .actions = {A11yAction::SetValue},
                                              .value = "abc", .bounds = A11yBounds{0, 0, 50, 20}}},
                                 // Reaches from near the top of 32 bits far past it.
                                 {3, A11yNode{.role = A11yRole::Label, .bounds = A11yBounds{-1e12, 2147483000.0,
                                                                                            1e12, 1e300}}}}},
        [this](A11yActionRequest request) { requests.push_back(std::move(request)); }};

    const A11yCallRunner::Member& member(std::string_view interface, std::string_view name) const {
        for (const A11yCallRunner::Member& m : runner.members())
            if (m.interface == interface && m.name == name && m.kind == A11yCallRunner::Member::Kind::Method) return m;
        throw std::runtime_error("no member " + std::string(name));
    }
    template <typename... Args>
    int call(NodeId node, std::string_view interface, std::string_view name, const char* types, Args... args) {
        return runner.call("/org/a11y/atspi/accessible/" + std::to_string(node), member(interface, name),
                           [&](sd_bus_message* m) { return sd_bus_message_append(m, types, args...); });
    }
};

TEST(A11yCalls, OffsetsAndPointsAtTheEndsOfThirtyTwoBits) {
    Fixture f;
    constexpr const char* text = "org.a11y.atspi.Text";
    for (int32_t offset : {kMax, kMin, -1, 3}) {
        EXPECT_GE(f.call(2, text, "GetCharacterAtOffset", "i", offset), 0) << offset;
        EXPECT_GE(f.call(2, text, "GetTextAtOffset", "iu", offset, 0u), 0) << offset;
        EXPECT_GE(f.call(2, text, "GetText", "ii", offset, kMax), 0) << offset;
    }
    // The label's extents: y starts near the top and its height is clamped to the top, so the
    // bottom edge lies past 32 bits.
    EXPECT_GE(f.call(3, "org.a11y.atspi.Component", "Contains", "iiu", -5, kMax, 1u), 0);
    EXPECT_EQ(f.call(2, "org.a11y.atspi.Action", "DoAction", "i", 0), -ENOENT);  // offers no Action
    EXPECT_TRUE(f.requests.empty());
}

}  // namespace
}  // namespace tovik::platform
