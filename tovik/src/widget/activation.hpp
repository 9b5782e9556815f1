#pragma once
// What activating a widget does: a click released over it, Space or Return while it has the
// focus, or an assistive technology's click. The application keeps the state a widget shows, so
// a switch or check box tells its callback the state it asks for, the opposite of the one shown.

#include <optional>
#include <variant>

#include "widget/record.hpp"

namespace tovik {

// The application's message, or the window action a window control without a callback carries
// out itself.
using Activation = std::variant<Msg, WindowControlKind>;

// Whether activating the record does anything: it has a callback, or it is a window control.
// Calls nothing.
bool activatable(const WidgetRecord& record) noexcept;

// Activates the record, calling its callback; none when it is not activatable or its callback
// gave an empty message.
std::optional<Activation> activate(const WidgetRecord& record);

}  // namespace tovik
