/*
 * Boils an element down to a 64-bit fingerprint of its drawn fields and compares two trees by it.
 * element_look folds in the element's kind, then calls the `kind` overload for it, which sends the
 * fields through the `add` overloads down to LookFold::mix. The fold depends on order, so swapped
 * values give another result. trees_look_alike compares fingerprints node by node, walking both
 * trees in step through children_of. A new drawn field must be added to its `kind` overload, or a
 * change in it goes unnoticed.
 */
#include "widget/look.hpp"

#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tovik {
namespace {

// The drawn fields of one element.
class Look : public LookFold {
public:
    // `holds` (none: not kept) gets what the fingerprint names by its address.
    explicit Look(LookHolds* holds) : m_holds(holds) {}

    using LookFold::add;
    void add(const std::string& s) noexcept { add(std::string_view(s)); }
    void add(const CornerRadii& r) noexcept { add_all(r.top_left, r.top_right, r.bottom_right, r.bottom_left); }
    void add(const LengthBound& b) noexcept {
        add(static_cast<bool>(b));
        add(*b);
    }
    void add(const Length& l) noexcept { add_all(l.min, l.max, l.unit, l.value, l.landscape_value); }
    void add(const FontSpec& f) noexcept { add_all(f.family, f.weight, f.style); }
    void add(const PanelBorder& b) noexcept { add_all(b.color, b.width); }
    // A picture is its shared pixels: views hand the same picture on by sharing them.
    void add(const ImageData& image) {
        // The address stands for the pixels, which are never read here: equal pixels in two
        // separate buffers give two fingerprints.
        add_identity(image.shared_pixels());
        add_all(image.width(), image.height());
    }
    void add(const ButtonContent& content) {
        add(content.index());
        if (const auto* image = std::get_if<ImageData>(&content)) add(*image);
        else add(std::get<ButtonLabel>(content).text);
    }
    void add(const Paint& paint) noexcept {
        add(paint.kind.index());
        const auto stops = [this](const std::vector<ColorStop>& list) {
            // The count marks where the stops end and the values after them begin, so a longer
            // list cannot pass for a change in the angle or centre.
            add(list.size());
            for (const ColorStop& stop : list) add_all(stop.pos, stop.color);
        };
        if (const auto* solid = std::get_if<Paint::Solid>(&paint.kind)) {
            add(solid->color);
        } else if (const auto* linear = std::get_if<Paint::Linear>(&paint.kind)) {
            stops(linear->stops);
            add_all(linear->angle_deg, linear->space);
        } else {
            // What is neither solid nor linear is taken for radial. A further paint kind needs its
            // own branch above: std::get would throw here, and a throw out of a noexcept function
            // ends the program.
            const auto& radial = std::get<Paint::Radial>(paint.kind);
            stops(radial.stops);
            add_all(radial.center[0], radial.center[1], radial.radius, radial.space);
        }
    }
    template <typename T>
    void add(const std::optional<T>& v) {
        // The flag tells an unset value from a set zero: an empty optional float mixes in 0 once,
        // one holding 0.0f mixes in 1 and then 0.
        add(v.has_value());
        if (v) add(*v);
    }
    template <typename A, typename B>
    void add(const std::pair<A, B>& p) {
        add_all(p.first, p.second);
    }
    // Declared again because the inherited add_all sees only LookFold's own `add` overloads, not
    // those above. The comma fold runs left to right, so values are mixed in argument order.
    template <typename... T>
    void add_all(const T&... v) {
        (add(v), ...);
    }

    // The element kinds' own fields.
    void kind(const Element::Button& b) { add_all(b.content, b.size, b.text_size, b.height, b.width, b.focusable, b.toggled, b.style); }
    void kind(const Element::Panel& p) {
        add_all(p.surface, p.background, p.border, p.max_width, p.radii, p.padding_top, p.padding_right,
                p.padding_bottom, p.padding_left, p.opacity, p.layer);
    }
    void kind(const Element::TextEdit& e) {
        add_all(e.placeholder, e.width, e.text_size, e.height, e.rows, e.password, e.multiline, e.frameless,
                e.disabled, e.align, e.reveal);
    }
    void kind(const Element::Image& i) {
        add_all(i.size, i.pixels, i.fit, i.pixel_width, i.pixel_height, i.opacity, i.ratio_product_first);
    }
    void kind(const Element::Column& c) {
        add_all(c.spacing, c.padding, c.max_width, c.center_cross, c.center_main, c.shrink_width);
    }
    void kind(const Element::Row& r) { add_all(r.spacing, r.padding, r.align_end, r.align_top, r.stretch, r.shrink); }
    void kind(const Element::Stack& s) {
        add(s.shrink_width);
        for (const StackChild& c : s.children)
            add_all(c.rect, c.margin, c.offset_x, c.offset_y, c.h_align, c.v_align, c.clip);
    }
    void kind(const Element::Text& t) { add_all(t.text, t.font, t.color, t.size, t.line_height, t.wrap, t.ellipsis, t.align); }
    void kind(const Element::RichText& t) {
        add_all(t.text, t.font, t.color, t.link_color, t.size);
        for (const RichLink& link : t.links) add_all(link.start, link.end);
    }
    void kind(const Element::Spacer& s) { add_all(s.height, s.width, s.flex); }
    void kind(const Element::Scroll& s) { add(s.axis); }
    void kind(const Element::BottomFade& f) { add_all(f.width, f.height, f.fade, f.own_viewport); }
    void kind(const Element::WrapGrid& g) {
        add_all(g.max_columns, g.columns, g.column_gap, g.row_gap, g.padding, g.min_cell_width, g.center_last_row);
    }
    void kind(const Element::Slider& s) { add_all(s.track, s.track_token, s.fill_token, s.value, s.dot_thumb); }
    void kind(const Element::VerticalSlider& s) { add_all(s.background_token, s.fill_token, s.value, s.width, s.height); }
    void kind(const Element::Switch& s) { add_all(s.label, s.height, s.on); }
    void kind(const Element::Divider& d) { add_all(d.thickness, d.margin, d.color); }
    void kind(const Element::ProgressBar& p) { add_all(p.color, p.progress); }
    void kind(const Element::Checkbox& c) { add_all(c.label, c.checked); }
    void kind(const Element::Radio& r) { add_all(r.label, r.height, r.selected); }
    void kind(const Element::ListItem& l) {
        add_all(l.title, l.subtitle, l.trailing_text, l.trailing_icon, l.leading_icon, l.padding, l.height,
                l.title_size, l.selected);
    }
    void kind(const Element::WindowControl& w) { add_all(w.size, w.kind, w.focusable); }
    void kind(const Element::Pressable& p) { add(p.enabled); }
    void kind(const Element::Expanded& e) { add(e.flex); }
    void kind(const Element::Anchored& a) { add_all(a.anchor.text(), a.gap); }
    void kind(const Element::Spinner& s) { add_all(s.color, s.phase, s.size, s.stroke_width); }
    void kind(const Element::Custom& c) {
        add_identity(c.painter);
        add_all(c.mode, c.width, c.height, c.opacity);
    }
    void kind(const Element::Carousel& c) { add_all(c.cell_fraction, c.gap, c.offset); }

private:
    // Mixes in the address and, where holds are kept, shares ownership so that the address cannot
    // be reused meanwhile. A null object mixes in 0 and is not stored.
    void add_identity(std::shared_ptr<const void> object) {
        add(reinterpret_cast<uintptr_t>(object.get()));
        if (m_holds && object) m_holds->push_back(std::move(object));
    }

    LookHolds* m_holds;
};

// The element's children, in walk order.
std::vector<const Element*> children_of(const Element& element) {
    // Plain pointers into `element` that own nothing: they are good only while the tree stays
    // unchanged.
    std::vector<const Element*> out;
    const auto list = [&out](const std::vector<Element>& children) {
        for (const Element& child : children) out.push_back(&child);
    };
    std::visit(
        [&](const auto& kind) {
            // Kinds are told apart at compile time by the shape of their members: a list of
            // StackChild, a list of elements, or one `child`. A kind that fits none counts as a
            // leaf, so one keeping its children under another name would compile and have them
            // skipped.
            if constexpr (requires { kind.children.front().element; }) {
                for (const StackChild& child : kind.children) out.push_back(&*child.element);
            } else if constexpr (requires { list(kind.children); }) {
                list(kind.children);
            } else if constexpr (requires { *kind.child; }) {
                out.push_back(&*kind.child);
            }
        },
        element);
    return out;
}

}  // namespace

void LookFold::add(std::string_view s) noexcept {
    // The length parts strings of different sizes even if their hashes collide. std::hash promises
    // equal results only within one run of the program, so a fingerprint must not be saved for a
    // later run.
    mix(s.size());
    mix(std::hash<std::string_view>()(s));
}

uint64_t element_look(const Element& element, LookHolds* holds) {
    Look look(holds);
    look.add(element.index());
    // Each element kind needs a `kind` overload, however little it draws, or this visit does not
    // compile.
    std::visit([&look](const auto& kind) { look.kind(kind); }, element);
    return look.value();
}

bool trees_look_alike(const Element& a, const Element& b) {
    if (a.index() != b.index() || std::holds_alternative<Element::Custom>(a)) return false;
    // No holds are passed: both trees outlive the call, so no address can change hands between the
    // two fingerprints.
    if (element_look(a) != element_look(b)) return false;
    if (const auto* edit = std::get_if<Element::TextEdit>(&a);
        edit && !(edit->text == std::get<Element::TextEdit>(b).text))
        return false;
    const std::vector<const Element*> ours = children_of(a), theirs = children_of(b);
    // The loop uses one index for both lists, so their sizes must agree first. Children are paired
    // by position.
    if (ours.size() != theirs.size()) return false;
    for (size_t k = 0; k < ours.size(); ++k)
        if (!trees_look_alike(*ours[k], *theirs[k])) return false;
    return true;
}

}  // namespace tovik
