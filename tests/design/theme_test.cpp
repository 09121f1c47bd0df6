/*
 * Pins the design values that widgets draw with: the palettes, the animation tokens and the fonts.
 * Most tests walk a table of expected values, then change a setting on a local DesignEnvironment
 * and check that what it hands out follows. Palettes are compared by address as well as by colour,
 * since the environment is expected to return the shared palette object and not a copy. Contrast
 * is computed from the palette colours themselves, without drawing anything.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <cmath>

#include "presentation/design/animation_tokens.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/typography.h"
#include "support/contrast.h"

namespace kelvra {
namespace {

TEST(SVTheme, AssetNamesAndMembersAsTable) {
    // The order of the rows matters: row i is compared with entry i of both assetNames() and
    // members(), so a new colour has to go in at the same position in all three.
    const std::vector<std::pair<ThemeColor, std::string_view>> table = {
        {&SVTheme::solvarineBackground, "SolvarineBackground"},
        {&SVTheme::sidebarBackground, "SidebarBackground"},
        {&SVTheme::inputBackground, "InputBackground"},
        {&SVTheme::hoverBackground, "HoverBackground"},
        {&SVTheme::activeBackground, "ActiveBackground"},
        {&SVTheme::particleColor, "ParticleColor"},
        {&SVTheme::particleLine, "ParticleLine"},
        {&SVTheme::edgeLineDefault, "EdgeLineDefault"},
        {&SVTheme::edgeLineHighlighted, "EdgeLineHighlighted"},
        {&SVTheme::textPrimary, "TextPrimary"},
        {&SVTheme::textSecondary, "TextSecondary"},
        {&SVTheme::textTertiary, "TextTertiary"},
        {&SVTheme::textAccent, "TextAccent"},
        {&SVTheme::accentBlue, "AccentBlue"},
        {&SVTheme::accentBlueHover, "AccentBlueHover"},
        {&SVTheme::accentBlueLight, "AccentBlueLight"},
        {&SVTheme::borderDefault, "BorderDefault"},
        {&SVTheme::borderHover, "BorderHover"},
        {&SVTheme::borderAccent, "BorderAccent"},
        {&SVTheme::chatUserBubble, "ChatUserBubble"},
        {&SVTheme::chatAIBubble, "ChatAIBubble"},
        {&SVTheme::errorRed, "ErrorRed"},
        {&SVTheme::successGreen, "SuccessGreen"},
        {&SVTheme::warningYellow, "WarningYellow"},
    };
    // Stops the test here on a mismatch, because the loops below index the theme's lists by this
    // table's size; a shorter table would also leave colours unchecked.
    ASSERT_EQ(table.size(), SVTheme::kColorCount);
    for (bool dark : {false, true}) {
        for (bool contrastOn : {false, true}) {
            const SVTheme& t = SVTheme::palette(dark, contrastOn);
            for (std::size_t i = 0; i < table.size(); ++i) {
                EXPECT_EQ(SVTheme::assetNames()[i], table[i].second);
                EXPECT_EQ(SVTheme::members()[i], table[i].first) << table[i].second;
                const QColor c = t.*table[i].first;
                EXPECT_TRUE(c.isValid()) << table[i].second;
                // Looking a colour up by name must give the same value as reading the member
                // directly, which catches a name wired to the wrong member.
                EXPECT_EQ(t.named(table[i].second), c) << table[i].second;
            }
            // An unknown name gives an invalid QColor, so callers can detect it with isValid().
            EXPECT_FALSE(t.named("NoSuchColour").isValid());
            EXPECT_FALSE(t.named("accentBlue").isValid());  // asset names are case-sensitive
        }
    }
}

TEST(SVTheme, PalettesAreBuiltOnceAndFollowTheEnvironment) {
    DesignEnvironment design;
    // Compares addresses, not colours: two calls with the same flags must return the very same
    // object.
    EXPECT_EQ(&SVTheme::palette(false, false), &SVTheme::palette(false, false));
    design.setDarkAppearance(true);
    EXPECT_EQ(&design.theme(), &SVTheme::palette(true, false));
    design.accessibility().setIncreaseContrast(true);
    EXPECT_EQ(&design.theme(), &SVTheme::palette(true, true));
    // Contrast was switched on above and must stay on when the appearance changes, since the two
    // settings are independent: the result is palette(false, true), not palette(false, false).
    design.setDarkAppearance(false);
    EXPECT_EQ(&design.theme(), &SVTheme::palette(false, true));
    // The address checks would still pass if the light and dark palettes held equal colours, so
    // one colour is compared by value.
    EXPECT_NE(SVTheme::palette(false, false).sidebarBackground,
              SVTheme::palette(true, false).sidebarBackground);
}

// Small text must stay readable on every surface it is drawn on, in every palette: at least
// 4.5:1, and with increased contrast at least as much as without (primary and secondary 7:1).
TEST(SVTheme, SmallTextContrastTableOverEveryPalette) {
    // Serves both lists below; in the surfaces list, the field called text holds the background
    // colour.
    struct Pair {
        const char* what;
        ThemeColor text;
    };
    const std::vector<Pair> texts = {{"TextPrimary", &SVTheme::textPrimary},
                                     {"TextSecondary", &SVTheme::textSecondary},
                                     {"TextTertiary", &SVTheme::textTertiary},
                                     {"TextAccent", &SVTheme::textAccent}};
    const std::vector<Pair> surfaces = {{"SolvarineBackground", &SVTheme::solvarineBackground},
                                        {"SidebarBackground", &SVTheme::sidebarBackground},
                                        {"InputBackground", &SVTheme::inputBackground},
                                        {"HoverBackground", &SVTheme::hoverBackground}};
    for (bool dark : {false, true}) {
        const SVTheme& plain = SVTheme::palette(dark, false);
        const SVTheme& more = SVTheme::palette(dark, true);
        for (const Pair& text : texts) {
            for (const Pair& surface : surfaces) {
                SCOPED_TRACE(std::string(dark ? "dark " : "light ") + text.what + " on " + surface.what);
                const double normal = contrastRatio(plain.*text.text, plain.*surface.text);
                const double increased = contrastRatio(more.*text.text, more.*surface.text);
                EXPECT_GE(normal, 4.5);
                // Increased contrast may not lose legibility, but nothing above 7:1 is demanded. A
                // pair at 5.2 normally must reach at least 5.19, while one at 12 only needs 6.99;
                // the 0.01 absorbs small rounding differences.
                EXPECT_GE(increased, std::min(7.0, normal) - 0.01);
                // Tertiary and accent text are left out of the 7:1 floor and only have to satisfy
                // the relative rule above.
                if (text.text == &SVTheme::textPrimary || text.text == &SVTheme::textSecondary) {
                    EXPECT_GE(increased, 7.0);
                }
            }
        }
        for (const SVTheme* t : {&plain, &more}) {
            // White labels on the accent fill (primary buttons, the selected filter option).
            EXPECT_GE(contrastRatio(Qt::white, t->accentBlue), 4.5) << (dark ? "dark" : "light");
            // Status colours drawn as small text are made legible where they are drawn.
            for (ThemeColor status : {&SVTheme::errorRed, &SVTheme::warningYellow, &SVTheme::accentBlue})
                EXPECT_GE(contrastRatio(legibleOn(t->*status, t->inputBackground), t->inputBackground), 4.5);
        }
    }
}

TEST(AnimationTokens, TableAndReduceMotion) {
    using C = Animation::Curve;
    struct Row {
        // Has to be a reference: the repeat check below recognises loadingPulse by its address,
        // which a copied token would not share.
        const Animation& token;
        C curve;
        double duration;
        // The damping fraction is below 1 only in the spring rows; the easing curves are all
        // expected to carry 1.
        double damping;
    };
    const std::vector<Row> rows = {
        {AnimationTokens::nodeSelected(), C::spring, 0.3, 0.825},
        {AnimationTokens::edgeDraw(), C::easeOut, 0.3, 1},
        {AnimationTokens::panelOpen(), C::spring, 0.35, 0.85},
        {AnimationTokens::panelClose(), C::easeInOut, 0.2, 1},
        {AnimationTokens::tabSwitch(), C::easeInOut, 0.15, 1},
        {AnimationTokens::tabIndicator(), C::spring, 0.3, 0.825},
        {AnimationTokens::sidebarHover(), C::easeIn, 0.1, 1},
        {AnimationTokens::loadingPulse(), C::easeInOut, 1.5, 1},
        {AnimationTokens::buttonPress(), C::easeOut, 0.1, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.token.curve, r.curve);
        EXPECT_DOUBLE_EQ(r.token.duration, r.duration);
        EXPECT_DOUBLE_EQ(r.token.dampingFraction, r.damping);
        EXPECT_DOUBLE_EQ(r.token.blendDuration, 0);
        // Exactly one row, loadingPulse, may repeat forever. Comparing addresses picks out that
        // token even if another one had equal values.
        EXPECT_EQ(r.token.repeatsForever, &r.token == &AnimationTokens::loadingPulse());
        EXPECT_GT(r.token.durationMs(), 0);
    }
    EXPECT_TRUE(AnimationTokens::loadingPulse().autoreverses);
    EXPECT_EQ(AnimationTokens::nodeSelected(), AnimationTokens::tabIndicator());
    // Durations are stored in seconds and converted on request: 0.1 s becomes 100 ms.
    EXPECT_EQ(AnimationTokens::buttonPress().durationMs(), 100);

    // The tokens never change; readers get nothing to animate under reduce motion.
    EXPECT_TRUE(AnimationTokens::unlessReduceMotion(AnimationTokens::buttonPress(), false).has_value());
    // Reduce motion gives an empty optional rather than a token of zero length, so callers must
    // check for a value before they animate.
    EXPECT_FALSE(AnimationTokens::unlessReduceMotion(AnimationTokens::buttonPress(), true).has_value());
    DesignEnvironment design;
    EXPECT_EQ(design.animation(AnimationTokens::tabIndicator()), AnimationTokens::tabIndicator());
    design.accessibility().setReduceMotion(true);
    // The environment applies the same rule from its own setting: the token that came back
    // unchanged two lines earlier is now withheld.
    EXPECT_FALSE(design.animation(AnimationTokens::tabIndicator()).has_value());
    EXPECT_EQ(AnimationTokens::tabIndicator().duration, 0.3);
}

TEST(Typography, TokensAtDefaultScale) {
    struct Row {
        TypographyToken token;
        int pixels;
        QFont::Weight weight;
    };
    const std::vector<Row> rows = {
        {TypographyToken::title1, 20, QFont::Bold},
        {TypographyToken::title2, 16, QFont::DemiBold},
        {TypographyToken::title3, 14, QFont::DemiBold},
        {TypographyToken::body, 14, QFont::Normal},
        {TypographyToken::bodySecondary, 14, QFont::Normal},
        {TypographyToken::caption, 12, QFont::Normal},
        {TypographyToken::captionTertiary, 12, QFont::Normal},
        {TypographyToken::micro, 11, QFont::Medium},
    };
    // At scale 1.0 the pixel sizes are the design sizes themselves. The family is compared with
    // the application's font instead of a fixed name, so the test does not depend on which fonts a
    // machine has.
    for (const Row& r : rows) {
        const QFont f = Typography::font(r.token, 1.0);
        EXPECT_EQ(f.pixelSize(), r.pixels);
        EXPECT_EQ(f.weight(), r.weight);
        EXPECT_EQ(f.family(), QApplication::font().family());
    }
    EXPECT_EQ(Typography::font(TypographyToken::body, 1),
              Typography::font(TypographyToken::bodySecondary, 1));
    // 12 times 1.3 is 15.6, but a pixel size is a whole number, so both tokens must be brought to
    // the same integer to compare equal.
    EXPECT_EQ(Typography::font(TypographyToken::caption, 1.3),
              Typography::font(TypographyToken::captionTertiary, 1.3));
    // title3 and body are both 14 pixels, yet they refer to different text styles, so the
    // reference cannot be worked out from the size.
    EXPECT_EQ(Typography::style(TypographyToken::title3).reference, ReferenceTextStyle::subheadline);
    EXPECT_EQ(Typography::style(TypographyToken::body).reference, ReferenceTextStyle::body);
}

TEST(Typography, TextScaleGrowsTokensButNotFixedFonts) {
    DesignEnvironment design;
    QWidget label;
    // Sets the font now and also keeps the widget up to date: the label is not touched again
    // below, yet its size changes with the scale.
    svFont(design, &label, TypographyToken::body);
    EXPECT_EQ(label.font().pixelSize(), 14);
    design.accessibility().setTextScale(1.5);
    // Sizes are the design size times the scale: 20 × 1.5 = 30 here, and 14 × 1.5 = 21 for the
    // label.
    EXPECT_EQ(design.font(TypographyToken::title1).pixelSize(), 30);
    EXPECT_EQ(label.font().pixelSize(), 21);  // the widget follows the setting
    // These static fonts take no scale and know nothing of the environment, so they keep 14 and 12
    // pixels while the setting is 1.5.
    EXPECT_EQ(Typography::body().pixelSize(), 14);
    EXPECT_EQ(Typography::caption().pixelSize(), 12);
    EXPECT_EQ(Typography::captionTertiary().pixelSize(), 12);
    // A scale beyond the range is not rejected: the setter stores the maximum in its place, so
    // reading it back gives kMaxTextScale and not 100.
    design.accessibility().setTextScale(100);  // clamped
    EXPECT_DOUBLE_EQ(design.accessibility().textScale(), AccessibilitySettings::kMaxTextScale);
}

}  // namespace
}  // namespace kelvra
