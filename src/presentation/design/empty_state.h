#pragma once

// The page a list shows while it has nothing to list: a symbol, a title and a line of text,
// centred in the space the list would take.

#include <QMargins>
#include <QString>

#include "presentation/design/sv_theme.h"
#include "presentation/design/typography.h"

class QWidget;

namespace kelvra {

class DesignEnvironment;

struct EmptyStateLook {
    QString name;  // the page's object name; its labels are "<name>-title" and "<name>-description"
    QString symbol;
    int symbolPixels = 28;
    ThemeColor symbolColor = &SVTheme::textTertiary;
    QString title;
    TypographyToken titleToken = TypographyToken::title3;
    ThemeColor titleColor = &SVTheme::textPrimary;
    QString description;  // wraps
    ThemeColor descriptionColor = &SVTheme::textSecondary;
    QMargins margins{32, 0, 32, 0};
    int descriptionMaxWidth = 0;  // a readable measure in a wide window; 0: the page's width
};

QWidget* makeEmptyStatePage(const DesignEnvironment& design, const EmptyStateLook& look, QWidget* parent);

}  // namespace kelvra
