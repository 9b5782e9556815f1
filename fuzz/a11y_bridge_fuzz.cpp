// Calls of an assistive technology on the accessibility bridge's objects, with no bus: the input
// is a list of calls over one tree with a node of every kind. Each call is a byte for the object
// (0 the application, then the nodes in tree order, past them an id the tree does not have), one
// for the member among all interfaces' methods and properties, then its arguments, read from the
// input as its signature asks: i and u four bytes little-endian, n two, d eight, b one, s and o a
// length byte and that many bytes (a string that is no UTF-8 or no path ends the input). Whatever
// the calls, the handlers answer or refuse without a fault, and every edit they hand on starts no
// later than it ends.

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <systemd/sd-bus.h>

#include "../tovik/tests/support/a11y_call_runner.hpp"
#include "platform/utf8.hpp"

using namespace tovik::platform;
using tovik::test_support::A11yCallRunner;

namespace {

A11yTreeUpdate fixture_tree() {
    const A11yActions focusable{A11yAction::Focus};
    std::string text = "h\xc3\xa9llo w\xc3\xb6rld \xf0\x9f\x99\x82";  // 2- and 4-byte characters
    std::vector<uint8_t> lengths;
    for_each_char(text, [&](char32_t, std::string_view bytes) { lengths.push_back(uint8_t(bytes.size())); });
    const A11yTextSelection caret{{5, 3}, {5, 3}};
    A11yTreeUpdate tree{.root = 1, .focus = 4};
    tree.nodes = {
        {1, A11yNode{.role = A11yRole::Window, .children = {2, 3, 4, 6, 7, 8}, .label = "tovik",
                     .bounds = A11yBounds{0, 0, 1080, 1920}}},
        {2, A11yNode{.role = A11yRole::Button, .actions = {A11yAction::Click, A11yAction::Focus}, .label = "Press",
                     .bounds = A11yBounds{10, 10, 200, 60}}},
        {3, A11yNode{.role = A11yRole::Slider,
                     .actions = {A11yAction::SetValue, A11yAction::Increment, A11yAction::Decrement, A11yAction::Focus},
                     .bounds = A11yBounds{10, 100, 500, 140}, .numeric_value = 0.5, .min_numeric_value = 0.0,
                     .max_numeric_value = 1.0, .numeric_value_step = 0.05}},
        {4, A11yNode{.role = A11yRole::TextInput, .actions = {A11yAction::SetValue, A11yAction::Focus},
                     .children = {5}, .value = text, .bounds = A11yBounds{10, 200, 500, 260},
                     .text_selection = caret, .character_lengths = lengths}},
        {5, A11yNode{.role = A11yRole::TextRun, .value = text, .bounds = A11yBounds{12, 202, 498, 258},
                     .character_lengths = lengths}},
        // A password edit shows no text.
        {6, A11yNode{.role = A11yRole::TextInput, .actions = {A11yAction::SetValue, A11yAction::Focus},
                     .label = "password", .value = "", .bounds = A11yBounds{10, 300, 500, 360},
                     .character_lengths = std::vector<uint8_t>{}}},
        // Bounds far past what 32 bits hold.
        {7, A11yNode{.role = A11yRole::Label, .actions = focusable, .label = "row 0",
                     .bounds = A11yBounds{-1e12, 2147483000.0, 1e12, 1e300}}},
        {8, A11yNode{.role = A11yRole::Image, .bounds = A11yBounds{NAN, 0, INFINITY, -INFINITY}}},
    };
    return tree;
}

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_size == 0; }
    // Little-endian; missing bytes are zero.
    uint64_t take(size_t bytes) {
        uint64_t value = 0;
        for (size_t k = 0; k < bytes && m_size > 0; ++k, ++m_data, --m_size) value |= uint64_t{*m_data} << (8 * k);
        return value;
    }
    std::string take_string() {
        const size_t length = std::min<size_t>(take(1), m_size);
        std::string text(reinterpret_cast<const char*>(m_data), length);
        m_data += length;
        m_size -= length;
        return text;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// Appends the values of `signature` read from the input; negative when they cannot be.
int append_arguments(sd_bus_message* m, std::string_view signature, Input& in) {
    for (size_t k = 0; k < signature.size(); ++k) {
        int r = 0;
        switch (const char type = signature[k]) {
            case 'i': r = sd_bus_message_append(m, "i", int32_t(uint32_t(in.take(4)))); break;
            case 'u': r = sd_bus_message_append(m, "u", uint32_t(in.take(4))); break;
            case 'n': r = sd_bus_message_append(m, "n", int16_t(uint16_t(in.take(2)))); break;
            case 'b': r = sd_bus_message_append(m, "b", int(in.take(1) & 1)); break;
            case 'd': {
                const uint64_t bits = in.take(8);
                double value = 0;
                std::memcpy(&value, &bits, sizeof value);
                r = sd_bus_message_append(m, "d", value);
                break;
            }
            case 's':
            case 'o': {
                const std::string text = in.take_string();
                const char one[2] = {type, 0};
                r = sd_bus_message_append(m, one, text.c_str());
                break;
            }
            case '(': {
                const size_t close = signature.find(')', k);
                if (close == std::string_view::npos) return -EINVAL;
                const std::string inner(signature.substr(k + 1, close - k - 1));
                if ((r = sd_bus_message_open_container(m, 'r', inner.c_str())) < 0) return r;
                if ((r = append_arguments(m, inner, in)) < 0) return r;
                r = sd_bus_message_close_container(m);
                k = close;
                break;
            }
            default: return -EINVAL;
        }
        if (r < 0) return r;
    }
    return 0;
}

void check_request(const A11yActionRequest& request) {
    if (const auto* edit = std::get_if<A11yTextEdit>(&request.data); edit && edit->start > edit->end) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const A11yTreeUpdate tree = fixture_tree();
    static A11yCallRunner runner(tree, check_request);
    const auto& members = runner.members();
    Input in(data, size);
    while (!in.empty()) {
        const size_t object = in.take(1);
        const A11yCallRunner::Member& member = members[in.take(1) % members.size()];
        const std::string path = object == 0 ? "/org/a11y/atspi/accessible/root"
                                 : member.interface == "org.a11y.atspi.Cache"
                                     ? "/org/a11y/atspi/cache"
                                     : "/org/a11y/atspi/accessible/" +
                                           std::to_string(object <= tree.nodes.size() ? tree.nodes[object - 1].first
                                                                                      : object);
        bool appended = true;
        runner.call(path, member, [&](sd_bus_message* m) {
            const int r = append_arguments(m, member.signature, in);
            appended = r >= 0;
            return r;
        });
        if (!appended) break;
    }
    return 0;
}
