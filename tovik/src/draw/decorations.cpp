/*
 * Paints the title bar and the fallback warning strip with plain fills, lines and text. Each
 * measures its text at the size it then draws, so the centring matches the glyphs. Both start at
 * the canvas's top edge, so where both are painted the later one covers the earlier.
 */
#include "draw/decorations.hpp"

#include <cmath>


namespace tovik {
namespace {

constexpr Color kBarColor{0.15f, 0.15f, 0.18f, 1.0f};
constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};
// The low alpha lets the bar show through, so the box must be filled after the bar.
constexpr Color kCloseBoxColor{1.0f, 1.0f, 1.0f, 0.1f};
constexpr Color kRuleColor{1.0f, 1.0f, 1.0f, 0.15f};
constexpr float kTitleSize = 15.0f;

constexpr Color kBannerColor{0.75f, 0.1f, 0.1f, 1.0f};
constexpr float kBannerHeight = 24.0f;
constexpr float kBannerTextSize = 12.0f;
constexpr float kBannerInset = 6.0f;

}  // namespace

Rect draw_title_bar(Canvas& canvas, std::string_view title, uint32_t width, float height, float scale) {
    const float t = height;
    // Written as a negated test so that a height that is not a number also stops here; `t <= 0`
    // would let it through.
    if (!(t > 0.0f)) return {};
    const auto w = static_cast<float>(width);
    canvas.fill_rounded_rect({0.0f, 0.0f, w, t}, kBarColor, {});

    const float title_width = canvas.measure_text(title, kTitleSize);
    // `kTitleSize` is scaled by hand for the baseline but passed unscaled, since `draw_text`
    // scales it. A bar 32 high at scale 1 puts the baseline at (32 + 15) / 2 - 2 = 21.5.
    canvas.draw_text(title, kWhite, (w - title_width) / 2.0f, (t + kTitleSize * scale) / 2.0f - 2.0f, kTitleSize);

    // The box leaves 4 × scale above and below it and 8 × scale to its right.
    const float side = t - 8.0f * scale;
    // For a bar 32 high at scale 1 the box is 24 square and starts 32 from the right end.
    const Rect box{w - t, 4.0f * scale, side, side};
    canvas.fill_rounded_rect(box, kCloseBoxColor, CornerRadii::all(4.0f * scale));
    // Each arm is a quarter of the side, so the cross spans half of the box.
    const float cx = box.x + side / 2.0f, cy = box.y + side / 2.0f, arm = side / 4.0f;
    canvas.draw_line(kWhite, cx - arm, cy - arm, cx + arm, cy + arm, 2.0f * scale);
    canvas.draw_line(kWhite, cx + arm, cy - arm, cx - arm, cy + arm, 2.0f * scale);

    // Centred half a pixel up, the 1-pixel line fills the bar's last row and does not spill below
    // it.
    canvas.draw_line(kRuleColor, 0.0f, t - 0.5f, w, t - 0.5f, 1.0f);
    return box;
}

void draw_fallback_banner(Canvas& canvas, const ThemeSnapshot& theme, uint32_t width, float scale) {
    if (!theme.is_fallback()) return;
    const auto w = static_cast<float>(width);
    canvas.fill_rounded_rect({0.0f, 0.0f, w, kBannerHeight * scale}, kBannerColor, {});
    const float text_width = canvas.measure_text(fallback_banner_text, kBannerTextSize);
    // fmax keeps the inset when the centre is not a number.
    const float x = std::fmax((w - text_width) / 2.0f, kBannerInset * scale);
    canvas.draw_text(fallback_banner_text, kWhite, x, (kBannerHeight * scale + kBannerTextSize * scale) / 2.0f - 2.0f,
                     kBannerTextSize);
}

}  // namespace tovik
