#pragma once

// Small pieces the detail panel's views share.

#include <QAbstractButton>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

#include "presentation/design/sv_theme.h"
#include "presentation/design/typography.h"

namespace kelvra {

class DesignEnvironment;

// A box with rounded corners (radius 8) drawn behind its children: a theme colour at an
// opacity, and an optional border drawn inside the shape.
class RoundedBox : public QWidget {
    Q_OBJECT
public:
    struct Look {
        std::optional<ThemeColor> fill;
        qreal fillOpacity = 1;
        std::optional<ThemeColor> border;
        qreal borderWidth = 1;
    };
    // A fill without a border.
    static Look filled(ThemeColor color, qreal opacity = 1) {
        Look look;
        look.fill = color;
        look.fillOpacity = opacity;
        return look;
    }
    RoundedBox(const DesignEnvironment& design, Look look, QWidget* parent = nullptr);
    void setLook(Look look);
    const Look& look() const { return look_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    Look look_;
};

// Text wrapped at word boundaries onto at most `maxLines` lines, the last one ending in an
// ellipsis when the text does not fit. Its accessible name is the whole text.
class LineLimitedText : public QWidget {
    Q_OBJECT
public:
    LineLimitedText(const DesignEnvironment& design, const QString& text, TypographyToken token,
                    ThemeColor color, int maxLines, QWidget* parent = nullptr,
                    std::optional<QFont::Weight> weight = std::nullopt);
    void setText(const QString& text);
    QString text() const { return text_; }
    // The lines drawn at `width`, the last elided when the text goes on.
    QStringList linesAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QFont font() const;

    const DesignEnvironment& design_;
    QString text_;
    TypographyToken token_;
    ThemeColor color_;
    int maxLines_;
    std::optional<QFont::Weight> weight_;
    bool keyboardFocus_ = false;  // the ring shows for focus that came from the keyboard
};

// Gives a text field (line or plain-text editor, found by its object name) the input look: the
// input colour in a rounded border (radius `radius`) that turns into the accent ring while it has
// focus, `padding` pixels inside (vertical, horizontal), in the token's font; kept in step with
// the design environment.
void styleInputField(const DesignEnvironment& design, QWidget* field, TypographyToken token, int radius,
                     QSize padding);

// Takes `widget` out of its parent at once (so it is neither shown nor found) and deletes it
// once control is back in the event loop: it may be the sender of the signal being handled.
void discardLater(QWidget* widget);

}  // namespace kelvra
