#include "theme/svg_font_size.hpp"

#include <string>

#include <gtest/gtest.h>

#include "theme/assets.hpp"

namespace tovik::theme {
namespace {

std::string svg(const std::string& body) {
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="64">)" +
           body + "</svg>";
}

// Each of these aborts the process inside the renderer when it gets them; each must come back
// as an error instead, with the text element spelled or sized in a different way.
TEST(SvgFontSize, RefusesEveryWayToReachASizeTheRendererCannotTake) {
    const std::string cases[] = {
        R"(<svg xmlns="http://www.w3.org/2000/svg"><text font-family="serif" font-size="2222248">x</text></svg>)",
        svg(R"(<text style="font-size: 1e30px">x</text>)"),
        svg(R"(<style>text { font-size: 2222248px }</style><text>x</text>)"),
        svg(R"(<text style="font: bold 3e6px/2 serif">x</text>)"),
        svg(R"(<g font-size="1000"><text font-size="1000000%">x</text></g>)"),
        svg(R"(<g font-size="100000"><text font-size="30em">x</text></g>)"),
        // One rule that compounds through nesting.
        svg(R"(<style>g { font-size: 1000% }</style><g><g><g><g><g><g><text>x</text></g></g></g></g></g></g>)"),
        // Each level of a chain of uses multiplies once more.
        svg(R"(<defs><g id="a" font-size="2000%"><text>x</text></g><g id="b" font-size="2000%"><use xlink:href="#a"/></g>)"
            R"(<g id="c" font-size="2000%"><use xlink:href="#b"/></g></defs><g font-size="2000%"><use xlink:href="#c"/></g>)"),
        // Spelled through references and escapes.
        svg(R"(<text font-size="&#50;222248">x</text>)"),
        svg(R"(<style>text { f\6fnt-size: 2222248px }</style><text>x</text>)"),
        R"(<!DOCTYPE svg [<!ENTITY big "2222248">]><svg xmlns="http://www.w3.org/2000/svg"><text font-size="&big;">x</text></svg>)",
        R"(<!DOCTYPE svg [<!ENTITY t "&#60;text font-size='2222248'>x&#60;/text>">]><svg xmlns="http://www.w3.org/2000/svg">&t;</svg>)",
    };
    for (const std::string& doc : cases) {
        EXPECT_TRUE(svg_font_size_refusal(doc)) << doc;
        auto rendered = render_svg(doc, 64);
        ASSERT_FALSE(rendered) << doc;
        EXPECT_NE(rendered.error().find("SVG renderer takes"), std::string::npos) << rendered.error();
    }
    EXPECT_EQ(*svg_font_size_refusal(cases[0]),
              "its text may be set at up to 2222248 px, more than the 65536 px the SVG renderer takes");
}

TEST(SvgFontSize, LeavesOrdinaryTextAndDocumentsWithoutTextAlone) {
    const std::string cases[] = {
        svg(R"(<text x="4" y="40" font-size="40" font-family="sans-serif">Ab</text>)"),
        svg(R"(<style>.t { font: italic 24pt serif; }</style><g font-size="120%"><text class="t" y="40">Ab</text></g>)"),
        svg(R"(<g font-size="1.2em"><g font-size="larger"><text y="40">Ab<tspan font-size="80%">c</tspan></text></g></g>)"),
        // Large sizes that no text uses, and the largest that text may have.
        svg(R"(<rect width="10" height="10" style="font-size: 1e30px"/>)"),
        svg(R"(<text y="40" font-size="65536">x</text>)"),
        R"(<!DOCTYPE svg [<!ENTITY ns "http://www.w3.org/2000/svg">]><svg xmlns="&ns;" width="8" height="8"><text font-size="6">x</text></svg>)",
    };
    for (const std::string& doc : cases) EXPECT_EQ(svg_font_size_refusal(doc), std::nullopt) << doc;
}

TEST(SvgFontSize, RefusesWhatItCannotFollow) {
    const std::string cases[] = {
        R"(<!DOCTYPE svg [<!ENTITY % p "<!ENTITY s '2222248'>"> %p;]><svg xmlns="http://www.w3.org/2000/svg"><text font-size="&s;">x</text></svg>)",
        R"(<!DOCTYPE svg [<!ENTITY a "&a;&a;">]><svg xmlns="http://www.w3.org/2000/svg"><text>&a;</text></svg>)",
    };
    for (const std::string& doc : cases) EXPECT_TRUE(svg_font_size_refusal(doc)) << doc;
}

}  // namespace
}  // namespace tovik::theme
