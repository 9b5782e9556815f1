/*
 * Each message passes from the logger to its single sink, which appends it to a list the test
 * reads through the returned sink pointer.
 */
#pragma once
// A logger whose records are kept in memory, level and text, for tests that check log lines.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

namespace tovik::test_support {

struct LogRecord {
    spdlog::level::level_enum level;
    std::string text;
    bool operator==(const LogRecord&) const = default;
};

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Appended under the base class's mutex but read without it, so read only while no other
    // thread logs.
    std::vector<LogRecord> records;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // The payload is a view valid only during this call, hence the copy; no pattern has been
        // applied to it.
        records.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
};

inline std::pair<std::shared_ptr<spdlog::logger>, std::shared_ptr<CaptureSink>> capturing_logger(std::string name) {
    auto sink = std::make_shared<CaptureSink>();
    auto logger = std::make_shared<spdlog::logger>(std::move(name), sink);
    // A new logger starts at info, which would drop trace and debug lines before the sink.
    logger->set_level(spdlog::level::trace);
    return {logger, sink};
}

}  // namespace tovik::test_support
