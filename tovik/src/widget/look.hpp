#pragma once
// What an element draws, for telling a rebuilt tree's drawing from the last one's: a rebuilt view
// or overlay brings new callbacks every time, so the trees themselves never compare equal.
// Callbacks, keys, tooltips, cursors and link values do not show and are left out.

#include <cstdint>
#include <memory>
#include <vector>

#include "widget/element.hpp"

namespace tovik {

// A fingerprint of what the element draws by itself, its children left out: two elements with
// the same fingerprint draw alike in the same rectangle. A text edit's text is left out too (its
// record keeps the text; a paint keeps no digest of a password). A custom area counts as its
// painter object: a painter drawing something new comes as a new painter.
//
// What the fingerprint names by its address (a painter, a picture's pixels) goes into `holds`,
// which must live as long as the fingerprint is compared: an address freed meanwhile can come
// back as another painter's or picture's.
using LookHolds = std::vector<std::shared_ptr<const void>>;
uint64_t element_look(const Element& element, LookHolds* holds = nullptr);

// Whether two whole trees draw alike, children and edit texts included. A tree holding a custom
// area never does: its painter may draw anything at any call.
bool trees_look_alike(const Element& a, const Element& b);

}  // namespace tovik
