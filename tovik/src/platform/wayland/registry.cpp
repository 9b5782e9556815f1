/*
 * Keeps the list of globals in step with the compositor and tells subscribers of each change.
 * create() fills the list with one round trip before anyone can subscribe; subscribe() then
 * replays it, and later events reach listeners straight from the callbacks. Binding picks its
 * version through bind_version.
 */
#include "platform/wayland/registry.hpp"

#include <algorithm>

namespace tovik::platform {

std::string_view to_string(BindError error) {
    switch (error) {
        case BindError::NotPresent:
            return "NotPresent";
        case BindError::UnsupportedVersion:
            return "UnsupportedVersion";
    }
    unreachable("BindError out of range");
}

std::expected<uint32_t, BindError> bind_version(uint32_t announced, uint32_t generated,
                                                VersionRange range) {
    // The minimum must be met by both sides: with a range of 3 to 5, a global announced at 2 is
    // refused even if the glue knows 5.
    if (announced < range.min || generated < range.min)
        return std::unexpected(BindError::UnsupportedVersion);
    // Announced 4, generated 6 and a range of 1 to 3 give 3; announced 2 gives 2.
    return std::min({announced, generated, range.max});
}

const wl_registry_listener Registry::kListener = {
    .global =
        [](void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
            auto& self = *static_cast<Registry*>(data);
            self.m_globals.push_back({name, interface, version});
            Global added = self.m_globals.back();  // a listener may change the list
            // Iterates over a copy, as a listener may subscribe or unsubscribe others while it is
            // called.
            for (RegistryListener* listener : std::vector(self.m_listeners))
                listener->global_added(self, added, false);
        },
    .global_remove =
        [](void* data, wl_registry*, uint32_t name) {
            auto& self = *static_cast<Registry*>(data);
            auto it =
                std::find_if(self.m_globals.begin(), self.m_globals.end(), [name](const Global& g) {
                    return g.name == name;
                });
            if (it == self.m_globals.end()) return;
            Global removed = std::move(*it);
            // The entry is moved out and erased first, so listeners get the copy and no longer
            // find the global in the list.
            self.m_globals.erase(it);
            for (RegistryListener* listener : std::vector(self.m_listeners))
                listener->global_removed(self, removed);
        },
};

std::expected<std::unique_ptr<Registry>, WaylandError> Registry::create(Connection& connection) {
    WlPtr<wl_registry> proxy(wl_display_get_registry(connection.display()));
    if (!proxy) return std::unexpected(WaylandError{"wl_display_get_registry failed"});
    std::unique_ptr<Registry> registry(new Registry(std::move(proxy)));
    // Added before the round trip, which delivers the initial globals to it.
    wl_registry_add_listener(registry->m_registry.get(), &kListener, registry.get());
    TOVIK_TRY_OR(connection.roundtrip(), [&](const LoopError& error) {
        // A protocol error says more than the failed round trip it caused, so it is preferred for
        // the message.
        if (auto protocol = connection.protocol_error()) return WaylandError{protocol->to_string()};
        return WaylandError{error.to_string()};
    });
    return registry;
}

Registry::~Registry() = default;

// The result points into the list and is valid only until a global is added or removed.
const Global* Registry::find(std::string_view interface) const {
    auto it = std::find_if(m_globals.begin(), m_globals.end(), [interface](const Global& g) {
        return g.interface == interface;
    });
    return it == m_globals.end() ? nullptr : &*it;
}

void Registry::subscribe(RegistryListener& listener) {
    m_listeners.push_back(&listener);
    // A copy again, since the list could change while the listener handles a global.
    for (const Global& global : std::vector(m_globals)) listener.global_added(*this, global, true);
}

void Registry::unsubscribe(RegistryListener& listener) { std::erase(m_listeners, &listener); }

}  // namespace tovik::platform
