// org.a11y.atspi.Value: a slider's or a progress bar's number, and setting it.

#include "platform/a11y_bridge/interfaces.hpp"

#include <string>
#include <string_view>

#include "platform/a11y_bridge/object_calls.hpp"

namespace tovik::platform::a11y_bridge {

namespace {

// One getter for four properties, told apart by the name sd-bus passes in. CurrentValue matches
// none of the comparisons and keeps the node's own number; a number the node lacks is sent as 0.
int get_number(Worker&, const Target& target, const char* property, sd_bus_message* reply) {
    const A11yNode& node = *target.node;
    const std::string_view name = property;
    double value = node.numeric_value.value_or(0.0);
    if (name == "MinimumValue") value = node.min_numeric_value.value_or(0.0);
    if (name == "MaximumValue") value = node.max_numeric_value.value_or(0.0);
    if (name == "MinimumIncrement") value = node.numeric_value_step.value_or(0.0);
    return sd_bus_message_append(reply, "d", value);
}

int get_value_text(Worker&, const Target& target, const char*, sd_bus_message* reply) {
    // A node without a value gives an empty string; the copy supplies the terminator the view may
    // lack.
    return sd_bus_message_append(reply, "s", std::string(atspi::node_text(*target.node)).c_str());
}

// sd-bus hands a setter the bare path, so it finds the node itself. The published tree is not
// changed here: the number is passed on as a request, and a read gives the old value until a new
// tree is shown.
int set_current_value(sd_bus*, const char* path, const char*, const char*, sd_bus_message* value, void* userdata,
                      sd_bus_error* error) {
    const std::optional<Target> target = answering(worker(userdata), path, Answers::Nodes);
    if (!target) return no_object(error);
    double number = 0.0;
    if (int r = sd_bus_message_read(value, "d", &number); r < 0) return r;
    // The node's advertised actions decide, not its role.
    if (!target->node->actions.has(A11yAction::SetValue))
        return sd_bus_error_set(error, "org.freedesktop.DBus.Error.PropertyReadOnly", "the value cannot be set");
    worker(userdata).request(A11yAction::SetValue, target->id, number);
    return 0;
}

}  // namespace

extern const sd_bus_vtable kValueTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("MinimumValue", "d", property<get_number>, 0, 0),
    SD_BUS_PROPERTY("MaximumValue", "d", property<get_number>, 0, 0),
    SD_BUS_PROPERTY("MinimumIncrement", "d", property<get_number>, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("CurrentValue", "d", property<get_number>, set_current_value, 0, 0),
    SD_BUS_PROPERTY("Text", "s", property<get_value_text>, 0, 0),
    SD_BUS_VTABLE_END,
};

}  // namespace tovik::platform::a11y_bridge
