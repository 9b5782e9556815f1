/*
 * Creates the xdg-shell objects for windows and popups and translates their events for the owner.
 * A configure sequence arrives in parts: the toplevel, popup and decoration callbacks only store
 * what was proposed, and the closing xdg_surface.configure emits a Configure event with the
 * serial. The owner then reads the stored values and answers with ack_configure(). Close and Done
 * are emitted at once, and pings are answered without involving the owner.
 */
#include "platform/wayland/xdg.hpp"

#include "platform/error.hpp"
#include "platform/wayland/protocols/xdg_decoration.hpp"

namespace tovik::platform {

// These keep the enum's numbers equal to the protocol's, so a plain cast between the two stays
// correct.
static_assert(static_cast<uint32_t>(DecorationMode::ClientSide) ==
              ZXDG_TOPLEVEL_DECORATION_V1_MODE_CLIENT_SIDE);
static_assert(static_cast<uint32_t>(DecorationMode::ServerSide) ==
              ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);

struct XdgListeners {
    static constexpr xdg_wm_base_listener kWmBase = {
        .ping =
            [](void*, xdg_wm_base* wm_base, uint32_t serial) {
                // The pong must echo the ping's serial; a compositor may treat a client that does
                // not answer as unresponsive.
                xdg_wm_base_pong(wm_base, serial);
            },
    };

    // Serves both roles, since each has a nested Event and an on_event. Role is deduced from the
    // first argument alone, which lets callers pass a bare Configure or Close and have it convert
    // to the variant. With no handler set the event is lost, and a Configure serial then goes
    // unanswered.
    template <typename Role>
    static void emit(Role& role, const typename Role::Event& event) {
        if (role.on_event) role.on_event(event);
    }

    static constexpr xdg_surface_listener kWindowSurface = {
        .configure =
            [](void* data, xdg_surface*, uint32_t serial) {
                emit(*static_cast<XdgWindow*>(data), XdgWindow::Configure{serial});
            },
    };

    // Each event has a callback, even the ignored wm_capabilities, because libwayland aborts when
    // an event reaches a null one.
    static constexpr xdg_toplevel_listener kToplevel = {
        .configure =
            [](void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
                auto& proposal = static_cast<XdgWindow*>(data)->m_proposal;
                proposal.width = width;
                proposal.height = height;
                const auto* begin = static_cast<const uint32_t*>(states->data);
                // The array's size is in bytes: 12 bytes make 3 states. The list is replaced, not
                // extended, so a state missing from this configure is gone, and the copy is needed
                // because the array is freed after dispatch.
                proposal.states.assign(begin, begin + states->size / sizeof(uint32_t));
            },
        .close =
            [](void* data, xdg_toplevel*) {
                emit(*static_cast<XdgWindow*>(data), XdgWindow::Close{});
            },
        .configure_bounds =
            [](void* data, xdg_toplevel*, int32_t width, int32_t height) {
                // Bounds have their own fields, so a later configure that comes without new bounds
                // leaves the last ones standing.
                auto& proposal = static_cast<XdgWindow*>(data)->m_proposal;
                proposal.bounds_width = width;
                proposal.bounds_height = height;
            },
        .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
    };

    static constexpr zxdg_toplevel_decoration_v1_listener kDecoration = {
        .configure =
            [](void* data, zxdg_toplevel_decoration_v1*, uint32_t mode) {
                // Any mode other than server-side is taken as client-side. No event is emitted
                // here; the owner sees the change when it handles the next Configure.
                static_cast<XdgWindow*>(data)->m_decoration_mode =
                    mode == ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE
                        ? DecorationMode::ServerSide
                        : DecorationMode::ClientSide;
            },
    };

    static constexpr xdg_surface_listener kPopupSurface = {
        .configure =
            [](void* data, xdg_surface*, uint32_t serial) {
                emit(*static_cast<XdgPopup*>(data), XdgPopup::Configure{serial});
            },
    };

    static constexpr xdg_popup_listener kPopup = {
        .configure =
            [](void* data, xdg_popup*, int32_t x, int32_t y, int32_t width, int32_t height) {
                static_cast<XdgPopup*>(data)->m_placement = {x, y, width, height};
            },
        .popup_done =
            [](void* data, xdg_popup*) {
                emit(*static_cast<XdgPopup*>(data), XdgPopup::Done{});
            },
        .repositioned =
            [](void* data, xdg_popup*, uint32_t token) {
                // Holds the token of the latest reposition request the compositor has answered, so
                // the owner can tell which placement it is looking at.
                static_cast<XdgPopup*>(data)->m_repositioned_token = token;
            },
    };
};

XdgShell::XdgShell(WlPtr<xdg_wm_base> wm_base) : m_wm_base(std::move(wm_base)) {
    // The data pointer is null because the ping callback needs nothing but the wm_base it is
    // given.
    xdg_wm_base_add_listener(m_wm_base.get(), &XdgListeners::kWmBase, nullptr);
}

// The positioner comes back blank: the caller must give it a size and an anchor rectangle before
// creating a popup with it, or the compositor raises a protocol error.
std::expected<WlPtr<xdg_positioner>, WaylandError> XdgShell::create_positioner() const {
    WlPtr<xdg_positioner> positioner(xdg_wm_base_create_positioner(m_wm_base.get()));
    if (!positioner) return std::unexpected(WaylandError{"xdg_wm_base.create_positioner failed"});
    return positioner;
}

std::expected<std::shared_ptr<XdgWindow>, WaylandError> XdgWindow::create(
    wl_compositor* compositor, Outputs* outputs, const XdgShell& shell,
    zxdg_decoration_manager_v1* decorations) {
    auto surface = TOVIK_TRY(Surface::create(compositor, outputs));
    std::shared_ptr<XdgWindow> window(new XdgWindow());
    window->m_surface = std::move(surface);
    // Each object is made from the one before: surface, xdg_surface, toplevel, decoration. An
    // early return drops the window, whose members are released in the reverse order.
    window->m_xdg_surface.reset(xdg_wm_base_get_xdg_surface(shell.wl(), window->m_surface->wl()));
    if (!window->m_xdg_surface)
        return std::unexpected(WaylandError{"xdg_wm_base.get_xdg_surface failed"});
    // The listener holds a plain pointer, not a share of ownership, so the window lives only as
    // long as someone keeps the shared_ptr.
    xdg_surface_add_listener(window->xdg(), &XdgListeners::kWindowSurface, window.get());
    window->m_toplevel.reset(xdg_surface_get_toplevel(window->xdg()));
    if (!window->m_toplevel)
        return std::unexpected(WaylandError{"xdg_surface.get_toplevel failed"});
    xdg_toplevel_add_listener(window->toplevel(), &XdgListeners::kToplevel, window.get());
    if (decorations) {
        window->m_decoration.reset(
            zxdg_decoration_manager_v1_get_toplevel_decoration(decorations, window->toplevel()));
        // A missing decoration object is not an error: the window is still returned and its mode
        // stays client-side.
        if (window->m_decoration)
            zxdg_toplevel_decoration_v1_add_listener(window->decoration(),
                                                     &XdgListeners::kDecoration, window.get());
    }
    return window;
}

XdgWindow::~XdgWindow() = default;

std::expected<std::shared_ptr<XdgPopup>, WaylandError> XdgPopup::create(std::unique_ptr<Surface> surface,
                                                                      const XdgShell& shell, xdg_surface* parent,
                                                                      xdg_positioner* positioner) {
    std::shared_ptr<XdgPopup> popup(new XdgPopup());
    // The popup owns the surface from here on, so if a later step fails the surface is destroyed
    // with it and the caller does not get it back.
    popup->m_surface = std::move(surface);
    popup->m_xdg_surface.reset(xdg_wm_base_get_xdg_surface(shell.wl(), popup->m_surface->wl()));
    if (!popup->m_xdg_surface)
        return std::unexpected(WaylandError{"xdg_wm_base.get_xdg_surface failed"});
    xdg_surface_add_listener(popup->xdg(), &XdgListeners::kPopupSurface, popup.get());
    // The protocol allows a null parent, provided another protocol assigns one before the first
    // commit.
    popup->m_popup.reset(xdg_surface_get_popup(popup->xdg(), parent, positioner));
    if (!popup->m_popup) return std::unexpected(WaylandError{"xdg_surface.get_popup failed"});
    xdg_popup_add_listener(popup->popup(), &XdgListeners::kPopup, popup.get());
    return popup;
}

}  // namespace tovik::platform
