/*
 * Draws the tab's small buttons and skill capsules by hand. For the buttons, metricsOf gives each
 * kind its padding, gap and symbol size; sizeHint and paintEvent both compute the content from
 * those values, so the drawn label fits the size asked for. refreshFont picks the font that both
 * measure with, and a change of the design environment renews font, geometry and picture together.
 * SkillChip follows the same scheme with fixed distances written in both of its methods.
 */
#include "presentation/views/concept/concept_controls.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "presentation/design/animated_value.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"

namespace kelvra {
namespace {

// Pixels. The symbol size is at text scale 1 and goes through symbolSize; padding and gap are used
// unscaled. A symbol of 0 means the kind draws none.
struct Metrics {
    int padX, padY, gap, symbol;
};

Metrics metricsOf(ConceptToolButton::Kind kind) {
    using K = ConceptToolButton::Kind;
    switch (kind) {
        case K::format:
            return {4, 2, 0, 0};
        case K::action:
            return {6, 3, 3, 10};
        case K::plain:
            return {3, 2, 4, 11};
        case K::link:
            return {3, 2, 4, 9};
        case K::quote:
            return {12, 7, 6, 12};
        case K::send:
            return {0, 0, 0, 13};
    }
    // Reached only with a value outside the enum, which then gets zero for every measure.
    return {};
}

}  // namespace

ConceptToolButton::ConceptToolButton(const DesignEnvironment& design, Kind kind, const QString& symbol,
                                     const QString& title, QWidget* parent)
    : QAbstractButton(parent), design_(design), kind_(kind), symbol_(symbol) {
    setText(title);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!title.isEmpty()) setAccessibleName(title);
    followDesignEnvironment(design_, this, [this] {
        refreshFont();
        updateGeometry();
        update();
    });
}

void ConceptToolButton::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    updateGeometry();
    update();
}

void ConceptToolButton::setTitle(const QString& title) {
    if (title == text()) return;
    // The name assistive technologies read is the title shown.
    if (accessibleName().isEmpty() || accessibleName() == text()) setAccessibleName(title);
    // Must come after the comparison above, which needs the old title. A toggle named "Edit" is
    // thus renamed with its title, while a button given a name of its own keeps it.
    setText(title);
    updateGeometry();
    update();
}

void ConceptToolButton::setLabelColor(ThemeColor color) {
    labelColor_ = color;
    update();
}

// Starts again from the caption font at the current text scale, so repeated calls do not pile up
// changes. Plain and send keep that font's weight.
void ConceptToolButton::refreshFont() {
    const double scale = design_.accessibility().textScale();
    QFont f = Typography::font(TypographyToken::caption, scale);
    switch (kind_) {
        case Kind::format:
            f.setStyleHint(QFont::Serif);
            f.setFamilies({QStringLiteral("DejaVu Serif"), QStringLiteral("Liberation Serif"),
                           QStringLiteral("serif")});
            f.setWeight(QFont::Bold);
            break;
        case Kind::action:
        case Kind::link:
            f.setWeight(QFont::Medium);
            break;
        case Kind::quote:
            f.setWeight(QFont::DemiBold);
            break;
        case Kind::plain:
        case Kind::send:
            break;
    }
    setFont(f);
}

// Returns 0 when the kind has no symbol or none was given, which the callers take as "no symbol
// and no gap". Otherwise the size is rounded to whole pixels: 10 at scale 1.25 is 12.5 and gives
// 13.
int ConceptToolButton::symbolSize() const {
    const int base = metricsOf(kind_).symbol;
    return base == 0 || symbol_.isEmpty()
               ? 0
               : static_cast<int>(std::lround(base * design_.accessibility().textScale()));
}

QSize ConceptToolButton::sizeHint() const {
    // The send button has a fixed frame whatever the text scale; only its symbol grows.
    if (kind_ == Kind::send) return {30, 30};
    const Metrics m = metricsOf(kind_);
    const QFontMetrics fm(font());
    const int textW = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int sym = symbolSize();
    // The gap counts only when both parts are there. An action with a 40 wide title and a 10 wide
    // symbol has 40 + 10 + 3 = 53 of content, and 65 with 6 of padding on each side. paintEvent
    // repeats this sum, so change both together.
    const int content = textW + sym + (textW && sym ? m.gap : 0);
    int w = content + 2 * m.padX;
    int h = std::max(fm.height(), sym) + 2 * m.padY;
    if (kind_ == Kind::format) {
        // Keeps narrow glyphs easy to hit: a 9 wide letter would give 9 + 8 = 17 and is raised to
        // 24. Larger text can still grow past the minimum.
        w = std::max(24, w);
        h = std::max(20, h);
    }
    return {w, h};
}

void ConceptToolButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ConceptToolButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ConceptToolButton::changeEvent(QEvent* event) {
    // The action, plain and send kinds look different while disabled, so the switch needs a
    // repaint.
    if (event->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(event);
}

void ConceptToolButton::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    const bool pressed = isDown();
    QColor label;
    qreal radius = 5;

    // Each case paints its background and sets label and radius; the focus ring and the content
    // below rely on both, so a new kind must set the label and a radius that fits its shape.
    switch (kind_) {
        case Kind::format: {
            radius = 4;
            QPainterPath shape;
            shape.addRoundedRect(box, radius, radius);
            if (hovered_ || pressed) p.fillPath(shape, withOpacity(t.hoverBackground, pressed ? 1.0 : 0.7));
            label = t.textSecondary;
            break;
        }
        case Kind::action: {
            QPainterPath shape;
            shape.addRoundedRect(box, radius, radius);
            // Disabled: no panel, and the label faded below the tertiary colour, so it never
            // reads like a plain button beside it.
            if (isEnabled())
                p.fillPath(shape, withOpacity(pressed || hovered_ ? t.hoverBackground : t.inputBackground,
                                              pressed ? 1.0 : 0.5));
            label = isEnabled() ? t.textPrimary : withOpacity(t.textTertiary, 0.4);
            break;
        }
        case Kind::plain:
            radius = 4;
            label = t.*labelColor_;
            if (!isEnabled()) label = withOpacity(label, 0.5);
            if (pressed) {
                QPainterPath shape;
                shape.addRoundedRect(box, radius, radius);
                p.fillPath(shape, t.hoverBackground);
            }
            break;
        case Kind::link:
            radius = 4;
            label = t.accentBlue;
            break;
        case Kind::quote: {
            radius = box.height() / 2;
            QRectF capsule = box.adjusted(0, 0, 0, 0);
            QPainterPath shape;
            shape.addRoundedRect(capsule, radius, radius);
            QLinearGradient fill(capsule.topLeft(), capsule.bottomRight());
            fill.setColorAt(0, pressed ? t.accentBlueHover : t.accentBlue);
            fill.setColorAt(1, t.accentBlueHover);
            p.fillPath(shape, fill);
            QPainterPath inner;
            // A one pixel pen is centred on its path, so the path is moved in by half a pixel to
            // keep the whole stroke inside the frame; the radius shrinks by the same half to stay
            // concentric.
            inner.addRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
            p.setPen(QPen(QColor(255, 255, 255, 64), 1));
            p.drawPath(inner);
            label = Qt::white;
            break;
        }
        case Kind::send: {
            radius = 8;
            const qreal opacity = isEnabled() ? 1.0 : 0.4;
            paintFramedRoundedRect(
                p, box, radius, withOpacity(pressed || hovered_ ? t.accentBlueHover : t.accentBlue, opacity),
                withOpacity(t.accentBlueHover, opacity));
            label = Qt::white;
            break;
        }
    }
    // White on the two kinds filled with the accent colour, where an accent ring would not stand
    // out.
    if (hasFocus())
        paintFocusRing(p, box, radius,
                       kind_ == Kind::quote || kind_ == Kind::send ? QColor(Qt::white) : t.accentBlue);

    const Metrics m = metricsOf(kind_);
    const QFontMetrics fm(font());
    const int sym = symbolSize();
    const int textW = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const int content = textW + sym + (textW && sym ? m.gap : 0);
    // Centres the content, so a button at its size hint starts at its padding: (65 - 53) / 2 = 6.
    qreal x = (width() - content) / 2.0;
    // Draws at x and then moves x past the symbol, so it can run before or after the title. With
    // no symbol it leaves x alone.
    const auto drawSymbol = [&] {
        if (!sym) return;
        p.drawPixmap(QPointF(x, (height() - sym) / 2.0),
                     SymbolIcon::pixmap(symbol_, sym, label, devicePixelRatioF()));
        x += sym + (textW ? m.gap : 0);
    };
    if (symbolLeads()) drawSymbol();
    if (textW) {
        p.setPen(label);
        p.setFont(font());
        // One pixel wider than the measured text, as room for rounding in the advance.
        p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        // Places a trailing symbol: for a link with a 30 wide title starting at 3, the symbol goes
        // to 3 + 30 + 4 = 37.
        x += textW + (sym ? m.gap : 0);
    }
    if (!symbolLeads()) drawSymbol();
}

// ---- SkillChip ---------------------------------------------------------------------------------

SkillChip::SkillChip(const DesignEnvironment& design, const QString& name, QWidget* parent)
    : QWidget(parent), design_(design), name_(name) {
    setObjectName(QStringLiteral("skill-chip"));
    setAccessibleName(QStringLiteral("Skill ") + name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followDesignEnvironment(design_, this, [this] {
        setFont(design_.font(TypographyToken::micro));
        updateGeometry();
        update();
    });
}

QSize SkillChip::sizeHint() const {
    const QFontMetrics fm(font());
    const int sym = static_cast<int>(std::lround(8 * design_.accessibility().textScale()));
    // Left edge 7, symbol, gap 3, name, right edge 7: a 30 wide name at scale 1 gives 7 + 8 + 3 +
    // 30 + 7 = 55. The height leaves 3 above and below the taller part. paintEvent uses the same
    // distances.
    return {7 + sym + 3 + fm.horizontalAdvance(name_) + 7, std::max(fm.height(), sym) + 6};
}

void SkillChip::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    paintFramedRoundedRect(p, box, box.height() / 2, withOpacity(t.accentBlue, 0.12), t.borderDefault);
    const int sym = static_cast<int>(std::lround(8 * design_.accessibility().textScale()));
    p.drawPixmap(QPointF(7, (height() - sym) / 2.0),
                 SymbolIcon::pixmap(QStringLiteral("puzzlepiece"), sym, t.textPrimary, devicePixelRatioF()));
    p.setPen(t.textPrimary);
    p.setFont(font());
    // The name starts at 18 at scale 1 and its box runs to the widget's right edge, so the right
    // padding also takes up any small excess in the text's width.
    p.drawText(QRectF(7 + sym + 3, 0, width() - (7 + sym + 3), height()), Qt::AlignVCenter | Qt::AlignLeft,
               name_);
}

}  // namespace kelvra
