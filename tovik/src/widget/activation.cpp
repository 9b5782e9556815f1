/*
 * Answers whether a widget record can be activated, and activates it, by visiting the record's
 * kind with one of two function objects. Activatable only looks for a callback, while Activate
 * runs it and wraps its message. Both list the same kinds and must be changed together; a kind
 * that neither lists is inert in both.
 */
#include "widget/activation.hpp"

namespace tovik {
namespace {

// The callback that activates a kind, and how to call it; a window control's own action stands in
// for a missing one.
struct Activate {
    // An empty callback holds a null pointer, so it is tested before the call. An empty message
    // gives none, so a record that is activatable can still yield nothing.
    template <typename Callback, typename... Args>
    static std::optional<Activation> call(const Callback& callback, Args... args) {
        if (!callback) return std::nullopt;
        Msg message = callback(args...);
        if (!message.has_value()) return std::nullopt;
        return Activation(std::move(message));
    }

    std::optional<Activation> operator()(const WidgetKind::Pressable& k) const { return call(k.on_press); }
    std::optional<Activation> operator()(const WidgetKind::ListItem& k) const { return call(k.on_press); }
    std::optional<Activation> operator()(const WidgetKind::Link& k) const { return call(k.on_press); }
    std::optional<Activation> operator()(const WidgetKind::Radio& k) const { return call(k.on_select); }
    // A state of 0 asks for true, and any other value for false.
    std::optional<Activation> operator()(const WidgetKind::Switch& k) const { return call(k.on_toggle, k.on == 0); }
    std::optional<Activation> operator()(const WidgetKind::Checkbox& k) const { return call(k.on_toggle, k.on == 0); }
    // A callback that gives an empty message yields none; the control's own action does not step
    // in then.
    std::optional<Activation> operator()(const WidgetKind::WindowControl& k) const {
        if (k.on_press) return call(k.on_press);
        return Activation(k.action);
    }
    // Overload resolution prefers the exact non-template overloads above, so only the remaining
    // kinds land here.
    template <typename Other>
    std::optional<Activation> operator()(const Other&) const {
        return std::nullopt;
    }
};

struct Activatable {
    bool operator()(const WidgetKind::Pressable& k) const noexcept { return bool(k.on_press); }
    bool operator()(const WidgetKind::ListItem& k) const noexcept { return bool(k.on_press); }
    bool operator()(const WidgetKind::Link& k) const noexcept { return bool(k.on_press); }
    bool operator()(const WidgetKind::Radio& k) const noexcept { return bool(k.on_select); }
    bool operator()(const WidgetKind::Switch& k) const noexcept { return bool(k.on_toggle); }
    bool operator()(const WidgetKind::Checkbox& k) const noexcept { return bool(k.on_toggle); }
    bool operator()(const WidgetKind::WindowControl&) const noexcept { return true; }
    template <typename Other>
    bool operator()(const Other&) const noexcept {
        return false;
    }
};

}  // namespace

bool activatable(const WidgetRecord& record) noexcept {
    return std::visit(Activatable{}, static_cast<const widget::WidgetKindVariant&>(record.kind));
}

// The callback runs inside this call, before it returns.
std::optional<Activation> activate(const WidgetRecord& record) {
    return std::visit(Activate{}, static_cast<const widget::WidgetKindVariant&>(record.kind));
}

}  // namespace tovik
