#pragma once
// A main surface for the tests of pointer and touch routing: one seat whose pointer is on it, at
// scale 2 (physical 1080 × 1920), with the records a paint would have left (a button with a
// tooltip, a slider, a text edit) and a scroll region below them; the compositor only gives the
// surface its wl_surface. The application takes the slider's values as its messages.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "draw/text_edit.hpp"
#include "event_loop/seat/seat_life.hpp"
#include "event_loop/seat_events/pointer_routing.hpp"
#include "event_loop/seat_events/touch.hpp"
#include "test_seat.hpp"

namespace tovik::test_support {

using P = platform::PointerEvent;
using T = platform::TouchEvent;

class RecordingApp final : public App {
public:
    std::vector<float> received;
    std::string app_id() const override { return "org.example.input"; }
    Element view() const override { return Element::Column{}; }
    void on_surface_resized(uint32_t, uint32_t) override {}
    void on_message(Msg message) override { received.push_back(std::any_cast<float>(message)); }
};

inline WidgetRecord record(WidgetIndex index, Rect rect, WidgetKind kind, std::optional<std::string> tooltip = {}) {
    return WidgetRecord{.tooltip = std::move(tooltip), .kind = std::move(kind), .bounds = rect, .index = index,
                        .hit_rect = inflated(rect, 4.0f)};
}

struct RoutedSurface {
    SurfaceServer wayland;
    AppData data{new_surface_state(wayland.layer(), "", 0.0f)};
    SeatInput& seat = entered_seat(data);
    InputContext input = input_context(data, &seat);
    RecordingApp* app = nullptr;

    RoutedSurface() {
        auto owned = std::make_unique<RecordingApp>();
        app = owned.get();
        data.app = std::move(owned);
        SurfaceState& main = data.surfaces.main;
        main.width = 540;
        main.height = 960;
        main.buffer_scale = 2;  // physical 1080 × 1920
        main.paint.records = {
            record(1, {100, 100, 200, 80}, WidgetKind::Pressable{}, "Saves"),
            record(2, {100, 300, 400, 40}, WidgetKind::Slider{.on_change = [](float v) { return Msg(v); }}),
            record(3, {100, 400, 400, 60}, WidgetKind::TextEdit{}),
        };
        main.paint.scroll_regions = {{.rect = {0, 1000, 1080, 600}, .target = 7, .axis = ScrollAxis::Vertical}};
        settle();
    }
    // As after a paint: nothing due. Never configured, so a turn paints nothing.
    void settle() { data.surfaces.main.redraw = {.configured = false, .dirty = false, .full_repaint = false}; }
    SurfaceState& main() { return data.surfaces.main; }
    void pointer(std::vector<P> events) { pointer_dispatch(input, events); }
    // A down that names no surface is on the main surface.
    void touch(std::vector<T> events) {
        for (T& event : events)
            if (event.kind == T::Kind::Down && !event.surface) event.surface = main_wl();
        touch_dispatch(input, events);
    }
    wl_surface* main_wl() const { return data.surfaces.main.role.wl_surface(); }
    const Finger* finger(int32_t id) const {
        const auto it = seat.touch.fingers.find(id);
        return it == seat.touch.fingers.end() ? nullptr : &it->second;
    }
    // The finger that presses the main surface.
    std::optional<int32_t> pressing_finger() const {
        for (const auto& [id, finger] : seat.touch.fingers)
            if (finger.press) return id;
        return std::nullopt;
    }
};

// Surface-local positions: half the physical ones at scale 2.
inline P motion(double x, double y) { return {.kind = P::Kind::Motion, .x = x, .y = y}; }
inline P button(P::Kind kind, double x, double y, uint32_t code = kLeftButton) {
    return {.kind = kind, .x = x, .y = y, .serial = 5, .button = code};
}
inline T touch_down(int32_t id, double x, double y) {
    return {.kind = T::Kind::Down, .serial = 9, .id = id, .x = x, .y = y};
}
inline T touch_motion(int32_t id, double x, double y) { return {.kind = T::Kind::Motion, .id = id, .x = x, .y = y}; }
inline T touch_up(int32_t id) { return {.kind = T::Kind::Up, .id = id}; }

// The text edit holds "hello world", on a canvas to measure it.
struct HelloEdit {
    SurfaceState& main;

    explicit HelloEdit(SurfaceState& surface) : main(surface) {
        main.target.canvas = std::make_unique<Canvas>(Canvas::make_software(412, 100));
        std::get<WidgetKind::TextEdit>(main.paint.records[2].kind).text = "hello world";
    }
    // Surface-local x, half the physical, of a point `prefix` into the field's text.
    double x_after(std::string_view prefix) const {
        const Canvas& canvas = *main.target.canvas;
        return (120.0 + canvas.measure_text(prefix, single_line_font_size(canvas, std::nullopt))) / 2.0;
    }
    // Anchor and caret.
    std::pair<size_t, size_t> selection() const {
        return std::pair(main.input.edits.selection_anchors.at(3), main.input.edits.cursors.at(3));
    }
};
using Range = std::pair<size_t, size_t>;  // anchor, caret

}  // namespace tovik::test_support
