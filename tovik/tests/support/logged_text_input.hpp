#pragma once
// A text-input object that writes each request into a log, and a maker that hands out such
// objects or fails as a compositor without a manager or a seat would.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "event_loop/text_editing/text_input_state.hpp"

namespace tovik::test_support {

class LoggedInput final : public platform::TextInputRequests {
public:
    explicit LoggedInput(std::vector<std::string>& log) : m_log(log) {}
    ~LoggedInput() override { m_log.push_back("destroy"); }
    void enable() override { m_log.push_back("enable"); }
    void disable() override { m_log.push_back("disable"); }
    void set_content_type(uint32_t hint, uint32_t purpose) override {
        m_log.push_back(fmt::format("content_type {} {}", hint, purpose));
    }
    void set_surrounding_text(std::string_view text, int32_t cursor, int32_t anchor) override {
        m_log.push_back(fmt::format("surrounding \"{}\" {} {}", text, cursor, anchor));
    }
    void set_text_change_cause(uint32_t cause) override { m_log.push_back(fmt::format("cause {}", cause)); }
    void set_cursor_rectangle(int32_t x, int32_t y, int32_t width, int32_t height) override {
        m_log.push_back(fmt::format("cursor_rectangle {} {} {} {}", x, y, width, height));
    }
    void commit() override { m_log.push_back("commit"); }

private:
    std::vector<std::string>& m_log;
};

// Counts the objects asked for in `made`; each is made for `seat`.
inline MakeTextInput logged_maker(std::vector<std::string>& log, int& made,
                                  std::optional<TextInputUnavailable> unavailable = std::nullopt,
                                  const wl_seat* seat = nullptr) {
    return [&log, &made, unavailable, seat]() -> std::expected<SeatTextInput, TextInputUnavailable> {
        ++made;
        if (unavailable) return std::unexpected(*unavailable);
        return SeatTextInput{.object = std::make_unique<LoggedInput>(log), .seat = seat};
    };
}

}  // namespace tovik::test_support
