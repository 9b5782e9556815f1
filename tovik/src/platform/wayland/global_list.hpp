#pragma once
// The objects made from every global of one interface: bound when the compositor announces the
// global, now or later, and dropped when it withdraws it. Output and seat tracking are built on
// it. Item is a class with `wl()` (its proxy) and `global_name()`.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/wayland/proxy.hpp"
#include "platform/wayland/registry.hpp"

namespace tovik::platform {

template <typename Item>
class GlobalList final : private RegistryListener {
public:
    using Proxy = std::remove_pointer_t<decltype(std::declval<const Item&>().wl())>;

    struct Hooks {
        // Globals announced before the list subscribed are bound within `at_start`, later ones
        // within `later`; a global outside its range is left alone.
        VersionRange at_start, later;
        // Makes the item of a global just bound.
        std::function<std::unique_ptr<Item>(WlPtr<Proxy> proxy, const Global& global)> make;
        std::function<void(Item&)> on_added{};    // now in the list
        std::function<void(Item&)> on_removed{};  // out of the list, before it is destroyed
    };

    // Hears of the globals announced so far at once, then follows the registry until destroyed.
    GlobalList(Registry& registry, Hooks hooks) : m_registry(registry), m_hooks(std::move(hooks)) {
        registry.subscribe(*this);
    }
    ~GlobalList() { m_registry.unsubscribe(*this); }
    GlobalList(const GlobalList&) = delete;
    GlobalList& operator=(const GlobalList&) = delete;

    // In the order the compositor announced them.
    const std::vector<std::unique_ptr<Item>>& items() const { return m_items; }

    Item* find(const Proxy* proxy) const {
        for (const auto& item : m_items) {
            if (item->wl() == proxy) return item.get();
        }
        return nullptr;
    }

private:
    void global_added(Registry& registry, const Global& global, bool at_start) override {
        if (global.interface != WlTraits<Proxy>::interface().name) return;
        auto bound = registry.bind<Proxy>(global, at_start ? m_hooks.at_start : m_hooks.later);
        if (!bound) return;
        m_items.push_back(m_hooks.make(std::move(*bound), global));
        if (m_hooks.on_added) m_hooks.on_added(*m_items.back());
    }

    void global_removed(Registry&, const Global& global) override {
        auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& item) {
            return item->global_name() == global.name;
        });
        if (it == m_items.end()) return;
        std::unique_ptr<Item> item = std::move(*it);
        m_items.erase(it);
        if (m_hooks.on_removed) m_hooks.on_removed(*item);
    }

    Registry& m_registry;
    Hooks m_hooks;
    std::vector<std::unique_ptr<Item>> m_items;
};

}  // namespace tovik::platform
