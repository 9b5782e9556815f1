// The protocol glue generated from the toolkit's own XML: names, versions and message
// signatures as the compositors that implement these protocols expect them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wayland/connection.hpp"
#include "platform/wayland/protocols/cursor_shape.hpp"
#include "platform/wayland/protocols/foreign_toplevel.hpp"
#include "platform/wayland/protocols/layer_shell.hpp"
#include "platform/wayland/protocols/session_management.hpp"
#include "platform/wayland/protocols/xdg_shell.hpp"
#include "platform/wayland/proxy.hpp"
#include "platform/wayland/registry.hpp"
#include "tablet-unstable-v2-client-protocol.h"

namespace tovik::platform {
namespace {

// A copy of one wl_message's text. It leaves out the argument interfaces, which are compared by
// address in the test itself.
struct Message {
    std::string name;
    std::string signature;  // libwayland's: a leading "since" version, "?" for nullable
};

// Keeps the order of the list, because a message's position is its opcode on the wire: two
// messages swapped would be a different protocol. With a count of 0 the list is not touched, so it
// may be null.
std::vector<Message> messages(const wl_message* list, int count) {
    std::vector<Message> out;
    for (int i = 0; i < count; ++i) out.push_back({list[i].name, list[i].signature});
    return out;
}

// Lives in the namespace of Message so that the vector comparison inside EXPECT_EQ can find it.
bool operator==(const Message& a, const Message& b) {
    return a.name == b.name && a.signature == b.signature;
}

// GoogleTest finds this by the argument's type and prints a mismatch readably, for example
// set_layer(2u).
void PrintTo(const Message& m, std::ostream* os) { *os << m.name << "(" << m.signature << ")"; }

// What one generated interface must look like. It refers to the generated global, while the other
// fields are spelled out by hand so that they do not follow a change in the XML.
struct Table {
    const wl_interface& interface;
    const char* name;
    int version;
    std::vector<Message> requests;
    std::vector<Message> events;
};

TEST(Protocols, OwnXmlGivesThePublishedInterfaces) {
    // In the signatures n is a new object, o an object, u and i unsigned and signed integers, s a
    // string. So "no?ous" reads as new object, object, nullable object, unsigned integer, string,
    // and "2u" as one unsigned integer in a request that exists since version 2.
    const Table tables[] = {
        {zwlr_layer_shell_v1_interface,
         "zwlr_layer_shell_v1",
         4,
         {{"get_layer_surface", "no?ous"}, {"destroy", "3"}},
         {}},
        {zwlr_layer_surface_v1_interface,
         "zwlr_layer_surface_v1",
         4,
         {{"set_size", "uu"},
          {"set_anchor", "u"},
          {"set_exclusive_zone", "i"},
          {"set_margin", "iiii"},
          {"set_keyboard_interactivity", "u"},
          {"get_popup", "o"},
          {"ack_configure", "u"},
          {"destroy", ""},
          {"set_layer", "2u"}},
         {{"configure", "uuu"}, {"closed", ""}}},
        {wp_cursor_shape_manager_v1_interface,
         "wp_cursor_shape_manager_v1",
         1,
         {{"destroy", ""}, {"get_pointer", "no"}, {"get_tablet_tool_v2", "no"}},
         {}},
        {wp_cursor_shape_device_v1_interface,
         "wp_cursor_shape_device_v1",
         1,
         {{"destroy", ""}, {"set_shape", "uu"}},
         {}},
        {ext_foreign_toplevel_list_v1_interface,
         "ext_foreign_toplevel_list_v1",
         1,
         {{"stop", ""}, {"destroy", ""}},
         {{"toplevel", "n"}, {"finished", ""}}},
        {ext_foreign_toplevel_handle_v1_interface,
         "ext_foreign_toplevel_handle_v1",
         1,
         {{"destroy", ""}},
         {{"closed", ""}, {"done", ""}, {"title", "s"}, {"app_id", "s"}, {"identifier", "s"}}},
        {xdg_session_manager_v1_interface,
         "xdg_session_manager_v1",
         1,
         {{"destroy", ""}, {"get_session", "nu?s"}},
         {}},
        {xdg_session_v1_interface,
         "xdg_session_v1",
         1,
         {{"destroy", ""}, {"remove", ""}, {"add_toplevel", "nos"}, {"restore_toplevel", "nos"}},
         {{"created", "s"}, {"restored", ""}, {"replaced", ""}}},
        {xdg_toplevel_session_v1_interface,
         "xdg_toplevel_session_v1",
         1,
         {{"destroy", ""}, {"rename", "s"}},
         {{"restored", ""}}},
    };
    // The checks do not stop at the first mismatch, so one run shows every table that differs,
    // each under its interface's name.
    for (const Table& t : tables) {
        SCOPED_TRACE(t.name);
        EXPECT_STREQ(t.interface.name, t.name);
        EXPECT_EQ(t.interface.version, t.version);
        EXPECT_EQ(messages(t.interface.methods, t.interface.method_count), t.requests);
        EXPECT_EQ(messages(t.interface.events, t.interface.event_count), t.events);
    }
    // New objects and object arguments name their interfaces.
    EXPECT_EQ(zwlr_layer_shell_v1_interface.methods[0].types[0], &zwlr_layer_surface_v1_interface);
    // Signatures do not say which interface an object has; the types array does, with one entry
    // for each argument. Index 5 is get_popup, counted from zero in the table above.
    EXPECT_EQ(zwlr_layer_surface_v1_interface.methods[5].types[0], &xdg_popup_interface);
    // The signature is "no", so entry 0 is the new device and entry 1 the tablet tool.
    EXPECT_EQ(wp_cursor_shape_manager_v1_interface.methods[2].types[1],
              &zwp_tablet_tool_v2_interface);
    // Here the new object comes with an event, so it is the compositor that creates it.
    EXPECT_EQ(ext_foreign_toplevel_list_v1_interface.events[0].types[0],
              &ext_foreign_toplevel_handle_v1_interface);
    EXPECT_EQ(xdg_session_manager_v1_interface.methods[1].types[0], &xdg_session_v1_interface);
    // Request 2 is add_toplevel with "nos": entry 0 is the session object it creates, entry 1 the
    // toplevel it is given.
    EXPECT_EQ(xdg_session_v1_interface.methods[2].types[0], &xdg_toplevel_session_v1_interface);
    EXPECT_EQ(xdg_session_v1_interface.methods[2].types[1], &xdg_toplevel_interface);
    // The enums the toolkit sends.
    EXPECT_EQ(ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_ON_DEMAND, 2);
    // The anchors are bits that can be combined, so the right edge is 8 and not the fourth number
    // in a row.
    EXPECT_EQ(ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT, 8);
    EXPECT_EQ(WP_CURSOR_SHAPE_DEVICE_V1_SHAPE_DEFAULT, 1);
    EXPECT_EQ(WP_CURSOR_SHAPE_DEVICE_V1_SHAPE_ZOOM_OUT, 34);
    EXPECT_EQ(XDG_SESSION_MANAGER_V1_REASON_LAUNCH, 1);
}

// Each expected version is the smallest of what the compositor announces, what the glue was
// generated for and the upper end of the range. If that falls below the lower end, binding fails.
// With 7, 5 and {1, 6} it is 5; with 5, 2 and {3, 5} it is 2, under 3, hence UnsupportedVersion.
TEST(Protocols, BindVersionIsCappedAtTheRangeAndTheGlue) {
    struct Case {
        uint32_t announced, generated;
        VersionRange range;
        std::expected<uint32_t, BindError> expected;
    } cases[] = {
        {7, 6, {1, 6}, 6},  // compositor newer than we accept
        {5, 4, {1, 4}, 4},
        {4, 5, {1, 6}, 4},  // glue older than the range: wl_compositor 5 in libwayland 1.21
        {7, 5, {1, 6}, 5},
        {2, 5, {1, 6}, 2},
        {1, 1, {1, 1}, 1},
        {2, 5, {3, 5}, std::unexpected(BindError::UnsupportedVersion)},
        {5, 2, {3, 5}, std::unexpected(BindError::UnsupportedVersion)},
    };
    for (const Case& c : cases) {
        // The two versions name the case in a failure message, as the cases have no names of their
        // own.
        SCOPED_TRACE(testing::Message() << c.announced << " " << c.generated);
        EXPECT_EQ(bind_version(c.announced, c.generated, c.range), c.expected);
    }
    EXPECT_EQ(fmt::format("{}", BindError::NotPresent), "NotPresent");
    EXPECT_EQ(fmt::format("{}", BindError::UnsupportedVersion), "UnsupportedVersion");
}

// A line must read as interface, @, object id, ": error ", code, ": " and the message. The parts
// are checked one by one, and to_string must give back the same line.
TEST(Protocols, ProtocolErrorLinesOfTheLogAreRecognised) {
    auto error = parse_protocol_error_line("zwlr_layer_shell_v1@12: error 1: Invalid layer 7");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->interface, "zwlr_layer_shell_v1");
    EXPECT_EQ(error->object_id, 12u);
    EXPECT_EQ(error->code, 1u);
    EXPECT_EQ(error->message, "Invalid layer 7");
    EXPECT_EQ(error->to_string(), "zwlr_layer_shell_v1@12: error 1: Invalid layer 7");
    // The message may contain a colon itself: what follows the code is kept whole and not split
    // again. Code 0 is a valid code.
    EXPECT_EQ(parse_protocol_error_line("wl_display@1: error 0: invalid object 3: id")->message,
              "invalid object 3: id");
    // Each of these breaks the form in one place or more: no object at all, an empty interface
    // name, an id that is no number, a missing code, and a word other than "error".
    for (const char* other :
         {"error: XDG_RUNTIME_DIR not set in the environment.", "@3: error 1: x",
          "wl_surface@x: error 1: x", "wl_surface@3: error x", "wl_surface@3: warning 1: x"}) {
        EXPECT_FALSE(parse_protocol_error_line(other).has_value()) << other;
    }
}

}  // namespace
}  // namespace tovik::platform
