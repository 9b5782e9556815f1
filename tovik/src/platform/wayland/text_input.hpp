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
#include <variant>

#include "platform/wayland/protocols/text_input.hpp"
#include "platform/wayland/proxy.hpp"

namespace tovik::platform {

// The requests sent on a text-input object. Destroying the object destroys the protocol object.
class TextInputRequests {
public:
    virtual ~TextInputRequests() = default;
    virtual void enable() = 0;
    virtual void disable() = 0;
    virtual void set_content_type(uint32_t hint, uint32_t purpose) = 0;
    virtual void commit() = 0;
};

struct TextInputEvent {
    struct Enter {};
    struct Leave {};
    struct Preedit {};  // not shown
    struct CommitString {
        std::optional<std::string> text;  // raw bytes, not checked
    };
    struct DeleteSurrounding {
        uint32_t before = 0, after = 0;  // bytes
    };
    struct Done {
        uint32_t serial = 0;
    };
    std::variant<Enter, Leave, Preedit, CommitString, DeleteSurrounding, Done> kind;
};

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
    void commit() override;

private:
    friend struct TextInputListeners;
    TextInput() = default;

    WlPtr<zwp_text_input_v3> m_input;
    std::function<void(const TextInputEvent&)> m_on_event;
};

}  // namespace tovik::platform
