/*
 * Turns the C callbacks of the core data-device protocol into events on the C++ objects that own
 * the proxies. The callbacks find their object through the listener's user data pointer, so an
 * object must keep its address while its proxy lives. An incoming offer is wrapped when it is
 * introduced, gathers its MIME types, and is then adopted as the selection or the drag by the
 * event that names it. Data travels over pipes: we read from one for an offer and get a descriptor
 * to write to for a source.
 */
#include "platform/wayland/data_device.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

namespace tovik::platform {

struct DataListeners {
    static void emit(DataDevice& self, const DataDevice::Event& event) {
        if (self.on_event) self.on_event(event);
    }
    // Takes the event by value because on_event gets a mutable reference: a handler can move the
    // descriptor out of a Send.
    static void emit(DataSource& self, DataSource::Event event) {
        if (self.on_event) self.on_event(event);
    }

    // The ignored events still need an entry, since libwayland aborts on an event whose listener
    // function is null.
    static constexpr wl_data_offer_listener kOffer = {
        .offer =
            [](void* data, wl_data_offer*, const char* mime_type) {
                static_cast<DataOffer*>(data)->m_mime_types.emplace_back(mime_type);
            },
        .source_actions = [](void*, wl_data_offer*, uint32_t) {},
        .action = [](void*, wl_data_offer*, uint32_t) {},
    };

    static constexpr wl_data_device_listener kDevice = {
        .data_offer =
            [](void* data, wl_data_device*, wl_data_offer* offer) {
                // Wrapped at once, so that the listener is in place for the MIME type events that
                // follow. An earlier offer still waiting here is destroyed.
                static_cast<DataDevice*>(data)->m_introduced = std::make_unique<DataOffer>(offer);
            },
        .enter =
            [](void* data, wl_data_device*, uint32_t serial, wl_surface* surface, wl_fixed_t x,
               wl_fixed_t y, wl_data_offer* offer) {
                auto& self = *static_cast<DataDevice*>(data);
                // Stored before the event goes out, so a handler already sees the new offer in
                // drag_offer().
                self.m_drag = self.adopt(offer);
                emit(self, DataDevice::Enter{serial, surface, wl_fixed_to_double(x),
                                             wl_fixed_to_double(y)});
            },
        .leave =
            [](void* data, wl_data_device*) {
                auto& self = *static_cast<DataDevice*>(data);
                // An offer moved out by take_drag_offer is no longer held here and survives this.
                self.m_drag.reset();
                emit(self, DataDevice::Leave{});
            },
        .motion =
            [](void* data, wl_data_device*, uint32_t time, wl_fixed_t x, wl_fixed_t y) {
                emit(*static_cast<DataDevice*>(data),
                     DataDevice::Motion{time, wl_fixed_to_double(x), wl_fixed_to_double(y)});
            },
        .drop =
            [](void* data, wl_data_device*) {
                // m_drag is left in place, so this handler is the point at which to take the
                // offer.
                emit(*static_cast<DataDevice*>(data), DataDevice::Drop{});
            },
        .selection =
            [](void* data, wl_data_device*, wl_data_offer* offer) {
                auto& self = *static_cast<DataDevice*>(data);
                // Destroys the previous selection offer: a pointer got from selection() before
                // this dangles afterwards.
                self.m_selection = self.adopt(offer);
                emit(self, DataDevice::Selection{});
            },
    };

    static constexpr wl_data_source_listener kSource = {
        .target = [](void*, wl_data_source*, const char*) {},
        .send =
            [](void* data, wl_data_source*, const char* mime_type, int32_t fd) {
                // The descriptor is owned from here on. If no handler takes it, it closes when the
                // event is destroyed, which the receiver sees as the end of the data.
                emit(*static_cast<DataSource*>(data), DataSource::Send{mime_type, UniqueFd(fd)});
            },
        .cancelled =
            [](void* data, wl_data_source*) {
                emit(*static_cast<DataSource*>(data), DataSource::Cancelled{});
            },
        .dnd_drop_performed = [](void*, wl_data_source*) {},
        .dnd_finished = [](void*, wl_data_source*) {},
        .action = [](void*, wl_data_source*, uint32_t) {},
    };
};

DataOffer::DataOffer(wl_data_offer* offer) : m_offer(offer) {
    wl_data_offer_add_listener(offer, &DataListeners::kOffer, this);
}

bool DataOffer::offers(std::string_view mime_type) const {
    // The whole string must match: "text/plain" does not find "text/plain;charset=utf-8".
    return std::find(m_mime_types.begin(), m_mime_types.end(), mime_type) != m_mime_types.end();
}

std::expected<UniqueFd, WaylandError> DataOffer::receive(const std::string& mime_type) const {
    int fds[2];
    // Close-on-exec keeps child processes from inheriting the write end, which would hold the pipe
    // open and hide the end of the data from the reader.
    if (::pipe2(fds, O_CLOEXEC) < 0)
        return std::unexpected(
            WaylandError{fmt::format("pipe2: {}", std::generic_category().message(errno))});
    UniqueFd read_end(fds[0]);
    UniqueFd write_end(fds[1]);
    // libwayland duplicates the descriptor for the queued request. The connection must be flushed
    // before the owner can answer, so a blocking read straight after this call may wait forever.
    wl_data_offer_receive(m_offer.get(), mime_type.c_str(), write_end.get());
    return read_end;  // the write end is ours to close once the request is queued
}

std::unique_ptr<DataOffer> DataDevice::adopt(wl_data_offer* offer) {
    if (!offer) return nullptr;
    // Moving the offer out leaves m_introduced null, and the types gathered so far go with it.
    if (m_introduced && m_introduced->wl() == offer) return std::move(m_introduced);
    return std::make_unique<DataOffer>(offer);  // not introduced: no types known
}

std::expected<std::unique_ptr<DataDevice>, WaylandError> DataDevice::create(
    wl_data_device_manager* manager, wl_seat* seat) {
    WlPtr<wl_data_device> proxy(wl_data_device_manager_get_data_device(manager, seat));
    if (!proxy)
        return std::unexpected(WaylandError{"wl_data_device_manager.get_data_device failed"});
    std::unique_ptr<DataDevice> device(new DataDevice(std::move(proxy), seat));
    // The listener keeps a raw pointer to the heap object, which stays valid when the unique_ptr
    // is returned. Events dispatched before the caller sets on_event are not reported.
    wl_data_device_add_listener(device->wl(), &DataListeners::kDevice, device.get());
    return device;
}

std::expected<std::unique_ptr<DataSource>, WaylandError> DataSource::create(
    wl_data_device_manager* manager, std::span<const std::string_view> mime_types) {
    WlPtr<wl_data_source> proxy(wl_data_device_manager_create_data_source(manager));
    if (!proxy)
        return std::unexpected(WaylandError{"wl_data_device_manager.create_data_source failed"});
    std::unique_ptr<DataSource> source(new DataSource(std::move(proxy)));
    wl_data_source_add_listener(source->wl(), &DataListeners::kSource, source.get());
    // Copied into a string because a string_view need not end in the NUL that the C call expects.
    for (std::string_view type : mime_types)
        wl_data_source_offer(source->wl(), std::string(type).c_str());
    return source;
}

}  // namespace tovik::platform
