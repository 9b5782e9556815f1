#pragma once
// A theme document whose references would multiply memory if each copied its token: one gradient
// of `stops` stops that `uses` slots of the light mode refer to. With 1500 stops and 1400 uses it
// is 69 KB, and full copies would come to 2.1 million stops.

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace tovik::test_support {

inline std::string multiplying_theme(size_t stops, size_t uses) {
    std::string doc = R"({"theme": {"id": "m", "name": "M"}, "colors": {"c": "#00ceb1"},)"
                      "\n"
                      R"("gradients": {"g": {"type": "linear", "angle_deg": 90, "stops": [)";
    for (size_t i = 0; i < stops; ++i)
        doc += fmt::format("{}\n{{\"pos\": {:.4f}, \"color\": \"@c\"}}", i ? "," : "", double(i) / double(stops));
    doc += "]}},\n" R"("modes": {"dark": {}, "light": {"slots": {)";
    for (size_t i = 0; i < uses; ++i) doc += fmt::format("{}\n\"s{:04}\": \"@g\"", i ? "," : "", i);
    doc += "}}}}\n";
    return doc;
}

}  // namespace tovik::test_support
