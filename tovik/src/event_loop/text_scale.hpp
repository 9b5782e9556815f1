#pragma once
// The desktop's text-scaling factor. A thread of its own runs `gsettings get` once and then
// `gsettings monitor` for org.gnome.desktop.interface text-scaling-factor, and sends every factor
// it reads over a channel that wakes the loop; on the loop thread apply_text_scale stores it and
// marks everything for a full redraw. Without gsettings or the key the factor stays 1. A tool that
// says more than a few KiB for `get`, or as much without a line feed for `monitor`, is ended and
// counts as one that failed.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "event_loop/app_data.hpp"
#include "platform/channel.hpp"
#include "platform/fd.hpp"

namespace tovik {

// The factor a line of gsettings output carries: the number after the last space or colon,
// trimmed; none unless it parses as a float above 0.
std::optional<float> parse_text_scale(std::string_view text);

// The monitor thread. Ending it (destroying the value) stops the thread, kills its gsettings
// child and reaps it, so nothing is left running after the run.
class TextScaleMonitor {
public:
    TextScaleMonitor() = default;  // no thread
    TextScaleMonitor(TextScaleMonitor&&) noexcept = default;
    TextScaleMonitor& operator=(TextScaleMonitor&&) noexcept;
    ~TextScaleMonitor();

    bool running() const { return m_thread.joinable(); }

private:
    friend TextScaleMonitor spawn_text_scale_thread(platform::Sender<float>, std::string);
    void stop() noexcept;

    std::shared_ptr<platform::UniqueFd> m_stop;  // an eventfd the thread polls beside its pipe
    std::thread m_thread;
};

// Starts the "tovik-text-scale" thread with the sending end of the text-scale channel; `program`
// is the settings tool, found on the search path. A thread that cannot start gives a monitor
// without one, and the factor stays 1.
TextScaleMonitor spawn_text_scale_thread(platform::Sender<float> sender,
                                         std::string program = "gsettings");

// A factor arrived on the loop thread: a change of at least the float epsilon is stored (clamped
// to 0.5 to 3.0) and asks for the view, the overlays and a full repaint of the main surface and
// every overlay surface.
void apply_text_scale(float value, AppData& data);

}  // namespace tovik
