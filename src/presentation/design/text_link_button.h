#pragma once

// A text that acts when clicked: no bezel, one text style and theme colour, underlined while the
// pointer is over it, the design system's focus ring while it has keyboard focus. Focused, Space,
// Return and Enter press it. Disabled it takes the tertiary text colour; pressed, the primary one.
// Its accessible name is its text.

#include <QAbstractButton>
#include <functional>
#include <optional>

#include "presentation/design/sv_theme.h"
#include "presentation/design/typography.h"

namespace kelvra {

class DesignEnvironment;

class TextLinkButton : public QAbstractButton {
    Q_OBJECT
public:
    TextLinkButton(const DesignEnvironment& design, const QString& text, TypographyToken token,
                   ThemeColor color, QWidget* parent = nullptr);
    // The same, running `action` on every click.
    TextLinkButton(const DesignEnvironment& design, const QString& text, TypographyToken token,
                   ThemeColor color, std::function<void()> action, QWidget* parent = nullptr);

    // Draws the colour as the nearest shade of its hue that reads on `background` (see legibleOn):
    // for a colour that may be too faint for small text on that surface.
    void setLegibleOn(ThemeColor background);
    void setWeight(QFont::Weight weight);
    // Where the text sits in the button (centred unless set).
    void setTextAlignment(Qt::Alignment alignment);
    // Whether a text wider than the room it is given wraps onto further lines (at word
    // boundaries); off, the button keeps the width of its text.
    void setWordWrap(bool on);
    // A bundled symbol drawn before the text, as high as the text and in its colour; none by
    // default.
    void setSymbol(const QString& systemName);
    QString symbol() const { return symbol_; }
    // The colour the text is drawn in now.
    QColor drawnColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return wordWrap_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont textFont() const;
    // The room the symbol and its gap take before the text (0 without a symbol).
    int symbolRoom() const;

    const DesignEnvironment& design_;
    TypographyToken token_;
    ThemeColor color_;
    std::optional<ThemeColor> background_;
    std::optional<QFont::Weight> weight_;
    Qt::Alignment alignment_ = Qt::AlignCenter;
    bool wordWrap_ = false;
    QString symbol_;
};

}  // namespace kelvra
