#pragma once

// What the account sheets share: the card over the waving backdrop (a plain colour and an opaque
// card under reduce transparency) with its shadow, the header badge, the labelled input fields,
// and the filter that keeps Return in a field from sending anything.

#include <QFont>
#include <QObject>
#include <QWidget>

#include "presentation/design/sv_theme.h"

class QLabel;
class QLineEdit;
class QPainter;

namespace kelvra {

class DesignEnvironment;

namespace account_sheet {

// The card's widest (the sheet's padded card is 80 more) and its corner radius.
constexpr int kCardMaxWidth = 480;
constexpr int kCardRadius = 20;

// The system font at `pixels`, following the text scale.
QFont fixedFont(const DesignEnvironment& design, double pixels, QFont::Weight weight);
QColor withAlpha(QColor color, qreal alpha);

// The accent circle with the white graduation cap, hidden from accessibility.
class HeaderBadge : public QWidget {
public:
    HeaderBadge(const DesignEnvironment& design, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
};

// The card: its rounded fill (opaque under reduce transparency) and border.
class Card : public QWidget {
public:
    Card(const DesignEnvironment& design, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DesignEnvironment& design_;
};

// Draws `label` in the nearest shade of `tone` that keeps 4.5:1 against the card wherever it lies
// over the backdrop (the translucent card lets the waves through), in every theme.
void keepLegibleOnCard(const DesignEnvironment& design, QLabel* label, ThemeColor tone);

// Return and Enter in a field send nothing and reach no default button.
class SwallowReturn : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override;
};

// One labelled field: the title in micro text over `edit` in its rounded input frame. `edit`
// is re-parented into the frame; the result is owned by `parent`.
QWidget* labelledField(const DesignEnvironment& design, const QString& title, QLineEdit* edit,
                       QWidget* parent);
// The field's text style in the current theme and text scale.
void styleField(const DesignEnvironment& design, QLineEdit* edit);

// The sheet's backdrop over its whole `size` and the card's shadow under `card`.
void paintBackdrop(QPainter& p, const DesignEnvironment& design, const QSize& size, const QRect& card);
// Has `sheet` repaint its whole backdrop whenever `card` moves or changes size: the shadow reaches
// beyond the card, and a partial repaint would leave the old one standing behind the new card.
void repaintBackdropWithCard(QWidget* sheet, QWidget* card);

}  // namespace account_sheet
}  // namespace kelvra
