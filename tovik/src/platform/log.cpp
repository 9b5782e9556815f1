/*
 * Sets up the process-wide spdlog logger and hands out named loggers that share its sinks.
 * install_log builds one coloured or plain output sink with a UTC time pattern and makes it the
 * default; logger() then clones that default under the requested name. Both hold the same mutex,
 * so neither sees the registry half changed.
 */
#include "platform/log.hpp"

#include <mutex>
#include <string>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace tovik::platform {

namespace {

// Upper-case level names padded to five columns, as "INFO" or "ERROR" read in most logs.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        static constexpr std::string_view names[] = {"TRACE", "DEBUG", " INFO", " WARN",
                                                     "ERROR", "ERROR", "  OFF"};
        const auto index = static_cast<size_t>(msg.level);
        // The names follow spdlog's level order, in which critical comes after error and is shown
        // as ERROR too. An index beyond the table falls back to the last name.
        const auto name = index < std::size(names) ? names[index] : names[6];
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelFlag>();
    }
};

std::mutex& registry_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

void install_log(bool color) {
    std::lock_guard lock(registry_mutex());
    auto sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
        color ? spdlog::color_mode::always : spdlog::color_mode::never);
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
    sink->set_formatter(std::move(formatter));

    auto root = std::make_shared<spdlog::logger>("", sink);
    root->set_level(spdlog::level::info);
    root->flush_on(spdlog::level::info);
    // Forgets the named loggers, which still write to the earlier sinks, so that logger() makes
    // them anew.
    spdlog::drop_all();
    spdlog::set_default_logger(root);
}

std::shared_ptr<spdlog::logger> logger(std::string_view target) {
    std::lock_guard lock(registry_mutex());
    std::string name(target);
    // Lookup and registration share one lock, because register_logger throws if the name is
    // already taken.
    if (auto existing = spdlog::get(name)) return existing;
    auto made = spdlog::default_logger()->clone(name);
    spdlog::register_logger(made);
    return made;
}

}  // namespace tovik::platform
