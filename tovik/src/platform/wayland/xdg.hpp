#pragma once
// xdg-shell role objects. XdgShell answers the compositor's pings. XdgWindow and XdgPopup own a
// surface with its role objects and keep what the role's configure events proposed, so the
// owner reads them when the xdg_surface.configure that completes them arrives.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "platform/wayland/fwd.hpp"
#include "platform/wayland/protocols/xdg_shell.hpp"
#include "platform/wayland/surface.hpp"

namespace tovik::platform {

class XdgShell {
public:
    explicit XdgShell(WlPtr<xdg_wm_base> wm_base);
    XdgShell(const XdgShell&) = delete;
    XdgShell& operator=(const XdgShell&) = delete;

    xdg_wm_base* wl() const { return m_wm_base.get(); }
    std::expected<WlPtr<xdg_positioner>, WaylandError> create_positioner() const;

private:
    WlPtr<xdg_wm_base> m_wm_base;
};

// The values of zxdg_toplevel_decoration_v1.mode.
enum class DecorationMode : uint8_t {
    ClientSide = 1,
    ServerSide = 2,
};

class XdgWindow {
public:
    // What the latest xdg_toplevel.configure and configure_bounds proposed; 0 leaves it to us.
    struct Proposal {
        int32_t width = 0, height = 0;
        std::vector<uint32_t> states;  // XDG_TOPLEVEL_STATE_* values
        int32_t bounds_width = 0, bounds_height = 0;

        bool has(uint32_t state) const { return std::ranges::find(states, state) != states.end(); }
    };
    struct Configure {
        uint32_t serial;  // answer with ack_configure
    };
    struct Close {};
    using Event = std::variant<Configure, Close>;

    // A toplevel on a new surface, with a decoration object when `decorations` is given. Nothing
    // is committed.
    static std::expected<std::shared_ptr<XdgWindow>, WaylandError> create(
        wl_compositor* compositor, Outputs* outputs, const XdgShell& shell,
        zxdg_decoration_manager_v1* decorations);
    ~XdgWindow();
    XdgWindow(const XdgWindow&) = delete;
    XdgWindow& operator=(const XdgWindow&) = delete;

    Surface& surface() const { return *m_surface; }
    xdg_surface* xdg() const { return m_xdg_surface.get(); }
    xdg_toplevel* toplevel() const { return m_toplevel.get(); }
    zxdg_toplevel_decoration_v1* decoration() const { return m_decoration.get(); }

    const Proposal& proposal() const { return m_proposal; }
    // Client-side until the compositor settles on server-side, and always without a decoration
    // object.
    DecorationMode decoration_mode() const { return m_decoration_mode; }

    void ack_configure(uint32_t serial) const {
        xdg_surface_ack_configure(m_xdg_surface.get(), serial);
    }

    std::function<void(const Event&)> on_event;

private:
    friend struct XdgListeners;
    XdgWindow() = default;

    // Declared in the order of creation: destroyed role objects first, the surface last.
    std::unique_ptr<Surface> m_surface;
    WlPtr<xdg_surface> m_xdg_surface;
    WlPtr<xdg_toplevel> m_toplevel;
    WlPtr<zxdg_toplevel_decoration_v1> m_decoration;
    Proposal m_proposal;
    DecorationMode m_decoration_mode = DecorationMode::ClientSide;
};

class XdgPopup {
public:
    // Where the latest xdg_popup.configure placed the popup, relative to its parent.
    struct Placement {
        int32_t x = 0, y = 0, width = 0, height = 0;
    };
    struct Configure {
        uint32_t serial;
    };
    struct Done {};
    using Event = std::variant<Configure, Done>;

    // A popup role on `surface`, placed by `positioner` against `parent`. Nothing is committed.
    static std::expected<std::shared_ptr<XdgPopup>, WaylandError> create(std::unique_ptr<Surface> surface,
                                                                         const XdgShell& shell, xdg_surface* parent,
                                                                         xdg_positioner* positioner);
    XdgPopup(const XdgPopup&) = delete;
    XdgPopup& operator=(const XdgPopup&) = delete;

    Surface& surface() const { return *m_surface; }
    xdg_surface* xdg() const { return m_xdg_surface.get(); }
    xdg_popup* popup() const { return m_popup.get(); }

    const Placement& placement() const { return m_placement; }
    uint32_t repositioned_token() const { return m_repositioned_token; }  // 0 until repositioned

    void ack_configure(uint32_t serial) const {
        xdg_surface_ack_configure(m_xdg_surface.get(), serial);
    }

    std::function<void(const Event&)> on_event;

private:
    friend struct XdgListeners;
    XdgPopup() = default;

    std::unique_ptr<Surface> m_surface;
    WlPtr<xdg_surface> m_xdg_surface;
    WlPtr<xdg_popup> m_popup;
    Placement m_placement;
    uint32_t m_repositioned_token = 0;
};

}  // namespace tovik::platform
