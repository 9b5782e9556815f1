#pragma once
// The accessible tree as the accessibility bridge publishes it: plain values that the toolkit
// builds from a surface's records and hands over whole, and the requests that assistive
// technologies send back. The bridge works out what changed between two updates itself, so a
// node is known only by its id.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/wiped_text.hpp"

namespace tovik::platform {

using NodeId = uint64_t;

enum class A11yRole : uint8_t {
    Window,
    Dialog,
    GenericContainer,
    Button,
    Switch,
    CheckBox,
    RadioButton,
    ListItem,
    TextInput,
    MultilineTextInput,
    Slider,
    TextRun,
    Label,
    Image,
    Splitter,
    ProgressIndicator,
    Link,
    // A text input whose text is hidden: a screen reader keeps the keys typed into it to itself.
    PasswordInput,
};

// Every action an assistive technology can ask for; nodes advertise only a few of them.
enum class A11yAction : uint8_t {
    Click,
    Focus,
    Blur,
    Collapse,
    Expand,
    CustomAction,
    Decrement,
    Increment,
    HideTooltip,
    ShowTooltip,
    ReplaceSelectedText,
    ScrollBackward,
    ScrollDown,
    ScrollForward,
    ScrollLeft,
    ScrollRight,
    ScrollUp,
    ScrollIntoView,
    ScrollToPoint,
    SetScrollOffset,
    SetTextSelection,
    SetSequentialFocusNavigationStartingPoint,
    SetValue,
    ShowContextMenu,
};

// A set of actions, one bit per action.
class A11yActions {
public:
    constexpr A11yActions() noexcept = default;
    constexpr A11yActions(std::initializer_list<A11yAction> actions) noexcept {
        for (A11yAction action : actions) add(action);
    }
    constexpr void add(A11yAction action) noexcept { m_bits |= uint32_t{1} << static_cast<unsigned>(action); }
    constexpr bool has(A11yAction action) const noexcept {
        return (m_bits >> static_cast<unsigned>(action) & 1u) != 0;
    }
    constexpr bool empty() const noexcept { return m_bits == 0; }
    constexpr bool operator==(const A11yActions&) const noexcept = default;

private:
    uint32_t m_bits = 0;
};

// x0, y0, x1, y1, all nodes in one space: the main surface's physical pixels.
struct A11yBounds {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const A11yBounds&) const = default;
};

struct A11yTextPosition {
    NodeId node = 0;
    size_t character_index = 0;
    bool operator==(const A11yTextPosition&) const = default;
};

struct A11yTextSelection {
    A11yTextPosition anchor{}, focus{};
    bool operator==(const A11yTextSelection&) const = default;
};

enum class A11yLive : uint8_t { Off, Polite };

enum class A11yOrientation : uint8_t { Horizontal, Vertical };

struct A11yNode {
    A11yRole role = A11yRole::GenericContainer;
    A11yActions actions{};
    bool disabled = false;
    bool pressed = false;  // a press on it is in progress
    std::vector<NodeId> children{};
    std::optional<std::string> label{};
    std::optional<WipedText> value{};  // an edit's text shares its storage
    std::optional<A11yBounds> bounds{};
    std::optional<bool> toggled{};
    std::optional<bool> selected{};  // present on a node that can be selected
    std::optional<double> numeric_value{}, min_numeric_value{}, max_numeric_value{}, numeric_value_step{};
    std::optional<A11yOrientation> orientation{};  // a slider's
    std::optional<A11yTextSelection> text_selection{};
    // The byte of the value where the selection's focus lies, where the tree knows it: spares
    // counting the characters before it.
    std::optional<size_t> caret_byte{};
    // The length in UTF-8 bytes of each character of the node's value.
    std::optional<std::vector<uint8_t>> character_lengths{};
    std::optional<A11yLive> live{};

    bool operator==(const A11yNode&) const = default;
};

// One complete tree. The root comes first among the nodes.
struct A11yTreeUpdate {
    std::vector<std::pair<NodeId, A11yNode>> nodes{};
    NodeId root = 1;
    NodeId focus = 1;  // the node with the keyboard focus

    bool operator==(const A11yTreeUpdate&) const = default;
};

// Characters [start, end) of a text replaced with `text`. Both are clamped to the text the edit
// is applied to, so an offset past its end stands for the end.
struct A11yTextEdit {
    size_t start = 0;
    size_t end = 0;
    std::string text{};
    bool operator==(const A11yTextEdit&) const = default;
};

// What an assistive technology asks of a node. Only a whole text, an edit of one and a number
// are ever read as data.
struct A11yActionRequest {
    A11yAction action = A11yAction::Click;
    NodeId target = 0;
    std::variant<std::monostate, std::string, double, A11yTextEdit> data{};

    bool operator==(const A11yActionRequest&) const = default;
};

// A key as the registry hands it to the keystroke listeners of assistive technologies.
struct A11yKeyEvent {
    bool pressed = true;  // false for a release
    uint32_t keysym = 0;
    uint32_t keycode = 0;    // X numbering: evdev + 8
    uint32_t modifiers = 0;  // X modifier bits: 1 Shift, 4 Control
    uint32_t time = 0;       // milliseconds
    std::string text{};      // what the key types, else its keysym's name
    bool is_text = false;    // `text` is typed text, not a name

    bool operator==(const A11yKeyEvent&) const = default;
};

}  // namespace tovik::platform
