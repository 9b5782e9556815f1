#pragma once
// The element tree a view returns: one `Element` per node, a variant of one struct per kind in the
// kind order below (the kind number is `Element::index()`). A tree is built afresh for every view,
// measured (layout/measure.hpp), and laid out and painted in one walk; the toolkit keeps no
// widget objects between frames, only the records a paint leaves (widget/record.hpp).
//
// An element owns its children. Pictures, callbacks and a text edit's text are shared by
// reference count, so copying them into widget records is cheap; copying a whole element copies
// its subtree.
//
// Sizes left empty take their default: "fluid D" is Canvas::responsive_px(D), "fluid text D"
// Canvas::responsive_text_px(D) (render/render.hpp).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "fwd.hpp"
#include "platform/error.hpp"
#include "platform/wiped_text.hpp"
#include "render/geometry.hpp"
#include "theme/assets.hpp"
#include "theme/schema/schema.hpp"
#include "widget/msg.hpp"

namespace tovik {

// The containers' `children` have no default member initializer: clang would need Element
// complete there.
struct Element;

// One shape of the cursor-shape protocol, numbered from 0 (the wire value is one more).
enum class CursorShape : uint8_t {
    Default = 0,
    ContextMenu,
    Help,
    Pointer,
    Progress,
    Wait,
    Cell,
    Crosshair,
    Text,
    VerticalText,
    Alias,
    Copy,
    Move,
    NoDrop,
    NotAllowed,
    Grab,
    Grabbing,
    EResize,
    NResize,
    NeResize,
    NwResize,
    SResize,
    SeResize,
    SwResize,
    WResize,
    EwResize,
    NsResize,
    NeswResize,
    NwseResize,
    ColResize,
    RowResize,
    AllScroll,
    ZoomIn,
    ZoomOut,
    // In an element: the kind's own default applies.
    NotGiven = 34,
};

// The wp_cursor_shape_device_v1.shape value of `shape`: its number plus one, or the default
// shape for a value that names no shape of the protocol. Every version numbers the shapes up to
// zoom_out alike; the later ones the toolkit does not name, and NotGiven is no shape.
constexpr uint32_t cursor_shape_wire(CursorShape shape) noexcept {
    const auto value = static_cast<uint32_t>(shape);
    return value <= static_cast<uint32_t>(CursorShape::ZoomOut) ? value + 1 : 1;
}

// The key a view gives a widget. Copies share the text; keys compare by their bytes.
class WidgetId {
public:
    WidgetId(std::string_view key) : m_key(std::make_shared<const std::string>(key)) {}
    WidgetId(const std::string& key) : WidgetId(std::string_view(key)) {}
    WidgetId(const char* key) : WidgetId(std::string_view(key)) {}

    std::string_view text() const noexcept { return *m_key; }
    // The debug form messages print: WidgetId("key"), with quotes, backslashes and control
    // characters escaped.
    std::string to_string() const;
    friend bool operator==(const WidgetId& a, const WidgetId& b) noexcept { return a.text() == b.text(); }

private:
    std::shared_ptr<const std::string> m_key;  // never null
};

// A callable shared by every copy of the element that holds it, and by its widget records; an
// empty one stands for an absent callback. Equal when both hold the same callable (or none).
template <typename Signature>
class SharedCallback;

template <typename R, typename... Args>
class SharedCallback<R(Args...)> {
public:
    SharedCallback() = default;
    template <typename F>
        requires(!std::same_as<std::remove_cvref_t<F>, SharedCallback> && std::is_invocable_r_v<R, F&, Args...>)
    SharedCallback(F f) : m_call(std::make_shared<const std::function<R(Args...)>>(std::move(f))) {}

    explicit operator bool() const noexcept { return m_call != nullptr; }
    // Only on a callback that is present.
    R operator()(Args... args) const { return (*m_call)(std::forward<Args>(args)...); }

    friend bool operator==(const SharedCallback&, const SharedCallback&) = default;

private:
    std::shared_ptr<const std::function<R(Args...)>> m_call;
};

// A text edit's new text, sharing the edit's storage: kept and handed back, it is never copied.
using TextChangeCallback = SharedCallback<Msg(const WipedText&)>;
// A slider's new value, 0 to 1.
using ValueCallback = SharedCallback<Msg(float)>;
// The activation of a button, list item, pressable or window control, or a radio button's selection.
using PressCallback = SharedCallback<Msg()>;
// A switch's or check box's new state: the opposite of the one it shows.
using ToggleCallback = SharedCallback<Msg(bool)>;

// A child the element owns through a pointer, copied deeply with the element. Moved-from boxes
// may only be destroyed or assigned.
template <typename T>
class Boxed {
public:
    Boxed();
    // Unconstrained beyond that: asking whether an Element is constructible from a kind while
    // Element's own converting constructor is being chosen would recurse.
    template <typename U>
        requires(!std::same_as<std::remove_cvref_t<U>, Boxed>)
    Boxed(U&& value) : m_value(std::make_unique<T>(std::forward<U>(value))) {}
    Boxed(const Boxed& other) : m_value(std::make_unique<T>(*other)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) m_value = std::make_unique<T>(*other);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    const T& operator*() const noexcept { return *m_value; }
    T& operator*() noexcept { return *m_value; }
    const T* operator->() const noexcept { return m_value.get(); }
    T* operator->() noexcept { return m_value.get(); }

private:
    std::unique_ptr<T> m_value;
};

// A family of the canvas's theme fonts (Canvas::font_for_family).
struct FontSpec {
    std::string family{};
    uint16_t weight = 400;
    FontStyle style = FontStyle::Normal;
};

// Horizontal alignment of text; other values act as Start.
enum class TextAlign : uint8_t { Start = 0, Center = 1, End = 2 };

// Placement of a stack child along one axis.
enum class StackAlign : uint8_t { Start = 0, Center = 1, End = 2, Stretch = 3 };

enum class ScrollAxis : uint8_t { Vertical = 0, Horizontal = 1, Both = 2 };

// How a label button is drawn. Any later value is drawn as Plain.
enum class LabelStyle : uint8_t {
    Pill = 0,          // a pill filled in the divider colour
    OutlinedPill = 1,  // a pill in the second surface colour, outlined in the divider colour
    Plain = 2,         // the label alone
};

enum class WindowControlKind : uint8_t { Minimize = 0, Maximize = 1, Restore = 2, Close = 3 };

// What an application's painter gives the toolkit: an OpenGL ES texture (drawn on the OpenGL ES
// canvas only, nothing on the software one), or drawing on the canvas itself.
enum class CustomMode : uint8_t { Texture = 0, Canvas = 1 };

// An application's drawing code for an `Element::Custom` area, shared by every copy of the
// element.
class CustomPainter {
public:
    virtual ~CustomPainter() = default;
    // Canvas mode: draws into `rect` (canvas pixels) however it likes.
    virtual void paint(Canvas& canvas, Rect rect) = 0;
    // Texture mode, on the canvas's current OpenGL ES context: gives a texture of premultiplied
    // colour for `rect`, its first row shown at the top; 0 draws nothing. The painter may use
    // any framebuffer and change any state; the scissor test is off when it starts. The texture
    // stays the painter's.
    virtual uint32_t paint_gl(const Gl& /*gl*/, Rect /*rect*/) { return 0; }
};

struct ButtonLabel {
    std::string text{};
};
// A picture (RGBA8 pixels with their size) or a text label.
using ButtonContent = std::variant<ImageData, ButtonLabel>;

// A piece of rich text that stands for an application value: bytes [start, end) of the text.
// Activating the link delivers `value` to the application.
struct RichLink {
    size_t start = 0;
    size_t end = 0;
    Msg value{};
};

struct PanelBorder {
    Color color{};
    float width = 0.0f;
};

// The element kinds, in kind order; each is reached as Element::<Kind>.
namespace widget {

// Push button showing a picture or a text label.
struct Button {
    ButtonContent content{ButtonLabel{}};
    std::optional<std::string> tooltip{};  // also the accessible label of a picture button
    std::optional<WidgetId> key{};
    std::optional<Length> size{};       // side of a picture button; fluid 48
    std::optional<Length> text_size{};  // label size, a text length; fluid text 16
    std::optional<Length> height{};     // label button height; fluid 48
    std::optional<Length> width{};      // label button width; the label's width plus twice fluid 24
    bool focusable = false;
    uint8_t toggled = 0;  // the record's state byte
    LabelStyle style = LabelStyle::Pill;
    CursorShape cursor = CursorShape::NotGiven;
    PressCallback on_press{};
};

// One child on a themed surface.
struct Panel {
    std::optional<std::string> surface{};  // a theme surface token
    std::optional<Paint> background{};     // when no surface token applies
    std::optional<PanelBorder> border{};
    std::optional<float> max_width{};  // pixels; the panel keeps its left edge
    Boxed<Element> child{};
    CornerRadii radii{};
    Length padding_top{};
    Length padding_right{};
    Length padding_bottom{};
    Length padding_left{};
    float opacity = 1.0f;  // for the whole subtree
    uint8_t layer = 0;     // added to the paint's layer depth while the subtree is drawn
};

// Single- or multi-line editable text.
struct TextEdit {
    std::string placeholder{};  // drawn while the text is empty
    WipedText text{};
    TextChangeCallback on_change{};
    std::optional<WidgetId> key{};
    std::optional<Length> width{};
    std::optional<Length> text_size{};  // fluid text 16
    std::optional<Length> height{};     // fluid 48
    uint32_t rows = 1;                  // visible lines of a multi-line field
    bool password = false;
    bool multiline = false;
    bool frameless = false;  // no pill background and outline
    bool select_all_on_focus = false;
    bool disabled = false;  // not focusable
    TextAlign align = TextAlign::Start;  // single-line text
    std::optional<bool> reveal{};        // the password reveal toggle; none: no toggle
    CursorShape cursor = CursorShape::NotGiven;

    // Shown as dots: the reveal toggle says hidden, or there is none and `password` is set.
    bool masked() const noexcept { return reveal ? !*reveal : password; }
};

// A picture drawn into its rectangle.
struct Image {
    std::optional<std::pair<Length, Length>> size{};  // explicit width and height
    ImageData pixels{};                                // RGBA8, straight alpha
    std::optional<Length> fit{};  // the picture's extent along the viewport's orientation axis
    uint32_t pixel_width = 0;
    uint32_t pixel_height = 0;
    float opacity = 1.0f;
    // Natural height as (width × pixel height) ÷ pixel width instead of (width ÷ pixel width) ×
    // pixel height.
    bool ratio_product_first = false;
};

// Children stacked vertically.
struct Column {
    std::vector<Element> children;
    Length spacing{};  // between children
    Length padding{};  // all four sides
    std::optional<Length> max_width{};  // of the content
    bool center_cross = false;  // each child centred horizontally
    bool center_main = false;   // the children centred vertically when none is flexible
    bool shrink_width = false;  // as wide as the widest child instead of the available width
};

// Children side by side.
struct Row {
    std::vector<Element> children;
    Length spacing{};
    Length padding{};
    bool align_end = false;  // packed at the right end, as wide as the available width
    bool align_top = false;
    bool stretch = false;  // children as tall as the row's inner height
    bool shrink = false;   // over-wide children squeezed
};

}  // namespace widget

// One child of a stack with its placement.
struct StackChild {
    Boxed<Element> element{};
    std::optional<Rect> rect{};  // explicit placement, relative to the stack
    float margin = 0.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    StackAlign h_align = StackAlign::Start;
    StackAlign v_align = StackAlign::Start;
    std::optional<Rect> clip{};  // relative to the stack
};

namespace widget {

// Children on top of each other.
struct Stack {
    std::vector<StackChild> children{};
    bool shrink_width = false;
};

// Plain text, one line or wrapped.
struct Text {
    std::string text{};
    std::optional<FontSpec> font{};  // none: a font is chosen per character
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    Length size{.value = 16.0f};  // a text length
    float line_height = 1.0f;     // factor of the font's line advance
    bool wrap = false;
    bool ellipsis = false;
    TextAlign align = TextAlign::Start;
};

// Flowing text with links; always wraps to its rectangle and starts every line at its left edge.
struct RichText {
    std::string text{};
    std::vector<RichLink> links{};
    std::optional<FontSpec> font{};
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    Color link_color{0.0f, 0.0f, 0.0f, 1.0f};
    Length size{.value = 16.0f};  // a text length
};

// Empty space: a spacer without a height is flexible in a column, one without a width in a row.
struct Spacer {
    std::optional<Length> height{};
    std::optional<Length> width{};
    uint32_t flex = 1;
};

// One child scrolled inside a viewport.
struct Scroll {
    Boxed<Element> child{};
    ScrollAxis axis = ScrollAxis::Vertical;
};

// One child drawn into a layer whose bottom band fades out.
struct BottomFade {
    std::optional<float> width{};
    std::optional<float> height{};
    Boxed<Element> child{};
    float fade = 0.0f;          // pixels
    bool own_viewport = false;  // lengths inside resolve against the layer's own size
};

// Children in rows of equal cells.
struct WrapGrid {
    std::optional<size_t> max_columns{};
    std::vector<Element> children;
    size_t columns = 1;  // the column count without a minimum cell width
    Length column_gap{};
    Length row_gap{};
    Length padding{};
    std::optional<Length> min_cell_width{};  // the column count is derived from it
    bool center_last_row = false;
};

// Horizontal value slider.
struct Slider {
    std::optional<Paint> track{};
    std::optional<std::string> track_token{};  // surface tokens
    std::optional<std::string> fill_token{};
    ValueCallback on_change{};
    ValueCallback on_commit{};
    float value = 0.0f;  // 0 to 1
    bool dot_thumb = false;
};

// Vertical level pill filled from the bottom.
struct VerticalSlider {
    ValueCallback on_change{};
    ValueCallback on_commit{};
    std::optional<std::string> background_token{};  // surface tokens
    std::optional<std::string> fill_token{};
    float value = 0.0f;  // 0 to 1
    Length width{};
    Length height{};
};

struct Switch {
    std::optional<std::string> label{};
    std::optional<WidgetId> key{};
    std::optional<Length> height{};  // control height; fluid 48
    bool on = false;
    ToggleCallback on_toggle{};
};

// Horizontal rule.
struct Divider {
    std::optional<Length> thickness{};  // fluid 1
    std::optional<Length> margin{};     // above and below; fluid 8
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
};

struct ProgressBar {
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    float progress = 0.0f;  // 0 to 1
};

struct Checkbox {
    std::optional<std::string> label{};
    std::optional<WidgetId> key{};
    bool checked = false;
    ToggleCallback on_toggle{};
};

struct Radio {
    std::optional<std::string> label{};
    std::optional<WidgetId> key{};
    std::optional<Length> height{};
    bool selected = false;
    PressCallback on_select{};
};

// List row with title, subtitle, icons and trailing text.
struct ListItem {
    std::string title{};
    std::optional<std::string> subtitle{};
    std::optional<std::string> trailing_text{};
    std::optional<ImageData> trailing_icon{};
    std::optional<WidgetId> key{};
    std::optional<ImageData> leading_icon{};
    std::optional<Length> padding{};     // fluid 16
    std::optional<Length> height{};
    std::optional<Length> title_size{};  // a text length; fluid text 16
    bool selected = false;
    PressCallback on_press{};
};

// Minimize, maximize, restore or close button.
struct WindowControl {
    std::optional<WidgetId> key{};
    float size = 0.0f;  // 0 or less: fluid 36
    WindowControlKind kind = WindowControlKind::Minimize;
    bool focusable = false;
    // None: the control minimizes, maximizes, restores or closes the main window itself.
    PressCallback on_press{};
};

// Makes any child pressable.
struct Pressable {
    WidgetId key{""};
    Boxed<Element> child{};
    CursorShape cursor = CursorShape::NotGiven;
    bool enabled = true;
    PressCallback on_press{};
};

// Child taking a flexible share of a column or row; elsewhere it is just its child.
struct Expanded {
    Boxed<Element> child{};
    uint32_t flex = 1;
};

// Child placed under the widget of the previous frame whose key is `anchor`.
struct Anchored {
    Boxed<Element> child{};
    WidgetId anchor{""};
    float gap = 0.0f;
};

// Busy indicator.
struct Spinner {
    Color color{0.0f, 0.0f, 0.0f, 1.0f};
    float phase = 0.0f;  // fraction of a turn
    float size = 0.0f;   // 0 or less: fluid 32
    float stroke_width = 0.0f;
};

// Application-drawn area.
struct Custom {
    CustomMode mode = CustomMode::Canvas;
    std::shared_ptr<CustomPainter> painter{};
    float width = 0.0f;
    float height = 0.0f;
    float opacity = 1.0f;
};

// Horizontal strip of equal cells, centred and shifted by an offset.
struct Carousel {
    std::vector<Element> children;
    float cell_fraction = 1.0f;  // of the available width
    float gap = 0.0f;
    float offset = 0.0f;  // horizontal shift of the strip
};

using ElementVariant =
    std::variant<Button, Panel, TextEdit, Image, Column, Row, Stack, Text, RichText, Spacer, Scroll, BottomFade,
                 WrapGrid, Slider, VerticalSlider, Switch, Divider, ProgressBar, Checkbox, Radio, ListItem,
                 WindowControl, Pressable, Expanded, Anchored, Spinner, Custom, Carousel>;

}  // namespace widget

struct Element : widget::ElementVariant {
    using Button = widget::Button;
    using Panel = widget::Panel;
    using TextEdit = widget::TextEdit;
    using Image = widget::Image;
    using Column = widget::Column;
    using Row = widget::Row;
    using Stack = widget::Stack;
    using Text = widget::Text;
    using RichText = widget::RichText;
    using Spacer = widget::Spacer;
    using Scroll = widget::Scroll;
    using BottomFade = widget::BottomFade;
    using WrapGrid = widget::WrapGrid;
    using Slider = widget::Slider;
    using VerticalSlider = widget::VerticalSlider;
    using Switch = widget::Switch;
    using Divider = widget::Divider;
    using ProgressBar = widget::ProgressBar;
    using Checkbox = widget::Checkbox;
    using Radio = widget::Radio;
    using ListItem = widget::ListItem;
    using WindowControl = widget::WindowControl;
    using Pressable = widget::Pressable;
    using Expanded = widget::Expanded;
    using Anchored = widget::Anchored;
    using Spinner = widget::Spinner;
    using Custom = widget::Custom;
    using Carousel = widget::Carousel;

    using widget::ElementVariant::ElementVariant;
    // An empty element: a spacer with no size, which measures 0 × 0 and draws nothing.
    Element() : widget::ElementVariant(Spacer{}) {}
};

template <typename T>
Boxed<T>::Boxed() : m_value(std::make_unique<T>()) {}

// Whether the element takes a widget index in the paint's pre-order numbering: every leaf,
// Pressable and Scroll (each before its child) do; the containers and wrappers do not, and their
// first child takes the index they would have had. A rich text's links take the indexes after its
// own, one each.
bool takes_widget_index(const Element& element) noexcept;

}  // namespace tovik

template <>
struct std::hash<tovik::WidgetId> {
    size_t operator()(const tovik::WidgetId& id) const noexcept { return std::hash<std::string_view>()(id.text()); }
};
