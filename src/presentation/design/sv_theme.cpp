/*
 * Builds the application's colour palettes and does the contrast arithmetic for readable text. A
 * light and a dark palette are written out in full, and the increased contrast ones are derived
 * from copies of them. Colours can also be looked up by a text name through two arrays that are
 * paired by index, so their order must match exactly. legibleOn uses contrastRatio, which rests on
 * relativeLuminance, to shift a colour until it can be read on its background.
 */
#include "presentation/design/sv_theme.h"

#include <algorithm>
#include <cmath>

namespace kelvra {
namespace {

// On the white input background, hover and active states step darker, the reverse of the dark
// palette.
SVTheme lightTheme() {
    SVTheme t;
    t.solvarineBackground = QColor(0xF7, 0xF7, 0xF8);
    t.sidebarBackground = QColor(0xF3, 0xF3, 0xF5);
    t.inputBackground = QColor(0xFF, 0xFF, 0xFF);
    t.hoverBackground = QColor(0xE9, 0xE9, 0xED);
    t.activeBackground = QColor(0xDE, 0xDE, 0xE4);
    t.particleColor = QColor(0x8A, 0x8F, 0xA3);
    t.particleLine = QColor(0xCB, 0xCE, 0xD8);
    t.edgeLineDefault = QColor(0xC4, 0xC7, 0xD0);
    t.edgeLineHighlighted = QColor(0x2F, 0x6F, 0xEB);
    t.textPrimary = QColor(0x1D, 0x1D, 0x1F);
    t.textSecondary = QColor(0x5B, 0x5E, 0x66);
    t.textTertiary = QColor(0x67, 0x69, 0x70);  // 4.5:1 on every light background
    t.textAccent = QColor(0x1F, 0x5B, 0xD6);
    // edgeLineHighlighted, borderAccent and chatUserBubble repeat this value as literals, so a new
    // accent has to be entered in those places as well.
    t.accentBlue = QColor(0x2F, 0x6F, 0xEB);
    t.accentBlueHover = QColor(0x1F, 0x5B, 0xD6);
    t.accentBlueLight = QColor(0xE3, 0xEC, 0xFD);
    t.borderDefault = QColor(0xD8, 0xD9, 0xDE);
    t.borderHover = QColor(0xC0, 0xC2, 0xC9);
    t.borderAccent = QColor(0x2F, 0x6F, 0xEB);
    t.chatUserBubble = QColor(0x2F, 0x6F, 0xEB);
    t.chatAIBubble = QColor(0xEE, 0xEF, 0xF2);
    t.errorRed = QColor(0xD7, 0x33, 0x2B);
    t.successGreen = QColor(0x1E, 0x8E, 0x3E);
    t.warningYellow = QColor(0xF2, 0xBE, 0x22);
    return t;
}

// Surfaces grow lighter from solvarineBackground through sidebar, input and hover to active, so a
// raised or pressed area stands out by brightness.
SVTheme darkTheme() {
    SVTheme t;
    t.solvarineBackground = QColor(0x15, 0x15, 0x17);
    t.sidebarBackground = QColor(0x1D, 0x1D, 0x20);
    t.inputBackground = QColor(0x2A, 0x2A, 0x2E);
    t.hoverBackground = QColor(0x35, 0x35, 0x3A);
    t.activeBackground = QColor(0x40, 0x40, 0x46);
    t.particleColor = QColor(0x6B, 0x70, 0x80);
    t.particleLine = QColor(0x34, 0x36, 0x3F);
    t.edgeLineDefault = QColor(0x4A, 0x4D, 0x57);
    // Unlike in the light palette, this is lighter than accentBlue, which is kept deep for white
    // labels.
    t.edgeLineHighlighted = QColor(0x5B, 0x94, 0xFF);
    t.textPrimary = QColor(0xF2, 0xF2, 0xF5);
    t.textSecondary = QColor(0xC0, 0xC1, 0xC8);
    t.textTertiary = QColor(0xA0, 0x9F, 0xA8);  // 4.5:1 on every dark background
    t.textAccent = QColor(0x7A, 0xAB, 0xFF);
    // Deep enough for white labels on it; drawn as text it is lightened where needed.
    t.accentBlue = QColor(0x2F, 0x6C, 0xE8);
    t.accentBlueHover = QColor(0x4A, 0x84, 0xF5);
    t.accentBlueLight = QColor(0x1E, 0x2C, 0x4A);
    t.borderDefault = QColor(0x3C, 0x3C, 0x42);
    t.borderHover = QColor(0x4C, 0x4C, 0x54);
    t.borderAccent = QColor(0x2F, 0x6C, 0xE8);
    t.chatUserBubble = QColor(0x2F, 0x6C, 0xE8);
    t.chatAIBubble = QColor(0x2C, 0x2C, 0x31);
    // Error and warning stay dark enough for the light badge texts drawn on them.
    t.errorRed = QColor(0xE5, 0x48, 0x4D);
    t.successGreen = QColor(0x30, 0xB8, 0x5A);
    t.warningYellow = QColor(0x9A, 0x70, 0x00);
    return t;
}

// Increased contrast: stronger secondary texts and borders, deeper accents.
SVTheme withIncreasedContrast(SVTheme t, bool dark) {
    // The palette arrives by value, so the base one is untouched. A member not assigned here keeps
    // its base colour, backgrounds among them.
    if (dark) {
        t.textPrimary = QColor(0xFF, 0xFF, 0xFF);
        t.textSecondary = QColor(0xD6, 0xD7, 0xDD);
        t.textTertiary = QColor(0xB8, 0xB9, 0xC0);
        t.borderDefault = QColor(0x70, 0x70, 0x7A);
        t.borderHover = QColor(0x8A, 0x8A, 0x94);
        t.accentBlue = QColor(0x26, 0x5E, 0xD8);
        t.errorRed = QColor(0xC8, 0x2E, 0x33);
        t.warningYellow = QColor(0x8A, 0x62, 0x00);
    } else {
        t.textPrimary = QColor(0x00, 0x00, 0x00);
        t.textSecondary = QColor(0x3A, 0x3B, 0x42);
        t.textTertiary = QColor(0x52, 0x54, 0x5B);
        t.borderDefault = QColor(0x8E, 0x90, 0x98);
        t.borderHover = QColor(0x70, 0x72, 0x7A);
        t.accentBlue = QColor(0x1A, 0x56, 0xCC);
        // This branch replaces the hover accent too; the dark branch leaves it at the base value.
        t.accentBlueHover = QColor(0x12, 0x45, 0xA8);
        t.errorRed = QColor(0xB3, 0x1D, 0x17);
        t.warningYellow = QColor(0xE0, 0xA8, 0x00);
    }
    // Has to follow the branches above, since these two copy the accent chosen there; set earlier,
    // they would keep the ordinary accent.
    t.borderAccent = t.accentBlue;
    t.chatUserBubble = t.accentBlue;
    return t;
}

}  // namespace

// The first call builds all four palettes, whichever one is asked for, and C++ makes that
// initialisation happen once even with several threads. The returned references stay valid until
// the statics are destroyed at program exit, so callers may hold on to them.
const SVTheme& SVTheme::palette(bool dark, bool increasedContrast) {
    static const SVTheme light = lightTheme();
    static const SVTheme darkPalette = darkTheme();
    static const SVTheme lightContrast = withIncreasedContrast(lightTheme(), false);
    static const SVTheme darkContrast = withIncreasedContrast(darkTheme(), true);
    if (dark) return increasedContrast ? darkContrast : darkPalette;
    return increasedContrast ? lightContrast : light;
}

// Entry i must name the same colour as entry i of members(). Too many entries fail to compile, but
// too few compile and leave empty names at the end.
const std::array<std::string_view, SVTheme::kColorCount>& SVTheme::assetNames() {
    static const std::array<std::string_view, kColorCount> names = {
        "SolvarineBackground", "SidebarBackground", "InputBackground", "HoverBackground",
        "ActiveBackground",    "ParticleColor",     "ParticleLine",    "EdgeLineDefault",
        "EdgeLineHighlighted", "TextPrimary",       "TextSecondary",   "TextTertiary",
        "TextAccent",          "AccentBlue",        "AccentBlueHover", "AccentBlueLight",
        "BorderDefault",       "BorderHover",       "BorderAccent",    "ChatUserBubble",
        "ChatAIBubble",        "ErrorRed",          "SuccessGreen",    "WarningYellow",
    };
    return names;
}

// A new colour needs a member, a name, an entry here and a higher kColorCount together. An entry
// left out would compile as a null member pointer, which must not be dereferenced.
const std::array<QColor SVTheme::*, SVTheme::kColorCount>& SVTheme::members() {
    static const std::array<QColor SVTheme::*, kColorCount> list = {
        &SVTheme::solvarineBackground, &SVTheme::sidebarBackground,
        &SVTheme::inputBackground,     &SVTheme::hoverBackground,
        &SVTheme::activeBackground,    &SVTheme::particleColor,
        &SVTheme::particleLine,        &SVTheme::edgeLineDefault,
        &SVTheme::edgeLineHighlighted, &SVTheme::textPrimary,
        &SVTheme::textSecondary,       &SVTheme::textTertiary,
        &SVTheme::textAccent,          &SVTheme::accentBlue,
        &SVTheme::accentBlueHover,     &SVTheme::accentBlueLight,
        &SVTheme::borderDefault,       &SVTheme::borderHover,
        &SVTheme::borderAccent,        &SVTheme::chatUserBubble,
        &SVTheme::chatAIBubble,        &SVTheme::errorRed,
        &SVTheme::successGreen,        &SVTheme::warningYellow,
    };
    return list;
}

// The match is exact and case-sensitive. "AccentBlue" is found at index 13, and members()[13] is
// accentBlue, which is then read from this palette.
QColor SVTheme::named(std::string_view assetName) const {
    const auto& names = assetNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == assetName) return this->*members()[i];
    }
    return QColor();
}

namespace {

// Undoes the sRGB curve for each channel, then weighs them by how bright they appear to the eye.
// The weights add up to 1, so black gives 0 and white gives 1. Alpha is ignored.
double relativeLuminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

// The order of the arguments does not matter, as the lighter colour is placed on top. White on
// black gives 1.05 / 0.05 = 21, and equal colours give 1. The added 0.05 also keeps the divisor
// above zero.
double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor legibleOn(const QColor& color, const QColor& background, double ratio) {
    // In the light palette, accentBlue on white reaches about 4.6 and comes back unchanged at the
    // default ratio; warningYellow reaches only about 1.7 and is darkened below.
    if (contrastRatio(color, background) >= ratio) return color;
    // Near a luminance of 0.18 black and white contrast equally with the background, at about 4.6.
    // Choosing by this limit therefore leaves the default 4.5 within reach on any opaque
    // background.
    const QColor target = relativeLuminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    QColor mixed = color;
    // 2 % steps: the result never overshoots the needed contrast by much.
    for (int step = 1; step <= 50; ++step) {
        const double t = step / 50.0;
        // Each step mixes from the original colour, not from the previous result, so rounding does
        // not build up. The mixed colour is opaque, whatever the alpha of the input.
        mixed = QColor::fromRgbF(color.redF() + (target.redF() - color.redF()) * t,
                                 color.greenF() + (target.greenF() - color.greenF()) * t,
                                 color.blueF() + (target.blueF() - color.blueF()) * t);
        if (contrastRatio(mixed, background) >= ratio) break;
    }
    // If a higher ratio cannot be reached, the last step has t = 1 and this is plain black or
    // white, the best that direction offers.
    return mixed;
}

}  // namespace kelvra
