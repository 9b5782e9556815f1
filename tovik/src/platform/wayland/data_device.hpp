#pragma once
// The core data-device protocol: offers of other clients (selections and drags) with the MIME
// types they announced, a seat's data device that holds the current selection offer and drag
// offer, and our own data sources.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/fd.hpp"
#include "platform/wayland/proxy.hpp"

namespace tovik::platform {

class DataOffer {
public:
    explicit DataOffer(wl_data_offer* offer);
    DataOffer(const DataOffer&) = delete;
    DataOffer& operator=(const DataOffer&) = delete;

    wl_data_offer* wl() const { return m_offer.get(); }
    uint32_t version() const { return proxy_version(m_offer.get()); }
    bool offers(std::string_view mime_type) const;
    const std::vector<std::string>& mime_types() const { return m_mime_types; }

    // Asks the owner to write the data as `mime_type` into a new pipe; the pipe's read end.
    std::expected<UniqueFd, WaylandError> receive(const std::string& mime_type) const;

private:
    friend struct DataListeners;
    WlPtr<wl_data_offer> m_offer;
    std::vector<std::string> m_mime_types;
};

class DataDevice {
public:
    struct Selection {};  // selection() changed, possibly to none
    struct Enter {
        uint32_t serial;
        wl_surface* surface;
        double x, y;  // surface-local
    };                // drag_offer() is the new offer, or none
    struct Leave {};  // the drag offer is already gone
    struct Motion {
        uint32_t time;
        double x, y;
    };
    struct Drop {};
    using Event = std::variant<Selection, Enter, Leave, Motion, Drop>;

    static std::expected<std::unique_ptr<DataDevice>, WaylandError> create(
        wl_data_device_manager* manager, wl_seat* seat);
    DataDevice(const DataDevice&) = delete;
    DataDevice& operator=(const DataDevice&) = delete;

    wl_data_device* wl() const { return m_device.get(); }
    wl_seat* seat() const { return m_seat; }
    const DataOffer* selection() const { return m_selection.get(); }
    const DataOffer* drag_offer() const { return m_drag.get(); }
    // Takes the drag offer out of the device, which forgets it: a dropped offer must outlive the
    // leave that follows the drop until its data was read and it was finished.
    std::unique_ptr<DataOffer> take_drag_offer() { return std::move(m_drag); }

    std::function<void(const Event&)> on_event;

private:
    friend struct DataListeners;
    DataDevice(WlPtr<wl_data_device> device, wl_seat* seat) : m_device(std::move(device)), m_seat(seat) {}
    std::unique_ptr<DataOffer> adopt(wl_data_offer* offer);

    WlPtr<wl_data_device> m_device;
    wl_seat* m_seat;
    std::unique_ptr<DataOffer> m_introduced;  // announced, not yet a selection or drag
    std::unique_ptr<DataOffer> m_selection;
    std::unique_ptr<DataOffer> m_drag;
};

class DataSource {
public:
    struct Send {
        std::string mime_type;
        UniqueFd fd;  // write the data here, then close it
    };
    struct Cancelled {};
    using Event = std::variant<Send, Cancelled>;

    // A source offering `mime_types`, in that order.
    static std::expected<std::unique_ptr<DataSource>, WaylandError> create(
        wl_data_device_manager* manager, std::span<const std::string_view> mime_types);
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    wl_data_source* wl() const { return m_source.get(); }

    // Events other than send and cancelled are not passed on.
    std::function<void(Event&)> on_event;

private:
    friend struct DataListeners;
    explicit DataSource(WlPtr<wl_data_source> source) : m_source(std::move(source)) {}
    WlPtr<wl_data_source> m_source;
};

}  // namespace tovik::platform
