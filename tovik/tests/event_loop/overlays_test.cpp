// Overlay reconciliation against a compositor of the test's own that records every request: the
// order of a popup's requests, what an unchanged list sends (nothing), moving and removing
// popups, dismissed popups, window overlays, changes of a shown layer overlay, the tooltip's
// overlay, and the records of overlays that cannot be made yet.

#include "event_loop/overlays_reconcile.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../support/recording_compositor.hpp"
#include "../support/test_seat.hpp"
#include "event_loop/accessibility.hpp"
#include "event_loop/frame.hpp"
#include "event_loop/overlay_close.hpp"
#include "event_loop/surfaces.hpp"
#include "event_loop/tooltip.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using test_support::RecordingCompositor;
using test_support::without_ids;

// Stands in for an application whose overlay list the tests edit by hand: `overlays()` returns a
// copy of `wanted`, so whatever a test stores there is what the next `reconcile()` compares with
// the surfaces already made.
class OverlayApp final : public App {
public:
    std::vector<OverlaySpec> wanted;
    std::string app_id() const override { return "org.example.overlays"; }
    Element view() const override { return Element::Column{}; }
    std::vector<OverlaySpec> overlays() const override { return wanted; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

// Sets neither a size nor a layer. The size therefore comes from the anchor, and tests that want
// another one change the returned spec.
OverlaySpec popup(std::string_view key, WidgetId anchor) {
    return OverlaySpec{.id = OverlayId::from_key(key), .anchor = std::move(anchor), .content = Element::Column{}};
}

// `bounds` are physical pixels, as in a real paint. At the fixture's scale 2, every coordinate
// shows up halved in the requests.
WidgetRecord keyed(WidgetIndex index, Rect bounds, std::string key) {
    return WidgetRecord{.kind = WidgetKind::Pressable{}, .bounds = bounds, .index = index, .key = WidgetId(key)};
}

// Members are destroyed in reverse order, so `data` with its protocol objects goes before the
// registry and the connection, and the server goes last. Keep that order when adding members that
// hold Wayland objects.
struct Fixture {
    RecordingCompositor server;
    std::unique_ptr<platform::Connection> connection;
    std::unique_ptr<platform::Registry> registry;
    // Starts as a layer surface not yet made. With `window` false it stays that way, so the main
    // surface has a size and painted records but no xdg surface that a popup could take as its
    // parent.
    AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
    OverlayApp* app = nullptr;

    // A main xdg window 400 × 300 at scale 2 whose last paint holds the widget "menu" at
    // (100, 200, 200, 40) physical pixels, or a main layer surface.
    explicit Fixture(int wm_base_version, bool window = true)
        : server({{&wl_compositor_interface, 4},
                  {&xdg_wm_base_interface, wm_base_version},
                  {&wl_seat_interface, 7},
                  {&zwlr_layer_shell_v1_interface, 4},
                  {&zxdg_decoration_manager_v1_interface, 1},
                  {&wl_output_interface, 4},
                  {&wl_shm_interface, 1}}) {
        // libwayland takes an already connected descriptor from this variable, so it must be set
        // before `connect()`. Each fixture has its own server and overwrites the value for itself.
        setenv("WAYLAND_SOCKET", std::to_string(server.client_fd()).c_str(), 1);
        connection = std::move(platform::Connection::connect().value());
        registry = std::move(platform::Registry::create(*connection).value());
        data.globals.compositor = registry->bind<wl_compositor>({1, 4}).value();
        // The range goes beyond what the tests let the server offer, so `wm_base_version` decides
        // the version in use and with it whether a popup can be repositioned.
        data.globals.xdg_shell = std::make_unique<platform::XdgShell>(registry->bind<xdg_wm_base>({1, 6}).value());
        data.globals.layer_shell = registry->bind<zwlr_layer_shell_v1>({1, 4}).value();
        data.globals.decoration_manager = registry->bind<zxdg_decoration_manager_v1>({1, 1}).value();
        data.globals.shm = std::make_unique<platform::Shm>(registry->bind<wl_shm>({1, 1}).value());
        data.globals.seats = std::make_unique<platform::Seats>(*registry, platform::VersionRange{1, 7},
                                                               platform::VersionRange{1, 7}, platform::Seats::Handlers{});
        auto owned = std::make_unique<OverlayApp>();
        // Taken before the move into `data.app`. Moving the owner does not move the object, so the
        // pointer stays good for as long as `data.app` keeps this application.
        app = owned.get();
        data.app = std::move(owned);
        if (window) {
            auto main = platform::XdgWindow::create(data.globals.compositor.get(), nullptr, *data.globals.xdg_shell,
                                                    nullptr);
            data.surfaces.main = new_surface_state(SurfaceRole::Window{std::move(main.value())}, "", 0.0f);
        }
        SurfaceState& main = data.surfaces.main;
        // The window's size is logical while the records below are physical: "menu" at (100, 200,
        // 200, 40) is sent as 50 100 100 20, and "other" at (500, 20, 60, 60) lies at 250 10 30
        // 30.
        main.width = 400;
        main.height = 300;
        main.buffer_scale = 2;
        main.paint.records = {keyed(1, {100, 200, 200, 40}, "menu"), keyed(2, {500, 20, 60, 60}, "other")};
        // Throws away the requests of the setup, so that the first list a test reads holds nothing
        // but what its own steps sent.
        sync();
    }

    // Everything sent so far, as the compositor read it.
    std::vector<std::string> sync() {
        // Requests are buffered in the client. The round trip makes the server read them all
        // before its record is taken, and it also dispatches the events the server posted
        // meanwhile.
        EXPECT_TRUE(connection->roundtrip());
        return server.take();
    }
    std::vector<std::string> reconcile() {
        reconcile_overlays(data);
        return sync();
    }
    // The compositor's output, which layer overlays are made on from now on.
    platform::Output& add_output() {
        // Until this runs, `data.globals.outputs` is not filled, although the server announces an
        // output from the start. The handlers are empty, so nothing reacts to the output by
        // itself: a test either calls this before it reconciles or passes the result to
        // `new_output()`.
        data.globals.outputs = std::make_unique<platform::Outputs>(*registry, platform::VersionRange{1, 4},
                                                                   platform::VersionRange{1, 3},
                                                                   platform::Outputs::Handlers{});
        // Also drops the requests that binding the output sent, which would otherwise turn up in
        // the test's next list.
        sync();
        return *data.globals.outputs->list().front();
    }
    // An object's id is the same on both ends of the connection, so the number can be used to post
    // events to the popup or to find its lines in the record. The overlay must exist and have the
    // popup role: `at` and `std::get` throw otherwise.
    uint32_t popup_id(OverlayId id) {
        const auto& role = std::get<SurfaceRole::Popup>(data.surfaces.overlays.at(id).role.kind);
        return wl_proxy_get_id(reinterpret_cast<wl_proxy*>(role.popup->popup()));
    }
};

// The requests for a popup without a wanted size, anchored to "menu". Tests rely on the positions:
// index 1 is the size and index 2 the anchor rectangle, so a line added before them breaks those
// tests.
const std::vector<std::string> kPositioner = {
    "xdg_wm_base.create_positioner new",
    // Width 0: the anchor's logical width; height 0: 1.
    "xdg_positioner.set_size 100 1",
    "xdg_positioner.set_anchor_rect 50 100 100 20",
    "xdg_positioner.set_anchor 2",
    "xdg_positioner.set_gravity 2",
    "xdg_positioner.set_constraint_adjustment 9",
};

// The doubled and trailing blanks are where `without_ids` took object ids out: `get_popup` names a
// parent and a positioner, and `grab` names a seat before its serial. The grab stands before the
// commit because xdg-shell wants it before the popup is mapped, and the positioner can go once the
// popup has been made from it.
std::vector<std::string> creation(bool grab) {
    std::vector<std::string> out = kPositioner;
    out.insert(out.end(), {"wl_compositor.create_surface new", "xdg_wm_base.get_xdg_surface new ",
                           "xdg_surface.get_popup new  "});
    if (grab) out.push_back("xdg_popup.grab  7");
    out.insert(out.end(), {"wl_surface.commit", "xdg_positioner.destroy"});
    return out;
}

TEST(ReconcileOverlays, MakesAPopupInProtocolOrderAndGrabsOnlyDuringAPress) {
    for (const bool pressed : {false, true}) {
        Fixture f(3);
        // Set in both passes, so that the press alone makes the difference. The number comes back
        // as the serial in the expected `grab  7`.
        f.data.input.last_input.serial = 7;
        if (pressed) f.data.surfaces.main.input.pressed = {1};
        f.app->wanted = {popup("menu-popup", "menu")};
        EXPECT_EQ(without_ids(f.reconcile()), creation(pressed)) << (pressed ? "pressed" : "no press");
        const SurfaceState& record = f.data.surfaces.overlays.at(OverlayId::from_key("menu-popup"));
        // The record keeps the anchor in physical pixels, as painted, although the request carried
        // it halved.
        EXPECT_EQ(record.placement.popup_anchor, (Rect{100, 200, 200, 40}));
        EXPECT_EQ(record.buffer_scale, 1) << "until the compositor says otherwise";

        EXPECT_THAT(f.reconcile(), IsEmpty()) << "an unchanged list sends nothing";
    }
}

// At scale 2 a width of 300 becomes 150, and a height of 81 becomes 40.5, which is sent as 41: an
// odd size goes up rather than losing its last pixel.
TEST(ReconcileOverlays, AWantedWidthIsSentInLogicalPixels) {
    Fixture f(3);
    OverlaySpec spec = popup("menu-popup", "menu");
    spec.width = Length{.value = 300};
    spec.height = Length{.value = 81};
    f.app->wanted = {spec};
    EXPECT_EQ(without_ids(f.reconcile())[1], "xdg_positioner.set_size 150 41");
}

// `xdg_popup.reposition` exists from version 3 on. With version 2 the popup has to be destroyed
// and made again to move, which costs the full creation sequence.
TEST(ReconcileOverlays, AMovedAnchorRepositionsFromVersion3AndRemakesThePopupBelow) {
    for (const int version : {2, 3}) {
        Fixture f(version);
        f.app->wanted = {popup("menu-popup", "menu")};
        f.reconcile();
        // Moves "menu" down by 20 physical pixels, so the logical y goes from 100 to 110 while the
        // other three numbers of the anchor rectangle stay.
        f.data.surfaces.main.paint.records[0].bounds = {100, 220, 200, 40};
        const std::vector<std::string> sent = without_ids(f.reconcile());
        std::vector<std::string> expected = kPositioner;
        expected[2] = "xdg_positioner.set_anchor_rect 50 110 100 20";
        if (version == 3) {
            // The first argument, the positioner, has lost its id, and the 1 is the token that
            // goes with this first reposition.
            expected.insert(expected.end(), {"xdg_popup.reposition  1", "xdg_positioner.destroy"});
        } else {
            std::vector<std::string> made = creation(false);
            made[2] = expected[2];
            // The role object goes before its `xdg_surface`, and that one before the `wl_surface`.
            // xdg-shell treats another order as a protocol error. All three go before the new
            // popup is begun.
            expected = {"xdg_popup.destroy", "xdg_surface.destroy", "wl_surface.destroy"};
            expected.insert(expected.end(), made.begin(), made.end());
        }
        EXPECT_EQ(sent, expected) << "xdg_wm_base " << version;
        // Shows that the new anchor was recorded in either version. If it were not, the popup
        // would be moved or remade on every turn.
        EXPECT_THAT(f.reconcile(), IsEmpty());
    }
}

// xdg-shell demands that the topmost popup is destroyed first, so a list emptied at once must be
// taken down against the order in which it was made.
TEST(ReconcileOverlays, RemovesPopupsNewestFirst) {
    Fixture f(3);
    f.app->wanted = {popup("first", "menu"), popup("second", "other")};
    f.reconcile();
    // Read while the records still exist. The ids are needed because without them the two destroy
    // lines would look the same, which is also why the loop below reads the raw lines.
    const uint32_t first = f.popup_id(OverlayId::from_key("first"));
    const uint32_t second = f.popup_id(OverlayId::from_key("second"));
    f.app->wanted.clear();
    std::vector<std::string> destroyed;
    for (const std::string& line : f.reconcile())
        if (line.starts_with("xdg_popup@")) destroyed.push_back(line);
    EXPECT_THAT(destroyed, ElementsAre(fmt::format("xdg_popup@{}.destroy", second),
                                       fmt::format("xdg_popup@{}.destroy", first)));
    EXPECT_TRUE(f.data.surfaces.overlays.empty());
}

TEST(ReconcileOverlays, ADismissedPopupStaysAwayUntilItsSpecChanges) {
    Fixture f(3);
    const OverlayId id = OverlayId::from_key("menu-popup");
    f.app->wanted = {popup("menu-popup", "menu")};
    f.reconcile();
    SeatInput& seat = test_support::entered_seat(f.data);
    // Puts both pointer and keyboard on the popup, so that its going has to move them: the pointer
    // to no surface, the keyboard to the main one.
    seat.pointer.surface = seat.keyboard.surface = SurfaceTarget::overlay(id);
    f.server.post(f.popup_id(id), 1);  // xdg_popup.popup_done
    // The popup goes while its event is dispatched, and its objects with the turn: events read
    // with that one may still name its surface. Nothing is destroyed by the end of the second
    // round trip.
    std::vector<std::string> sent = f.sync();
    for (std::string& line : f.sync()) sent.push_back(std::move(line));
    EXPECT_THAT(sent, IsEmpty());
    EXPECT_FALSE(f.data.surfaces.overlays.contains(id));
    EXPECT_EQ(seat.pointer.surface, std::nullopt) << "on no surface until the next enter";
    EXPECT_EQ(seat.keyboard.surface, SurfaceTarget::main());
    // Done by hand here, as the test runs no whole turn. Until this call the popup is missing from
    // `overlays` but its protocol objects live on, and only now do the three destroy requests go
    // out.
    f.data.surfaces.drop_retired();
    EXPECT_THAT(without_ids(f.sync()), ElementsAre("xdg_popup.destroy", "xdg_surface.destroy", "wl_surface.destroy"));

    EXPECT_THAT(f.reconcile(), IsEmpty()) << "not made again while the wanted popup is the same";
    // A width of 200 is 100 logical pixels, just what the anchor gave before. The geometry sent is
    // the same, so it is the changed spec that brings the popup back.
    f.app->wanted[0].width = Length{.value = 200};
    EXPECT_EQ(without_ids(f.reconcile()).size(), creation(false).size()) << "a changed popup is made again";
}

// Three turns with the same unusable popup must give exactly one line. In the first case the
// anchor "menu" is among the records, so the lacking parent is the sole reason there; in the
// second there is a parent and the anchor is missing.
TEST(ReconcileOverlays, WarnsOnceAboutAPopupItCannotMake) {
    struct Case {
        const char* name;
        bool window;
        const char* anchor;
        std::string warning;
    };
    const std::string id = OverlayId::from_key("p").to_string();
    const Case cases[] = {
        {"layer-shell main surface", false, "menu", "tovik: ignoring popup overlay " + id + " — no xdg parent surface\n"},
        {"missing anchor", true, "gone",
         "tovik: popup overlay " + id + " could not find anchor widget id WidgetId(\"gone\")\n"},
    };
    for (const Case& c : cases) {
        Fixture f(3, c.window);
        f.app->wanted = {popup("p", c.anchor)};
        testing::internal::CaptureStderr();
        for (int turn = 0; turn < 3; ++turn) EXPECT_THAT(f.reconcile(), IsEmpty()) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning) << c.name;
        EXPECT_TRUE(f.data.surfaces.overlays.empty());
    }
}

// Checks how a wanted layer overlay is turned into its pending role. Layer-shell allows a size of
// 0 only on an axis where the surface is anchored to both edges, so such an axis keeps its 0 and
// any other gets 1 with a warning.
TEST(ReconcileOverlays, LayerOverlaysWaitForAnOutputWithTheirScaledRole) {
    Fixture f(3, false);
    const auto layer = [](std::string_view key, LayerEdges edges, float width, int32_t zone) {
        return OverlaySpec{.id = OverlayId::from_key(key),
                           .layer = OverlayLayer::Top,
                           .width = Length{.value = width},
                           .height = Length{.value = 0},
                           .edges = edges,
                           .exclusive_zone = zone,
                           .content = Element::Column{}};
    };
    // "bar" spans left to right, so width 0 stands and height 0 becomes 1. "badge" spans neither
    // axis and gets 1 × 1, yet one warning for both. "side" spans top to bottom, so its height 0
    // stands, its width 100 is halved to 50, and it warns of nothing.
    f.app->wanted = {layer("bar", {.top = true, .left = true, .right = true}, 0, 60),
                     layer("badge", {.top = true}, 0, -1), layer("side", {.top = true, .bottom = true}, 100, 0)};
    testing::internal::CaptureStderr();
    EXPECT_THAT(f.reconcile(), IsEmpty()) << "no output is known: the roles stay pending";
    // A second turn inside the same capture, so that a warning repeated for a pending overlay
    // would show up in the text compared below.
    f.reconcile();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              fmt::format("tovik: layer-shell overlay {} has size 0 on an axis it is not anchored across; using 1 "
                          "there\n"
                          "tovik: layer-shell overlay {} has size 0 on an axis it is not anchored across; using 1 "
                          "there\n",
                          OverlayId::from_key("bar"), OverlayId::from_key("badge")));
    struct Expected {
        std::string_view key;
        uint32_t width, height;
        int32_t zone;
    };
    // A positive zone is scaled like a size, 60 to 30, while -1 and 0 pass unchanged because
    // layer-shell gives them meanings of their own.
    for (const Expected e : {Expected{"bar", 0, 1, 30}, Expected{"badge", 1, 1, -1}, Expected{"side", 50, 0, 0}}) {
        const SurfaceState& record = f.data.surfaces.overlays.at(OverlayId::from_key(e.key));
        const auto& pending = std::get<PendingLayer>(record.role.kind);
        EXPECT_EQ(std::tuple(pending.width, pending.height, pending.exclusive_zone),
                  std::tuple(e.width, e.height, e.zone))
            << e.key;
        EXPECT_EQ(pending.namespace_, "tovik-overlay");
        EXPECT_EQ(pending.layer, ZWLR_LAYER_SHELL_V1_LAYER_TOP);
        // Taken over from the main surface, unlike a popup's record, which starts at 1.
        EXPECT_EQ(record.buffer_scale, 2);
        EXPECT_EQ(record.placement.exclusive_zone, e.zone);
    }
}

// The size is fixed by sending the same numbers as minimum and maximum. The main surface is a
// layer surface here, so a window overlay evidently needs no xdg parent, unlike a popup.
TEST(ReconcileOverlays, AWindowOverlayHasAFixedSizeAndTheApplicationsNames) {
    struct Case {
        const char* name;
        float width, height;  // wanted, physical pixels at the main surface's scale 2
        uint32_t logical_width, logical_height;
    };
    // Each axis falls back by itself: a missing width gives 480 and a missing height 320, already
    // logical and not halved, while 500 beside a missing height is still sent as 250.
    const Case cases[] = {
        {"wanted size", 300, 81, 150, 41},
        {"no size", 0, 0, 480, 320},
        {"no height", 500, 0, 250, 320},
    };
    for (const Case& c : cases) {
        Fixture f(3, false);
        const OverlayId id = OverlayId::from_key("window");
        f.app->wanted = {OverlaySpec{.id = id,
                                     .layer = OverlayLayer::Window,
                                     .width = Length{.value = c.width},
                                     .height = Length{.value = c.height},
                                     .content = Element::Column{}}};
        const std::string size = fmt::format("{} {}", c.logical_width, c.logical_height);
        EXPECT_THAT(without_ids(f.reconcile()),
                    ElementsAre("wl_compositor.create_surface new", "xdg_wm_base.get_xdg_surface new ",
                                "xdg_surface.get_toplevel new", "zxdg_decoration_manager_v1.get_toplevel_decoration new ",
                                "zxdg_toplevel_decoration_v1.set_mode 2",
                                "xdg_toplevel.set_title \"org.example.overlays\"",
                                "xdg_toplevel.set_app_id \"org.example.overlays\"", "xdg_toplevel.set_min_size " + size,
                                "xdg_toplevel.set_max_size " + size, "wl_surface.commit"))
            << c.name;
        const SurfaceState& record = f.data.surfaces.overlays.at(id);
        EXPECT_TRUE(std::holds_alternative<SurfaceRole::Window>(record.role.kind));
        EXPECT_EQ(record.buffer_scale, 2);
        EXPECT_EQ(record.title_bar_height, 0.0f) << "the compositor decorates it";

        f.app->wanted[0].width = Length{.value = 700};
        EXPECT_THAT(f.reconcile(), IsEmpty()) << c.name << ": a window overlay keeps its size";
    }
}

// The key is the same on every call, so two results with different numbers are two wishes for one
// overlay. Width 0 is allowed because the bar is anchored left and right.
OverlaySpec top_bar(float height, int32_t zone) {
    return OverlaySpec{.id = OverlayId::from_key("bar"),
                       .layer = OverlayLayer::Top,
                       .width = Length{.value = 0},
                       .height = Length{.value = height},
                       .edges = {.top = true, .left = true, .right = true},
                       .exclusive_zone = zone,
                       .content = Element::Column{}};
}

TEST(ReconcileOverlays, AShownLayerOverlayTakesANewSizeOrZoneWithOneCommit) {
    Fixture f(3, false);
    // Comes before the first reconcile so that the layer surface is made at once instead of
    // staying pending.
    f.add_output();
    f.app->wanted = {top_bar(120, 120)};
    ASSERT_THAT(f.reconcile(), Contains(testing::HasSubstr("get_layer_surface")));
    // Held across all the steps below, which works because the changes are made to this record in
    // place. Were the overlay erased and made again, the reference would dangle.
    const SurfaceState& record = f.data.surfaces.overlays.at(OverlayId::from_key("bar"));
    ASSERT_TRUE(std::holds_alternative<SurfaceRole::Layer>(record.role.kind));

    // Sizes and zones in physical pixels at scale 2; a zone of 0 or below is sent as it is.
    struct Step {
        const char* name;
        float height;
        int32_t zone;
        std::vector<std::string> sent;
    };
    // The steps build on each other: each is compared with what the one before left behind.
    // "taller" sends 160 / 2 = 80 and no zone, since 120 has not changed; "smaller zone" sends 100
    // / 2 = 50 and no size. Two changes at once still share a single commit.
    const Step steps[] = {
        {"unchanged", 120, 120, {}},
        {"taller", 160, 120, {"zwlr_layer_surface_v1.set_size 0 80", "wl_surface.commit"}},
        {"smaller zone", 160, 100, {"zwlr_layer_surface_v1.set_exclusive_zone 50", "wl_surface.commit"}},
        {"both", 200, -1,
         {"zwlr_layer_surface_v1.set_size 0 100", "zwlr_layer_surface_v1.set_exclusive_zone -1", "wl_surface.commit"}},
        {"no zone", 200, 0, {"zwlr_layer_surface_v1.set_exclusive_zone 0", "wl_surface.commit"}},
    };
    for (const Step& s : steps) {
        f.app->wanted = {top_bar(s.height, s.zone)};
        EXPECT_EQ(without_ids(f.reconcile()), s.sent) << s.name;
        // The two fields have different units: the requested height stays in physical pixels, 160
        // for the 80 sent, while the zone is kept as it was sent, 60 for a wanted 120.
        EXPECT_EQ(record.placement.requested_height, static_cast<uint32_t>(s.height)) << s.name;
        EXPECT_EQ(record.placement.exclusive_zone, s.zone > 0 ? s.zone / 2 : s.zone) << s.name;
    }
}

// A pending role is not updated when the wish changes. The surface is made from the old numbers,
// 120 / 2 = 60, and the next reconcile must notice the difference and send 80 and 50; otherwise
// the change made while waiting would be lost.
TEST(ReconcileOverlays, ALayerOverlayMadeLaterTakesTheChangesItWasWantedWithMeanwhile) {
    Fixture f(3, false);
    f.app->wanted = {top_bar(120, 120)};
    f.reconcile();
    f.app->wanted = {top_bar(160, 100)};
    EXPECT_THAT(f.reconcile(), IsEmpty()) << "still pending";

    // The output arrives: the layer surface is made with the size it was first wanted with.
    new_output(f.data, f.add_output());
    EXPECT_THAT(without_ids(f.sync()), Contains("zwlr_layer_surface_v1.set_size 0 60"));
    EXPECT_EQ(without_ids(f.reconcile()),
              (std::vector<std::string>{"zwlr_layer_surface_v1.set_size 0 80",
                                        "zwlr_layer_surface_v1.set_exclusive_zone 50", "wl_surface.commit"}));
}

// The application wants no overlays here, so everything sent comes from the shown tooltip, which
// the reconciliation adds by itself under `kTooltipKey`.
TEST(ReconcileOverlays, ShowsTheTooltipAsAPopupOverAWindowAndOnTheWholeOutputOverALayer) {
    for (const bool window : {true, false}) {
        Fixture f(3, window);
        f.data.input.shown_tooltip = ShownTooltip{.text = "Saves", .target = SurfaceTarget::main(),
                                                  .bounds = {100, 200, 200, 40}};
        testing::internal::CaptureStderr();
        const std::vector<std::string> sent = without_ids(f.reconcile());
        EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::Not(testing::HasSubstr("layer-shell")));
        const OverlayId id = OverlayId::from_key(kTooltipKey);
        ASSERT_TRUE(f.data.surfaces.overlays.contains(id));
        const SurfaceState& record = f.data.surfaces.overlays.at(id);
        if (window) {
            // Under the widget: 123 × 56 physical pixels at the main surface's scale 2, sent as logical.
            ASSERT_GE(sent.size(), 3u);
            // 123 / 2 = 61.5 goes up to 62, and 56 / 2 is 28. The rectangle on the next line is
            // the tooltip's `bounds` halved, so it is anchored to the widget it explains.
            EXPECT_EQ(sent[1], "xdg_positioner.set_size 62 28");
            EXPECT_EQ(sent[2], "xdg_positioner.set_anchor_rect 50 100 100 20");
            EXPECT_THAT(sent, testing::Not(testing::Contains(testing::StartsWith("xdg_popup.grab"))));
        } else {
            const auto& pending = std::get<PendingLayer>(record.role.kind);
            EXPECT_EQ(pending.layer, ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY);
            // Size 0 on both axes is valid because all four edges are anchored, which is also why
            // no size warning may appear above.
            EXPECT_EQ(std::tuple(pending.width, pending.height, pending.exclusive_zone), std::tuple(0u, 0u, -1));
            EXPECT_TRUE(pending.anchor_top && pending.anchor_bottom && pending.anchor_left && pending.anchor_right);
        }
        const std::optional<OverlaySpec> spec = tooltip_overlay(f.data);
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->input_region, std::vector<Rect>{}) << "pointer input passes through";

        f.data.input.shown_tooltip.reset();
        f.reconcile();
        EXPECT_FALSE(f.data.surfaces.overlays.contains(id)) << "a hidden tooltip's surface goes";
    }
}

// The pointer and the fingers on the overlay are on no surface until the next enter or down: an
// event still in flight for it must not reach what lies under it. The keyboard goes to the main
// surface, as the compositor moves it there.
TEST(CloseOverlay, ClearsTheSeatsTargetsOnItAndDropsItsTooltips) {
    // No server is needed: both surfaces are pending layers, and the test looks at the records
    // alone.
    AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
    const OverlayId id = OverlayId::from_key("panel");
    const SurfaceTarget panel = SurfaceTarget::overlay(id);
    data.surfaces.overlays.emplace(id, new_surface_state(PendingLayer{}, "", 0.0f));
    SeatInput& seat = test_support::entered_seat(data);
    seat.pointer.surface = seat.keyboard.surface = panel;
    seat.pointer.press = Press{.surface = panel};
    // One finger on the panel and one elsewhere, to show that closing drops the first and leaves
    // the second alone.
    seat.touch.fingers = {{1, Finger{.surface = panel}}, {2, Finger{.surface = SurfaceTarget::main()}}};
    data.input.shown_tooltip = ShownTooltip{.text = "t", .target = panel};
    data.input.pending_tooltip = PendingTooltip{.text = "u", .target = panel};
    // Cleared first, so that finding it true afterwards proves that closing the overlay asks for
    // another reconciliation.
    data.cache.overlays_dirty = false;

    close_overlay(data, id);
    EXPECT_TRUE(data.surfaces.overlays.empty());
    EXPECT_EQ(seat.pointer.surface, std::nullopt);
    EXPECT_FALSE(seat.pointer.press);
    EXPECT_EQ(seat.keyboard.surface, SurfaceTarget::main());
    ASSERT_EQ(seat.touch.fingers.size(), 1u);
    EXPECT_EQ(seat.touch.fingers.at(2).surface, SurfaceTarget::main());
    EXPECT_FALSE(data.input.shown_tooltip);
    EXPECT_FALSE(data.input.pending_tooltip);
    EXPECT_TRUE(data.cache.overlays_dirty);
    EXPECT_FALSE(tooltip_overlay(data));
}

// The compositor destroys the frame callbacks of a destroyed surface without a done event: those
// of an overlay go with it, however it goes, and the others stay.
TEST(ReconcileOverlays, AGoneOverlaysFrameCallbacksGoWithIt) {
    const OverlayId kept = OverlayId::from_key("kept"), gone = OverlayId::from_key("gone");
    struct Case {
        const char* name;
        int wm_base_version;
        void (*remove)(Fixture&, OverlayId);
    };
    const Case cases[] = {
        {"left out of the list", 3,
         [](Fixture& f, OverlayId) {
             // Relies on "gone" being the last entry of `wanted`, as the test body lists it.
             f.app->wanted.pop_back();
             f.reconcile();
         }},
        {"closed by the compositor", 3, [](Fixture& f, OverlayId id) { close_overlay(f.data, id); }},
        {"remade below its moved anchor", 2,
         [](Fixture& f, OverlayId) {
             // Index 1 is "other", the anchor of "gone". With version 2 the moved anchor makes the
             // popup anew, so an overlay with this id exists again afterwards, but the callback
             // belonged to the old surface and must not be carried over to it.
             f.data.surfaces.main.paint.records[1].bounds = {500, 40, 60, 60};
             f.reconcile();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.wm_base_version);
        f.app->wanted = {popup("kept", "menu"), popup("gone", "other")};
        f.reconcile();
        // One waiting callback for each of three surfaces, so the check below sees both that the
        // right one went and that the other two kept their order.
        for (const SurfaceTarget target : {SurfaceTarget::main(), SurfaceTarget::overlay(kept), SurfaceTarget::overlay(gone)}) {
            const SurfaceState& state = target.overlay_id() ? f.data.surfaces.overlays.at(*target.overlay_id()) : f.data.surfaces.main;
            request_frame_callback(f.data, target, state.role.wl_surface());
        }
        c.remove(f, gone);
        std::vector<SurfaceTarget> waiting;
        for (const FrameCallback& entry : f.data.frame_callbacks) waiting.push_back(entry.target);
        EXPECT_THAT(waiting, ElementsAre(SurfaceTarget::main(), SurfaceTarget::overlay(kept)));
    }
}

TEST(OverlayOrigin, FollowsTheLayerAnchors) {
    AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
    data.surfaces.main.width = 400;
    data.surfaces.main.height = 300;
    struct Case {
        LayerEdges edges;
        std::pair<float, float> origin;
    };
    // The main surface's 400 × 300 serves as the area for an overlay of 100 × 50. Bottom and right
    // give 400 - 100 = 300 and 300 - 50 = 250; no edges centre it at 300 / 2 = 150 and 250 / 2 =
    // 125. With opposite edges both set, top and left decide.
    const Case cases[] = {
        {{.top = true, .left = true}, {0, 0}},
        {{.bottom = true, .right = true}, {300, 250}},
        {{}, {150, 125}},
        {{.top = true, .bottom = true, .left = true, .right = true}, {0, 0}},
    };
    for (const Case& c : cases) {
        SurfaceState overlay = new_surface_state(PendingLayer{}, "", 0.0f);
        overlay.width = 100;
        overlay.height = 50;
        overlay.placement.layer_edges = c.edges;
        // Each case reuses id 1, so the record must replace the one before; a plain insert would
        // keep the first and test its edges again.
        data.surfaces.overlays.insert_or_assign(OverlayId{1}, std::move(overlay));
        EXPECT_EQ(overlay_origin(data.surfaces, SurfaceTarget::overlay(OverlayId{1})), c.origin);
    }
    EXPECT_EQ(overlay_origin(data.surfaces, SurfaceTarget::main()), std::pair(0.0f, 0.0f));
    // An id without a record gives the same origin as the main surface instead of failing.
    EXPECT_EQ(overlay_origin(data.surfaces, SurfaceTarget::overlay(OverlayId{9})), std::pair(0.0f, 0.0f));
}

TEST(OverlayOrigin, APopupIsWhereItsConfigurePlacedIt) {
    Fixture f(3);
    const OverlayId id = OverlayId::from_key("menu-popup");
    f.app->wanted = {popup("menu-popup", "menu")};
    f.reconcile();
    const auto& role = std::get<SurfaceRole::Popup>(f.data.surfaces.overlays.at(id).role.kind);
    const uint32_t popup = f.popup_id(id);
    const uint32_t xdg_surface = wl_proxy_get_id(reinterpret_cast<wl_proxy*>(role.popup->xdg()));
    f.server.with_client([&](wl_client* client) {
        // xdg_popup.configure (x, y, width, height), then xdg_surface.configure (serial).
        wl_resource_post_event(RecordingCompositor::object(client, popup), 0, 50, 120, 100, 40);
        // xdg-shell applies the popup's geometry when this event arrives, so it has to follow the
        // popup's own configure.
        wl_resource_post_event(RecordingCompositor::object(client, xdg_surface), 0, 1u);
    });
    f.sync();
    // Makes sure that the configure was taken in before the origin is judged. The numbers are
    // logical and are not scaled again: (50, 120) is the lower left corner of the anchor at 50 100
    // 100 20.
    ASSERT_EQ(f.data.surfaces.overlays.at(id).width, 100u);
    EXPECT_EQ(overlay_origin(f.data.surfaces, SurfaceTarget::overlay(id)), std::pair(50.0f, 120.0f));
    // The accessibility tree places it there too, not at the main surface's corner.
    const std::vector<ListedSurface> listed = listed_surfaces(f.data.surfaces);
    // The main surface is listed first and the popup second, which the index below depends on.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].origin, std::pair(50.0f, 120.0f));
}

}  // namespace
}  // namespace tovik
