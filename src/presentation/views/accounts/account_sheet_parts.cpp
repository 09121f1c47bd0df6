/*
 * Builds and paints the pieces an account sheet is put together from. The sheet paints the
 * backdrop and the card's shadow, and the card then lays its translucent fill over them, so the
 * opacity used in Card and in keepLegibleOnCard() has to stay the same. Painted parts read the
 * theme at each paint and need only a repaint after a theme change, whereas fixedFont() and
 * styleField() apply the values of the moment. The widgets keep a reference to the design
 * environment, which must outlive them.
 */
#include "presentation/views/accounts/account_sheet_parts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/views/accounts/waving_gradient_background.h"

namespace kelvra::account_sheet {

namespace {

// The rounded input frame around a field's control.
class FieldFrame : public QWidget {
public:
    explicit FieldFrame(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        // Only a lower bound: a field at a larger text scale makes the frame grow with it.
        setMinimumHeight(34);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintFramedRoundedRect(p, QRectF(rect()), 8, design_.theme().inputBackground,
                               design_.theme().borderDefault);
    }

private:
    const DesignEnvironment& design_;
};

}  // namespace

// The scale is read once, so 16 pixels at a scale of 1.5 give a 24 pixel font, and a font already
// handed out does not follow a later change.
QFont fixedFont(const DesignEnvironment& design, double pixels, QFont::Weight weight) {
    return Typography::system(pixels * design.accessibility().textScale(), weight);
}

// Works on its own copy of the colour and replaces any alpha it had; it does not multiply the two.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(alpha);
    return color;
}

HeaderBadge::HeaderBadge(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent), design_(design) {
    setFixedSize(44, 44);
    setAccessibleName(QString());
}

void HeaderBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(design_.theme().accentBlue);
    p.drawEllipse(rect());
    const QPixmap cap = SymbolIcon::pixmap(QStringLiteral("graduationcap.fill"), 22, Qt::white);
    // Centres the 22 pixel symbol in the 44 pixel circle, 11 pixels from each edge.
    p.drawPixmap(QPointF((width() - 22) / 2.0, (height() - 22) / 2.0), cap);
}

Card::Card(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SVTheme& theme = design_.theme();
    // The opaque fill is the same colour paintBackdrop() uses in that mode, so there the border
    // and the shadow set the card apart.
    const QColor fill = design_.accessibility().reduceTransparency() ? theme.sidebarBackground
                                                                     : withAlpha(theme.inputBackground, 0.85);
    paintFramedRoundedRect(p, QRectF(rect()), kCardRadius, fill, theme.borderDefault);
}

// The callback keeps `design` by reference and `label` as a plain pointer, so both must be alive
// whenever it runs.
void keepLegibleOnCard(const DesignEnvironment& design, QLabel* label, ThemeColor tone) {
    followDesignEnvironment(design, label, [&design, label, tone] {
        const SVTheme& theme = design.theme();
        // What the card can lie over: the plain backdrop and the two colours of the waves.
        const QColor fill = withAlpha(theme.inputBackground, 0.85);
        QColor colour = theme.*tone;
        // Each round starts from the colour the previous one settled on, so the adjustments add up
        // over the three backdrops instead of each starting again from `tone`.
        for (const QColor& under : {theme.sidebarBackground, theme.accentBlue,
                                    QColor::fromRgb(WavingGradientBackground::kPurple)}) {
            // Ordinary source-over blending, done per channel to get the opaque colour the eye
            // sees: a fill of 1.0 over 0.2 gives 1.0 * 0.85 + 0.2 * 0.15 = 0.88.
            const qreal a = fill.alphaF();
            const QColor behind =
                QColor::fromRgbF(static_cast<float>(fill.redF() * a + under.redF() * (1 - a)),
                                 static_cast<float>(fill.greenF() * a + under.greenF() * (1 - a)),
                                 static_cast<float>(fill.blueF() * a + under.blueF() * (1 - a)));
            // A little over 4.5: the text is antialiased over a backdrop that is not one colour.
            colour = legibleOn(colour, behind, 4.6);
        }
        colour = legibleOn(colour, theme.sidebarBackground, 4.6);  // the opaque card
        // Starts from the label's own palette so that only the text colour changes.
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    });
}

bool SwallowReturn::eventFilter(QObject*, QEvent* event) {
    // The cast below is valid only for key events. Releases pass through; stopping the press is
    // enough.
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    // True ends delivery, so the field never sees the key and emits no returnPressed. Key_Enter is
    // the one on the keypad.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

QWidget* labelledField(const DesignEnvironment& design, const QString& title, QLineEdit* edit,
                       QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* label = new ThemedLabel(design, title, TypographyToken::micro, &SVTheme::textTertiary, column);
    // Ties the title to the field, so that assistive technology can announce it and a mnemonic in
    // the title moves the focus there.
    label->setBuddy(edit);
    layout->addWidget(label);
    auto* frame = new FieldFrame(design, column);
    auto* inside = new QHBoxLayout(frame);
    inside->setContentsMargins(12, 8, 12, 8);
    edit->setParent(frame);
    // The edit's own frame goes, as FieldFrame already draws the border; the margins of the layout
    // above keep the text clear of its rounded corners.
    edit->setFrame(false);
    edit->setTextMargins(0, 0, 0, 0);
    edit->setContentsMargins(0, 0, 0, 0);
    // Without this macOS would draw its focus ring around the bare edit inside the rounded frame.
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    inside->addWidget(edit);
    layout->addWidget(frame);
    return column;
}

void styleField(const DesignEnvironment& design, QLineEdit* edit) {
    // Set first, because the height at the end is measured from this font. Call the function again
    // after a change of theme or text scale.
    edit->setFont(design.font(TypographyToken::body));
    QPalette palette = edit->palette();
    // Lets the fill painted by FieldFrame show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, design.theme().textPrimary);
    palette.setColor(QPalette::PlaceholderText, design.theme().textTertiary);
    edit->setPalette(palette);
    // A font 16 pixels high gives a 20 pixel edit, which with the frame's margins of 8 above and
    // below makes 36.
    edit->setFixedHeight(QFontMetrics(edit->font()).height() + 4);
}

// `cardGeometry` is in the painter's coordinates, the same as `size`. The painter comes back with
// antialiasing on, no pen and the shadow's brush.
void paintBackdrop(QPainter& p, const DesignEnvironment& design, const QSize& size,
                   const QRect& cardGeometry) {
    const SVTheme& theme = design.theme();
    if (design.accessibility().reduceTransparency())
        p.fillRect(QRect(QPoint(0, 0), size), theme.sidebarBackground);
    else
        WavingGradientBackground::paint(p, QSizeF(size), theme);
    // The card's shadow: black at 18 % spread over about 20 pixels, 8 pixels down.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF card = QRectF(cardGeometry).translated(0, 8);
    constexpr int kSteps = 10;
    // Ten nested shapes from the largest to the smallest, the first reaching 10 pixels beyond the
    // card on each side and the last 1. Each has alpha round(4.59) = 5 of 255; where all ten
    // overlap they add up to about 18 %, and fewer overlap towards the rim, which gives the soft
    // edge. The corner radius grows by the same amount, 30 for the largest, so the corners stay
    // concentric.
    for (int i = kSteps; i >= 1; --i) {
        const qreal spread = 2.0 * i;
        p.setBrush(QColor(0, 0, 0, static_cast<int>(std::round(255 * 0.18 / kSteps))));
        p.drawRoundedRect(card.adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
                          kCardRadius + spread / 2, kCardRadius + spread / 2);
    }
}

namespace {

// Watches the card for the sheet. It is a child of the card and goes with it; the sheet is held as
// a plain pointer and must live as long as the card delivers events.
class BackdropFollowsCard : public QObject {
public:
    BackdropFollowsCard(QWidget* sheet, QWidget* card) : QObject(card), sheet_(sheet) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // update() without a rectangle marks the whole sheet and only schedules the paint, so a
        // move and a resize together normally cost one repaint.
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) sheet_->update();
        // The event is only observed; the card still has to handle it.
        return false;
    }

private:
    QWidget* sheet_;
};

}  // namespace

void repaintBackdropWithCard(QWidget* sheet, QWidget* card) {
    // Each call installs another filter, so one call per card is enough.
    card->installEventFilter(new BackdropFollowsCard(sheet, card));
}

}  // namespace kelvra::account_sheet
