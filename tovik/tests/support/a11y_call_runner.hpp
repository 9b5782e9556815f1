#pragma once
// The accessibility bridge's objects answering calls over a fixed tree with no bus to carry them,
// as the bridge's thread would: what a caller can do to the handlers, for the unit tests and the
// fuzz target.

#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <systemd/sd-bus.h>

#include "platform/a11y_bridge/interfaces.hpp"
#include "platform/a11y_bridge/worker.hpp"

namespace tovik::test_support {

namespace bridge = platform::a11y_bridge;

class A11yCallRunner {
public:
    struct Member {
        enum class Kind : uint8_t { Method, Get, Set };
        std::string interface;
        std::string name;
        std::string signature;  // of the arguments, or of the property's value
        Kind kind = Kind::Method;
    };

    A11yCallRunner(platform::A11yTreeUpdate tree, std::function<void(platform::A11yActionRequest)> action)
        : m_state(std::make_unique<State>()) {
        m_state->shared.callbacks.action = std::move(action);
        m_state->worker.show(std::move(tree));
        int ends[2];
        sd_bus* raw = nullptr;
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) < 0 || sd_bus_new(&raw) < 0)
            throw std::runtime_error("no connection to make messages on");
        m_state->peer = platform::UniqueFd(ends[1]);
        m_state->bus.reset(raw);
        if (sd_bus_set_fd(raw, ends[0], ends[0]) < 0 || sd_bus_start(raw) < 0)
            throw std::runtime_error("no connection to make messages on");

        const auto add = [&](const char* interface, const sd_bus_vtable* table) {
            for (const sd_bus_vtable* v = table; v->type != _SD_BUS_VTABLE_END; ++v) {
                using Kind = Member::Kind;
                if (v->type == _SD_BUS_VTABLE_METHOD)
                    m_state->members.push_back({interface, v->x.method.member, v->x.method.signature, Kind::Method});
                if (v->type == _SD_BUS_VTABLE_PROPERTY || v->type == _SD_BUS_VTABLE_WRITABLE_PROPERTY)
                    m_state->members.push_back({interface, v->x.property.member, v->x.property.signature, Kind::Get});
                if (v->type == _SD_BUS_VTABLE_WRITABLE_PROPERTY)
                    m_state->members.push_back({interface, v->x.property.member, v->x.property.signature, Kind::Set});
            }
        };
        for (const bridge::Table& table : bridge::kTables) add(table.interface, table.vtable);
        add(bridge::kCache, bridge::kCacheTable);
    }

    // Every method and property of every interface the objects have, the cache's too.
    const std::vector<Member>& members() const { return m_state->members; }

    // Calls `member` on the object at `path` (a valid object path) with the arguments that
    // `append` adds, if the object offers the member's interface and the arguments match its
    // signature: the handler's result, negative for an error; -ENOENT when no handler ran.
    int call(const std::string& path, const Member& member, const std::function<int(sd_bus_message*)>& append) {
        const sd_bus_vtable* table = nullptr;
        if (member.interface == bridge::kCache) {
            if (path != bridge::kCachePath) return -ENOENT;
            table = bridge::kCacheTable;
        } else {
            for (const bridge::Table& t : bridge::kTables)
                if (member.interface == t.interface) table = t.vtable;
            void* found = nullptr;
            if (!table || bridge::find_object(nullptr, path.c_str(), member.interface.c_str(), &m_state->worker, &found,
                                              nullptr) <= 0)
                return -ENOENT;
        }
        const sd_bus_vtable* entry = table;
        for (; entry->type != _SD_BUS_VTABLE_END; ++entry) {
            const bool method = entry->type == _SD_BUS_VTABLE_METHOD;
            const bool property =
                entry->type == _SD_BUS_VTABLE_PROPERTY || entry->type == _SD_BUS_VTABLE_WRITABLE_PROPERTY;
            if ((method && member.kind == Member::Kind::Method && member.name == entry->x.method.member) ||
                (property && member.kind != Member::Kind::Method && member.name == entry->x.property.member))
                break;
        }
        if (entry->type == _SD_BUS_VTABLE_END) return -ENOENT;

        sd_bus* bus = m_state->bus.get();
        sd_bus_message* raw = nullptr;
        if (int r = sd_bus_message_new_method_call(bus, &raw, nullptr, path.c_str(), member.interface.c_str(),
                                                   member.name.c_str());
            r < 0)
            return r;
        bridge::MessagePtr call(raw);
        sd_bus_message_set_expect_reply(raw, 0);
        if (int r = append(raw); r < 0) return r;
        if (int r = sd_bus_message_seal(raw, ++m_state->cookie, 0); r < 0) return r;
        void* userdata = &m_state->worker;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        int r = -ENOENT;
        switch (member.kind) {
        case Member::Kind::Method:
            if (sd_bus_message_has_signature(raw, entry->x.method.signature))
                r = entry->x.method.handler(raw, userdata, &error);
            break;
        case Member::Kind::Get: {
            sd_bus_message* reply_raw = nullptr;
            if (r = sd_bus_message_new_method_return(raw, &reply_raw); r < 0) break;
            bridge::MessagePtr reply(reply_raw);
            r = entry->x.property.get(bus, path.c_str(), member.interface.c_str(), member.name.c_str(), reply_raw,
                                      userdata, &error);
            break;
        }
        case Member::Kind::Set:
            if (entry->x.property.set && sd_bus_message_has_signature(raw, entry->x.property.signature))
                r = entry->x.property.set(bus, path.c_str(), member.interface.c_str(), member.name.c_str(), raw,
                                          userdata, &error);
            break;
        }
        if (r >= 0 && sd_bus_error_is_set(&error)) r = -EIO;
        sd_bus_error_free(&error);
        return r;
    }

private:
    struct State {
        bridge::Shared shared;
        bridge::Worker worker{shared};
        // Messages are made on a connection, so one that is never past its authentication: it
        // sends nothing, since no call expects a reply.
        platform::UniqueFd peer;
        bridge::BusPtr bus;
        std::vector<Member> members;
        uint64_t cookie = 0;
    };

    std::unique_ptr<State> m_state;
};

}  // namespace tovik::test_support
