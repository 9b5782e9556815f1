#pragma once
// The AT-SPI interfaces the bridge's objects offer, one sd-bus table each, every table in a file
// of its own.

#include <array>

#include <systemd/sd-bus.h>

namespace tovik::platform::a11y_bridge {

extern const sd_bus_vtable kAccessibleTable[];
extern const sd_bus_vtable kApplicationTable[];
extern const sd_bus_vtable kComponentTable[];
extern const sd_bus_vtable kActionTable[];
extern const sd_bus_vtable kValueTable[];
extern const sd_bus_vtable kTextTable[];
extern const sd_bus_vtable kEditableTextTable[];
// The cache's single object at its own path.
extern const sd_bus_vtable kCacheTable[];

struct Table {
    const char* interface;
    const sd_bus_vtable* vtable;
};
// The interfaces of the tree's objects, each object offering those that fit its node.
extern const std::array<Table, 7> kTables;

// The fallback lookup of the tables: the worker answers for `path` if the object offers `interface`.
int find_object(sd_bus*, const char* path, const char* interface, void* userdata, void** found, sd_bus_error*);

}  // namespace tovik::platform::a11y_bridge
