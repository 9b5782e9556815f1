// The published tree as the bus sees it: paths, references, interfaces, and geometry of the
// worker's objects.

#include "platform/a11y_bridge/worker.hpp"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/a11y_bridge/interfaces.hpp"
#include "platform/a11y_bridge/object_calls.hpp"

namespace tovik::platform::a11y_bridge {

// Presents the published tree as bus objects. A path goes through resolve to a Target, which is
// either the application or one node, and offers decides which interfaces that target has;
// find_object joins the two for sd-bus's lookup. The remaining methods take a Target or a node id
// and derive references, names, states, geometry and cache items from m_tree. A Target holds a
// pointer to its node in that tree, so it must not be kept once the tree is replaced.
extern const std::array<Table, 7> kTables{{
    {kAccessible, kAccessibleTable},
    {kApplication, kApplicationTable},
    {kComponent, kComponentTable},
    {kAction, kActionTable},
    {kValue, kValueTable},
    {kText, kTextTable},
    {kEditableText, kEditableTextTable},
}};

// Returns 0 for "not here" and 1 for "found". What it hands on is the worker, not the node, so
// each handler resolves the path a second time.
int find_object(sd_bus*, const char* path, const char* interface, void* userdata, void** found, sd_bus_error*) {
    const std::optional<Target> target = worker(userdata).resolve(path);
    if (!target || !worker(userdata).offers(*target, interface)) return 0;
    *found = userdata;
    return 1;
}

std::optional<Target> Worker::resolve(const char* path) const {
    if (!path) return std::nullopt;
    std::string_view rest = path;
    const std::string_view prefix = kAccessiblePrefix;
    // The length is tested before the character after the prefix is read. The prefix alone, or
    // with just a slash, names no object.
    if (!rest.starts_with(prefix) || rest.size() <= prefix.size() + 1 || rest[prefix.size()] != '/')
        return std::nullopt;
    rest.remove_prefix(prefix.size() + 1);
    if (rest == "root") return Target{.app = true};
    NodeId id = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), id);
    // The number must fill the whole rest of the path: "42" gives node 42, while "42x" stops early
    // and is refused, as is a number too large for NodeId.
    if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    // A client may still hold the path of a node that has left the tree; it resolves to nothing.
    const A11yNode* node = m_tree.find(id);
    if (!node) return std::nullopt;
    return Target{.id = id, .node = node};
}

// The reverse of resolve for nodes. It does not check that the node exists.
std::string Worker::path_of(NodeId id) const { return std::string(kAccessiblePrefix) + "/" + std::to_string(id); }

int Worker::append_ref(sd_bus_message* m, NodeId id) const {
    // Zero stands for "no node", as append_parent passes it when a node has no parent; it and ids
    // missing from the tree become the null reference.
    if (id == 0 || !m_tree.find(id)) return sd_bus_message_append(m, "(so)", "", kNullPath);
    return sd_bus_message_append(m, "(so)", m_unique_name.c_str(), path_of(id).c_str());
}

int Worker::append_app_ref(sd_bus_message* m) const {
    return sd_bus_message_append(m, "(so)", m_unique_name.c_str(), kAppPath);
}

// Going up, a node leads to its parent, the root to the application, and the application to the
// desktop that the registry named in its answer to Embed.
int Worker::append_parent(sd_bus_message* m, const Target& target) const {
    if (target.app) return sd_bus_message_append(m, "(so)", m_desktop_name.c_str(), m_desktop_path.c_str());
    if (target.id == m_tree.root) return append_app_ref(m);
    return append_ref(m, m_tree.parent(target.id).value_or(0));
}

bool Worker::offers(const Target& target, std::string_view interface) const {
    if (interface == kAccessible) return true;
    // This has to return before the node is read below, because resolve sets no node for the
    // application.
    if (target.app) return interface == kApplication;
    const A11yNode& node = *target.node;
    if (interface == kComponent) return true;
    if (interface == kAction) return !atspi::bus_actions(node).empty();
    if (interface == kValue) return atspi::has_value(node);
    if (interface == kText) return atspi::has_text(node);
    if (interface == kEditableText) return atspi::is_entry(node);
    return false;
}

// Asks offers, as find_object does, so the list a client reads matches the interfaces it can call.
std::vector<const char*> Worker::interfaces(const Target& target) const {
    std::vector<const char*> names;
    for (const Table& table : kTables)
        if (offers(target, table.interface)) names.push_back(table.interface);
    return names;
}

std::string Worker::name(const Target& target) const {
    if (target.app) {
        // The application has no label of its own and takes the root's; without a root or a label
        // the name is empty.
        const A11yNode* root = m_tree.find(m_tree.root);
        return root && root->label ? *root->label : std::string();
    }
    return target.node->label.value_or("");
}

uint32_t Worker::role(const Target& target) const {
    return static_cast<uint32_t>(target.app ? atspi::Role::Application : atspi::bus_role(*target.node));
}

atspi::StateSet Worker::states(const Target& target) const {
    return target.app ? 0 : m_tree.states(target.id, m_window_active);
}

std::vector<NodeId> Worker::children(const Target& target) const {
    if (target.app) return m_tree.find(m_tree.root) ? std::vector<NodeId>{m_tree.root} : std::vector<NodeId>{};
    return target.node->children;
}

std::optional<A11yBounds> Worker::bounds(NodeId id) const {
    const A11yNode* node = m_tree.find(id);
    if (!node) return std::nullopt;
    if (node->bounds) return node->bounds;
    // A root without bounds fills the window's inner area; other nodes without bounds have none.
    if (id == m_tree.root) return m_inner;
    return std::nullopt;
}

std::pair<double, double> Worker::origin(NodeId id, uint32_t coord_type) const {
    switch (coord_type) {
    // Negated because positions are measured from the origin: with the window at x 100 the origin
    // is -100, and a point at 30 in the window is 30 - (-100) = 130 on the screen.
    case 0: return {-m_outer.x0, -m_outer.y0};  // screen: the window's place on it
    case 2:
        // A parent that is missing or has no bounds leaves the window's own origin.
        if (std::optional<NodeId> parent = m_tree.parent(id))
            if (std::optional<A11yBounds> b = bounds(*parent)) return {b->x0, b->y0};
        return {0.0, 0.0};
    default: return {0.0, 0.0};
    }
}

// Finds the deepest node under the point by descending from `from`. The right and bottom edges lie
// outside: bounds from 0 to 10 hold 9.9 but not 10, so neighbours that share an edge never both
// match. A node that is missed or has no bounds hides its whole subtree.
std::optional<NodeId> Worker::node_at(NodeId from, double x, double y) const {
    const std::optional<A11yBounds> b = bounds(from);
    if (!b || x < b->x0 || y < b->y0 || x >= b->x1 || y >= b->y1) return std::nullopt;
    // Not null here, since bounds gives a value only for a node in the tree.
    const A11yNode* node = m_tree.find(from);
    // The last child painted lies on top.
    for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
        if (std::optional<NodeId> hit = node_at(*it, x, y)) return hit;
    return from;
}

void Worker::request(A11yAction action, NodeId target, decltype(A11yActionRequest::data) data) {
    if (m_shared.callbacks.action)
        m_shared.callbacks.action(A11yActionRequest{.action = action, .target = target, .data = std::move(data)});
}

int Worker::append_cache_item(sd_bus_message* m, const Target& target) const {
    // The values below must follow this signature in order and type; a field added or moved has to
    // change in both.
    if (int r = sd_bus_message_open_container(m, 'r', "(so)(so)(so)iiassusau"); r < 0) return r;
    const std::string path = target.app ? std::string(kAppPath) : path_of(target.id);
    if (int r = sd_bus_message_append(m, "(so)", m_unique_name.c_str(), path.c_str()); r < 0) return r;
    if (int r = append_app_ref(m); r < 0) return r;
    if (int r = append_parent(m, target); r < 0) return r;
    // The application gets -1, and the root 0 as the application's only child.
    const int32_t index = target.app ? -1 : target.id == m_tree.root ? 0 : m_tree.index_in_parent(target.id);
    if (int r = sd_bus_message_append(m, "ii", index, static_cast<int32_t>(children(target).size())); r < 0) return r;
    if (int r = sd_bus_message_open_container(m, 'a', "s"); r < 0) return r;
    for (const char* name : interfaces(target))
        if (int r = sd_bus_message_append(m, "s", name); r < 0) return r;
    if (int r = sd_bus_message_close_container(m); r < 0) return r;
    const auto words = atspi::state_words(states(target));
    // The 2 is the length of the state array, whose two words follow it.
    if (int r = sd_bus_message_append(m, "susau", name(target).c_str(), role(target), "", 2, words[0], words[1]); r < 0)
        return r;
    return sd_bus_message_close_container(m);
}

}  // namespace tovik::platform::a11y_bridge
