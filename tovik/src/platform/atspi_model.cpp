/*
 * Translates the toolkit's accessible nodes into the roles, states, actions and text offsets of
 * the accessibility bus, and works out which events lead from one tree to the next. It sends
 * nothing itself. PublishedTree::from indexes a whole update by id, with parents and order beside
 * it, and the lookups read those indexes. tree_events then walks the newer tree, compares each
 * node with its older self, and leaves children to child_events, edited text to text_change and
 * flags to PublishedTree::states. Text is stored in UTF-8 bytes but reported in characters, so
 * several functions convert between the two.
 */
#include "platform/atspi_model.hpp"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/utf8.hpp"

namespace tovik::platform::atspi {

Role bus_role(const A11yNode& node) noexcept {
    switch (node.role) {
        case A11yRole::Window: return Role::Frame;
        case A11yRole::Dialog: return Role::Dialog;
        case A11yRole::GenericContainer: return Role::Section;
        // Having a toggled state is what counts, not its value: a button with toggled set to false
        // is still a toggle button.
        case A11yRole::Button: return node.toggled ? Role::ToggleButton : Role::PushButton;
        case A11yRole::Switch: return Role::ToggleButton;
        case A11yRole::CheckBox: return Role::CheckBox;
        case A11yRole::RadioButton: return Role::RadioButton;
        case A11yRole::ListItem: return Role::ListItem;
        case A11yRole::TextInput:
        case A11yRole::MultilineTextInput: return Role::Entry;
        case A11yRole::PasswordInput: return Role::PasswordText;
        case A11yRole::Slider: return Role::Slider;
        case A11yRole::TextRun: return Role::Static;
        case A11yRole::Label: return Role::Label;
        case A11yRole::Image: return Role::Image;
        case A11yRole::Splitter: return Role::Separator;
        case A11yRole::ProgressIndicator: return Role::ProgressBar;
        case A11yRole::Link: return Role::Link;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new role is left out.
    return Role::Section;
}

std::string_view role_name(Role role) noexcept {
    switch (role) {
        case Role::CheckBox: return "check box";
        case Role::Dialog: return "dialog";
        case Role::Frame: return "frame";
        case Role::Image: return "image";
        case Role::Label: return "label";
        case Role::ListItem: return "list item";
        case Role::PasswordText: return "password text";
        case Role::ProgressBar: return "progress bar";
        case Role::PushButton: return "push button";
        case Role::RadioButton: return "radio button";
        case Role::Separator: return "separator";
        case Role::Slider: return "slider";
        case Role::ToggleButton: return "toggle button";
        case Role::Application: return "application";
        case Role::Entry: return "entry";
        case Role::Link: return "link";
        case Role::Section: return "section";
        case Role::Static: return "static";
    }
    return "unknown";
}

std::string_view state_name(State state) noexcept {
    switch (state) {
        case State::Active: return "active";
        case State::Checked: return "checked";
        case State::Editable: return "editable";
        case State::Enabled: return "enabled";
        case State::Focusable: return "focusable";
        case State::Focused: return "focused";
        case State::Horizontal: return "horizontal";
        case State::Vertical: return "vertical";
        case State::MultiLine: return "multi-line";
        case State::Pressed: return "pressed";
        case State::Selectable: return "selectable";
        case State::Selected: return "selected";
        case State::Sensitive: return "sensitive";
        case State::Showing: return "showing";
        case State::SingleLine: return "single-line";
        case State::Visible: return "visible";
        case State::Checkable: return "checkable";
    }
    return "invalid";
}

std::array<uint32_t, 2> state_words(StateSet states) noexcept {
    // The low word goes first: a set with only bit 33 becomes {0, 2}.
    return {static_cast<uint32_t>(states), static_cast<uint32_t>(states >> 32)};
}

std::vector<A11yAction> bus_actions(const A11yNode& node) {
    std::vector<A11yAction> actions;
    // This list fixes the order of the result, whatever order the node got its actions in. A node
    // with Increment and Focus gives Focus at index 0 and Increment at index 1.
    for (A11yAction action : {A11yAction::Click, A11yAction::Focus, A11yAction::Increment, A11yAction::Decrement})
        if (node.actions.has(action)) actions.push_back(action);
    return actions;
}

// Names just the four actions that bus_actions can return; one added there needs a name here, or
// it shows up as an empty string.
std::string_view action_name(A11yAction action) noexcept {
    switch (action) {
        case A11yAction::Click: return "click";
        case A11yAction::Focus: return "focus";
        case A11yAction::Increment: return "increment";
        case A11yAction::Decrement: return "decrement";
        default: break;
    }
    return "";
}

bool is_entry(const A11yNode& node) noexcept {
    return node.role == A11yRole::TextInput || node.role == A11yRole::MultilineTextInput ||
           node.role == A11yRole::PasswordInput;
}

// Wider than is_entry: a text run has readable text and caret events, but no text-change events
// and no Editable state.
bool has_text(const A11yNode& node) noexcept { return is_entry(node) || node.role == A11yRole::TextRun; }

// Only the current number counts, not a minimum or maximum. tree_events relies on this before it
// dereferences numeric_value.
bool has_value(const A11yNode& node) noexcept { return node.numeric_value.has_value(); }

// Returns a reference, so comparing values copies no text. The shared empty value lives for the
// whole run; any other result lives only as long as the node.
const WipedText& node_value(const A11yNode& node) noexcept {
    static const WipedText none;
    return node.value ? *node.value : none;
}

std::string_view node_text(const A11yNode& node) noexcept { return node_value(node); }

int32_t character_count(const A11yNode& node) noexcept {
    // One entry per character, so the size is the count and the text need not be scanned.
    if (node.character_lengths) return static_cast<int32_t>(node.character_lengths->size());
    return character_count(node_text(node));
}

size_t character_start(std::string_view text, size_t k) noexcept { return char_start(text, k); }

int32_t character_count(std::string_view text) noexcept {
    // Every character starts before the end of the text, so this counts them all: 3 for the four
    // bytes of "aéb".
    return static_cast<int32_t>(chars_starting_before(text, text.size()));
}

int32_t caret_offset(const A11yNode& node) noexcept {
    // The focus is the moving end of a selection, hence the caret; the anchor is ignored. A node
    // without a selection gives 0, the same as a caret at the start.
    return node.text_selection ? static_cast<int32_t>(node.text_selection->focus.character_index) : 0;
}

std::pair<size_t, size_t> character_range(const A11yNode& node, int64_t start, int64_t end) {
    const std::string_view text = node_text(node);
    // Both begin at the end of the text, so an offset the walk never meets stands for the end. In
    // "aéb", characters 2 to 3 give bytes 3 to 4: the walk sets the start and never reaches
    // character 3.
    size_t begin_byte = text.size(), end_byte = text.size();
    int64_t k = 0;
    size_t offset = 0;
    // Must come before the walk, which counts from 0 and would never meet a negative start.
    start = std::max<int64_t>(start, 0);
    for_each_char(text, [&](char32_t, std::string_view bytes) {
        if (k == start) begin_byte = offset;
        if (end >= 0 && k == end) end_byte = offset;
        ++k;
        offset += bytes.size();
    });
    // An end before the start gives an empty range at the start, not the text between them: 3 and
    // 1 in "abcde" give bytes 3 to 3. A negative end is exempt, as it means the end of the text.
    if (end >= 0 && end < start) end_byte = begin_byte;
    return {begin_byte, std::max(begin_byte, end_byte)};
}

// Describes the difference as one replaced span between a kept start and a kept end. Repeated
// characters make the place ambiguous, and the caret settles it: from "aa" to "aaa", a caret at 2
// puts the inserted "a" at offset 1, a caret at 3 puts it at offset 2.
TextChange text_change(const WipedText& before_text, const WipedText& after_text, std::optional<int32_t> caret,
                       std::optional<size_t> caret_byte) {
    const std::string_view before = before_text, after = after_text;
    const size_t shorter = std::min(before.size(), after.size());
    size_t longest_end = shorter;
    // A caret byte past the new text is disregarded, or the subtraction below would wrap; the
    // place is then counted from the caret's character offset.
    const bool placed = caret && caret_byte && *caret_byte <= after.size();
    if (caret) {
        const size_t at = placed ? *caret_byte : character_start(after, static_cast<size_t>(std::max(*caret, 0)));
        // Text just typed ends at the caret, so the kept end may not reach back in front of it.
        longest_end = std::min(longest_end, after.size() - at);
    }
    // The kept end first, then the kept start in front of it; both on character boundaries.
    const CommonEnds same = common_ends(before_text, after_text);
    // Equal bytes can begin inside a character: "é" and "©" share their last byte. The loop below
    // gives such bytes back until both texts are cut between characters.
    size_t end = std::min(same.suffix, longest_end);
    while (end > 0 && (continues_char(before, before.size() - end) || continues_char(after, after.size() - end))) --end;
    // Capped so that the kept start and end do not overlap in the shorter text. From "aaa" to "aa"
    // without a caret both could be 2 bytes long; with end at 2, start becomes 0 and one "a" is
    // deleted. Without the cap the lengths below would wrap.
    size_t start = std::min(same.prefix, shorter - end);
    while (start > 0 && (continues_char(before, start) || continues_char(after, start))) --start;
    // Counted from the caret where it is known: the change lies next to it as a rule.
    int32_t offset = 0;
    // Only the characters between the change and the caret are counted, not all those before it:
    // one character typed in a long text, with the caret now at 5001, gives 5001 - 1 = 5000.
    if (placed)
        offset = start <= *caret_byte ? *caret - character_count(after.substr(start, *caret_byte - start))
                                      : *caret + character_count(after.substr(*caret_byte, start - *caret_byte));
    else
        offset = character_count(after.substr(0, start));
    // From "cat" to "cut" this gives offset 1, deleted "a" and inserted "u". A pure insertion
    // leaves `deleted` empty, a pure deletion leaves `inserted` empty.
    return {.offset = offset,
            .deleted = std::string(before.substr(start, before.size() - end - start)),
            .inserted = std::string(after.substr(start, after.size() - end - start))};
}

PublishedTree PublishedTree::from(A11yTreeUpdate update) {
    PublishedTree tree;
    tree.root = update.root;
    tree.focus = update.focus;
    tree.order.reserve(update.nodes.size());
    tree.nodes.reserve(update.nodes.size());
    for (auto& [id, node] : update.nodes) {
        // Has to run before the node is moved from below. emplace keeps the first parent when two
        // nodes list the same child.
        for (NodeId child : node.children) tree.parents.emplace(child, id);
        tree.order.push_back(id);
        tree.nodes.insert_or_assign(id, std::move(node));
    }
    return tree;
}

// The pointer leads into the tree's own map, so it must not outlive the tree. An unknown id gives
// null.
const A11yNode* PublishedTree::find(NodeId id) const {
    const auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
}

std::optional<NodeId> PublishedTree::parent(NodeId id) const {
    const auto it = parents.find(id);
    if (it == parents.end()) return std::nullopt;
    return it->second;
}

// A position in the parent's child list, found by a linear search: 1 for id 9 among {7, 9, 12}. An
// id that no node lists as a child, as is usual for the root, gives -1.
int32_t PublishedTree::index_in_parent(NodeId id) const {
    const std::optional<NodeId> up = parent(id);
    if (!up) return -1;
    const A11yNode* node = find(*up);
    if (!node) return -1;
    const auto it = std::ranges::find(node->children, id);
    return it == node->children.end() ? -1 : static_cast<int32_t>(it - node->children.begin());
}

// Whether the window is active is not part of the tree, so the caller passes it in. An unknown id
// has no states at all.
StateSet PublishedTree::states(NodeId id, bool window_active) const {
    const A11yNode* node = find(id);
    if (!node) return 0;
    StateSet states = state_bit(State::Visible) | state_bit(State::Showing);
    if (!node->disabled) states |= state_bit(State::Enabled) | state_bit(State::Sensitive);
    if (node->actions.has(A11yAction::Focus)) states |= state_bit(State::Focusable);
    // A focus on the root does not count as a focused widget; the root shows Active instead, while
    // its window is active.
    if (id == focus && id != root) states |= state_bit(State::Focused);
    // Presence and value are separate facts: toggled set to false gives Checkable without Checked,
    // and no toggled at all gives neither. Selection below works the same way.
    if (node->toggled) {
        states |= state_bit(State::Checkable);
        if (*node->toggled) states |= state_bit(State::Checked);
    }
    if (node->selected) {
        states |= state_bit(State::Selectable);
        if (*node->selected) states |= state_bit(State::Selected);
    }
    if (node->pressed) states |= state_bit(State::Pressed);
    if (is_entry(*node)) {
        // A password input counts as single-line. Disabling an entry takes away Editable but not
        // its line kind.
        states |= state_bit(node->role == A11yRole::MultilineTextInput ? State::MultiLine : State::SingleLine);
        if (!node->disabled) states |= state_bit(State::Editable);
    }
    if (node->orientation)
        states |= state_bit(*node->orientation == A11yOrientation::Vertical ? State::Vertical : State::Horizontal);
    if (id == root && window_active) states |= state_bit(State::Active);
    return states;
}

namespace {

// Compares the lists by membership, so a child in both gives no event even if its position
// changed. From {1, 2, 3} to {2, 4}: 3 removed at 2, 1 removed at 0, then 4 added at 1.
void child_events(NodeId id, const A11yNode& before, const A11yNode& after, std::vector<Event>& events) {
    if (before.children == after.children) return;
    const std::unordered_set<NodeId> kept(after.children.begin(), after.children.end());
    const std::unordered_set<NodeId> had(before.children.begin(), before.children.end());
    // Removed from the last index down, so each index is right when its event is read.
    for (size_t k = before.children.size(); k-- > 0;)
        if (!kept.contains(before.children[k]))
            events.push_back({.kind = Event::Kind::ChildRemoved, .node = id, .index = static_cast<int32_t>(k),
                              .child = before.children[k]});
    // Ascending, after the removals, so each index is the child's place in the new list.
    for (size_t k = 0; k < after.children.size(); ++k)
        if (!had.contains(after.children[k]))
            events.push_back({.kind = Event::Kind::ChildAdded, .node = id, .index = static_cast<int32_t>(k),
                              .child = after.children[k]});
}

// The states tree_events compares, in the order it reports them. A state that
// PublishedTree::states can set but that is missing here would change without an event.
constexpr State kStates[] = {State::Active,   State::Checked,    State::Editable,  State::Enabled,    State::Focusable,
                             State::Focused,  State::Horizontal, State::MultiLine, State::Pressed,    State::Selectable,
                             State::Selected, State::Sensitive,  State::Showing,   State::SingleLine, State::Vertical,
                             State::Visible,  State::Checkable};

}  // namespace

// Both trees are judged with the same window_active, so a window that gains or loses activity
// produces no event here. A node found only in the older tree is not visited; its parent's removal
// event covers it.
std::vector<Event> tree_events(const PublishedTree& before, const PublishedTree& after, bool window_active) {
    std::vector<Event> events;
    for (NodeId id : after.order) {
        const A11yNode* old = before.find(id);
        const A11yNode& now = after.nodes.at(id);
        if (!old) continue;  // its parent's children-changed event announces it
        child_events(id, *old, now, events);
        if (old->label != now.label)
            events.push_back({.kind = Event::Kind::NameChanged, .node = id, .text = now.label.value_or("")});
        // A value that disappeared is not reported: there is no new number to send, and the check
        // guards the dereference.
        if (has_value(now) && old->numeric_value != now.numeric_value)
            events.push_back({.kind = Event::Kind::ValueChanged, .node = id, .number = *now.numeric_value});
        // An edit's text run keeps its edit's text for readers that ask; the change is told once,
        // on the edit, or a screen reader would speak it twice.
        if (is_entry(now) && !(node_value(*old) == node_value(now))) {
            // Without a selection caret_offset would give 0, which text_change would take for a
            // real caret at the start.
            const bool caret = now.text_selection.has_value();
            TextChange change = text_change(node_value(*old), node_value(now),
                                            caret ? std::optional(caret_offset(now)) : std::nullopt,
                                            caret ? now.caret_byte : std::nullopt);
            events.push_back({.kind = Event::Kind::TextChanged,
                              .node = id,
                              .index = change.offset,
                              .text = std::move(change.inserted),
                              .old_text = std::move(change.deleted)});
        }
        // Comes after the text change, so the new offset refers to text already announced.
        if (has_text(now) && caret_offset(*old) != caret_offset(now))
            events.push_back({.kind = Event::Kind::CaretMoved, .node = id, .index = caret_offset(now)});
        // The exclusive or leaves just the bits that differ. A button that becomes disabled gives
        // two events, Enabled and Sensitive, both off.
        const StateSet was = before.states(id, window_active), is = after.states(id, window_active);
        for (State state : kStates)
            if (((was ^ is) & state_bit(state)) != 0)
                events.push_back({.kind = Event::Kind::StateChanged, .node = id, .state = state,
                                  .on = (is & state_bit(state)) != 0});
    }
    // A node that lost the focus and is gone hears nothing; one that stays was told above.
    if (before.focus != after.focus && after.find(after.focus) && after.focus != after.root) {
        // The loop skipped a node that is new in this tree, so its Focused state has not been
        // reported yet.
        if (!before.find(after.focus))
            events.push_back({.kind = Event::Kind::StateChanged, .node = after.focus, .state = State::Focused, .on = true});
        events.push_back({.kind = Event::Kind::Focus, .node = after.focus});
    }
    return events;
}

}  // namespace tovik::platform::atspi
