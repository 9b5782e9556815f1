/*
 * Exchanges clipboard text with other Wayland clients and receives the drops of their drags.
 * Device events enter through data_device_dispatch and requests to our own source through
 * data_source_dispatch; both work on the Clipboard in AppData. Incoming data goes from an offer
 * into a pipe, is collected by a reader on the reactor and passes text_from_read before it becomes
 * the clipboard text or a drop result. Nothing can be offered or received until attach_data_device
 * has given a seat the device. Handlers and read callbacks hold `app_data` by reference, so it
 * must outlive them.
 */
#include "event_loop/clipboard.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include <wayland-client-protocol.h>

#include "platform/diag.hpp"
#include "platform/utf8.hpp"

namespace tovik {
namespace {

using platform::DataDevice;
using platform::DataOffer;
using platform::DataSource;

constexpr uint32_t kCopy = WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY;

// Whether `tail` starts a well-formed character that the byte limit left unfinished.
bool unfinished_character(std::string_view tail) {
    // A UTF-8 character has at most four bytes, so an unfinished one has one to three.
    if (tail.empty() || tail.size() > 3) return false;
    // Continuation bytes at both ends of their range, as the second byte after E0, ED, F0 and F4
    // must be.
    for (char fill : {'\x80', '\xbf'}) {
        // For the tail F0, fill 80 fails at every length, but F0 BF BF BF is valid, so the tail
        // counts as unfinished. FF fails with both fills.
        for (size_t missing = 1; tail.size() + missing <= 4; ++missing) {
            if (platform::valid_utf8(std::string(tail) + std::string(missing, fill))) return true;
        }
    }
    return false;
}

// Sending a request newer than the offer's bound version is a protocol error, which would end the
// connection, hence the version test.
void finish_offer(const DataOffer& offer) {
    if (offer.version() >= WL_DATA_OFFER_FINISH_SINCE_VERSION) wl_data_offer_finish(offer.wl());
}

// The running read is cancelled before any early return, so a late result of the old selection
// cannot overwrite what comes after it. Each early return keeps the present text: when the
// selection was cleared, is our own, has no text type, or cannot be read.
void selection_changed(AppData& app_data, const DataDevice& device) {
    Clipboard& clipboard = app_data.clipboard;
    clipboard.selection_read.cancel();
    const DataOffer* offer = device.selection();
    if (!offer || is_own_selection(clipboard.source != nullptr, offer->mime_types())) return;
    const std::optional<std::string> type = preferred_text_mime(offer->mime_types());
    if (!type || !app_data.reactor) return;
    auto fd = offer->receive(*type);
    if (!fd) return;
    auto started =
        clipboard.selection_read.start(*app_data.reactor, std::move(*fd), [&app_data](platform::ReadResult read) {
            // The pointer is replaced and the string left untouched, because writes still running
            // may share the old one.
            if (std::optional<std::string> text = text_from_read(std::move(read)))
                app_data.clipboard.text = std::make_shared<const std::string>(std::move(*text));
        });
    if (!started) warnf("tovik: clipboard read: {}", started.error());
}

// Starts from a fresh DragState, so a type accepted in an earlier drag cannot carry over.
// Accepting with a null type tells the source that nothing offered is wanted here.
void drag_enter(AppData& app_data, const DataDevice& device, const DataDevice::Enter& enter) {
    DragState& drag = app_data.clipboard.drag;
    drag = DragState{.position = std::pair{enter.x, enter.y}};
    const DataOffer* offer = device.drag_offer();
    if (!offer) return;
    drag.accepted_type = preferred_drop_mime(offer->mime_types());
    wl_data_offer_accept(offer->wl(), enter.serial, drag.accepted_type ? drag.accepted_type->c_str() : nullptr);
    if (offer->version() >= WL_DATA_OFFER_SET_ACTIONS_SINCE_VERSION) wl_data_offer_set_actions(offer->wl(), kCopy, kCopy);
}

// Hands the drop's result on and ends the offer, whose data is read (or will never be). Called
// by the drop's own reader too, which touches nothing of its own once it has called.
void end_drop(AppData& app_data, platform::ReadResult read) {
    std::optional<DropRead>& drop = app_data.clipboard.drop;
    if (!drop) return;
    // The order matters: finish needs the live offer, and the type and position must be taken out
    // before reset() destroys the DropRead with its offer and reader. A read that gave no text
    // still sends a result, with empty text.
    finish_offer(*drop->offer);
    DropResult result{.mime_type = std::move(drop->mime_type),
                      .text = text_from_read(std::move(read)).value_or(""),
                      .position = drop->position};
    drop.reset();
    if (app_data.clipboard.drop_sender) app_data.clipboard.drop_sender->send(std::move(result));
}

void drag_drop(AppData& app_data, DataDevice& device) {
    Clipboard& clipboard = app_data.clipboard;
    // Taking the drag state out first leaves no drag behind, whichever return is taken below.
    const DragState drag = std::exchange(clipboard.drag, DragState{});
    const DataOffer* offer = device.drag_offer();
    // The protocol forbids finishing an offer whose every type was refused.
    if (!offer || !drag.accepted_type) return;
    auto fd = offer->receive(*drag.accepted_type);
    if (!fd || !app_data.reactor) {
        finish_offer(*offer);
        return;
    }
    // An earlier drop still being read ends first, with what it has.
    if (clipboard.drop) end_drop(app_data, {.bytes = {}, .end = platform::TransferEnd::Failed});
    DropRead& drop = clipboard.drop.emplace();
    // The device owns the offer until here; from now on the DropRead does, and end_drop finishes
    // and destroys it.
    drop.offer = device.take_drag_offer();
    drop.mime_type = *drag.accepted_type;
    drop.position = drag.position.value_or(std::pair{0.0, 0.0});
    auto started = drop.reader.start(*app_data.reactor, std::move(*fd),
                                     [&app_data](platform::ReadResult read) { end_drop(app_data, std::move(read)); });
    // A reader that did not start will not call back, so the drop is ended here; otherwise its
    // offer would stay unfinished.
    if (!started) {
        warnf("tovik: drop read: {}", started.error());
        end_drop(app_data, {.bytes = {}, .end = platform::TransferEnd::Failed});
    }
}

}  // namespace

std::optional<std::string> preferred_mime(std::span<const std::string> offered,
                                          std::span<const std::string_view> preference) {
    // The outer loop runs over the preference, so rank decides: with TEXT_MIME_TYPES, an offer of
    // UTF8_STRING then text/plain gives text/plain.
    for (std::string_view type : preference) {
        if (std::ranges::find(offered, type) != offered.end()) return std::string(type);
    }
    return std::nullopt;
}

std::optional<std::string> text_from_read(platform::ReadResult read) {
    std::string& bytes = read.bytes;
    switch (read.end) {
    case platform::TransferEnd::Complete:
        if (bytes.empty() || !platform::valid_utf8(bytes)) return std::nullopt;
        return std::move(bytes);
    case platform::TransferEnd::Limit: {
        // A read of "ab" E2 82 has a valid prefix of 2 and an unfinished tail, giving "ab". With
        // "ab" FF the tail can never become a character, so the read is refused. A valid prefix of
        // 0 is refused too, as cutting would leave nothing.
        const size_t valid = platform::valid_utf8_prefix(bytes);
        if (valid == bytes.size()) return std::move(bytes);
        if (valid == 0 || !unfinished_character(std::string_view(bytes).substr(valid))) return std::nullopt;
        bytes.resize(valid);
        return std::move(bytes);
    }
    default: return std::nullopt;
    }
}

bool is_own_selection(bool own_source_live, std::span<const std::string> offered) {
    // With equal counts, finding each of our three distinct types proves the offer has no other
    // type and no duplicate.
    if (!own_source_live || offered.size() != TEXT_MIME_TYPES.size()) return false;
    return std::ranges::all_of(TEXT_MIME_TYPES, [&](std::string_view type) {
        return std::ranges::find(offered, type) != offered.end();
    });
}

void offer_clipboard(AppData& app_data, uint32_t serial) {
    Clipboard& clipboard = app_data.clipboard;
    wl_data_device_manager* manager = app_data.globals.data_device_manager.get();
    const DataDevice* device = app_data.globals.data_device.get();
    if (!manager || !device) return;
    clipboard.selection_read.cancel();
    auto source = DataSource::create(manager, TEXT_MIME_TYPES);
    if (!source) {
        warnf("tovik: clipboard: {}", source.error());
        return;
    }
    // `ours` refers to the object the unique_ptr owns, so the handler's reference stays good when
    // the pointer moves into the clipboard below. The handler is set before the request that can
    // bring events.
    DataSource& ours = **source;
    ours.on_event = [&app_data, &ours](DataSource::Event& event) { data_source_dispatch(app_data, ours, event); };
    wl_data_device_set_selection(device->wl(), ours.wl(), serial);
    // The previous source goes after the request that replaces it, so the selection is never
    // cleared in between.
    clipboard.source = std::move(*source);
}

// The text is stored first and stays set even when offer_clipboard returns without offering it.
void set_clipboard_text(AppData& app_data, std::string text, uint32_t serial) {
    app_data.clipboard.text = std::make_shared<const std::string>(std::move(text));
    offer_clipboard(app_data, serial);
}

void data_source_dispatch(AppData& app_data, const DataSource& source, DataSource::Event& event) {
    Clipboard& clipboard = app_data.clipboard;
    // Sources are told apart by address, so a late event of a replaced source neither gets the new
    // text nor clears the new source.
    const bool current = clipboard.source.get() == &source;
    if (auto* send = std::get_if<DataSource::Send>(&event)) {
        // A request we do not answer has its descriptor closed with the event.
        if (!current || !app_data.reactor || clipboard.writes.active() >= CLIPBOARD_WRITES_IN_FLIGHT) return;
        auto started = clipboard.writes.start(*app_data.reactor, std::move(send->fd), clipboard.text);
        if (!started) warnf("tovik: clipboard write: {}", started.error());
        return;
    }
    // This must stay the last step, since it destroys the object `source` refers to. The text
    // stays until a later copy or read replaces it.
    if (current) clipboard.source.reset();  // cancelled: another client owns the selection now
}

void data_device_dispatch(AppData& app_data, DataDevice& device, const DataDevice::Event& event) {
    DragState& drag = app_data.clipboard.drag;
    std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, DataDevice::Selection>) {
                selection_changed(app_data, device);
            } else if constexpr (std::is_same_v<E, DataDevice::Enter>) {
                drag_enter(app_data, device, e);
            } else if constexpr (std::is_same_v<E, DataDevice::Motion>) {
                drag.position = std::pair{e.x, e.y};
            } else if constexpr (std::is_same_v<E, DataDevice::Leave>) {
                drag = DragState{};
            } else {
                // Every alternative not named above lands here as a drop, so a new event type
                // needs its own branch first.
                drag_drop(app_data, device);
            }
        },
        event);
}

// The first seat to arrive gets the device; calls for further seats change nothing while it
// exists.
void attach_data_device(AppData& app_data, const platform::Seat& seat) {
    if (app_data.globals.data_device || !app_data.globals.data_device_manager) return;
    auto device = DataDevice::create(app_data.globals.data_device_manager.get(), seat.wl());
    if (!device) {
        warnf("tovik: data device: {}", device.error());
        return;
    }
    DataDevice& made = **device;
    made.on_event = [&app_data, &made](const DataDevice::Event& event) { data_device_dispatch(app_data, made, event); };
    app_data.globals.data_device = std::move(*device);
}

void data_device_seat_removed(AppData& app_data, const platform::Seat& seat) {
    const DataDevice* device = app_data.globals.data_device.get();
    if (!device || device->seat() != seat.wl()) return;
    Clipboard& clipboard = app_data.clipboard;
    // The selection and the drag were that seat's; a drop being read finishes on its own.
    clipboard.selection_read.cancel();
    // Only the offer ends here: the text is kept, and the next seat's device offers it only after
    // another offer_clipboard.
    clipboard.source.reset();
    clipboard.drag = DragState{};
    // The old device must go before the next is attached, because attach_data_device returns at
    // once while one exists.
    app_data.globals.data_device.reset();
    if (const platform::Seat* next = app_data.globals.seats ? app_data.globals.seats->first() : nullptr)
        attach_data_device(app_data, *next);
}

}  // namespace tovik
