// org.a11y.atspi.Action: the actions a node offers, and doing one.

#include "platform/a11y_bridge/interfaces.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/a11y_bridge/object_calls.hpp"

namespace tovik::platform::a11y_bridge {

namespace {

// Turns a client's index into an action by building the node's list anew, so the index is checked
// against the node as it is now. With two actions, 0 and 1 are valid, while -1 and 2 give nullopt.
// The target must have a node, as it is dereferenced unchecked.
std::optional<A11yAction> action_at(const Target& target, int32_t index) {
    const std::vector<A11yAction> actions = atspi::bus_actions(*target.node);
    if (index < 0 || static_cast<size_t>(index) >= actions.size()) return std::nullopt;
    return actions[index];
}

int get_n_actions(Worker&, const Target& target, const char*, sd_bus_message* reply) {
    // Taken from the same list as action_at, so the valid indexes run from 0 to this count minus
    // one.
    return sd_bus_message_append(reply, "i", static_cast<int32_t>(atspi::bus_actions(*target.node).size()));
}

int action_name(Worker&, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t index = 0;
    if (int r = sd_bus_message_read(call, "i", &index); r < 0) return r;
    const std::optional<A11yAction> action = action_at(target, index);
    // An index without an action gives an empty name and a normal reply; only a failure to read
    // the argument is returned as an error.
    const std::string name(action ? atspi::action_name(*action) : "");
    return sd_bus_message_append(reply, "s", name.c_str());
}

// Answers the same for each index, so the argument is not read and no node is looked up.
int action_key_binding(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", ""); }

int action_list(Worker&, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    if (int r = sd_bus_message_open_container(reply, 'a', "(sss)"); r < 0) return r;
    for (A11yAction action : atspi::bus_actions(*target.node)) {
        const std::string name(atspi::action_name(action));
        // Each entry has three strings; the name fills the first two and the key binding is left
        // empty, which agrees with what GetDescription, GetLocalizedName and GetKeyBinding answer
        // one by one.
        if (int r = sd_bus_message_append(reply, "(sss)", name.c_str(), name.c_str(), ""); r < 0) return r;
    }
    return sd_bus_message_close_container(reply);
}

int action_do(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t index = 0;
    if (int r = sd_bus_message_read(call, "i", &index); r < 0) return r;
    const std::optional<A11yAction> action = action_at(target, index);
    // The request names the action itself and not its index, so a later change in the list cannot
    // turn it into another action. The reply says whether the index matched an action, not how the
    // action turned out.
    if (action) w.request(*action, target.id);
    return sd_bus_message_append(reply, "b", action.has_value());
}

}  // namespace

// Registered without kAll, unlike the Accessible handlers, because these read target.node directly
// and the application object has none. With a single template argument there is no comma, so the
// macros need no extra parentheses.
extern const sd_bus_vtable kActionTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("NActions", "i", property<get_n_actions>, 0, 0),
    SD_BUS_METHOD("GetDescription", "i", "s", method<action_name>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetName", "i", "s", method<action_name>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLocalizedName", "i", "s", method<action_name>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetKeyBinding", "i", "s", action_key_binding, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetActions", "", "a(sss)", method<action_list>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("DoAction", "i", "b", method<action_do>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace tovik::platform::a11y_bridge
