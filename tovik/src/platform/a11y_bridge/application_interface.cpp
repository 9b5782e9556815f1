// org.a11y.atspi.Application: the application object's toolkit and id.

#include "platform/a11y_bridge/interfaces.hpp"

#include "platform/a11y_bridge/object_calls.hpp"

namespace tovik::platform::a11y_bridge {

namespace {

int get_toolkit_name(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "tovik");
}

int get_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "1.0");
}

int get_atspi_version(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", "2.1");
}

// Uses the raw sd-bus signature and takes the worker from userdata, as the id belongs to the
// application and not to a node.
int get_app_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", worker(userdata).app_id());
}

int set_app_id(sd_bus*, const char*, const char*, const char*, sd_bus_message* value, void* userdata, sd_bus_error*) {
    // app_id() returns a reference, so the value is read straight into the worker's field and the
    // getter above reports it from then on. A read error goes back to sd-bus as a negative number.
    return sd_bus_message_read(value, "i", &worker(userdata).app_id());
}

// Serves two methods of the table. The one that takes a "u" argument gets the same answer whatever
// the value, so the argument is left unread.
int get_locale(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "s", ""); }

}  // namespace

// Id is the only writable property here, hence the only one with a setter; the others answer with
// fixed strings.
extern const sd_bus_vtable kApplicationTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("ToolkitName", "s", get_toolkit_name, 0, 0),
    SD_BUS_PROPERTY("Version", "s", get_version, 0, 0),
    SD_BUS_PROPERTY("AtspiVersion", "s", get_atspi_version, 0, 0),
    SD_BUS_WRITABLE_PROPERTY("Id", "i", get_app_id, set_app_id, 0, 0),
    SD_BUS_METHOD("GetLocale", "u", "s", get_locale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetApplicationBusAddress", "", "s", get_locale, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace tovik::platform::a11y_bridge
