/*
 * Asks the slider's two callbacks in turn for a message about its new value; without a change
 * callback the commit callback is not asked either.
 */
#include "widget/slider_step.hpp"

#include <utility>

namespace tovik {

std::vector<Msg> slider_move_messages(const WidgetKind::Slider& slider, float value) {
    std::vector<Msg> messages;
    if (!slider.on_change || value == slider.value) return messages;
    for (const ValueCallback* callback : {&slider.on_change, &slider.on_commit})
        if (*callback)
            if (Msg message = (*callback)(value); message.has_value()) messages.push_back(std::move(message));
    return messages;
}

}  // namespace tovik
