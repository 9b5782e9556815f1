// org.a11y.atspi.Accessible: name, role, states and place in the tree of every object.

#include "platform/a11y_bridge/interfaces.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "platform/a11y_bridge/object_calls.hpp"

namespace tovik::platform::a11y_bridge {

namespace {

int get_name(Worker& w, const Target& target, const char*, sd_bus_message* reply) {
    // The temporary string lives until the append returns, and sd-bus copies the text into the
    // message, so nothing has to outlast this line.
    return sd_bus_message_append(reply, "s", w.name(target).c_str());
}

// Takes sd-bus's own getter signature instead of going through the property template, since the
// answer depends on neither the worker nor the object. Several properties in the table share it.
int get_empty_string(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "");
}

int get_parent(Worker& w, const Target& target, const char*, sd_bus_message* reply) {
    return w.append_parent(reply, target);
}

int get_child_count(Worker& w, const Target& target, const char*, sd_bus_message* reply) {
    // Counts the same list that GetChildAtIndex and GetChildren read, so count, indexes and
    // references agree as long as the tree does not change between the calls.
    return sd_bus_message_append(reply, "i", static_cast<int32_t>(w.children(target).size()));
}

int get_child_at_index(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t index = 0;
    if (int r = sd_bus_message_read(call, "i", &index); r < 0) return r;
    const std::vector<NodeId> children = w.children(target);
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    // With three children, indexes 0 to 2 give a child, while -1 and 3 give id 0, so a bad index
    // is answered with the reference for id 0 and not with an error.
    const NodeId child = index >= 0 && static_cast<size_t>(index) < children.size() ? children[index] : 0;
    return w.append_ref(reply, child);
}

int get_children(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The container signature names the element type only, without the leading "a" that the
    // method's signature in the table has. An error on any child is returned at once and the
    // half-built reply is not closed.
    if (int r = sd_bus_message_open_container(reply, 'a', "(so)"); r < 0) return r;
    for (NodeId child : w.children(target))
        if (int r = w.append_ref(reply, child); r < 0) return r;
    return sd_bus_message_close_container(reply);
}

int get_index_in_parent(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // Three cases: the application object answers -1, the root node keeps the initial 0, and only
    // other nodes are looked up in the tree. The root is excluded first because its place is fixed
    // here and not taken from index_in_parent.
    int32_t index = 0;
    if (target.app)
        index = -1;
    else if (target.id != w.tree().root)
        index = w.tree().index_in_parent(target.id);
    return sd_bus_message_append(reply, "i", index);
}

// The 0 is the array's element count, so the reply is an empty array and no further arguments
// follow.
int get_relation_set(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "a(ua(so))", 0); }

int get_role(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    return sd_bus_message_append(reply, "u", w.role(target));
}

int get_role_name(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // Copied into a std::string because sd-bus needs text that ends in a null character. The
    // numeric role comes from the same w.role call as in GetRole, so number and name match.
    const std::string name(atspi::role_name(static_cast<atspi::Role>(w.role(target))));
    return sd_bus_message_append(reply, "s", name.c_str());
}

int get_state(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    const auto words = atspi::state_words(w.states(target));
    // For an array, sd-bus expects the element count before the elements: 2, then the two 32-bit
    // words that carry the state set. Word order matters, as clients find a state by its bit
    // position across both.
    return sd_bus_message_append(reply, "au", 2, words[0], words[1]);
}

int get_attributes(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "a{ss}", 0); }

int get_application(sd_bus_message* m, void* userdata, sd_bus_error*) {
    // No Target is looked up: whichever object is asked, the answer is the application's own
    // reference.
    return send_reply(m, [&](sd_bus_message* reply) { return worker(userdata).append_app_ref(reply); });
}

int get_interfaces(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    if (int r = sd_bus_message_open_container(reply, 'a', "s"); r < 0) return r;
    for (const char* name : w.interfaces(target))
        if (int r = sd_bus_message_append(reply, "s", name); r < 0) return r;
    return sd_bus_message_close_container(reply);
}

}  // namespace

// The templates with two arguments stand in parentheses because the preprocessor would otherwise
// split them at the comma into two macro arguments. Handlers registered with kAll must cope with a
// target that is the application, where target.app is set, as get_index_in_parent does. The offset
// 0 of each property passes the userdata to the getter unchanged.
extern const sd_bus_vtable kAccessibleTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Name", "s", (property<get_name, kAll>), 0, 0),
    SD_BUS_PROPERTY("Description", "s", get_empty_string, 0, 0),
    SD_BUS_PROPERTY("Parent", "(so)", (property<get_parent, kAll>), 0, 0),
    SD_BUS_PROPERTY("ChildCount", "i", (property<get_child_count, kAll>), 0, 0),
    SD_BUS_PROPERTY("Locale", "s", get_empty_string, 0, 0),
    SD_BUS_PROPERTY("AccessibleId", "s", get_empty_string, 0, 0),
    SD_BUS_PROPERTY("HelpText", "s", get_empty_string, 0, 0),
    SD_BUS_METHOD("GetChildAtIndex", "i", "(so)", (method<get_child_at_index, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetChildren", "", "a(so)", (method<get_children, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetIndexInParent", "", "i", (method<get_index_in_parent, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRelationSet", "", "a(ua(so))", get_relation_set, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRole", "", "u", (method<get_role, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetRoleName", "", "s", (method<get_role_name, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedRoleName", "", "s", (method<get_role_name, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetState", "", "au", (method<get_state, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAttributes", "", "a{ss}", get_attributes, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplication", "", "(so)", get_application, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetInterfaces", "", "as", (method<get_interfaces, kAll>), SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace tovik::platform::a11y_bridge
