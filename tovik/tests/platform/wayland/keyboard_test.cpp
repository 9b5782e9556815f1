// The keyboard's decoder fed by hand: keymaps handed over in a memory file as the compositor
// would, keys, modifiers and compose, and every line it logs on the way.

#include "platform/wayland/keyboard.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include "../../support/log_capture.hpp"
#include "../../support/temp_dir.hpp"

namespace tovik::platform {
namespace {

using test_support::LogRecord;
using Level = spdlog::level::level_enum;

// evdev codes of the keys used below.
constexpr uint32_t KEY_E = 18, KEY_A = 30, KEY_APOSTROPHE = 40, KEY_LEFTSHIFT = 42;

// The text of the US International keymap, whose apostrophe is a dead acute, with its NUL.
std::string us_intl_keymap() {
    // XkbPtr releases the context and the keymap on every way out of this function; only the plain
    // char pointer further down needs freeing by hand.
    XkbPtr<xkb_context> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    const xkb_rule_names names{.rules = "evdev", .model = "pc105", .layout = "us", .variant = "intl", .options = ""};
    XkbPtr<xkb_keymap> keymap(xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    // An empty string stands for "the layout did not compile", and load_keymap turns it into a
    // test failure.
    if (!keymap) return {};
    char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    // The + 1 copies the terminating NUL into the string, so size() counts it and can be handed to
    // the decoder as the keymap's size unchanged.
    std::string out(text, std::strlen(text) + 1);
    // libxkbcommon hands this text over to the caller, so it is freed here, after the copy is
    // made.
    std::free(text);
    return out;
}

// Writes the bytes to an anonymous file that lives as long as a descriptor or a mapping refers to
// it. A short or failed write returns an empty UniqueFd, so a test never gets half a keymap.
UniqueFd memory_file(std::string_view bytes) {
    UniqueFd fd(memfd_create("keymap", MFD_CLOEXEC));
    if (::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return {};
    return fd;
}

// Sets an environment variable for one scope and puts the earlier state back at its end. The
// environment belongs to the whole process, so without this a test's compose settings would leak
// into the tests after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name) {
        // Copied before setenv runs, because replacing the variable may invalidate the pointer
        // getenv returned.
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that did not exist before is removed again, not left behind as an empty string.
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    // No value means the variable was unset, which differs from one set to "".
    std::optional<std::string> m_old;
};

// A decoder with its log and its events captured. The callback holds this fixture's address, so
// the fixture must stay where it was built. The events are declared before the decoder and so
// outlive it on destruction.
struct Fixture {
    std::vector<KeyboardEvent> events;
    std::shared_ptr<test_support::CaptureSink> sink;
    std::unique_ptr<KeyDecoder> decoder;

    // Leaving the locale out gives a decoder without compose, as most tests here want; the compose
    // test passes one.
    explicit Fixture(std::optional<std::string> locale = std::nullopt) {
        auto [log, captured] = test_support::capturing_logger(std::string(KEYBOARD_LOG_TARGET));
        sink = captured;
        decoder = KeyDecoder::create(locale, "wl_keyboard@7", log,
                                     [this](const KeyboardEvent& event) { events.push_back(event); });
    }
    // The assertions return from this helper only, so a test that calls it runs on after a failure
    // here, with the failure already recorded.
    void load_keymap() {
        const std::string text = us_intl_keymap();
        ASSERT_FALSE(text.empty()) << "xkb-data has no US International layout";
        decoder->keymap(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, memory_file(text), static_cast<uint32_t>(text.size()));
        ASSERT_TRUE(decoder->has_keymap());
    }
    // Picks the key events out of the stream in their order, so a test can index keys without
    // counting the modifier or focus events between them.
    std::vector<KeyboardEvent::Key> keys() const {
        std::vector<KeyboardEvent::Key> out;
        for (const KeyboardEvent& event : events)
            if (const auto* key = std::get_if<KeyboardEvent::Key>(&event.kind)) out.push_back(*key);
        return out;
    }
    // Only this decoder's own lines; libxkbcommon explains a failed compile in lines of its own.
    std::vector<LogRecord> own_lines() const {
        std::vector<LogRecord> out;
        for (const LogRecord& record : sink->records)
            if (!record.text.starts_with("xkbcommon: ")) out.push_back(record);
        return out;
    }
};

TEST(KeyDecoder, KeysBeforeAnyKeymapAreDropped) {
    Fixture f;
    f.decoder->key(1, KEY_A, 1);
    f.decoder->modifiers(1, 0, 0, 0);
    EXPECT_TRUE(f.events.empty());
    // The drop is silent as well: neither the key nor the modifiers call may leave a log line.
    EXPECT_TRUE(f.sink->records.empty());
}

TEST(KeyDecoder, PressesCarryTextAndModifiersFollowTheMask) {
    Fixture f;
    f.load_keymap();
    // The arguments are time, evdev code, state and serial. The states used here are 1 for
    // pressed, 2 for repeated and 0 for released.
    f.decoder->key(10, KEY_A, 1, 70);
    f.decoder->key(11, KEY_A, 2);  // repeated by the compositor
    f.decoder->key(12, KEY_A, 0);
    const std::vector<KeyboardEvent::Key> keys = f.keys();
    ASSERT_EQ(keys.size(), 3u);
    // The serial goes with the key, for the clipboard request it may make.
    EXPECT_EQ(keys[0].key, (KeyEvent{.time = 10, .raw_code = KEY_A, .keysym = XKB_KEY_a, .text = "a", .serial = 70}));
    EXPECT_EQ(keys[0].state, KeyState::Pressed);
    // Text and serial are left at their defaults here, so a repeat sent by the compositor carries
    // neither the "a" nor the serial 70 of the press before it.
    EXPECT_EQ(keys[1].key, (KeyEvent{.time = 11, .raw_code = KEY_A, .keysym = XKB_KEY_a}));
    EXPECT_EQ(keys[1].state, KeyState::Repeated);
    EXPECT_EQ(keys[2].key.text, std::nullopt);
    EXPECT_EQ(keys[2].state, KeyState::Released);

    // Shift (mask bit 0) held: the keysym and the text are upper case; Control is bit 2.
    f.events.clear();
    // The mask has to arrive before the key, since the key is translated with the modifiers in
    // force at that moment.
    f.decoder->modifiers(1, 0, 0, 0);
    f.decoder->key(13, KEY_A, 1);
    // The new mask replaces the old one: 4 is 1 << 2, so Control turns on and Shift, absent from
    // the mask, turns off.
    f.decoder->modifiers(4, 0, 0, 0);
    // Each modifiers call reports one event, so the order is modifiers, key, modifiers.
    ASSERT_EQ(f.events.size(), 3u);
    EXPECT_EQ(std::get<KeyboardEvent::Modifiers>(f.events[0].kind).shift, true);
    EXPECT_EQ(std::get<KeyboardEvent::Modifiers>(f.events[0].kind).control, false);
    EXPECT_EQ(std::get<KeyboardEvent::Key>(f.events[1].kind).key.keysym, static_cast<uint32_t>(XKB_KEY_A));
    EXPECT_EQ(std::get<KeyboardEvent::Key>(f.events[1].kind).key.text, "A");
    EXPECT_EQ(std::get<KeyboardEvent::Modifiers>(f.events[2].kind).shift, false);
    EXPECT_EQ(std::get<KeyboardEvent::Modifiers>(f.events[2].kind).control, true);
}

// The flag comes from the key's entry in the keymap, not from its state: E arrives as a repeat and
// A as a press, and both have it, while Shift does not.
TEST(KeyDecoder, KeysCarryWhetherTheKeymapRepeatsThem) {
    Fixture f;
    f.load_keymap();
    f.decoder->key(1, KEY_LEFTSHIFT, 1);
    f.decoder->key(2, KEY_A, 1);
    f.decoder->key(3, KEY_E, 2);
    const std::vector<KeyboardEvent::Key> keys = f.keys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_FALSE(keys[0].key.repeats) << "a modifier";
    EXPECT_TRUE(keys[1].key.repeats);
    EXPECT_TRUE(keys[2].key.repeats);
}

TEST(KeyDecoder, DeadAcuteThenEComposes) {
    test_support::TempDir home;
    // Both variables must be set before the fixture is built, because the compose table is already
    // loaded when create returns. Being declared after the directory, they are restored before it
    // goes.
    const ScopedEnv pinned_home("HOME", home.path().native());
    // The file holds a single sequence, so the result does not depend on the compose tables
    // installed on the machine.
    const ScopedEnv compose_file("XCOMPOSEFILE", home.write("Compose", "<dead_acute> <e> : \"é\" eacute\n").native());
    Fixture f("en_US.UTF-8");
    ASSERT_TRUE(f.decoder->has_compose());
    f.load_keymap();
    f.decoder->key(1, KEY_LEFTSHIFT, 1);  // a modifier is ignored by the compose state
    f.decoder->key(2, KEY_LEFTSHIFT, 0);
    f.decoder->key(3, KEY_APOSTROPHE, 1);
    f.decoder->key(4, KEY_APOSTROPHE, 0);
    f.decoder->key(5, KEY_E, 1);
    f.decoder->key(6, KEY_E, 0);
    f.decoder->key(7, KEY_E, 1);
    const std::vector<KeyboardEvent::Key> keys = f.keys();
    // Presses and releases both count, so the presses sit at indices 0, 2, 4 and 6: Shift, the
    // dead acute, the E that completes the sequence and the E after it.
    ASSERT_EQ(keys.size(), 7u);
    EXPECT_EQ(keys[0].key.text, std::nullopt) << "Shift types nothing";
    EXPECT_EQ(keys[2].key.keysym, static_cast<uint32_t>(XKB_KEY_dead_acute));
    EXPECT_EQ(keys[2].key.text, std::nullopt) << "the dead key waits for the next";
    EXPECT_EQ(keys[4].key.text, "é");
    EXPECT_EQ(keys[6].key.text, "e") << "the sequence is over";
}

TEST(KeyDecoder, WithoutComposeTheDeadKeyTypesItsOwnText) {
    Fixture f;
    EXPECT_FALSE(f.decoder->has_compose());
    f.load_keymap();
    f.decoder->key(1, KEY_APOSTROPHE, 1);
    // With no compose state to remember the dead acute, this E comes out plain, where the compose
    // test gets "é".
    f.decoder->key(2, KEY_E, 1);
    const std::vector<KeyboardEvent::Key> keys = f.keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].key.text, "e");
}

TEST(KeyDecoder, FailuresAreLoggedAndKeepThePreviousKeymap) {
    test_support::TempDir dir;
    const std::string good = us_intl_keymap();
    // One keymap the decoder must refuse, with the single line it logs. The descriptor comes from
    // a function, so each case opens its own only when it runs.
    struct Case {
        const char* name;
        uint32_t format;
        std::function<UniqueFd()> fd;
        uint32_t size;
        LogRecord line;
    };
    // The odd sizes have reasons. Adding 4096 reaches past the file's end, where reading a mapping
    // can raise SIGBUS. The 13 bytes are the 12 characters of the unfinished keymap and its NUL. A
    // directory opens but cannot be mapped, and its size of 16 keeps it from failing as an empty
    // keymap instead.
    const std::vector<Case> cases = {
        {"no keymap", WL_KEYBOARD_KEYMAP_FORMAT_NO_KEYMAP, [] { return memory_file("x"); }, 1,
         {Level::warn, "non-xkb compatible keymap"}},
        {"unknown format", 0x2a, [] { return memory_file("x"); }, 1, {Level::warn, "unknown keymap format 0x2a"}},
        {"size 0", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, [&] { return memory_file(good); }, 0,
         {Level::err, "invalid keymap"}},
        {"past the file's end", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, [&] { return memory_file(good); },
         static_cast<uint32_t>(good.size() + 4096), {Level::err, "invalid keymap"}},
        {"not a keymap", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, [] { return memory_file(std::string("xkb_keymap {", 13)); },
         13, {Level::err, "invalid keymap"}},
        {"cannot be mapped", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1,
         [&] { return UniqueFd(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); }, 16,
         {Level::err, "No such device"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, so its log holds that case's line alone.
        Fixture f;
        // A good keymap goes in first, so that there is one to keep when the next is refused.
        f.load_keymap();
        f.decoder->keymap(c.format, c.fd(), c.size);
        EXPECT_EQ(f.own_lines(), std::vector<LogRecord>{c.line});
        f.decoder->key(1, KEY_A, 1);
        ASSERT_EQ(f.keys().size(), 1u);
        EXPECT_EQ(f.keys()[0].key.text, "a") << "the earlier keymap is still in force";
    }

    // An unknown key state is refused too: 5 gives no event, just a warning that starts with the
    // name passed to create.
    Fixture f;
    f.load_keymap();
    f.decoder->key(1, KEY_A, 5);
    EXPECT_TRUE(f.keys().empty());
    const LogRecord line{Level::warn, "wl_keyboard@7: compositor sends invalid key state: 5"};
    EXPECT_EQ(f.own_lines(), std::vector<LogRecord>{line});
}

TEST(KeyDecoder, RepeatInfoAndFocusPassThrough) {
    Fixture f;
    int storage = 0;
    // Only the address matters: the pointer is compared and never read through as a surface. No
    // keymap is loaded either, since focus and repeat settings do not need one.
    auto* surface = reinterpret_cast<wl_surface*>(&storage);
    f.decoder->enter(surface);
    f.decoder->repeat_info(25, 300);
    f.decoder->leave(surface);
    ASSERT_EQ(f.events.size(), 3u);
    EXPECT_EQ(std::get<KeyboardEvent::Enter>(f.events[0].kind).surface, surface);
    EXPECT_EQ(std::get<KeyboardEvent::RepeatInfo>(f.events[1].kind).rate, 25u);
    EXPECT_EQ(std::get<KeyboardEvent::RepeatInfo>(f.events[1].kind).delay, 300u);
    EXPECT_EQ(std::get<KeyboardEvent::Leave>(f.events[2].kind).surface, surface);
}

}  // namespace
}  // namespace tovik::platform
