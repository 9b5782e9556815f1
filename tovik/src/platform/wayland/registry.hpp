#pragma once
// The compositor's globals and their binding. A global is bound at the version it announces,
// capped at the top of the range the caller accepts and at the version of the generated glue;
// below the range it is refused. Trackers (outputs, seats) subscribe to hear of globals as they
// come and go.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/wayland/connection.hpp"
#include "platform/wayland/proxy.hpp"

namespace tovik::platform {

struct Global {
    uint32_t name = 0;
    std::string interface;
    uint32_t version = 0;
};

struct VersionRange {
    uint32_t min = 1;
    uint32_t max = 1;
};

enum class BindError : uint8_t { NotPresent, UnsupportedVersion };

// "NotPresent", "UnsupportedVersion".
std::string_view to_string(BindError error);

// The version to bind a global announced at `announced` whose generated glue knows `generated`.
std::expected<uint32_t, BindError> bind_version(uint32_t announced, uint32_t generated,
                                                VersionRange range);

class Registry;

class RegistryListener {
public:
    // `at_start`: the global was announced before the listener subscribed.
    virtual void global_added(Registry& registry, const Global& global, bool at_start) = 0;
    // Called before the global leaves the list.
    virtual void global_removed(Registry& registry, const Global& global) = 0;

protected:
    ~RegistryListener() = default;
};

class Registry {
public:
    // Gets the registry and the globals announced now (one round trip).
    static std::expected<std::unique_ptr<Registry>, WaylandError> create(Connection& connection);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::vector<Global>& globals() const { return m_globals; }
    const Global* find(std::string_view interface) const;  // the first one announced

    template <typename T>
    std::expected<WlPtr<T>, BindError> bind(VersionRange range) const {
        const Global* global = find(WlTraits<T>::interface().name);
        if (!global) return std::unexpected(BindError::NotPresent);
        return bind<T>(*global, range);
    }

    template <typename T>
    std::expected<WlPtr<T>, BindError> bind(const Global& global, VersionRange range) const {
        const wl_interface& interface = WlTraits<T>::interface();
        uint32_t version = TOVIK_TRY(
            bind_version(global.version, static_cast<uint32_t>(interface.version), range));
        return WlPtr<T>(
            static_cast<T*>(wl_registry_bind(m_registry.get(), global.name, &interface, version)));
    }

    // Hands the listener every global announced so far, then each later change. The listener
    // must unsubscribe before it goes away.
    void subscribe(RegistryListener& listener);
    void unsubscribe(RegistryListener& listener);

private:
    explicit Registry(WlPtr<wl_registry> registry) : m_registry(std::move(registry)) {}
    static const wl_registry_listener kListener;

    WlPtr<wl_registry> m_registry;
    std::vector<Global> m_globals;
    std::vector<RegistryListener*> m_listeners;
};

}  // namespace tovik::platform
