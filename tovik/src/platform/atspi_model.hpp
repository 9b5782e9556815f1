#pragma once
// How the accessibility bridge shows a published tree on the AT-SPI bus: the role and state
// numbers of the bus for each node, the interfaces a node offers, and the events that tell a
// listener what changed from one tree to the next. No bus here, so all of it can be tested.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/a11y_tree.hpp"

namespace tovik::platform::atspi {

// Role numbers of the bus (Atspi.Role).
enum class Role : uint32_t {
    CheckBox = 7,
    Dialog = 16,
    Frame = 23,
    Image = 27,
    Label = 29,
    ListItem = 32,
    PasswordText = 40,
    ProgressBar = 42,
    PushButton = 43,
    RadioButton = 44,
    Separator = 50,
    Slider = 51,
    ToggleButton = 62,
    Application = 75,
    Entry = 79,
    Link = 88,
    Section = 85,
    Static = 116,
};

Role bus_role(const A11yNode& node) noexcept;
// The role's name as the bus spells it ("push button").
std::string_view role_name(Role role) noexcept;

// State numbers of the bus (Atspi.StateType); a set is one bit per state.
enum class State : uint32_t {
    Active = 1,
    Checked = 4,
    Editable = 7,
    Enabled = 8,
    Focusable = 11,
    Focused = 12,
    Horizontal = 14,
    MultiLine = 17,
    Pressed = 20,
    Selectable = 22,
    Selected = 23,
    Sensitive = 24,
    Showing = 25,
    SingleLine = 26,
    Vertical = 29,
    Visible = 30,
    Checkable = 41,
};
using StateSet = uint64_t;

constexpr StateSet state_bit(State state) noexcept { return StateSet{1} << static_cast<uint32_t>(state); }
// The name a state-changed event carries ("focused").
std::string_view state_name(State state) noexcept;
// The two 32-bit words of GetState.
std::array<uint32_t, 2> state_words(StateSet states) noexcept;

// The actions of the Action interface, in the order it lists them.
std::vector<A11yAction> bus_actions(const A11yNode& node);
std::string_view action_name(A11yAction action) noexcept;

bool is_entry(const A11yNode& node) noexcept;
bool has_text(const A11yNode& node) noexcept;  // offers the Text interface
bool has_value(const A11yNode& node) noexcept;  // offers the Value interface

// The text of the Text interface and its length in characters.
std::string_view node_text(const A11yNode& node) noexcept;
const WipedText& node_value(const A11yNode& node) noexcept;  // the same, its storage shared
int32_t character_count(const A11yNode& node) noexcept;
int32_t character_count(std::string_view text) noexcept;
// The byte where character `k` of `text` starts; the end for a `k` past it.
size_t character_start(std::string_view text, size_t k) noexcept;
// The caret in characters: the collapsed selection's focus, else 0.
int32_t caret_offset(const A11yNode& node) noexcept;
// Byte range of the characters [start, end) of the node's text, clamped; end < 0 means the end.
// 64 bits, so that a caller's offset + 1 never overflows.
std::pair<size_t, size_t> character_range(const A11yNode& node, int64_t start, int64_t end);

// The tree as the bus sees it: nodes by id with their parents.
struct PublishedTree {
    std::unordered_map<NodeId, A11yNode> nodes{};
    std::unordered_map<NodeId, NodeId> parents{};
    std::vector<NodeId> order{};  // the update's order
    NodeId root = 1;
    NodeId focus = 1;

    static PublishedTree from(A11yTreeUpdate update);
    const A11yNode* find(NodeId id) const;
    std::optional<NodeId> parent(NodeId id) const;
    int32_t index_in_parent(NodeId id) const;  // -1 when it has no parent
    // The node's states; `window_active` is the window's keyboard focus, shown on the root.
    StateSet states(NodeId id, bool window_active) const;
};

// One event of the bus about one node.
struct Event {
    enum class Kind : uint8_t {
        ChildAdded,    // `index`, `child`
        ChildRemoved,  // `index`, `child`
        StateChanged,  // `state`, `on`
        NameChanged,   // `text`
        ValueChanged,  // `number`
        TextChanged,   // at character `index`, `old_text` deleted, then `text` inserted
        CaretMoved,    // `index`
        Focus,
    };
    Kind kind = Kind::Focus;
    NodeId node = 0;
    int32_t index = 0;
    NodeId child = 0;
    State state = State::Focused;
    bool on = false;
    std::string text{};
    std::string old_text{};
    double number = 0.0;

    bool operator==(const Event&) const = default;
};

// How a text became another: at character `offset` the characters `deleted` gave way to
// `inserted`, the characters both texts share at their start and end left out. A caret (in
// characters of `after`) places the change where it was made: the text after the caret counts as
// kept, so a character typed into a run of the same characters is inserted at the caret.
// `caret_byte`, the caret's byte in `after` where it is known, spares counting the characters
// before it and before the change.
struct TextChange {
    int32_t offset = 0;
    std::string deleted{}, inserted{};
    bool operator==(const TextChange&) const = default;
};
TextChange text_change(const WipedText& before, const WipedText& after, std::optional<int32_t> caret = std::nullopt,
                       std::optional<size_t> caret_byte = std::nullopt);

// What a listener must hear for `before` to become `after`, in tree order of `after`: the
// children each kept node lost and gained, its name, value, text, caret and states, then the
// focus event when the focus moved.
std::vector<Event> tree_events(const PublishedTree& before, const PublishedTree& after, bool window_active);

}  // namespace tovik::platform::atspi
