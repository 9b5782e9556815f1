#include "a11y/tree.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/diag.hpp"
#include "platform/utf8.hpp"
#include "widget/activation.hpp"
#include "widget/slider_step.hpp"

namespace tovik {
namespace {

using platform::A11yAction;
using platform::A11yActions;
using platform::A11yBounds;
using platform::A11yNode;
using platform::A11yRole;
using platform::A11yTreeUpdate;

constexpr uint64_t kMaxNumber = std::numeric_limits<uint32_t>::max();

void warn_left_out() {
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        warn("accessibility: surfaces past the 255th and widgets numbered 2^32 or more are left out of the tree");
}

// How an entry's rectangles reach the main surface's physical pixels.
struct Placement {
    float record_scale = 1.0f;  // the entry's physical pixels to the main surface's
    float dx = 0.0f, dy = 0.0f;  // the entry's origin, 0 for the main surface

    A11yBounds bounds(Rect r) const {
        const float x = r.x * record_scale + dx, y = r.y * record_scale + dy;
        const float w = r.width * record_scale, h = r.height * record_scale;
        return {x, y, x + w, y + h};
    }
};

float scale_of(const A11ySurface& surface) { return std::max(surface.buffer_scale, 1.0f); }

// The entries the tree shows, in list order: the first main one and every overlay whose number
// neither it nor an earlier overlay took.
struct Entry {
    const A11ySurface* surface;
    Placement placement;
    A11yBounds window;  // the overlay window's bounds; the root's for the main entry
};

std::vector<Entry> shown_entries(std::span<const A11ySurface> surfaces) {
    const A11ySurface* main = nullptr;
    for (const A11ySurface& s : surfaces)
        if (s.is_main) {
            main = &s;
            break;
        }
    const float main_scale = main ? scale_of(*main) : 1.0f;
    std::vector<Entry> entries;
    entries.reserve(surfaces.size());
    bool taken[256] = {};
    if (main) taken[main->number] = true;
    for (const A11ySurface& s : surfaces) {
        if (&s != main && (s.is_main || taken[s.number])) {
            warn_left_out();
            continue;
        }
        taken[s.number] = true;
        const float ox = s.is_main ? 0.0f : s.origin_x * main_scale, oy = s.is_main ? 0.0f : s.origin_y * main_scale;
        const float w = s.width * main_scale, h = s.height * main_scale;
        entries.push_back({&s, {main_scale / scale_of(s), ox, oy}, {ox, oy, ox + w, oy + h}});
    }
    return entries;
}

bool numbered(uint64_t index) {
    if (index <= kMaxNumber) return true;
    warn_left_out();
    return false;
}

A11yRole widget_role(const WidgetKind& kind) {
    struct Visit {
        A11yRole operator()(const WidgetKind::Plain&) const { return A11yRole::GenericContainer; }
        A11yRole operator()(const WidgetKind::Pressable&) const { return A11yRole::Button; }
        A11yRole operator()(const WidgetKind::Switch&) const { return A11yRole::Switch; }
        A11yRole operator()(const WidgetKind::Checkbox&) const { return A11yRole::CheckBox; }
        A11yRole operator()(const WidgetKind::Radio&) const { return A11yRole::RadioButton; }
        A11yRole operator()(const WidgetKind::ListItem&) const { return A11yRole::ListItem; }
        A11yRole operator()(const WidgetKind::WindowControl&) const { return A11yRole::Button; }
        A11yRole operator()(const WidgetKind::TextEdit& edit) const {
            if (edit.password) return A11yRole::PasswordInput;
            return edit.multiline ? A11yRole::MultilineTextInput : A11yRole::TextInput;
        }
        A11yRole operator()(const WidgetKind::Slider&) const { return A11yRole::Slider; }
        A11yRole operator()(const WidgetKind::Link&) const { return A11yRole::Link; }
    };
    return std::visit(Visit{}, static_cast<const widget::WidgetKindVariant&>(kind));
}

A11yRole item_role(A11yItemKind kind) {
    switch (kind) {
        case A11yItemKind::Picture: return A11yRole::Image;
        case A11yItemKind::Divider: return A11yRole::Splitter;
        case A11yItemKind::ProgressBar: return A11yRole::ProgressIndicator;
        case A11yItemKind::Text: break;
    }
    return A11yRole::Label;
}

template <typename Map>
const typename Map::mapped_type* find_in(const Map* map, WidgetIndex index) {
    if (!map) return nullptr;
    const auto it = map->find(index);
    return it == map->end() ? nullptr : &it->second;
}

// The characters starting in bytes [from, to) of `text`, `from` a character's start.
size_t chars_between(std::string_view text, size_t from, size_t to) noexcept {
    return platform::chars_starting_before(text.substr(from), to - from);
}

// The copies of the edits' texts the last trees took, by surface and widget, each with the
// characters before the caret it was shown with. The copy before the last, which the bridge's
// thread let go once it took the last tree, is brought up to the edit's text by what changed
// instead of copied whole, and the characters before the caret are counted from the last one's,
// or from where the change began when it reached back past it: a key costs what it changed, not
// a copy and a count of the whole text. Kept for the edits the last tree showed.
class EditCopies {
public:
    struct Shown {
        WipedText text;
        size_t chars = 0;  // before the caret
    };

    Shown take(uint8_t surface, WidgetIndex index, const WipedText& text, size_t caret) {
        auto it =
            std::ranges::find_if(m_entries, [&](const Entry& e) { return e.surface == surface && e.index == index; });
        if (it == m_entries.end()) it = m_entries.insert(m_entries.end(), Entry{.surface = surface, .index = index});
        Entry& entry = *it;
        caret = std::min(caret, text.size());
        const size_t chars = chars_before(entry, text, caret);
        WipedText copy = text.detached(std::move(entry.before));
        copy.note_use(false);  // a password's never comes here
        entry.before = std::exchange(entry.last, copy);
        entry.caret = caret;
        entry.chars = chars;
        entry.shown = true;
        return {std::move(copy), chars};
    }
    // Lets go of the copies of the edits the tree just built did not show.
    void finish() {
        std::erase_if(m_entries, [](const Entry& e) { return !e.shown; });
        for (Entry& e : m_entries) e.shown = false;
    }

private:
    struct Entry {
        uint8_t surface = 0;
        WidgetIndex index = 0;
        WipedText last{}, before{};
        size_t caret = 0, chars = 0;  // `last`'s caret and the characters before it
        bool shown = false;
    };

    static size_t chars_before(const Entry& entry, const WipedText& text, size_t caret) {
        const std::string_view now = text, was = entry.last;
        const std::optional<ChangedRange> change = text.change_since(entry.last.revision());
        size_t at = entry.caret, count = entry.chars;
        if (change && change->start < at && !platform::continues_char(was, change->start)) {
            count -= chars_between(was, change->start, at);
            at = change->start;
        }
        if (!change || change->start < at || platform::continues_char(now, at) || platform::continues_char(now, caret))
            return platform::chars_starting_before(now, caret);
        return caret >= at ? count + chars_between(now, at, caret) : count - chars_between(now, caret, at);
    }

    std::vector<Entry> m_entries;
};

EditCopies& edit_copies() noexcept {
    thread_local EditCopies copies;
    return copies;
}

// The edit's node and its text run's, both filled in here and sharing one copy of the text: the
// bridge's thread reads it, and the edit's own storage changes with the next key. The
// characters' lengths are left for the bridge to count when an assistive technology asks:
// decoding a long text after every frame would cost more than the key that changed it.
void fill_text_edit(const WidgetKind::TextEdit& edit, const WidgetRecord& record, const A11ySurface& surface,
                    NodeId run_id, A11yNode& node, A11yNode& run) {
    const WipedText* typed = find_in(surface.edit_buffers, record.index);
    const size_t* caret = find_in(surface.cursors, record.index);
    size_t k = 0;
    if (!edit.password) {
        const WipedText& text = typed ? *typed : edit.text;
        const size_t at = caret ? std::min(*caret, text.size()) : text.size();
        EditCopies::Shown shown = edit_copies().take(surface.number, record.index, text, at);
        k = shown.chars;
        if (!platform::continues_char(text, at)) node.caret_byte = at;
        node.value = std::move(shown.text);
    } else {
        node.value = WipedText();
        node.caret_byte = 0;
    }
    node.text_selection = platform::A11yTextSelection{{run_id, k}, {run_id, k}};
    node.children = {run_id};
    run.role = A11yRole::TextRun;
    run.bounds = node.bounds;
    run.value = node.value;
}

}  // namespace

A11yTreeUpdate initial_a11y_tree() {
    A11yTreeUpdate update;
    update.nodes.push_back({kRootNodeId, A11yNode{.role = A11yRole::Window, .label = "tovik"}});
    return update;
}

A11yTreeUpdate build_tree_update(std::span<const A11ySurface> surfaces, uint8_t focus_number,
                                 std::string_view app_id) {
    const std::vector<Entry> entries = shown_entries(surfaces);
    const auto main = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return e.surface->is_main; });

    A11yTreeUpdate update;
    size_t capacity = 1;
    for (const Entry& e : entries) capacity += 1 + 2 * e.surface->records.size() + e.surface->items.size();
    update.nodes.reserve(capacity);
    update.nodes.push_back({kRootNodeId, A11yNode{.role = A11yRole::Window,
                                                  .label = std::string(app_id),
                                                  .bounds = main != entries.end() ? main->window : A11yBounds{}}});

    for (const Entry& e : entries) {
        const A11ySurface& s = *e.surface;
        const size_t window_at = update.nodes.size();
        std::vector<NodeId> children;
        children.reserve(s.records.size() + s.items.size());
        if (!s.is_main) {
            update.nodes.push_back({a11y_node_id(s.number, A11yNodeKind::OverlayWindow, 0),
                                    A11yNode{.role = A11yRole::Dialog, .label = s.title, .bounds = e.window}});
        }

        WidgetIndex last_index = 0;
        for (const WidgetRecord& r : s.records) {
            if (!numbered(r.index)) continue;
            const auto index = static_cast<uint32_t>(r.index);
            const NodeId id = a11y_node_id(s.number, A11yNodeKind::Widget, index);
            // Records come in index order: only one out of that order can repeat an index.
            if (!children.empty() && r.index <= last_index &&
                std::find(children.begin(), children.end(), id) != children.end())
                continue;
            last_index = std::max(last_index, r.index);
            children.push_back(id);

            const bool focused = s.focus == r.index, pressed = std::ranges::find(s.pressed, r.index) != s.pressed.end();
            A11yNode node{.role = widget_role(r.kind), .bounds = e.placement.bounds(r.bounds)};
            if (r.label)
                node.label = r.label;
            else if (r.tooltip)
                node.label = r.tooltip;
            if (focused) node.actions.add(A11yAction::Focus);
            if (r.in_layer) node.live = platform::A11yLive::Polite;

            A11yNode run;
            bool has_run = false;
            std::visit(
                [&]<typename K>(const K& kind) {
                    if constexpr (std::is_same_v<K, WidgetKind::TextEdit>) {
                        node.actions.add(A11yAction::Focus);
                        node.actions.add(A11yAction::SetValue);
                        node.disabled = !kind.on_change || !r.focusable;  // a disabled edit takes no focus
                        if (kind.password) node.label = "password";
                        fill_text_edit(kind, r, s, a11y_node_id(s.number, A11yNodeKind::TextRun, index), node,
                                       run);
                        has_run = true;
                    } else if constexpr (std::is_same_v<K, WidgetKind::Slider>) {
                        node.actions = {A11yAction::Focus, A11yAction::Increment, A11yAction::Decrement,
                                        A11yAction::SetValue};
                        node.disabled = !kind.on_change;
                        node.numeric_value = kind.value;
                        node.min_numeric_value = 0.0;
                        node.max_numeric_value = 1.0;
                        node.numeric_value_step = kSliderStep;
                        node.orientation =
                            kind.vertical ? platform::A11yOrientation::Vertical : platform::A11yOrientation::Horizontal;
                    } else if constexpr (std::is_same_v<K, WidgetKind::Plain>) {
                        node.disabled = true;
                    } else {
                        // What the widget shows is the application's state; a press only arms it.
                        const bool live = activatable(r);
                        node.disabled = !live;
                        if (live) node.actions.add(A11yAction::Click);
                        node.actions.add(A11yAction::Focus);
                        node.pressed = pressed && live;
                        if constexpr (requires { kind.on; })
                            node.toggled = kind.on != 0;
                        else if constexpr (std::is_same_v<K, WidgetKind::Pressable>) {
                            if (kind.state != 0) node.toggled = true;
                        } else if constexpr (std::is_same_v<K, WidgetKind::ListItem>) {
                            node.selected = kind.selected != 0;
                        }
                    }
                },
                static_cast<const widget::WidgetKindVariant&>(r.kind));

            update.nodes.push_back({id, std::move(node)});
            if (has_run) update.nodes.push_back({a11y_node_id(s.number, A11yNodeKind::TextRun, index), std::move(run)});
            if (s.number == focus_number && focused) update.focus = id;
        }

        for (size_t i = 0; i < s.items.size(); ++i) {
            if (!numbered(i)) break;
            const A11yItem& item = s.items[i];
            const NodeId id = a11y_node_id(s.number, A11yNodeKind::Item, static_cast<uint32_t>(i));
            children.push_back(id);
            A11yNode node{.role = item_role(item.kind), .label = item.label, .bounds = e.placement.bounds(item.rect)};
            if (item.kind == A11yItemKind::ProgressBar) {
                node.numeric_value = item.value;
                node.min_numeric_value = 0.0;
                node.max_numeric_value = 1.0;
            }
            if (item.in_layer) node.live = platform::A11yLive::Polite;
            update.nodes.push_back({id, std::move(node)});
        }

        if (s.is_main) {
            update.nodes.front().second.children = std::move(children);
        } else {
            update.nodes[window_at].second.children = std::move(children);
        }
    }
    // The root lists the overlay windows after the main surface's own nodes.
    auto& root_children = update.nodes.front().second.children;
    for (const Entry& e : entries)
        if (!e.surface->is_main) root_children.push_back(a11y_node_id(e.surface->number, A11yNodeKind::OverlayWindow, 0));
    edit_copies().finish();
    return update;
}

}  // namespace tovik
