#pragma once
// How the interface tables' handlers reach the object a call is addressed to: sd-bus hands each
// handler the worker, the handler finds the target by the call's path and answers for it.

#include <array>
#include <cstdint>
#include <optional>

#include <systemd/sd-bus.h>

#include "platform/a11y_bridge/worker.hpp"

namespace tovik::platform::a11y_bridge {

inline int no_object(sd_bus_error* error) {
    return sd_bus_error_set(error, "org.freedesktop.DBus.Error.UnknownObject", "no such object");
}

// Which of our objects answer a method or property: the nodes alone, or the application too.
enum class Answers : bool { Nodes, NodesAndApplication };

// The object of ours at `path` that answers; none for an unknown path, and for the application
// where only nodes answer.
inline std::optional<Target> answering(const Worker& w, const char* path, Answers answers) {
    std::optional<Target> target = w.resolve(path);
    if (target && target->app && answers == Answers::Nodes) return std::nullopt;
    return target;
}

// Builds the reply to `call` with `fill(reply)` and sends it, unless the caller wants none.
template <typename Fill>
int send_reply(sd_bus_message* call, Fill&& fill) {
    sd_bus_message* raw = nullptr;
    if (int r = sd_bus_message_new_method_return(call, &raw); r < 0) return r;
    MessagePtr reply(raw);
    if (int r = fill(raw); r < 0) return r;
    if (!sd_bus_message_get_expect_reply(call)) return 0;
    return sd_bus_send(nullptr, raw, nullptr);
}

// What a method of our objects does: reads the call's arguments and appends the reply's values.
using MethodBody = int (*)(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply);
// What reading a property of our objects appends to the reply.
using PropertyBody = int (*)(Worker& w, const Target& target, const char* property, sd_bus_message* reply);

// The sd-bus handler of a method: the object the call is addressed to answers, anything else is
// an unknown object.
template <MethodBody body, Answers answers = Answers::Nodes>
int method(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    Worker& w = worker(userdata);
    const std::optional<Target> target = answering(w, sd_bus_message_get_path(call), answers);
    if (!target) return no_object(error);
    return send_reply(call, [&](sd_bus_message* reply) { return body(w, *target, call, reply); });
}

// The sd-bus getter of a property, its object looked up as for a method.
template <PropertyBody body, Answers answers = Answers::Nodes>
int property(sd_bus*, const char* path, const char*, const char* name, sd_bus_message* reply, void* userdata,
             sd_bus_error* error) {
    Worker& w = worker(userdata);
    const std::optional<Target> target = answering(w, path, answers);
    if (!target) return no_object(error);
    return body(w, *target, name, reply);
}

inline constexpr Answers kAll = Answers::NodesAndApplication;

// The node's extents (x, y, width, height) relative to the coordinate type's origin.
std::array<int32_t, 4> extents(const Worker& w, NodeId id, uint32_t coord_type);

}  // namespace tovik::platform::a11y_bridge
