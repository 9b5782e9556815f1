// Cursor images from a small theme of the test's own, shown on a wl_pointer of the recording
// compositor: which image each request carries, at which scale, and the warnings.

#include "platform/wayland/cursor_theme.hpp"

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"
#include "../../support/recording_compositor.hpp"
#include "../../support/temp_dir.hpp"

namespace tovik::platform {
namespace {

using test_support::RecordingCompositor;
using test_support::TempDir;

// The nominal size is what a theme is searched by, and the pixel size is independent of it: the
// arrow of nominal size 24 is only 4 by 4 pixels. The hotspot is in pixels of the image.
struct Image {
    uint32_t nominal, width, height, xhot, yhot;
};

// An Xcursor file holding `images`, one table entry each.
std::string xcursor(const std::vector<Image>& images) {
    std::string out;
    // Appends the value lowest byte first, whatever the host's byte order: 0x10000 becomes 00 00
    // 01 00.
    const auto u32 = [&out](uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    // The sizes are in bytes and must match what is written below: the magic and three numbers
    // make 16, three numbers per table entry 12, nine numbers before the pixels 36.
    constexpr uint32_t kImageType = 0xfffd0002, kHeader = 16, kEntry = 12, kImageHeader = 36;
    out += "Xcur";
    u32(kHeader);
    u32(0x10000);
    u32(static_cast<uint32_t>(images.size()));
    // Offset of the first image, just past the table. With two images that is 16 + 2 * 12 = 40; a
    // first image of 4 by 4 pixels takes 36 + 64 bytes, so the second is entered at 140. The loop
    // that writes the images must keep the table's order, or these offsets point at the wrong
    // data.
    uint32_t position = kHeader + kEntry * static_cast<uint32_t>(images.size());
    for (const Image& image : images) {
        u32(kImageType);
        u32(image.nominal);
        u32(position);
        position += kImageHeader + 4 * image.width * image.height;
    }
    for (const Image& image : images) {
        // Type and nominal size repeat those of the image's table entry.
        for (uint32_t value : {kImageHeader, kImageType, image.nominal, 1u, image.width, image.height, image.xhot,
                               image.yhot, 0u})
            u32(value);
        for (uint32_t i = 0; i < image.width * image.height; ++i) u32(0xff000000);
    }
    return out;
}

// A theme "tiny" with an arrow and an xterm cursor, but no "text" name, at two sizes each.
class CursorTheme : public testing::Test {
protected:
    // The versions offered are the ones SetUp() binds: 4, 1 and 7.
    CursorTheme() : server({{&wl_compositor_interface, 4}, {&wl_shm_interface, 1}, {&wl_seat_interface, 7}}) {}

    void SetUp() override {
        // Each cursor has its own pixel size at each nominal size, so the size of an attached
        // buffer tells which image was chosen.
        themes.write("tiny/cursors/left_ptr", xcursor({{24, 4, 4, 2, 2}, {48, 8, 8, 4, 4}}));
        themes.write("tiny/cursors/xterm", xcursor({{24, 6, 4, 3, 2}, {48, 12, 8, 6, 4}}));
        // Gives the default theme the images of "tiny", which the test of a missing theme relies
        // on.
        themes.write("default/index.theme", "[Icon Theme]\nInherits=tiny\n");
        // libwayland-cursor reads its search path from the environment.
        setenv("XCURSOR_PATH", themes.path().c_str(), 1);
        // libwayland-client connects over the descriptor named here instead of looking up a
        // socket, so it must be set before connect().
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        connection = std::move(Connection::connect().value());
        registry = std::move(Registry::create(*connection).value());
        compositor = registry->bind<wl_compositor>({1, 4}).value();
        shm = registry->bind<wl_shm>({1, 1}).value();
        seat = registry->bind<wl_seat>({1, 7}).value();
        pointer.reset(wl_seat_get_pointer(seat.get()));
        // Takes and drops the requests SetUp() itself caused, before a test reads its own.
        sync();
    }
    // Keeps later tests in this process from searching the temporary folder.
    void TearDown() override { unsetenv("XCURSOR_PATH"); }

    // The round trip returns once the server has handled the requests sent before it, so what a
    // show() just sent is in the list taken afterwards.
    std::vector<std::string> sync() {
        EXPECT_TRUE(connection->roundtrip());
        return server.take();
    }

    CursorImages images(const char* theme) {
        return CursorImages(compositor.get(), shm.get(),
                            {.name = theme ? std::optional<std::string>(theme) : std::nullopt,
                             .size = 24,
                             .search_path = {themes.path().native()}});
    }

    // What one show() sent: the attached buffer's size, the buffer scale and the hotspot.
    struct Shown {
        // The defaults match no expected value: a missing set_cursor leaves the hotspot at -1 and
        // a missing set_buffer_scale the scale at 0, and the comparison fails.
        unsigned long width = 0, height = 0;
        int scale = 0;
        int xhot = -1, yhot = -1;
        bool operator==(const Shown&) const = default;
    };
    // Reads the recorded lines in order, so a later request of a kind overrides an earlier one. A
    // line that does not fit a pattern leaves the values alone.
    Shown shown(const std::vector<std::string>& requests) {
        Shown out;
        for (const std::string& line : requests) {
            const char* text = line.c_str();
            unsigned long id = 0, width = 0, height = 0;
            // Fields marked with * are skipped and not counted, hence 3. "new@12 0 6 4" records
            // buffer 12 as 6 by 4.
            if (std::sscanf(text, "wl_shm_pool@%*u.create_buffer new@%lu %*d %lu %lu", &id, &width, &height) == 3)
                buffers[id] = {width, height};
            // The buffer may come from an earlier show(), so sizes are looked up in the fixture's
            // map. An id never seen in a create_buffer makes at() throw.
            if (std::sscanf(text, "wl_surface@%*u.attach @%lu", &id) == 1)
                std::tie(out.width, out.height) = buffers.at(id);
            std::sscanf(text, "wl_surface@%*u.set_buffer_scale %d", &out.scale);
            // The 7 is the serial the tests pass to show(); a set_cursor with another serial does
            // not match.
            std::sscanf(text, "wl_pointer@%*u.set_cursor 7 @%*u %d %d", &out.xhot, &out.yhot);
        }
        return out;
    }

    // Members are destroyed in reverse order: the proxies before the connection they belong to,
    // and the connection before the server.
    RecordingCompositor server;
    TempDir themes;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Registry> registry;
    WlPtr<wl_compositor> compositor;
    WlPtr<wl_shm> shm;
    WlPtr<wl_seat> seat;
    WlPtr<wl_pointer> pointer;
    std::map<unsigned long, std::pair<unsigned long, unsigned long>> buffers;  // id: width, height
};

TEST_F(CursorTheme, ShowsTheFirstNameTheThemeHasAtTheOutputsScale) {
    CursorImages cursors = images("tiny");
    constexpr std::string_view text[] = {"text", "xterm"};
    testing::internal::CaptureStderr();
    cursors.show(pointer.get(), 7, text, 1);
    EXPECT_EQ(shown(sync()), (Shown{6, 4, 1, 3, 2})) << "xterm stands in for text";

    // At scale 2 the theme is read again at twice the size; the hotspot is in surface units.
    cursors.show(pointer.get(), 7, text, 2);
    // 24 * 2 picks the image of nominal size 48, 12 by 8 pixels; its hotspot 6, 4 divided by the
    // scale is again 3, 2.
    EXPECT_EQ(shown(sync()), (Shown{12, 8, 2, 3, 2}));
    cursors.show(pointer.get(), 7, text, 1);
    EXPECT_EQ(shown(sync()), (Shown{6, 4, 1, 3, 2})) << "the first scale's theme is kept";
    // Falling back to a later name in the list is no reason for a warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(CursorTheme, AMissingCursorIsWarnedOnceAndTheDefaultShown) {
    CursorImages cursors = images("tiny");
    constexpr std::string_view zoom[] = {"zoom-in"};
    testing::internal::CaptureStderr();
    cursors.show(pointer.get(), 7, zoom, 1);
    EXPECT_EQ(shown(sync()), (Shown{4, 4, 1, 2, 2}));
    cursors.show(pointer.get(), 7, zoom, 1);
    EXPECT_EQ(shown(sync()), (Shown{4, 4, 1, 2, 2}));
    // Comparing the whole output proves that the second show() added nothing.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tovik] the cursor theme has no \"zoom-in\" cursor; using the default cursor\n");
}

TEST_F(CursorTheme, AMissingThemeIsWarnedOnceAndTheDefaultThemeRead) {
    CursorImages cursors = images("nosuch");
    // "tiny" has no cursor named "default" either, so left_ptr is the one shown.
    constexpr std::string_view arrow[] = {"default", "left_ptr"};
    testing::internal::CaptureStderr();
    cursors.show(pointer.get(), 7, arrow, 1);
    EXPECT_EQ(shown(sync()), (Shown{4, 4, 1, 2, 2}));
    cursors.show(pointer.get(), 7, arrow, 2);
    // The second scale loads the theme anew, at 48, and must not repeat the warning.
    EXPECT_EQ(shown(sync()), (Shown{8, 8, 2, 2, 2}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[tovik] cursor theme \"nosuch\" not found; using the default cursor theme\n");
}

TEST(CursorThemeSettings, ReadsTheEnvironment) {
    // An empty theme name counts as unset, and a size that is zero, negative or followed by other
    // text gives 24. In the path, ~ becomes HOME and empty entries are dropped; "~/b" without HOME
    // is dropped too, leaving the path empty.
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<std::string> name;
        int size;
        std::vector<std::string> path;
    };
    const Case cases[] = {
        {{{"XCURSOR_THEME", "Adwaita"}, {"XCURSOR_SIZE", "48"}, {"XCURSOR_PATH", "/a:~/b::/c"}, {"HOME", "/h"}},
         "Adwaita", 48, {"/a", "/h/b", "/c"}},
        {{{"XCURSOR_THEME", ""}, {"XCURSOR_SIZE", "0"}, {"XCURSOR_PATH", "~/b"}}, std::nullopt, 24, {}},
        {{{"XCURSOR_SIZE", "32px"}, {"XCURSOR_PATH", "/a"}}, std::nullopt, 24, {"/a"}},
        {{{"XCURSOR_SIZE", "-8"}, {"XCURSOR_PATH", "/a"}}, std::nullopt, 24, {"/a"}},
    };
    for (const Case& c : cases) {
        // Stands in for getenv, null for an unset name, so the process environment plays no part.
        const CursorThemeSettings settings = cursor_theme_settings([&c](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(settings.name, c.name);
        EXPECT_EQ(settings.size, c.size);
        EXPECT_EQ(settings.search_path, c.path);
    }
    // Without XCURSOR_PATH the usual folders are searched, the home ones under HOME.
    const CursorThemeSettings usual =
        cursor_theme_settings([](const char* name) -> const char* { return std::string_view(name) == "HOME" ? "/h" : nullptr; });
    // Looks for two folders only, so the list may hold others in any order.
    EXPECT_NE(std::ranges::find(usual.search_path, "/usr/share/icons"), usual.search_path.end());
    EXPECT_NE(std::ranges::find(usual.search_path, "/h/.icons"), usual.search_path.end());
}

}  // namespace
}  // namespace tovik::platform
