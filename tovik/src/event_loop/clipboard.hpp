#pragma once
// The application's one clipboard text, exchanged with other clients through the core
// data-device protocol, and the drops of their drags. A copy or cut makes our text the
// selection; another client asking for it gets it written into its pipe from the loop, never
// blocking it. Another client's selection is read as soon as it is announced, so a paste never
// waits; only a whole read of valid UTF-8 replaces the text. Drops are read the same way and their
// results go to the drop channel.
//
// Every transfer runs on the loop thread from non-blocking descriptors (platform/pipe_transfer),
// with a time limit each: a peer that stops reading or writing holds nothing but its own pipe,
// and only until its time is up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "event_loop/app_data.hpp"
#include "platform/pipe_transfer.hpp"
#include "platform/wayland/data_device.hpp"
#include "platform/wayland/seat.hpp"

namespace tovik {

// What our selection offers, in this order; also the preference when reading another's.
inline constexpr std::array<std::string_view, 3> TEXT_MIME_TYPES = {"text/plain;charset=utf-8", "text/plain",
                                                                   "UTF8_STRING"};
// Requests for our selection answered at once. A requester that stops reading holds its pipe
// until the time limit: past this many, a new request's descriptor is closed at once, so a
// flood of stalled requests cannot use up the process's descriptors.
inline constexpr size_t CLIPBOARD_WRITES_IN_FLIGHT = 64;
// What a drop accepts, by preference.
inline constexpr std::array<std::string_view, 4> DROP_MIME_TYPES = {"text/uri-list", "text/plain;charset=utf-8",
                                                                   "text/plain", "UTF8_STRING"};

// The first type of `preference` that `offered` lists, compared byte for byte; the order of
// `offered` does not matter. None when it lists none of them.
std::optional<std::string> preferred_mime(std::span<const std::string> offered,
                                          std::span<const std::string_view> preference);
inline std::optional<std::string> preferred_text_mime(std::span<const std::string> offered) {
    return preferred_mime(offered, TEXT_MIME_TYPES);
}
inline std::optional<std::string> preferred_drop_mime(std::span<const std::string> offered) {
    return preferred_mime(offered, DROP_MIME_TYPES);
}

// The clipboard text a finished read gives: its bytes when they are whole, valid UTF-8; when the
// byte limit cut a character, the text before it. None, keeping the text there was, for a read
// that failed or timed out, ended empty, or holds invalid UTF-8.
std::optional<std::string> text_from_read(platform::ReadResult read);

// Whether a selection the compositor announces is ours offered back: our source has not been
// cancelled (the compositor cancels it before it announces another client's selection) and the
// offer lists just the types ours offers. The second test catches a selection request of ours
// the compositor refused, whose source is never cancelled.
bool is_own_selection(bool own_source_live, std::span<const std::string> offered);

// Makes the clipboard text the selection with `serial`, that of the input event that asked for
// the copy. Without the data device manager or a data device: nothing. A read of another
// client's selection still running is cancelled: this copy is newer.
void offer_clipboard(AppData& app_data, uint32_t serial);

// Sets the clipboard text and offers it.
void set_clipboard_text(AppData& app_data, std::string text, uint32_t serial);

// Events of our data sources: send requests are answered while the source is the selection and
// closed unanswered otherwise; the selection's cancel forgets it.
void data_source_dispatch(AppData& app_data, const platform::DataSource& source, platform::DataSource::Event& event);

// Events of the data device: selections (read at once), and the enter, motion, leave and drop
// of a drag.
void data_device_dispatch(AppData& app_data, platform::DataDevice& device,
                          const platform::DataDevice::Event& event);

// Gives `seat` the run's data device when there is none yet and the manager is bound.
void attach_data_device(AppData& app_data, const platform::Seat& seat);

// The seat holding the data device went: the device goes with it, with the selection and drag
// that were known through it, and the next seat gets one.
void data_device_seat_removed(AppData& app_data, const platform::Seat& seat);

}  // namespace tovik
