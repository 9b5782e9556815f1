// org.a11y.atspi.Component: where a node lies, what lies at a point, the focus.

#include "platform/a11y_bridge/interfaces.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/a11y_bridge/object_calls.hpp"

namespace tovik::platform::a11y_bridge {

namespace {

// Rounds to the nearest integer with halves away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN
// is caught first because clamp would let it through. The clamp has to precede the cast, as
// converting a double outside the int32_t range is undefined; 1e12 becomes 2147483647.
int32_t to_i32(double value) noexcept {
    if (std::isnan(value)) return 0;
    value = std::clamp(std::round(value), -2147483648.0, 2147483647.0);
    return static_cast<int32_t>(value);
}

}  // namespace

// Returns x, y, width and height. The origin for the coordinate type shifts only the position, and
// each value is rounded by itself: with x0 10.4, x1 20.6 and an origin of 5, x is 5 and the width
// 10. A node without bounds gets those of a default A11yBounds.
std::array<int32_t, 4> extents(const Worker& w, NodeId id, uint32_t coord_type) {
    const A11yBounds b = w.bounds(id).value_or(A11yBounds{});
    const auto [ox, oy] = w.origin(id, coord_type);
    return {to_i32(b.x0 - ox), to_i32(b.y0 - oy), to_i32(b.x1 - b.x0), to_i32(b.y1 - b.y0)};
}

namespace {

int component_contains(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t x = 0, y = 0;
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "iiu", &x, &y, &coord_type); r < 0) return r;
    const auto e = extents(w, target.id, coord_type);
    // The left and top edges count as inside, the right and bottom ones do not: x 5 with width 10
    // covers 5 to 14. The sums are made in 64 bits because position plus width may exceed an
    // int32_t.
    const bool inside = x >= e[0] && y >= e[1] && x < int64_t{e[0]} + e[2] && y < int64_t{e[1]} + e[3];
    return sd_bus_message_append(reply, "b", inside);
}

int component_at_point(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    int32_t x = 0, y = 0;
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "iiu", &x, &y, &coord_type); r < 0) return r;
    const auto [ox, oy] = w.origin(target.id, coord_type);
    // Adding the origin undoes the subtraction in extents and brings the caller's point into the
    // tree's coordinates.
    const std::optional<NodeId> hit = w.node_at(target.id, x + ox, y + oy);
    // A hit on the target itself is answered like no hit, with id 0, so a client that descends
    // from node to node does not get the same node back.
    return w.append_ref(reply, hit && *hit != target.id ? *hit : 0);
}

int component_extents(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "u", &coord_type); r < 0) return r;
    const auto e = extents(w, target.id, coord_type);
    return sd_bus_message_append(reply, "(iiii)", e[0], e[1], e[2], e[3]);
}

int component_position(Worker& w, const Target& target, sd_bus_message* call, sd_bus_message* reply) {
    uint32_t coord_type = 0;
    if (int r = sd_bus_message_read(call, "u", &coord_type); r < 0) return r;
    const auto e = extents(w, target.id, coord_type);
    return sd_bus_message_append(reply, "ii", e[0], e[1]);
}

int component_size(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The coordinate type makes no difference here, since the origin affects only the first two
    // values and this reply uses the last two.
    const auto e = extents(w, target.id, 1);
    return sd_bus_message_append(reply, "ii", e[2], e[3]);
}

int component_layer(Worker&, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // Windows and dialogs report the window layer, every other role the widget layer.
    const bool window = target.node->role == A11yRole::Window || target.node->role == A11yRole::Dialog;
    return sd_bus_message_append(reply, "u", window ? 7u : 3u);  // window layer, widget layer
}

int component_z_order(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "n", int16_t{0});
}

int component_grab_focus(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // Focus is requested only for a node that offers the action. The reply tells whether the
    // request was made, not whether the focus has moved.
    const bool focusable = target.node->actions.has(A11yAction::Focus);
    if (focusable) w.request(A11yAction::Focus, target.id);
    return sd_bus_message_append(reply, "b", focusable);
}

int component_alpha(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "d", 1.0); }

int component_scroll_to(Worker& w, const Target& target, sd_bus_message*, sd_bus_message* reply) {
    // The scroll type in the call is not read, so each type leads to the same request, and the
    // reply is true once it is made.
    w.request(A11yAction::ScrollIntoView, target.id);
    return sd_bus_message_append(reply, "b", true);
}

}  // namespace

// Handlers that need the node or its bounds go through the method template, without kAll because
// they work on a node's id or its data. Those with a fixed answer are plain sd-bus handlers and
// look up no target.
extern const sd_bus_vtable kComponentTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Contains", "iiu", "b", method<component_contains>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAccessibleAtPoint", "iiu", "(so)", method<component_at_point>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetExtents", "u", "(iiii)", method<component_extents>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetPosition", "u", "ii", method<component_position>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetSize", "", "ii", method<component_size>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetLayer", "", "u", method<component_layer>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetMDIZOrder", "", "n", component_z_order, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GrabFocus", "", "b", method<component_grab_focus>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetAlpha", "", "d", component_alpha, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ScrollTo", "u", "b", method<component_scroll_to>, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace tovik::platform::a11y_bridge
