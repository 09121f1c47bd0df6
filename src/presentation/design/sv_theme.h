#pragma once

#include <QColor>
#include <array>
#include <string_view>

namespace kelvra {

// The application's named colours. Views never spell out a colour value: they name a member
// (`design.theme().accentBlue`) or, where data names a colour, its asset name
// ("AccentBlue"). Each palette (light, dark, and both with increased contrast) is built once on
// first use and never changes.
struct SVTheme {
    QColor solvarineBackground;
    QColor sidebarBackground;
    QColor inputBackground;
    QColor hoverBackground;
    QColor activeBackground;
    QColor particleColor;
    QColor particleLine;
    QColor edgeLineDefault;
    QColor edgeLineHighlighted;
    QColor textPrimary;
    QColor textSecondary;
    QColor textTertiary;
    QColor textAccent;
    QColor accentBlue;
    QColor accentBlueHover;
    QColor accentBlueLight;
    QColor borderDefault;
    QColor borderHover;
    QColor borderAccent;
    QColor chatUserBubble;
    QColor chatAIBubble;
    QColor errorRed;
    QColor successGreen;
    QColor warningYellow;

    static constexpr std::size_t kColorCount = 24;

    // The palette of an appearance and contrast setting; DesignEnvironment::theme() picks the
    // current one.
    static const SVTheme& palette(bool dark, bool increasedContrast);

    // Asset names in declaration order ("SolvarineBackground" … "WarningYellow").
    static const std::array<std::string_view, kColorCount>& assetNames();
    // The members in the same order, for code that walks the palette.
    static const std::array<QColor SVTheme::*, kColorCount>& members();
    // The colour of an asset name; an invalid QColor for a name the palette does not hold.
    QColor named(std::string_view assetName) const;
};

// A theme colour chosen by member, read from the current palette when drawn.
using ThemeColor = QColor SVTheme::*;

// The contrast ratio of two opaque colours (1 to 21), as accessibility guidelines measure it.
double contrastRatio(const QColor& a, const QColor& b);

// `color` for small text on `background`: unchanged when it reaches `ratio` of contrast there,
// else moved toward black (on a light background) or white (on a dark one), keeping its hue,
// just far enough to reach it. For status colours ("WarningYellow") drawn as text.
QColor legibleOn(const QColor& color, const QColor& background, double ratio = 4.5);

}  // namespace kelvra
