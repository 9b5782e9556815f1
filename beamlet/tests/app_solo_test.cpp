// The status screen's view against the process-wide active theme.

#include "app.hpp"

#include <filesystem>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "startup.hpp"
#include "theme/search.hpp"

namespace beamlet {
namespace {

using tovik::Element;
using tovik::ImageData;
using tovik::Length;
using tovik::StackAlign;
using tovik::ThemeMode;

// Checks the element tree that the status screen's view returns and the start-up loading of its
// logos and wallpaper. Tests build or resize the fixture's app, call view() and walk the tree
// through helpers that return references into it, so a tree must stay alive while it is inspected.
// The active theme and its mode are process-wide: the suite loads the default theme once, each
// test starts in the light mode, and a test that installs another theme loads the default one
// again at its end.
ImageData solid(uint32_t width, uint32_t height, uint8_t value) {
    // Four bytes per pixel, all set to the same value, alpha included. Widening to size_t first
    // keeps the product from wrapping in 32 bits.
    return ImageData(std::vector<uint8_t>(size_t{width} * height * 4, value), width, height);
}

class StatusScreen : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto theme = tovik::theme::load_theme_file(std::filesystem::path(TOVIK_SOURCE_DIR) / "themes/default");
        ASSERT_TRUE(theme) << theme.error().to_string();
        tovik::set_active_theme(std::move(*theme));
    }
    // Tests leave the dark mode behind, and it would otherwise carry over into the next one.
    void SetUp() override { tovik::set_theme_mode(ThemeMode::Light); }

    // A square wallpaper shows whether the view crops it for a portrait surface.
    BeamletApp app{"http://192.0.2.7:8080", tovik::Wallpaper(solid(160, 160, 90)),
                   {solid(4, 1, 10), solid(4, 1, 20)}, solid(512, 512, 255)};
};

// An ASSERT needs a void function, so this one uses EXPECT; on a wrong kind of element std::get
// then throws, which ends the test instead of reading a wrong alternative.
const Element::Image& image_in(const Element& element) {
    EXPECT_TRUE(std::holds_alternative<Element::Image>(element));
    return std::get<Element::Image>(element);
}

// The content column's child at `index`, a column holding one picture.
const Element::Image& boxed_image(const Element::Column& content, size_t index, float max_width) {
    // The checked at() throws on a missing child, here and for the picture below, because the
    // EXPECT on the count does not stop the function.
    const auto& box = std::get<Element::Column>(content.children.at(index));
    EXPECT_EQ(box.spacing, Length{});
    EXPECT_EQ(box.padding, Length{});
    EXPECT_EQ(box.max_width, Length{.value = max_width});
    EXPECT_TRUE(box.center_cross);
    EXPECT_FALSE(box.center_main);
    EXPECT_FALSE(box.shrink_width);
    EXPECT_EQ(box.children.size(), 1u);
    return image_in(box.children.at(0));
}

void expect_plain(const Element::Image& image) {
    EXPECT_FALSE(image.size);
    EXPECT_FALSE(image.fit);
    EXPECT_EQ(image.opacity, 1.0f);
    EXPECT_EQ(image.pixel_width, image.pixels.width());
    EXPECT_EQ(image.pixel_height, image.pixels.height());
}

// The ASSERT returns only from this helper, so the calling test carries on with its other checks.
void expect_flexible_spacer(const Element& element) {
    ASSERT_TRUE(std::holds_alternative<Element::Spacer>(element));
    const auto& spacer = std::get<Element::Spacer>(element);
    EXPECT_FALSE(spacer.height);
    EXPECT_FALSE(spacer.width);
    EXPECT_EQ(spacer.flex, 1u);
}

TEST_F(StatusScreen, ViewTreeFieldByField) {
    const Element view = app.view();
    ASSERT_TRUE(std::holds_alternative<Element::Stack>(view));
    const auto& stack = std::get<Element::Stack>(view);
    EXPECT_FALSE(stack.shrink_width);
    // Fatal, because the unchecked indexing of both layers below relies on this count.
    ASSERT_EQ(stack.children.size(), 2u);
    for (const auto& child : stack.children) {
        EXPECT_FALSE(child.rect);
        EXPECT_FALSE(child.clip);
        EXPECT_EQ(child.margin, 0.0f);
        EXPECT_EQ(child.offset_x, 0.0f);
        EXPECT_EQ(child.offset_y, 0.0f);
        EXPECT_EQ(child.h_align, StackAlign::Stretch);
        EXPECT_EQ(child.v_align, StackAlign::Stretch);
    }

    // Before the first configure the whole wallpaper.
    const auto& wallpaper = image_in(*stack.children[0].element);
    expect_plain(wallpaper);
    EXPECT_EQ(wallpaper.pixels.width(), 160u);
    EXPECT_EQ(wallpaper.pixels.height(), 160u);

    ASSERT_TRUE(std::holds_alternative<Element::Column>(*stack.children[1].element));
    const auto& content = std::get<Element::Column>(*stack.children[1].element);
    EXPECT_EQ(content.spacing, Length{.value = 32.0f});
    EXPECT_EQ(content.padding, Length{.value = 48.0f});
    EXPECT_FALSE(content.max_width);
    EXPECT_TRUE(content.center_cross);
    EXPECT_FALSE(content.center_main);
    EXPECT_FALSE(content.shrink_width);
    // In order: spacer, logo, spacer, code picture, address, spacer. The fixed indices below
    // depend on it.
    ASSERT_EQ(content.children.size(), 6u);

    expect_flexible_spacer(content.children[0]);
    const auto& logo = boxed_image(content, 1, 200.0f);
    expect_plain(logo);
    EXPECT_EQ(logo.pixels.pixels()[0], 10);  // the light logo
    expect_flexible_spacer(content.children[2]);
    const auto& qr = boxed_image(content, 3, 240.0f);
    expect_plain(qr);
    EXPECT_EQ(qr.pixel_width, 512u);
    EXPECT_EQ(qr.pixel_height, 512u);

    ASSERT_TRUE(std::holds_alternative<Element::Text>(content.children[4]));
    const auto& address = std::get<Element::Text>(content.children[4]);
    EXPECT_EQ(address.text, "http://192.0.2.7:8080");
    EXPECT_FALSE(address.font);
    EXPECT_EQ(address.color, tovik::active_palette().text_secondary);
    // Pins the value itself, so that a changed palette entry fails even though the view still
    // matches the palette. The alpha 0xA3 is 163 / 255, about 0.64.
    EXPECT_EQ(address.color, (tovik::Color{0x14 / 255.0f, 0x17 / 255.0f, 0x1C / 255.0f, 0xA3 / 255.0f}));
    EXPECT_EQ(address.size, Length{.value = 14.0f});
    EXPECT_EQ(address.line_height, 1.0f);
    EXPECT_FALSE(address.wrap);
    EXPECT_TRUE(address.ellipsis);  // a long address is cut, never wrapped
    EXPECT_EQ(address.align, tovik::TextAlign::Center);
    expect_flexible_spacer(content.children[5]);
}

// Expects a stack of at least two layers with the column second. The result points into the view,
// so the caller keeps that in a variable.
const Element::Column& content_of(const Element& view) {
    return std::get<Element::Column>(*std::get<Element::Stack>(view).children[1].element);
}

TEST_F(StatusScreen, LogoAndAddressColourFollowTheModeTheWallpaperDoesNot) {
    const auto light = app.view();
    tovik::set_theme_mode(ThemeMode::Dark);
    const auto dark = app.view();
    EXPECT_EQ(boxed_image(content_of(dark), 1, 200.0f).pixels.pixels()[0], 20);
    EXPECT_EQ(std::get<Element::Text>(content_of(dark).children[4]).color,
              (tovik::Color{0xF2 / 255.0f, 0xF4 / 255.0f, 0xF7 / 255.0f, 0xA3 / 255.0f}));
    // Compares buffer addresses, not contents: equal addresses mean both views share one pixel
    // buffer. Both trees are still alive, so a freed buffer's address cannot have been reused.
    const auto wallpaper = [](const Element& view) {
        return image_in(*std::get<Element::Stack>(view).children[0].element).pixels.pixels().data();
    };
    EXPECT_EQ(wallpaper(light), wallpaper(dark));
}

TEST_F(StatusScreen, PortraitSurfaceGetsTheLeftBandLandscapeTheWhole) {
    // A portrait width follows from the 160-pixel height: 160 * 1080 / 1920 = 90, and 160 * 720 /
    // 1280 = 90. A square surface and an empty 0 x 0 one keep all 160 columns.
    struct Case {
        uint32_t width, height, picture_width;
    } cases[] = {{1080, 1920, 90}, {1920, 1080, 160}, {800, 800, 160}, {720, 1280, 90}, {0, 0, 160}};
    // One app takes all the sizes in turn, so a landscape size after a portrait one also shows
    // that the crop starts from the whole picture each time.
    for (const auto& c : cases) {
        app.on_surface_resized(c.width, c.height);
        const Element view = app.view();
        const auto& wallpaper = image_in(*std::get<Element::Stack>(view).children[0].element);
        EXPECT_EQ(wallpaper.pixels.width(), c.picture_width) << c.width << "x" << c.height;
        EXPECT_EQ(wallpaper.pixels.height(), 160u);
        EXPECT_EQ(wallpaper.pixel_width, c.picture_width);
    }
}

TEST_F(StatusScreen, BrandingOfTheDefaultTheme) {
    // Differs from the light mode set by the fixture, so a load that ended in the light mode would
    // be noticed.
    tovik::set_theme_mode(ThemeMode::Dark);
    auto branding = load_branding();
    ASSERT_TRUE(branding) << branding.error();
    EXPECT_EQ(tovik::active_theme().mode, ThemeMode::Dark);  // the mode it found
    EXPECT_EQ(branding->logos[0].width(), 512u);
    EXPECT_EQ(branding->logos[1].width(), 512u);
    EXPECT_FALSE(std::ranges::equal(branding->logos[0].pixels(), branding->logos[1].pixels()));
    // The dark wallpaper starts with the dark bg-page colour at the top.
    const auto top = branding->wallpaper.image().pixels().first(4);
    EXPECT_EQ(std::vector<uint8_t>(top.begin(), top.end()), (std::vector<uint8_t>{0x0E, 0x11, 0x16, 0xFF}));
}

// A full-screen surface with nothing over it, and no session state: the run writes no file. The
// window that stands in for a layer surface is full screen too.
TEST_F(StatusScreen, AsksForNoWindowOverlayOrSessionState) {
    EXPECT_FALSE(app.window_config());
    EXPECT_TRUE(app.fullscreen());
    EXPECT_TRUE(app.overlays().empty());
    EXPECT_FALSE(app.session_config());
    EXPECT_FALSE(app.save_state());
}

TEST_F(StatusScreen, ThemeWithoutLogoStopsStartUp) {
    // Only the directory matters here, as the logo is looked up beneath it.
    tovik::Theme bare;
    bare.dir = std::filesystem::path(TOVIK_SOURCE_DIR) / "beamlet";  // a directory without branding
    tovik::set_active_theme(std::move(bare));
    // The error still names the light logo in the dark mode, and the mode must survive the failed
    // load too.
    tovik::set_theme_mode(ThemeMode::Dark);
    auto branding = load_branding();
    ASSERT_FALSE(branding);
    EXPECT_EQ(branding.error(), "beamlet: active theme has no branding/light/logo/horizontal.svg");
    EXPECT_EQ(tovik::active_theme().mode, ThemeMode::Dark);
    // Puts the default theme back for the tests that follow in this process.
    SetUpTestSuite();
}

// A logo that is there but cannot be read stops start-up with a message that says why rather
// than that there is none.
TEST_F(StatusScreen, AnUnreadableLogoStopsStartUpWithItsReason) {
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("beamlet-logo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "branding/logo");
    // The link resolves to a device that exists but never reaches an end, so the loader has to
    // refuse it by file type. It sits in branding/logo, without a mode directory, and the light
    // logo is still looked for there.
    std::filesystem::create_symlink("/dev/zero", dir / "branding/logo/horizontal.svg");
    tovik::Theme theme;
    theme.dir = dir;
    tovik::set_active_theme(std::move(theme));
    auto branding = load_branding();
    // Runs before the assertions so that a failure leaves no directory behind. It removes the
    // link, not its target.
    std::filesystem::remove_all(dir);
    ASSERT_FALSE(branding);
    EXPECT_EQ(branding.error(),
              "beamlet: cannot load the light logo " + (dir / "branding/logo/horizontal.svg").native() + ": not a regular file");
    SetUpTestSuite();
}

}  // namespace
}  // namespace beamlet
