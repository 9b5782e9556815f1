// The Wayland layer against real compositors: wayland_layer_test.sh runs the Sway tests under
// headless sway and the Weston tests under headless weston.

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "event_loop/app_data.hpp"
#include "platform/reactor.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/data_device.hpp"
#include "platform/wayland/layer.hpp"
#include "platform/wayland/output.hpp"
#include "platform/wayland/protocols/xdg_output.hpp"
#include "platform/wayland/registry.hpp"
#include "platform/wayland/seat.hpp"
#include "platform/wayland/shm.hpp"
#include "platform/wayland/xdg.hpp"
#include "wayland_client.hpp"

namespace tovik::platform {
namespace {

using namespace std::chrono_literals;
using e2e::Client;
using e2e::Rgb;
using e2e::screenshot_pixel;

// Builds a layer surface that covers the whole output and makes its first commit, but leaves it
// unconfigured: the caller must turn the loop until the configure arrives and acknowledge it
// before attaching a buffer.
std::shared_ptr<LayerSurface> make_layer(wl_compositor* compositor, Outputs* outputs,
                                         zwlr_layer_shell_v1* shell, wl_output* output) {
    auto layer = LayerSurface::create(compositor, outputs, shell, output,
                                      ZWLR_LAYER_SHELL_V1_LAYER_TOP, "tovik-test");
    EXPECT_TRUE(layer.has_value());
    zwlr_layer_surface_v1* wl = (*layer)->wl();
    // Minus one asks the compositor to ignore the space other surfaces have reserved, such as a
    // panel's, so the surface gets the full output and not what is left of it.
    zwlr_layer_surface_v1_set_exclusive_zone(wl, -1);
    zwlr_layer_surface_v1_set_anchor(
        wl, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // A size of zero leaves that dimension to the compositor. The protocol allows it only when
    // both opposite edges are anchored, so this depends on the four anchors above.
    zwlr_layer_surface_v1_set_size(wl, 0, 0);
    // A commit with no buffer is what makes the compositor send the first configure; the requests
    // above are pending state and take effect with it.
    wl_surface_commit((*layer)->surface().wl());
    return std::move(*layer);
}

// Commits `buffer` filled with one colour and waits for the frame to be shown.
void show(Client& client, LayerSurface& layer, const ShmBuffer& buffer, uint32_t width,
          uint32_t height, Rgb colour) {
    std::span<uint8_t> pixels = buffer.pixels();
    // Each pixel is four bytes. The test is written as i + 3 < size, not i < size - 3, because the
    // size is unsigned and would wrap round for a span shorter than three bytes.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        // XRGB8888 is B, G, R, X in memory.
        pixels[i] = static_cast<uint8_t>(colour.b);
        pixels[i + 1] = static_cast<uint8_t>(colour.g);
        pixels[i + 2] = static_cast<uint8_t>(colour.r);
        pixels[i + 3] = 0xff;
    }
    wl_surface* surface = layer.surface().wl();
    // Buffer, damage and frame callback are all pending surface state, which the one commit below
    // applies together.
    buffer.attach(surface);
    wl_surface_damage_buffer(surface, 0, 0, static_cast<int32_t>(width),
                             static_cast<int32_t>(height));
    bool presented = false;
    // Static because libwayland keeps the pointer to the listener and does not copy the struct.
    static constexpr wl_callback_listener kDone = {
        .done =
            [](void* data, wl_callback*, uint32_t) {
                *static_cast<bool*>(data) = true;
            },
    };
    // The callback has to be requested before the commit it reports on; requested afterwards it
    // would belong to the next commit, which never comes here, and the wait would time out.
    WlPtr<wl_callback> frame(wl_surface_frame(surface));
    wl_callback_add_listener(frame.get(), &kDone, &presented);
    wl_surface_commit(surface);
    EXPECT_TRUE(client.turn_until([&] {
        return presented;
    }));
}

// How the toolkit binds one interface: its range, and the version its glue knows.
struct Binding {
    VersionRange range;
    // The version in the interface table the program was built with; a proxy must not be bound
    // above it, whatever the range allows.
    uint32_t generated;
    // Binds the given global and returns the version the proxy ended up with, or the reason the
    // bind failed.
    std::function<std::expected<uint32_t, BindError>(const Registry&, const Global&)> bind;
};

// Makes a map entry keyed by the interface's wire name. The type T survives only inside the
// lambda, which is what lets bindings of different proxy types share one map and be picked by a
// name read at run time.
template <typename T>
std::pair<const std::string, Binding> binding(VersionRange range) {
    const wl_interface& interface = WlTraits<T>::interface();
    return {interface.name,
            {range, static_cast<uint32_t>(interface.version),
             [range](const Registry& registry,
                     const Global& global) -> std::expected<uint32_t, BindError> {
                 // The bound object is local to the lambda, so only its version number gets out.
                 auto bound = registry.bind<T>(global, range);
                 if (!bound) return std::unexpected(bound.error());
                 return proxy_version(bound->get());
             }}};
}

// Walks what the compositor announces, binds each global the table knows, and checks the
// negotiated version. The table gives the lowest and highest version accepted for each interface.
TEST(Sway, BindsEveryAnnouncedGlobalWithinRange) {
    Client client;
    const std::map<std::string, Binding> bindings = {
        binding<wl_compositor>({1, 6}),
        binding<wl_shm>({1, 1}),
        binding<wl_subcompositor>({1, 1}),
        binding<zwlr_layer_shell_v1>({1, 4}),
        binding<xdg_wm_base>({1, 6}),
        binding<zxdg_decoration_manager_v1>({1, 1}),
        binding<zwp_text_input_manager_v3>({1, 1}),
        binding<wl_data_device_manager>({1, 3}),
        binding<xdg_activation_v1>({1, 1}),
        binding<ext_foreign_toplevel_list_v1>({1, 1}),
        binding<wp_cursor_shape_manager_v1>({1, 2}),
        binding<ext_session_lock_manager_v1>({1, 1}),
        binding<wl_output>({1, 4}),
        binding<zxdg_output_manager_v1>({1, 3}),
        binding<wl_seat>({1, 10}),
    };
    std::vector<std::string> bound;
    for (const Global& global : client.registry->globals()) {
        auto it = bindings.find(global.interface);
        // Compositors announce globals this table does not list; those are passed over and do not
        // fail the test.
        if (it == bindings.end()) continue;
        SCOPED_TRACE(global.interface);
        const Binding& b = it->second;
        auto version = b.bind(*client.registry, global);
        ASSERT_TRUE(version.has_value()) << to_string(version.error());
        // The lowest of three limits wins: a global announced at 9, with a range up to 10 and glue
        // that knows 8, has to be bound at 8.
        EXPECT_EQ(*version, std::min({global.version, b.range.max, b.generated}));
        bound.push_back(global.interface);
    }
    // Binds are only queued until now. The round trip sends them and waits for the compositor, so
    // a bind it rejects shows up here as an error.
    ASSERT_TRUE(client.connection->roundtrip().has_value());
    // The loop above cannot notice a global that was never announced, so the ones that must exist
    // are named here. The rest of the table is checked only when present.
    for (const char* expected :
         {"wl_compositor", "wl_shm", "zwlr_layer_shell_v1", "xdg_wm_base", "zxdg_output_manager_v1",
          "wl_output", "wl_seat", "wl_data_device_manager", "zxdg_decoration_manager_v1"}) {
        EXPECT_NE(std::find(bound.begin(), bound.end(), expected), bound.end()) << expected;
    }
    // The range starts at 5, above the version expected from the compositor, so the bind has to
    // fail with the version as the reason and not as a missing global.
    EXPECT_EQ(client.registry->bind<zwlr_layer_shell_v1>({5, 6}).error(),
              BindError::UnsupportedVersion);
}

// Checks the output and seat records once their events have arrived, then the lookup from a
// wl_output back to its record.
TEST(Sway, TracksOutputsWithNameAndSizeAndSeats) {
    Client client;
    std::vector<Output*> announced;
    Outputs outputs(*client.registry, {1, 4}, {1, 3}, {.on_new = [&](Output& output) {
        announced.push_back(&output);
    }});
    Seats seats(*client.registry, {1, 10}, {1, 7}, {});
    // A seat's name arrives in an event after the bind, so the wait covers the name as well as the
    // seat's existence.
    ASSERT_TRUE(client.turn_until([&] {
        return !announced.empty() && seats.first() && !seats.first()->name().empty();
    }));
    ASSERT_EQ(announced.size(), 1u);
    const OutputInfo& info = announced[0]->info();
    EXPECT_EQ(info.name, "HEADLESS-1");
    EXPECT_EQ(info.mode_width, 1080);
    EXPECT_EQ(info.mode_height, 1920);
    // At scale 1 the logical size equals the mode's: 1080 by 1920 in both.
    EXPECT_EQ(info.logical_width, 1080);
    EXPECT_EQ(info.logical_height, 1920);
    EXPECT_EQ(info.scale, 1);
    EXPECT_EQ(outputs.find(announced[0]->wl()), announced[0]);
    EXPECT_EQ(seats.first()->name(), "seat0");
    EXPECT_EQ(seats.list().size(), 1u);
}

// Binds what a layer surface needs and waits until the first output is ready, so tests can use the
// first entry of the output list straight away.
struct LayerFixture : testing::Test {
    LayerFixture() {
        compositor = client.bind<wl_compositor>({1, 6});
        shell = client.bind<zwlr_layer_shell_v1>({1, 4});
        shm = std::make_unique<Shm>(client.bind<wl_shm>({1, 1}));
        outputs = std::make_unique<Outputs>(*client.registry, VersionRange{1, 4},
                                            VersionRange{1, 3}, Outputs::Handlers{});
        EXPECT_TRUE(client.turn_until([&] {
            return !outputs->list().empty() && outputs->list()[0]->ready();
        }));
    }

    // A layer surface over the whole output, configured and acknowledged.
    std::shared_ptr<LayerSurface> configured_layer(uint32_t& width, uint32_t& height) {
        auto layer =
            make_layer(compositor.get(), outputs.get(), shell.get(), outputs->list()[0]->wl());
        // The commit in make_layer has already asked for the configure, but its answer is read
        // only when the loop turns, so a handler set now does not miss it.
        std::optional<LayerSurface::Configure> configure;
        layer->on_event = [&](const LayerSurface::Event& event) {
            if (auto* c = std::get_if<LayerSurface::Configure>(&event)) configure = *c;
        };
        EXPECT_TRUE(client.turn_until([&] {
            return configure.has_value();
        }));
        // The handler refers to a local of this function and must be gone before the layer is
        // handed to the caller, whose later loop turns could deliver another configure.
        layer->on_event = nullptr;
        // The protocol wants the configure acknowledged before the first buffer is committed,
        // which is why callers can go straight to show.
        layer->ack_configure(configure->serial);
        width = configure->width;
        height = configure->height;
        return layer;
    }

    // Declared first so that it is destroyed last: the members below were made from its connection
    // and go while that is still open.
    Client client;
    WlPtr<wl_compositor> compositor;
    WlPtr<zwlr_layer_shell_v1> shell;
    std::unique_ptr<Shm> shm;
    std::unique_ptr<Outputs> outputs;
};

using SwayLayer = LayerFixture;

// Follows a pool through three stages: one buffer on screen, a second one while the first is still
// held, then the first handed out again after its release.
TEST_F(SwayLayer, ShmBufferShowsInAScreenshotAndIsReusedOnceReleased) {
    EXPECT_TRUE(shm->supports(WL_SHM_FORMAT_XRGB8888));
    uint32_t width = 0, height = 0;
    auto layer = configured_layer(width, height);
    ASSERT_EQ(width, 1080u);
    ASSERT_EQ(height, 1920u);
    // A row is 1080 * 4 = 4320 bytes, so one buffer takes 4320 * 1920 = 8294400 bytes, and the
    // pool starts with room for exactly one.
    int32_t stride = static_cast<int32_t>(width * 4);
    auto pool = ShmPool::create(shm->wl(), static_cast<size_t>(stride) * height);
    ASSERT_TRUE(pool.has_value()) << pool.error().to_string();

    auto first = pool->buffer(static_cast<int32_t>(width), static_cast<int32_t>(height), stride,
                              WL_SHM_FORMAT_XRGB8888);
    ASSERT_TRUE(first.has_value());
    // Kept only to compare identity with the buffers handed out later.
    wl_buffer* first_buffer = first->wl();
    show(client, *layer, *first, width, height, {0x33, 0x99, 0xcc});
    EXPECT_EQ(screenshot_pixel(540, 960), (Rgb{0x33, 0x99, 0xcc}));

    // The compositor holds the first buffer: the next one is new, and the pool grows for it.
    auto second = pool->buffer(static_cast<int32_t>(width), static_cast<int32_t>(height), stride,
                               WL_SHM_FORMAT_XRGB8888);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->wl(), first_buffer);
    show(client, *layer, *second, width, height, {0xee, 0x22, 0x11});
    // A point near the bottom left corner, where the first check used the centre; the new colour
    // there shows that the second buffer's far rows reach the screen too.
    EXPECT_EQ(screenshot_pixel(10, 1900), (Rgb{0xee, 0x22, 0x11}));
    EXPECT_EQ(pool->size(), 2 * static_cast<size_t>(stride) * height);

    // Once released, the first buffer comes back as it is.
    wl_buffer* next = nullptr;
    // The condition itself asks the pool for a buffer on each turn. While the compositor still
    // holds both, that request may need a third one, hence the limit of three buffers below.
    EXPECT_TRUE(client.turn_until([&] {
        next = pool->buffer(static_cast<int32_t>(width), static_cast<int32_t>(height), stride,
                            WL_SHM_FORMAT_XRGB8888)
                   ->wl();
        return next == first_buffer;
    }));
    EXPECT_LE(pool->size(), 3 * static_cast<size_t>(stride) * height);  // at most one spare
}

// Changes the output's scale from outside with swaymsg and expects exactly one report per change.
TEST_F(SwayLayer, SurfaceScaleFollowsItsOutput) {
    uint32_t width = 0, height = 0;
    auto layer = configured_layer(width, height);
    auto pool = ShmPool::create(shm->wl(), static_cast<size_t>(width) * 4 * height);
    auto buffer = pool->buffer(static_cast<int32_t>(width), static_cast<int32_t>(height),
                               static_cast<int32_t>(width * 4), WL_SHM_FORMAT_XRGB8888);
    std::vector<int32_t> scales;
    // Set before the surface is first shown, so a needless report of scale 1 on entering the
    // output would end up in the list and fail the comparison below.
    layer->surface().on_scale_changed = [&](int32_t scale) {
        scales.push_back(scale);
    };
    show(client, *layer, *buffer, width, height, {0, 0, 0});  // mapped, so it enters the output
    ASSERT_EQ(std::system("swaymsg -q output HEADLESS-1 scale 2"), 0);
    // Waiting for the first change before asking for the second keeps the two from running
    // together into one or none.
    EXPECT_TRUE(client.turn_until([&] {
        return !scales.empty();
    }));
    ASSERT_EQ(std::system("swaymsg -q output HEADLESS-1 scale 1"), 0);
    EXPECT_TRUE(client.turn_until([&] {
        return scales.size() == 2;
    }));
    EXPECT_EQ(scales, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(layer->surface().scale(), 1);
}

// Runs `argv` with its output discarded; stopped by its process id.
struct Child {
    explicit Child(std::vector<const char*> argv) {
        // The argument array of posix_spawnp has to end with a null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only standard output is redirected; the child's error output still reaches the test log.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        EXPECT_EQ(posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv.data()),
                               environ),
                  0);
        posix_spawn_file_actions_destroy(&actions);
    }
    // Runs also when a failed ASSERT returns early from the test. The wait reaps the process, so
    // no zombie stays behind.
    ~Child() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid_t pid = -1;
};

// Takes the clipboard text from a separate process, wl-copy, which covers the whole path: focus,
// selection event, offer, pipe.
TEST_F(SwayLayer, DataDeviceReadsAnotherClientsSelection) {
    auto manager = client.bind<wl_data_device_manager>({1, 3});
    Seats seats(*client.registry, {1, 10}, {1, 7}, {});
    ASSERT_TRUE(client.turn_until([&] {
        return seats.first() != nullptr;
    }));
    auto device = DataDevice::create(manager.get(), seats.first()->wl());
    ASSERT_TRUE(device.has_value());

    // A surface with the keyboard focus hears of the selection.
    uint32_t width = 0, height = 0;
    auto layer = configured_layer(width, height);
    // Pending state like the other layer requests; the commit inside show applies it.
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer->wl(), ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    auto pool = ShmPool::create(shm->wl(), static_cast<size_t>(width) * 4 * height);
    auto buffer = pool->buffer(static_cast<int32_t>(width), static_cast<int32_t>(height),
                               static_cast<int32_t>(width * 4), WL_SHM_FORMAT_XRGB8888);
    show(client, *layer, *buffer, width, height, {0, 0, 0});

    // Without --foreground wl-copy forks and goes on in the background, and the process id held by
    // Child would no longer be the one that owns the selection.
    Child copy({"wl-copy", "--foreground", "hello from another client"});
    const DataOffer* offer = nullptr;
    (*device)->on_event = [&](const DataDevice::Event& event) {
        if (std::holds_alternative<DataDevice::Selection>(event)) offer = (*device)->selection();
    };
    // The wait also asks for the text type, so an earlier selection without it does not end the
    // wait.
    ASSERT_TRUE(client.turn_until([&] {
        return offer && offer->offers("text/plain;charset=utf-8");
    }));
    auto pipe = offer->receive("text/plain;charset=utf-8");
    ASSERT_TRUE(pipe.has_value());
    ASSERT_TRUE(client.connection->roundtrip().has_value());  // the request reaches the owner
    std::string text;
    char chunk[256];
    ssize_t n;
    // Reads until end of file, which comes when the last write end of the pipe is closed; the loop
    // is not turned meanwhile.
    while ((n = ::read(pipe->get(), chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    EXPECT_EQ(text, "hello from another client");
}

// Checks two lookups that divide the records between them: one finds the main surface and
// overlays, the other finds lock surfaces, and neither answers for the other's.
TEST_F(SwayLayer, SurfaceRecordsAreFoundByTheirWlSurface) {
    wl_output* output = outputs->list()[0]->wl();
    auto layer_role = [&] {
        return SurfaceRole::Layer{*LayerSurface::create(compositor.get(), outputs.get(),
                                                        shell.get(), output, 2, "tovik-test")};
    };
    AppData app_data(new_surface_state(layer_role(), "", 0.0f));
    app_data.surfaces.overlays.emplace(OverlayId{5}, new_surface_state(layer_role(), "", 0.0f));
    // This overlay has a role made without any surface, so the lookups have to cope with a record
    // that has nothing to match.
    app_data.surfaces.overlays.emplace(OverlayId{6}, new_surface_state(PendingLayer{}, "", 0.0f));
    app_data.surfaces.locks.push_back({output, new_surface_state(layer_role(), "", 0.0f)});
    auto stranger = Surface::create(compositor.get(), outputs.get());

    EXPECT_EQ(surface_for_wl_surface(app_data.surfaces, app_data.surfaces.main.role.wl_surface()),
              SurfaceTarget::main());
    EXPECT_EQ(surface_for_wl_surface(app_data.surfaces,
                                     app_data.surfaces.overlays.at(OverlayId{5}).role.wl_surface()),
              SurfaceTarget::overlay(OverlayId{5}));
    EXPECT_EQ(surface_for_wl_surface(app_data.surfaces, app_data.surfaces.locks[0].state.role.wl_surface()),
              std::nullopt);
    EXPECT_EQ(surface_for_wl_surface(app_data.surfaces, (*stranger)->wl()), std::nullopt);
    EXPECT_EQ(output_surface_for_wl_surface(app_data.surfaces,
                                            app_data.surfaces.locks[0].state.role.wl_surface()),
              &app_data.surfaces.locks[0]);
    EXPECT_EQ(output_surface_for_wl_surface(app_data.surfaces, app_data.surfaces.main.role.wl_surface()),
              nullptr);
    // Confirms that the compositor accepted all the surfaces created above.
    EXPECT_TRUE(client.connection->roundtrip().has_value());
}

TEST_F(SwayLayer, ProtocolErrorIsReportedWithTheCompositorsMessage) {
    auto surface = Surface::create(compositor.get(), outputs.get());
    // 7 is no layer: the compositor ends the connection with invalid_layer.
    WlPtr<zwlr_layer_surface_v1> bad(zwlr_layer_shell_v1_get_layer_surface(
        shell.get(), (*surface)->wl(), nullptr, 7, "tovik-test"));
    // Capturing starts before the loop turns, since the error is printed while the loop handles
    // the compositor's reply.
    testing::internal::CaptureStderr();
    // The condition never holds, so false comes back for a timeout as well as for a failed turn;
    // the check of last_error below tells the two apart.
    EXPECT_FALSE(client.turn_until(
        [] {
            return false;
        },
        2s));
    std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(client.last_error.has_value());
    EXPECT_EQ(client.last_error->kind, LoopError::Kind::Io);
    // EPROTO is the code libwayland gives a connection that ended with a protocol error.
    EXPECT_EQ(client.last_error->code, EPROTO);
    auto error = client.connection->protocol_error();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->interface, "zwlr_layer_shell_v1");
    EXPECT_EQ(error->code, static_cast<uint32_t>(ZWLR_LAYER_SHELL_V1_ERROR_INVALID_LAYER));
    EXPECT_FALSE(error->message.empty());
    // Compares the whole captured text, so a message printed twice or any other output fails too.
    EXPECT_EQ(printed, fmt::format("Protocol error received on display: {}\n", *error));
}

// Weston offers no layer shell, so the bind has to name absence as the reason, unlike the version
// mismatch tested under Sway.
TEST(Weston, LayerShellIsReportedNotPresent) {
    Client client;
    auto shell = client.registry->bind<zwlr_layer_shell_v1>({1, 4});
    ASSERT_FALSE(shell.has_value());
    EXPECT_EQ(fmt::format("{}", shell.error()), "NotPresent");
}

TEST(Weston, XdgWindowGetsItsFirstConfigure) {
    Client client;
    auto compositor = client.bind<wl_compositor>({1, 6});
    XdgShell shell(client.bind<xdg_wm_base>({1, 6}));
    Outputs outputs(*client.registry, {1, 4}, {1, 3}, {});
    auto window = XdgWindow::create(compositor.get(), &outputs, shell, nullptr);
    ASSERT_TRUE(window.has_value());
    std::optional<uint32_t> serial;
    (*window)->on_event = [&](const XdgWindow::Event& event) {
        if (auto* configure = std::get_if<XdgWindow::Configure>(&event)) serial = configure->serial;
    };
    xdg_toplevel_set_title((*window)->toplevel(), "tovik-test");
    // As with a layer surface, the first commit carries no buffer and asks for the configure.
    wl_surface_commit((*window)->surface().wl());
    ASSERT_TRUE(client.turn_until([&] {
        return serial.has_value();
    }));
    (*window)->ack_configure(*serial);
    EXPECT_EQ((*window)->decoration_mode(), DecorationMode::ClientSide);
    // Zero is valid here: in xdg-shell it means that the client chooses its own size.
    EXPECT_GE((*window)->proposal().width, 0);
    // An acknowledgement with a wrong serial would be a protocol error, and this round trip would
    // bring it out.
    EXPECT_TRUE(client.connection->roundtrip().has_value());
}

}  // namespace
}  // namespace tovik::platform
