// org.a11y.atspi.Cache: every object at once, for a client that reads the tree in one call.

#include "platform/a11y_bridge/interfaces.hpp"

#include "platform/a11y_bridge/object_calls.hpp"

namespace tovik::platform::a11y_bridge {

namespace {

// Builds the whole reply in one callback on the bridge's thread, so the items all describe one
// state of the tree.
int cache_items(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const Worker& w = worker(userdata);
    return send_reply(m, [&](sd_bus_message* reply) {
        if (int r = sd_bus_message_open_container(reply, 'a', "((so)(so)(so)iiassusau)"); r < 0) return r;
        // The application object comes first and has no node, so it is marked with app alone; it
        // is not part of the tree's order and would be left out by the loop.
        if (int r = w.append_cache_item(reply, Target{.app = true}); r < 0) return r;
        // One item per id in the tree's order. The first failed append ends the call with its
        // error.
        for (NodeId id : w.tree().order)
            if (int r = w.append_cache_item(reply, Target{.id = id, .node = w.tree().find(id)}); r < 0) return r;
        return sd_bus_message_close_container(reply);
    });
}

}  // namespace

extern const sd_bus_vtable kCacheTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetItems", "", "a((so)(so)(so)iiassusau)", cache_items, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace tovik::platform::a11y_bridge
