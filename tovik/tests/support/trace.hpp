/*
 * Turns the recorded calls of a canvas into text. lines() walks a trace in order and hands each
 * entry to line(), which visits the call into the describe() overload for its type and adds the
 * opacity suffix; the overloads share the helpers for numbers, rectangles, radii and colours. The
 * only state is the table of palette names filled at construction, so one writer serves many
 * traces painted with the same palette.
 */
#pragma once
// The calls of a canvas trace as short lines, so painter tests can state what they expect as a
// table of text: "fill 10,20 30x40 accent r4", "text 'OK' 12,30 text-secondary s16". Numbers
// are printed with six significant digits; colours by their palette name when they are one
// ("text-primary@0.18" for the slot's colour with another alpha), else as #rrggbbaa. An entry
// drawn at a canvas opacity other than 1 ends in " op0.5".

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "render/render.hpp"
#include "theme/active.hpp"

namespace tovik::test_support {

class TraceWriter {
public:
    // The order of the table matters: color() takes the first match, so if surface and surface-alt
    // hold the same colour, both print as "surface".
    explicit TraceWriter(const Palette& palette)
        : m_names{{"bg-page", palette.bg_page},
                  {"surface", palette.surface},
                  {"surface-alt", palette.surface_alt},
                  {"text-primary", palette.text_primary},
                  {"text-secondary", palette.text_secondary},
                  {"accent", palette.accent},
                  {"divider", palette.divider},
                  {"icon", palette.icon}} {}

    // Drops trailing zeros and float noise: 30.0f gives "30" and 0.18f gives "0.18".
    static std::string num(float v) { return fmt::format("{:g}", v); }
    static std::string rect(Rect r) {
        return fmt::format("{},{} {}x{}", num(r.x), num(r.y), num(r.width), num(r.height));
    }
    static std::string radii(CornerRadii r) {
        // Four equal corners shorten to one number; otherwise they run clockwise from the top
        // left, so 0, 20, 4, 12 gives "r0/20/4/12".
        if (r.top_left == r.top_right && r.top_left == r.bottom_right && r.top_left == r.bottom_left)
            return fmt::format("r{}", num(r.top_left));
        return fmt::format("r{}/{}/{}/{}", num(r.top_left), num(r.top_right), num(r.bottom_right), num(r.bottom_left));
    }
    std::string color(Color c) const {
        // Full matches, alpha included, are tried over the whole table first. In a single pass, a
        // slot that differs from an earlier one in alpha alone would print as that earlier name
        // with an "@".
        for (const auto& [name, slot] : m_names)
            if (slot == c) return name;
        for (const auto& [name, slot] : m_names)
            if (slot.red == c.red && slot.green == c.green && slot.blue == c.blue)
                return fmt::format("{}@{}", name, num(c.alpha));
        // Rounds to the nearest byte: 0.5 becomes 127.5, then 128, printed as 80.
        const auto byte = [](float v) { return static_cast<int>(std::lround(v * 255.0f)); };
        return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(c.red), byte(c.green), byte(c.blue), byte(c.alpha));
    }

    std::string line(const CanvasTrace::Entry& entry) const {
        std::string out = std::visit([this](const auto& call) { return describe(call); }, entry.call);
        // This is the entry's opacity; an image call also has its own, printed as "o", so a line
        // can end in "o0.85 op0.5".
        if (entry.opacity != 1.0f) out += " op" + num(entry.opacity);
        return out;
    }
    std::vector<std::string> lines(const CanvasTrace& trace) const {
        std::vector<std::string> out;
        for (const CanvasTrace::Entry& entry : trace.entries) out.push_back(line(entry));
        return out;
    }

private:
    std::string describe(const CanvasTrace::Clear& c) const { return "clear " + color(c.color); }
    std::string describe(const CanvasTrace::ClearRects& c) const { return "clear-rects " + rects(c.rects); }
    std::string describe(const CanvasTrace::SetClipRects& c) const { return "clip " + rects(c.rects); }
    std::string describe(const CanvasTrace::ClearClip&) const { return "noclip"; }
    std::string describe(const CanvasTrace::FillRoundedRect& c) const {
        return fmt::format("fill {} {} {}", rect(c.rect), color(c.color), radii(c.radii));
    }
    std::string describe(const CanvasTrace::StrokeRoundedRect& c) const {
        return fmt::format("stroke {} {} {} w{}", rect(c.rect), color(c.color), radii(c.radii), num(c.line_width));
    }
    std::string describe(const CanvasTrace::Line& c) const {
        return fmt::format("line {},{}-{},{} {} w{}", num(c.x0), num(c.y0), num(c.x1), num(c.y1), color(c.color),
                           num(c.line_width));
    }
    std::string describe(const CanvasTrace::Text& c) const {
        return fmt::format("text '{}' {},{} {} s{}", c.text, num(c.x), num(c.y), color(c.color), num(c.size));
    }
    std::string describe(const CanvasTrace::Image& c) const {
        return fmt::format("image {}x{} {} o{}", c.width, c.height, rect(c.rect), num(c.opacity));
    }
    std::string describe(const CanvasTrace::Layer& c) const { return fmt::format("layer {}x{}", c.width, c.height); }
    std::string describe(const CanvasTrace::Blit& c) const {
        return fmt::format("blit {},{} fade{} {}x{}", c.x, c.y, num(c.fade), c.width, c.height);
    }
    // An empty list gives "-", which keeps "clip -" (a clip to no rectangles) distinct from
    // "noclip".
    static std::string rects(const std::vector<Rect>& list) {
        std::string out;
        for (const Rect& r : list) out += (out.empty() ? "" : " | ") + rect(r);
        return out.empty() ? "-" : out;
    }

    std::vector<std::pair<std::string, Color>> m_names;
};

}  // namespace tovik::test_support
