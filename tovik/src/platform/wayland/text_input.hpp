#pragma once
// One zwp_text_input_v3 object of a seat: the requests the toolkit sends, and the events of the
// input method as values. The requests go through TextInputRequests, so the code that decides
// them can be tested without a compositor.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/wayland/input_events.hpp"
#include "platform/wayland/protocols/text_input.hpp"
#include "platform/wayland/proxy.hpp"

namespace tovik::platform {

class TextInput final : public TextInputRequests {
public:
    // A text-input object for `seat`; its events go to `on_event`.
    static std::expected<std::unique_ptr<TextInput>, WaylandError> create(
        zwp_text_input_manager_v3* manager, wl_seat* seat, std::function<void(const TextInputEvent&)> on_event);
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    void enable() override;
    void disable() override;
    void set_content_type(uint32_t hint, uint32_t purpose) override;
    void set_surrounding_text(std::string_view text, int32_t cursor, int32_t anchor) override;
    void set_text_change_cause(uint32_t cause) override;
    void set_cursor_rectangle(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void commit() override;

private:
    friend struct TextInputListeners;
    TextInput() = default;

    WlPtr<zwp_text_input_v3> m_input;
    std::function<void(const TextInputEvent&)> m_on_event;
};

}  // namespace tovik::platform
