/*
 * Turns one leaf element and its interaction state into canvas calls. draw_widget wraps the
 * canvas, rectangle, state and theme in a short-lived Painter, and std::visit picks the overload
 * for the element's type, with a template catching the types that have none of their own. The
 * overloads share the Painter's helpers for fluid sizes, baselines, fills and rings, and keep
 * nothing between calls. A text edit's caret comes back through a reference that draw_widget lends
 * the Painter. Window control symbols are drawn by a free function, which the window control
 * overload calls as well.
 */
#include "draw/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

#include "draw/paint.hpp"
#include "draw/text.hpp"
#include "draw/text_edit.hpp"
#include "gles_render/gles_canvas.hpp"
#include "platform/num.hpp"
#include "theme/assets.hpp"
#include "widget/record.hpp"

namespace tovik {
namespace {

// The square of side `side` centred on (cx, cy).
Rect square_at(float cx, float cy, float side) noexcept { return {cx - side / 2.0f, cy - side / 2.0f, side, side}; }

float centre_x(Rect r) noexcept { return r.x + r.width / 2.0f; }
float centre_y(Rect r) noexcept { return r.y + r.height / 2.0f; }

// An aggregate filled by position, so the order of the fields is part of its use: draw_widget and
// draw_link_focus_ring both rely on it. The fields are mostly references and must outlive the
// Painter. palette is read from theme and so has to be declared after it.
struct Painter {
    Canvas& canvas;
    Rect r;
    const WidgetState& state;
    const ThemeSnapshot& theme;
    std::optional<Rect>& caret;  // what a focused text edit drew
    std::vector<DrawnLook>* parts = nullptr;
    const Palette& palette = theme.palette();

    float fluid(float nominal) const noexcept { return canvas.responsive_px(nominal); }
    float fluid_text(float nominal) const noexcept { return canvas.responsive_text_px(nominal); }

    // The baseline that centres a label of logical size `size` in `box`. The label is drawn at
    // size × scale, so that is the height it is centred by.
    float label_baseline(Rect box, float size) const noexcept {
        // Half the drawn text height below the middle of the box, then 2 pixels up. A box at y 10
        // with height 40 and a size of 16 gives 10 + 28 - 2 = 36 at scale 1, and 10 + 36 - 2 = 44
        // at scale 2.
        return box.y + (box.height + size * canvas.scale()) / 2.0f - 2.0f;
    }
    void label(std::string_view text, Color color, float x, float baseline, float size) const {
        canvas.draw_text(text, color, x, baseline, size);
    }
    void fill(Rect rect, Color color, float radius) const {
        canvas.fill_rounded_rect(rect, color, CornerRadii::all(radius));
    }
    void stroke(Rect rect, Color color, float radius, float width) const {
        canvas.stroke_rounded_rect(rect, color, CornerRadii::all(radius), width);
    }
    // A 3-pixel accent ring `grow` pixels outside `rect`.
    void focus_ring(Rect rect, float grow, float radius) const {
        // `radius` is the ring's own corner radius and is not widened by `grow`; callers add the
        // growth themselves where the ring should stay parallel to the shape inside it.
        stroke(inflated(rect, grow), palette.accent, radius, 3.0f);
    }
    void picture(const ImageData& image, Rect rect) const {
        canvas.draw_image_data(image, image.width(), image.height(), rect, 1.0f);
    }

    void operator()(const Element::Button& b) const {
        if (const auto* image = std::get_if<ImageData>(&b.content)) {
            // The halo is a circle reaching 8 pixels past the shorter side: a 24 by 24 image gives
            // a radius of 20 and a halo 40 wide.
            const float radius = std::fmin(r.width, r.height) / 2.0f + 8.0f;
            const Rect halo = square_at(centre_x(r), centre_y(r), 2.0f * radius);
            // Pressed is tested first because a pressed button is usually hovered too, and the two
            // tints must not add up.
            if (state.pressed)
                fill(halo, with_alpha(palette.text_primary, 0.18f), radius);
            else if (state.hovered)
                fill(halo, with_alpha(palette.text_primary, 0.10f), radius);
            // The rectangle and the radius grow by the same 4 pixels, which keeps the ring a
            // circle around the halo.
            if (state.focused) stroke(inflated(halo, 4.0f), palette.accent, radius + 4.0f, 3.0f);
            picture(*image, r);
            return;
        }
        // std::get throws when the content holds another alternative, so a further kind of content
        // needs its own branch before this line.
        const std::string& text = std::get<ButtonLabel>(b.content).text;
        const float size = b.text_size ? canvas.resolve_text_length(*b.text_size) : fluid_text(16.0f);
        if (b.style == LabelStyle::Pill) {
            fill(r, palette.divider, 100.0f);
        } else if (b.style == LabelStyle::OutlinedPill) {
            fill(r, palette.surface_alt, 100.0f);
            stroke(r, palette.divider, 100.0f, 2.0f);
        }
        // The text is shortened to the width less a fluid 24 on either side, then measured again,
        // since it is the shortened text that gets centred. With fluid(24) at 24, a button 200
        // wide leaves 152 for it.
        const std::string shown = canvas.truncate_to_width(text, size, r.width - 2.0f * fluid(24.0f));
        const float width = canvas.measure_text(shown, size);
        label(shown, palette.text_secondary, r.x + (r.width - width) / 2.0f, label_baseline(r, size), size);
        if (state.focused) {
            // This compares enumerator order: styles declared before Plain get the wider ring.
            // Where a new style is placed in the enum therefore decides its ring.
            if (b.style < LabelStyle::Plain)
                focus_ring(r, 5.0f, 105.0f);
            else
                focus_ring(r, 2.0f, 100.0f);
        }
    }

    void operator()(const Element::Image& i) const {
        canvas.draw_image_data(i.pixels, i.pixel_width, i.pixel_height, r, i.opacity);
    }
    void operator()(const Element::Text& t) const { draw_text_element(t, canvas, r); }
    void operator()(const Element::RichText& t) const { draw_rich_text(t, canvas, r); }

    void operator()(const Element::Slider& s) const {
        const float thumb = fluid(24.0f), t = fluid(10.0f);
        // The track is inset by half a thumb at both ends so that the thumb's centre can run its
        // whole length without the knob leaving `r`. With a width of 224 and a thumb of 24 the
        // track is 200 long and starts at 12; a value of 0.25 fills 50 and centres the thumb at
        // 62.
        const Rect track{r.x + thumb / 2.0f, r.y + (r.height - t) / 2.0f, r.width - thumb, t};
        const CornerRadii round = CornerRadii::all(t / 2.0f);
        // Empty both when the element names no token and when the theme has no style for it;
        // either way the accent colour stands in further down.
        const std::optional<ResolvedSurface> fill_token = s.fill_token ? theme.surface_style(*s.fill_token) : std::nullopt;
        const float filled = s.value * track.width;
        // A paint given by the element covers the whole track and leaves out the active part, so
        // the thumb alone shows the value.
        if (s.track) {
            fill_rect_paint(canvas, track, *s.track, round);
        } else {
            if (const auto token = s.track_token ? theme.surface_style(*s.track_token) : std::nullopt)
                paint_surface_style(canvas, *token, track, round);
            else
                canvas.fill_rounded_rect(track, palette.divider, round);
            // A fill of half a pixel or less is skipped, along with its clip.
            if (filled > 0.5f) {
                const Rect active{track.x, track.y, filled, t};
                draw_clipped(canvas, active, [&] {
                    // The whole track is filled through the clip, so the active part keeps the
                    // track's rounded left end and a straight right edge.
                    if (fill_token) {
                        fill_rect_paint(canvas, track, fill_token->style.fill, round);
                        draw_inset_shadows(canvas, *fill_token, track, round, true);
                    } else
                        canvas.fill_rounded_rect(active, palette.accent, round);
                });
            }
        }
        const float cx = track.x + filled, cy = centre_y(r);
        if (s.dot_thumb) {
            // The dot thumb has fixed sizes, unlike the fluid knob below: a 12 pixel dot on a 20
            // pixel disc leaves a rim of 4 pixels.
            fill(square_at(cx, cy, 20.0f), palette.bg_page, 10.0f);
            const Rect dot = square_at(cx, cy, 12.0f);
            if (fill_token)
                fill_rounded_paint(canvas, dot, fill_token->style.fill, 6.0f);
            else
                fill(dot, palette.accent, 6.0f);
        } else {
            const Rect knob = square_at(cx, cy, thumb);
            fill(knob, palette.bg_page, thumb / 2.0f);
            stroke(knob, palette.text_primary, thumb / 2.0f, 2.0f);
        }
    }

    void operator()(const Element::VerticalSlider& s) const {
        // Half the shorter side rounds the ends fully, making a capsule.
        const float radius = std::fmin(r.width, r.height) / 2.0f;
        const CornerRadii round = CornerRadii::all(radius);
        const auto background = s.background_token ? theme.surface_style(*s.background_token) : std::nullopt;
        const auto fill_token = s.fill_token ? theme.surface_style(*s.fill_token) : std::nullopt;
        // With a background style just its outer shadows are drawn here. Its fill and inset
        // shadows come last, clipped to the part above the level, so they do not lie beneath the
        // filled part.
        if (background)
            draw_outer_shadows(canvas, *background, r, round);
        else
            canvas.fill_rounded_rect(r, palette.surface_alt, round);
        // The level rises from the bottom edge: a height of 200 and a value of 0.3 fill 60, so the
        // clip starts 140 below the top. The clamp keeps a value outside 0 to 1 within the slider.
        const float filled = std::clamp(s.value * r.height, 0.0f, r.height);
        if (filled > 0.5f) {
            draw_clipped(canvas, {r.x, r.y + r.height - filled, r.width, filled}, [&] {
                if (fill_token) {
                    // Painted over all of `r` and cut by the clip, so the paint and the rounded
                    // corners belong to the whole slider and do not change shape as the level
                    // moves.
                    fill_rect_paint(canvas, r, fill_token->style.fill, round);
                    draw_inset_shadows(canvas, *fill_token, r, round, true);
                } else {
                    canvas.fill_rounded_rect(r, palette.accent, round);
                }
            });
        }
        // Rounded down so that the background cannot run over the top of the filled part: with a
        // height of 101 and 50.5 filled, it stops at 50.
        const float top = std::floor(r.height - filled);
        if (top > 0.5f && background)
            draw_clipped(canvas, {r.x, r.y, r.width, top}, [&] {
                fill_rect_paint(canvas, r, background->style.fill, round);
                draw_inset_shadows(canvas, *background, r, round, false);
            });
    }

    void operator()(const Element::Switch& s) const {
        // Shrinks the switch in a rectangle lower than a fluid 48 and does not enlarge it in a
        // higher one. At a height of 36 with fluid(48) at 48, k is 0.75 and the track is 39 by
        // 22.5.
        const float k = std::fmin(r.height / fluid(48.0f), 1.0f);
        const float tw = fluid(52.0f) * k, th = fluid(30.0f) * k, d = fluid(24.0f) * k;
        // Centred when the switch stands alone; a label takes the left edge and sends the track to
        // the right one.
        float tx = r.x + (r.width - tw) / 2.0f;
        if (s.label) {
            const float size = fluid_text(16.0f);
            label(*s.label, palette.text_primary, r.x, label_baseline(r, size), size);
            tx = r.x + r.width - tw;
        }
        const Rect track{tx, r.y + (r.height - th) / 2.0f, tw, th};
        fill(track, s.on ? palette.accent : palette.divider, th / 2.0f);
        const float inset = (th - d) / 2.0f;
        // The knob keeps the same gap to the track's end as to its top and bottom. With a track of
        // 52 by 30 and a knob of 24 the gap is 3, so the centre lies 15 from the left when off and
        // 37 when on.
        const float cx = s.on ? track.x + tw - inset - d / 2.0f : track.x + inset + d / 2.0f;
        const Rect knob = square_at(cx, centre_y(track), d);
        fill(knob, palette.bg_page, d / 2.0f);
        stroke(knob, palette.text_primary, d / 2.0f, 1.0f);
        if (state.focused) focus_ring(track, 5.0f, th / 2.0f + 5.0f);
    }

    // The box of a check box or radio button, and its label.
    Rect toggle_box() const {
        const float side = fluid(24.0f);
        return {r.x, r.y + (r.height - side) / 2.0f, side, side};
    }
    void toggle_label(const std::optional<std::string>& text, Rect box) const {
        if (!text) return;
        const float size = fluid_text(16.0f);
        // Centring in `r` puts the label level with the box, because toggle_box centres the box in
        // `r` as well.
        label(*text, palette.text_primary, box.x + box.width + fluid(12.0f), label_baseline(r, size), size);
    }

    void operator()(const Element::Checkbox& c) const {
        const Rect box = toggle_box();
        if (c.checked) {
            fill(box, palette.accent, 4.0f);
            // The tick is two strokes meeting at (mx, my), scaled from the box. In a box of 24, u
            // is 7.2: it runs from 7.2 left of the centre, down to 2.16 left and 5.04 below, then
            // up to 7.2 right and 3.6 above.
            const float u = 0.3f * box.width, cx = centre_x(box), cy = centre_y(box);
            const float mx = cx - 0.3f * u, my = cy + 0.7f * u;
            canvas.draw_line(palette.bg_page, cx - u, cy, mx, my, 2.5f);
            canvas.draw_line(palette.bg_page, mx, my, cx + u, cy - 0.5f * u, 2.5f);
        } else {
            stroke(box, palette.divider, 4.0f, 2.0f);
        }
        // The radius of 9 is the box's 4 plus the 5 pixels the ring stands off.
        if (state.focused) stroke(inflated(box, 5.0f), palette.accent, 9.0f, 3.0f);
        toggle_label(c.label, box);
    }

    void operator()(const Element::Radio& radio) const {
        const Rect box = toggle_box();
        const float radius = box.width / 2.0f;
        if (radio.selected) {
            fill(box, palette.accent, radius);
            const float dot = fluid(12.0f);
            fill(square_at(centre_x(box), centre_y(box), dot), palette.bg_page, dot / 2.0f);
        } else {
            stroke(box, palette.divider, radius, 2.0f);
        }
        if (state.focused) stroke(inflated(box, 5.0f), palette.accent, radius + 5.0f, 3.0f);
        toggle_label(radio.label, box);
    }

    void operator()(const Element::ListItem& item) const {
        Color title_color = palette.text_primary, other_color = palette.text_secondary;
        // Selection hides the pressed and hovered tints, and both text colours switch to the page
        // colour to stay readable on the dark or light fill. The icons are drawn as they are.
        if (item.selected) {
            fill(r, palette.text_primary, 12.0f);
            title_color = other_color = palette.bg_page;
        } else if (state.pressed) {
            fill(r, with_alpha(palette.text_primary, 0.12f), 12.0f);
        } else if (state.hovered) {
            fill(r, with_alpha(palette.text_primary, 0.06f), 12.0f);
        }
        if (state.focused) stroke(r, palette.accent, 12.0f, 2.0f);

        const float size = item.title_size ? canvas.resolve_text_length(*item.title_size) : fluid_text(16.0f);
        const float padding = item.padding ? canvas.resolve_length(*item.padding) : fluid(16.0f);
        const float gap = fluid(12.0f);
        // tx and rx close in on the title from both ends as each optional piece takes its place.
        // With fluid sizes at their nominal values and a row 300 wide, they start at 16 and 284; a
        // leading icon moves tx to 52, a trailing icon moves rx to 251, and trailing text 40 wide
        // moves it to 199, leaving 147 for the title.
        float tx = r.x + padding, rx = r.x + r.width - padding;
        if (item.leading_icon) {
            const float side = fluid(24.0f);
            picture(*item.leading_icon, {tx, r.y + (r.height - side) / 2.0f, side, side});
            tx += side + gap;
        }
        if (item.trailing_icon) {
            const float side = fluid(21.0f);
            picture(*item.trailing_icon, {rx - side, r.y + (r.height - side) / 2.0f, side, side});
            rx -= side + gap;
        }
        // Placed after the trailing icon, so it sits to the icon's left. It is drawn at its full
        // width, and the title gives way to it.
        if (item.trailing_text) {
            const float trailing = fluid_text(14.0f);
            const float width = canvas.measure_text(*item.trailing_text, trailing);
            label(*item.trailing_text, other_color, rx - width, label_baseline(r, trailing), trailing);
            rx -= width + gap;
        }
        // Zero rather than negative when the icons and trailing text have used up the row.
        const float room = std::fmax(rx - tx, 0.0f);
        const float px = canvas.scale();
        if (!item.subtitle) {
            label(canvas.truncate_to_width(item.title, size, room), title_color, tx, label_baseline(r, size), size);
            return;
        }
        const float sub = fluid_text(13.0f);
        // Both lines hang from fractions of the row height, lowered by 0.3 of the drawn text size
        // to turn a line's middle into a baseline. In a row 60 high at scale 1, a title of 16 has
        // its baseline at 21 + 4.8 = 25.8 and a subtitle of 13 at 37.2 + 3.9 = 41.1.
        label(canvas.truncate_to_width(item.title, size, room), title_color, tx,
              r.y + 0.35f * r.height + 0.3f * size * px, size);
        label(canvas.truncate_to_width(*item.subtitle, sub, room), other_color, tx,
              r.y + 0.62f * r.height + 0.3f * sub * px, sub);
    }

    void operator()(const Element::WindowControl& w) const {
        if (state.focused) stroke(inflated(r, 3.0f), theme.focus_ring(), 13.0f, 2.0f);
        const Color icon = theme.window_control_icon();
        // The theme colour's own alpha is scaled, not replaced by a fixed one, so a translucent
        // icon colour gets fainter still: 0.8 becomes 0.28.
        draw_window_control_icon(canvas, w.kind, r, with_alpha(icon, icon.alpha * 0.35f), theme);
    }

    void operator()(const Element::Divider& d) const {
        const float thickness = d.thickness ? canvas.resolve_length(*d.thickness) : fluid(1.0f);
        const float y = centre_y(r);
        canvas.draw_line(d.color, r.x, y, r.x + r.width, y, thickness);
    }

    void operator()(const Element::ProgressBar& p) const {
        const float bar = fluid(6.0f);
        const Rect track{r.x, r.y + (r.height - bar) / 2.0f, r.width, bar};
        fill(track, palette.divider, bar / 2.0f);
        // The filled length is the plain share of the width, 50 of 200 at 0.25, so progress has to
        // lie within 0 to 1 for the bar to stay on its track.
        const float done = r.width * p.progress;
        if (done > 0.0f) fill({track.x, track.y, done, bar}, p.color, bar / 2.0f);
    }

    void operator()(const Element::Spinner& s) const {
        // The radius runs to the middle of the stroke, so the outer edge just meets the shorter
        // side: 40 with a stroke of 4 gives 18, plus 2 for half the stroke.
        const float radius = (std::fmin(r.width, r.height) - s.stroke_width) / 2.0f;
        // Written as a negation so that a NaN radius returns too.
        if (!(radius > 0.0f)) return;
        const float cx = centre_x(r), cy = centre_y(r);
        // Angles in degrees from the positive x axis towards positive y: clockwise on screen.
        const auto segment = [&](float from, float to, Color color) {
            const float a = from * std::numbers::pi_v<float> / 180.0f, b = to * std::numbers::pi_v<float> / 180.0f;
            canvas.draw_line(color, cx + radius * std::cos(a), cy + radius * std::sin(a), cx + radius * std::cos(b),
                             cy + radius * std::sin(b), s.stroke_width);
        };
        const Color track = with_alpha(palette.accent, 0.2f);
        // The faint full ring is 36 straight chords of 10 degrees each.
        for (int i = 0; i < 36; ++i) segment(10.0f * static_cast<float>(i), 10.0f * static_cast<float>(i + 1), track);
        // Whole turns drop out, so a phase may grow without limit: 0.25 and 2.25 both start at 90
        // degrees, and -0.25 starts at 270.
        const float start = (s.phase - std::floor(s.phase)) * 360.0f;
        // The bright arc covers 108 degrees, three tenths of the ring: ten pieces of 10 degrees,
        // and an eleventh that fmin cuts from 110 to 108.
        for (int i = 0; i < 11; ++i) {
            const float from = 10.0f * static_cast<float>(i);
            segment(start + from, start + std::fmin(from + 10.0f, 108.0f), s.color);
        }
    }

    void operator()(const Element::Custom& c) const {
        if (!c.painter) return;
        if (c.mode == CustomMode::Canvas) {
            c.painter->paint(canvas, r);
            return;
        }
        // A texture-mode painter hands over a GL texture, which only a GLES canvas can draw.
        GlesCanvas* gles = canvas.gles();
        // On another kind of canvas the element's area stays unpainted.
        if (!gles) return;
        const GLuint texture = gles->run_foreign_gl([&](const Gl& gl) { return c.painter->paint_gl(gl, r); });
        // Zero is OpenGL's name for no texture, so a painter can return it to draw nothing this
        // time.
        if (texture != 0) gles->draw_texture(texture, r, c.opacity);
    }

    void operator()(const Element::TextEdit& e) const {
        // The one overload that sets the caret or passes `parts` on; for other elements
        // draw_widget returns an empty caret.
        caret = draw_text_edit(e, state.edit_text ? *state.edit_text : e.text, canvas, r, state.focused, state.caret,
                               state.anchor, theme, state.preedit, parts);
    }

    // Containers, spacers and wrappers paint nothing.
    template <typename Other>
    void operator()(const Other&) const {}
};

const char* window_icon_name(WindowControlKind kind) noexcept {
    switch (kind) {
        case WindowControlKind::Minimize: return "window/minimize";
        case WindowControlKind::Maximize: return "window/maximize";
        case WindowControlKind::Restore: return "window/restore";
        case WindowControlKind::Close: return "window/close";
    }
    // Reached when the value is none of the enumerators, which C++ allows an enum to hold.
    return "window/minimize";
}

}  // namespace

std::optional<Rect> draw_widget(const Element& element, Canvas& canvas, Rect rect, const WidgetState& state,
                                const ThemeSnapshot& theme, std::vector<DrawnLook>* parts) {
    std::optional<Rect> caret;
    std::visit(Painter{canvas, rect, state, theme, caret, parts}, element);
    return caret;
}

void draw_link_focus_ring(Canvas& canvas, Rect box, const ThemeSnapshot& theme) {
    // The ring needs just the canvas and the palette, but the Painter's reference fields must be
    // bound to something, hence the stand-alone state and caret.
    const WidgetState focused{.focused = true};
    std::optional<Rect> no_caret;
    Painter{canvas, box, focused, theme, no_caret}.focus_ring(box, 2.0f, 4.0f);
}

void draw_window_control_icon(Canvas& canvas, WindowControlKind kind, Rect rect, Color color,
                              const ThemeSnapshot& theme) {
    const float side = std::fmin(rect.width, rect.height);
    // A side of 32 asks for an icon of 14, and a side of 10, which would give 4, is raised to 8.
    const uint32_t size = std::max(saturating_cast<uint32_t>(std::round(0.44f * side)), 8u);
    if (const std::optional<ImageData> icon = theme.icon(window_icon_name(kind), size)) {
        const std::vector<uint8_t> tinted = tint_icon(icon->pixels(), color);
        const float w = static_cast<float>(icon->width()), h = static_cast<float>(icon->height());
        // Drawn at the size the theme returned, which may differ from the one asked for, and at
        // whole pixels so the bitmap is not smeared between neighbours: a width of 15 centred on
        // 20 starts at 13, not 12.5.
        const Rect at{std::round(centre_x(rect) - w / 2.0f), std::round(centre_y(rect) - h / 2.0f), w, h};
        canvas.draw_image_data(tinted, icon->width(), icon->height(), at, 1.0f);
        return;
    }
    // q is half the symbol's extent, so 2q is the same 0.44 of the side that the themed icon is
    // asked for.
    const float q = 0.22f * side, cx = centre_x(rect), cy = centre_y(rect);
    const CornerRadii round = CornerRadii::all(2.0f);
    switch (kind) {
        case WindowControlKind::Minimize:
            canvas.draw_line(color, cx - q, cy + 0.65f * q, cx + q, cy + 0.65f * q, 2.0f);
            break;
        case WindowControlKind::Maximize:
            canvas.stroke_rounded_rect({cx - q, cy - q, 2.0f * q, 2.0f * q}, color, round, 2.0f);
            break;
        case WindowControlKind::Restore:
            // Two equal outlines shifted against each other, the first up and right, the second
            // down and left. Neither is filled, so their lines cross where they overlap.
            canvas.stroke_rounded_rect({cx - 0.45f * q, cy - q, 1.55f * q, 1.55f * q}, color, round, 2.0f);
            canvas.stroke_rounded_rect({cx - q, cy - 0.45f * q, 1.55f * q, 1.55f * q}, color, round, 2.0f);
            break;
        case WindowControlKind::Close:
            canvas.draw_line(color, cx - q, cy - q, cx + q, cy + q, 2.0f);
            canvas.draw_line(color, cx + q, cy - q, cx - q, cy + q, 2.0f);
            break;
    }
}

}  // namespace tovik
