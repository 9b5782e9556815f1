#pragma once
// The accessible tree of the surfaces, rebuilt whole from what their last paints left (the widget
// records and accessible items) each time an assistive technology should see it. The toolkit keeps
// no accessible objects: a node id is made from the surface number, the node kind and the widget
// index, so an unchanged widget keeps its id from one update to the next and a request names the
// widget it is aimed at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/a11y_tree.hpp"
#include "widget/record.hpp"

namespace tovik {

using platform::NodeId;

constexpr NodeId kRootNodeId = 1;

enum class A11yNodeKind : uint8_t { Widget = 0, Item = 1, TextRun = 2, OverlayWindow = 3 };

// Bit 48 set, the surface number in bits 40-47, the kind in bits 32-39, the number within the
// surface (widget index, item position, 0 for an overlay window) in bits 0-31.
constexpr NodeId a11y_node_id(uint8_t surface, A11yNodeKind kind, uint32_t number) noexcept {
    return (NodeId{1} << 48) | (NodeId{surface} << 40) | (NodeId{static_cast<uint8_t>(kind)} << 32) | number;
}

struct DecodedNodeId {
    uint8_t surface = 0;
    uint8_t kind = 0;  // an A11yNodeKind, or any other byte a request carries
    uint32_t number = 0;
    bool operator==(const DecodedNodeId&) const = default;
};

// None for an id with nothing at bit 48 or above: the root, or no node of the toolkit.
constexpr std::optional<DecodedNodeId> decode_node_id(NodeId id) noexcept {
    if ((id >> 48) == 0) return std::nullopt;
    return DecodedNodeId{static_cast<uint8_t>(id >> 40), static_cast<uint8_t>(id >> 32), static_cast<uint32_t>(id)};
}

// One surface as the tree is built from it, borrowing its lists and maps. Records and items are
// in the surface's physical pixels, sizes and origins in logical pixels; every bound of the tree
// is given in the main surface's physical pixels, by the buffer scales.
struct A11ySurface {
    std::optional<WidgetIndex> focus{};
    std::span<const WidgetIndex> pressed{};  // one widget per press held on the surface
    std::span<const WidgetRecord> records{};
    std::span<const A11yItem> items{};
    const std::unordered_map<WidgetIndex, WipedText>* edit_buffers = nullptr;  // null: none
    const std::unordered_map<WidgetIndex, size_t>* cursors = nullptr;            // null: none
    std::optional<std::string> title{};  // an overlay window's label
    float width = 0.0f, height = 0.0f;
    float origin_x = 0.0f, origin_y = 0.0f;  // where it lies on the main surface; 0, 0 for the main one
    float buffer_scale = 1.0f;               // taken as at least 1
    bool is_main = false;
    uint8_t number = 0;  // 0 for the main surface, n for the n-th listed overlay
};

// The one-node tree shown before the first update: a window labelled "tovik".
platform::A11yTreeUpdate initial_a11y_tree();

// The whole tree of `surfaces` (main surface first), the keyboard focus on the surface numbered
// `focus_number`, the root labelled `app_id`. Surfaces that repeat a number (past the 255th) and
// widgets or items past the 32-bit numbers are left out with one warning per run, so no two nodes
// share an id.
platform::A11yTreeUpdate build_tree_update(std::span<const A11ySurface> surfaces, uint8_t focus_number,
                                           std::string_view app_id);

}  // namespace tovik
