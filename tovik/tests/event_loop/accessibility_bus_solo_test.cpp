// The window's state that the loop gives the accessibility bridge, as an assistive technology on
// buses of the test's own hears it.

#include "event_loop/accessibility.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "a11y/adapter.hpp"
#include "a11y/tree.hpp"
#include "event_loop/seat_events/key_routing.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "../support/a11y_bus.hpp"
#include "../support/test_seat.hpp"

namespace tovik {
namespace {

using test_support::Desktop;
using test_support::eventually;
using test_support::has_state;
using test_support::Listener;

// The tests write their widgets straight into paint.records, so view() can stay empty.
class NullApp final : public App {
public:
    std::string app_id() const override { return "org.example.a11y"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
};

// Object path of a node on the accessibility bus. Node 1 is the root, the window that the
// activation signals come from.
std::string path(NodeId id) { return fmt::format("/org/a11y/atspi/accessible/{}", id); }

TEST(A11yWindowState, AResizeLeavesTheKeyboardStateAsItWas) {
    Desktop desktop;
    // Listening starts before the adapter exists, so that no signal is missed: the list of what
    // was heard is compared as a whole at the end.
    Listener listener(desktop.buses.a11y_address);
    std::unique_ptr<platform::Reactor> reactor = platform::Reactor::create().value();
    AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
    SeatInput& seat = test_support::entered_seat(data);
    InputContext input = input_context(data, &seat);
    data.app = std::make_unique<NullApp>();
    SurfaceState& main = data.surfaces.main;
    main.width = 540;
    main.height = 960;
    main.paint.records = {WidgetRecord{
        .label = "Save", .kind = WidgetKind::Pressable{}, .bounds = {10, 10, 100, 40}, .index = 1, .focusable = true}};
    data.a11y.emplace(create_a11y_adapter(reactor->waker()));
    // The bridge becomes active in its own time, so the test waits for it before publishing the
    // tree or sending keyboard events.
    ASSERT_TRUE(eventually([&] { return data.a11y->bridge->active(); }));
    publish_a11y_tree(data);

    // Surface 0 is the main one, and the last argument is the record's index, not its position in
    // paint.records.
    const std::string root = path(1), button = path(a11y_node_id(0, A11yNodeKind::Widget, 1));
    // Waits for at least this many signals. Extra ones do not fail here but in the full comparison
    // below.
    const auto heard = [&](size_t count) { return eventually([&] { return listener.heard().size() >= count; }); };
    // Entering gives two signals, Activate and the active state turned on; leaving gives the two
    // opposite ones. That makes 2 and then 4 heard.
    keyboard_dispatch(input, {.kind = platform::KeyboardEvent::Enter{}});
    ASSERT_TRUE(heard(2)) << fmt::format("{}", listener.heard());
    keyboard_dispatch(input, {.kind = platform::KeyboardEvent::Leave{}});
    ASSERT_TRUE(heard(4)) << fmt::format("{}", listener.heard());

    // The window has lost the keyboard by now. A resize that announced the active state again
    // would put a further signal between the fourth and the focus change, and the comparison would
    // fail.
    a11y_window_resized(data, 600, 800);
    // The bridge takes what the loop gives it in order: once the focus given after the resize is
    // heard, the resize was taken too.
    main.input.focus = 1;
    publish_a11y_tree(data);
    ASSERT_TRUE(heard(5)) << fmt::format("{}", listener.heard());
    EXPECT_EQ(listener.heard(), (std::vector<std::string>{
                                    "Activate  0 " + root,
                                    "StateChanged active 1 " + root,
                                    "Deactivate  0 " + root,
                                    "StateChanged active 0 " + root,
                                    "StateChanged focused 1 " + button,
                                }));
    constexpr uint32_t kActive = 1;
    // The state is also asked for directly, since what the bridge answers must agree with what it
    // signalled: still inactive after the resize.
    EXPECT_FALSE(has_state(desktop.buses.a11y_address, listener.sender(), root.c_str(), kActive));
}

// Keys go to the registry's keystroke listener before any widget: the one it consumes is never
// typed, the others are, and releases are heard too. A registry that never answers costs each
// key only the short wait for its answer, and the keys after a late one wait for none.
TEST(A11yKeys, AScreenReaderHearsEachKeyFirstAndKeepsWhatItConsumes) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "a registry that answers" : "a registry that never answers");
        Desktop desktop;
        // The fake registry is set up before the adapter is created, so the bridge finds a
        // keystroke listener when it connects.
        desktop.buses.keystroke_listeners = 1;
        // Keysyms of Latin letters equal their character codes, so 'x' is the 120 seen in the keys
        // heard below.
        desktop.buses.consumed_keysym = 'x';
        desktop.buses.answers_keys = answers;
        std::unique_ptr<platform::Reactor> reactor = platform::Reactor::create().value();
        AppData data{new_surface_state(PendingLayer{}, "", 0.0f)};
        SeatInput& seat = test_support::entered_seat(data);
        InputContext input = input_context(data, &seat);
        data.app = std::make_unique<NullApp>();
        SurfaceState& main = data.surfaces.main;
        std::vector<std::string> typed;
        // on_change receives the whole text after an edit, not the letter added. The edit also
        // builds on the previous one although the record's own text is never updated, so y and z
        // give "y" and then "yz".
        main.paint.records = {WidgetRecord{.kind = WidgetKind::TextEdit{.on_change =
                                                                            [&typed](std::string_view text) {
                                                                                typed.emplace_back(text);
                                                                                return Msg(1);
                                                                            }},
                                           .index = 1,
                                           .focusable = true}};
        main.input.focus = 1;
        data.a11y.emplace(create_a11y_adapter(reactor->waker()));
        // A key sent before the bridge knows of the listener would go straight to the widget, so
        // the first one waits for this.
        ASSERT_TRUE(eventually([&] { return data.a11y->bridge->listens_to_keys(); }));
        keyboard_dispatch(input, {.kind = platform::KeyboardEvent::Enter{}});
        const auto key = [&](uint32_t keysym, platform::KeyState state) {
            std::optional<std::string> text;
            // Text goes with the press alone; a release types nothing.
            if (state == platform::KeyState::Pressed) text = std::string(1, static_cast<char>(keysym));
            keyboard_dispatch(
                input, {.kind = platform::KeyboardEvent::Key{
                            .key = {.raw_code = keysym - 'a' + 30, .keysym = keysym, .text = text}, .state = state}});
        };
        key('x', platform::KeyState::Pressed);
        key('x', platform::KeyState::Released);
        key('y', platform::KeyState::Pressed);
        key('z', platform::KeyState::Pressed);
        // With no answer the key counts as not consumed, so x is typed although the registry is
        // set to consume it. A silent screen reader therefore cannot block typing.
        const std::vector<std::string> want =
            answers ? std::vector<std::string>{"y", "yz"} : std::vector<std::string>{"x", "xy", "xyz"};
        EXPECT_EQ(typed, want);
        const auto heard = [&] {
            // The fake registry fills the list while the test runs, so it is copied under the lock
            // and compared outside it.
            std::lock_guard lock(desktop.buses.mutex);
            return desktop.buses.keys;
        };
        // Three presses and one release make four events; y and z are never released. Keys that
        // got no answer are heard as well, perhaps after they were typed, hence the wait.
        ASSERT_TRUE(eventually([&] { return heard().size() == 4; })) << fmt::format("{}", heard());
        EXPECT_EQ(heard(), (std::vector<std::string>{"press 120 x", "release 120 x", "press 121 y", "press 122 z"}));
    }
}

}  // namespace
}  // namespace tovik
