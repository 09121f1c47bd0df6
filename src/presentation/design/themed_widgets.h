#pragma once

#include <QLabel>
#include <QPalette>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

#include "presentation/design/sv_theme.h"
#include "presentation/design/typography.h"

namespace kelvra {

class DesignEnvironment;

// Every themed widget takes the run's DesignEnvironment as its first constructor argument and
// keeps a reference to it: the environment outlives every widget made with it.

// Runs `update` now and again whenever the appearance or an accessibility setting of `design`
// changes, for as long as `owner` lives.
void followDesignEnvironment(const DesignEnvironment& design, QObject* owner, std::function<void()> update);

// Gives `root` a palette drawn from the current theme, with `background` as its window colour,
// and keeps it in step with the design environment. Standard child widgets (lists, scroll bars,
// text fields) inherit it.
void applyThemePalette(const DesignEnvironment& design, QWidget* root, ThemeColor background);

// Fills `host` edge to edge with a frameless area that scrolls vertically and returns the page
// inside it (the page's layout is the caller's; it takes the area's width).
QWidget* addVerticalScrollPage(QWidget* host);

// The theme's colours in every role of `base`: `background` as the window colour, the input
// background under text fields and lists. The application palette and every themed panel use it.
QPalette themePalette(const SVTheme& theme, const QColor& background, QPalette base = QPalette());

// The keyboard focus ring of the design system's controls: a solid accent line, 2 pixels wide,
// drawn inside `rect` with its corners rounded by `radius`. Controls whose own fill is the accent
// draw it around themselves with a gap (the ring never disappears into the fill).
constexpr qreal kFocusRingWidth = 2;
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const SVTheme& theme);
// The same ring in another colour (white on a control filled with the accent).
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color);

// Escape and the close shortcut (Ctrl+W, and the platform's own Close keys) close `window`,
// wherever its focus is.
void closeWithWindowKeys(QWidget* window);

// Fills a rounded rectangle and strokes its border inside the edge, `line` wide (cards, bubbles,
// input frames).
void paintFramedRoundedRect(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                            const QColor& border, qreal line = 1);

// Text in one text style and theme colour.
class ThemedLabel : public QLabel {
    Q_OBJECT
public:
    ThemedLabel(const DesignEnvironment& design, const QString& text, TypographyToken token, ThemeColor color,
                QWidget* parent = nullptr, std::optional<QFont::Weight> weight = std::nullopt);
    void setColor(ThemeColor color);

private:
    void refresh();
    const DesignEnvironment& design_;
    ThemeColor color_;
};

// One bundled symbol drawn in a theme colour, `pixelSize` square. Hidden from accessibility.
class SymbolView : public QWidget {
    Q_OBJECT
public:
    SymbolView(const DesignEnvironment& design, const QString& name, int pixelSize, ThemeColor color,
               QWidget* parent = nullptr);
    QString symbolName() const { return name_; }
    QSize sizeHint() const override { return QSize(pixelSize_, pixelSize_); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
    QString name_;
    int pixelSize_;
    ThemeColor color_;
};

// A thin horizontal rule in the border colour.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(const DesignEnvironment& design, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(1, 1); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
};

}  // namespace kelvra
