/*
 * Sorts element kinds into those that take a widget index and those that do not, and formats a
 * widget key for messages.
 */
#include "widget/element.hpp"

#include <algorithm>

#include "platform/utf8.hpp"

namespace tovik {

bool takes_widget_index(const Element& element) noexcept {
    using E = Element;
    // The list names the exclusions, so a kind missing from it takes an index.
    return !(std::holds_alternative<E::Panel>(element) || std::holds_alternative<E::Column>(element) ||
             std::holds_alternative<E::Row>(element) || std::holds_alternative<E::Stack>(element) ||
             std::holds_alternative<E::WrapGrid>(element) || std::holds_alternative<E::BottomFade>(element) ||
             std::holds_alternative<E::Anchored>(element) || std::holds_alternative<E::Carousel>(element) ||
             std::holds_alternative<E::Expanded>(element));
}

}  // namespace tovik

std::string tovik::WidgetId::to_string() const {
    return fmt::format("WidgetId({})", tovik::platform::debug_quoted(text()));
}
