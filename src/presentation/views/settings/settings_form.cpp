/*
 * Builds the parts a settings tab is laid out from and paints them in theme colours. A tab asks
 * scrollingSettingsPage for a page, puts FormSections into the returned column and fills each
 * section with rows, such as those from labelledRow and buttonRow. A row made without a parent is
 * adopted by the section's card when it is added. The widgets here keep a reference to the
 * DesignEnvironment, which must outlive them, and use followDesignEnvironment to repaint or
 * recolour themselves.
 */
#include "presentation/views/settings/settings_form.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {
namespace {

constexpr qreal kCardRadius = 8;

// The rounded card behind a section's rows.
class FormCard : public QWidget {
public:
    FormCard(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        // Fields and pickers on the card take the card's colour as their base.
        followDesignEnvironment(design_, this, [this] {
            QPalette p = palette();
            // The Disabled group is not touched, so disabled fields keep the base colour they had.
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                p.setColor(group, QPalette::Base, design_.theme().inputBackground);
                p.setColor(group, QPalette::Window, design_.theme().inputBackground);
            }
            setPalette(p);
            update();
        });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The 1 px pen is centred on the path, so half a pixel of inset keeps the whole stroke
        // inside the widget: on a 300 px wide card the path runs from 0.5 to 299.5. Without it the
        // outer half of the line would be clipped.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCardRadius, kCardRadius);
        p.fillPath(shape, design_.theme().inputBackground);
        p.setPen(QPen(design_.theme().borderDefault, 1));
        p.drawPath(shape);
    }

private:
    const DesignEnvironment& design_;
};

// A thin rule between two rows, inset like the rows' text.
class RowRule : public QWidget {
public:
    RowRule(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setFixedHeight(1);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect().adjusted(kFormRowMarginH, 0, 0, 0), design_.theme().borderDefault);
    }

private:
    const DesignEnvironment& design_;
};

}  // namespace

FormSection::FormSection(const DesignEnvironment& design, const QString& header, const QString& footer,
                         QWidget* parent)
    : QWidget(parent), design_(design) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* title = new ThemedLabel(design, header, TypographyToken::title3, &SVTheme::textPrimary, this);
    title->setAccessibleName(header);
    // A hidden widget takes neither height nor spacing in a box layout, so a section without a
    // header starts at its card.
    title->setVisible(!header.isEmpty());
    column->addWidget(title);

    card_ = new FormCard(design, this);
    rows_ = new QVBoxLayout(card_);
    rows_->setContentsMargins(0, 2, 0, 2);
    rows_->setSpacing(0);
    column->addWidget(card_);

    if (!footer.isEmpty()) {
        auto* note = new ThemedLabel(design, footer, TypographyToken::caption, &SVTheme::textSecondary, this);
        note->setWordWrap(true);
        note->setContentsMargins(2, 0, 2, 0);
        column->addWidget(note);
    }
}

void FormSection::addRow(QWidget* row) {
    // The layout holds rows and rules alike: three rows make five items, with two entries in
    // rules_.
    if (rows_->count() > 0) {
        rules_.push_back(new RowRule(design_, card_));
        rows_->addWidget(rules_.back());
    }
    // Changing the parent hides a widget, so a row already on the card is left alone. The show()
    // below brings up a row that was just moved here or that an earlier setRows hid.
    if (row->parentWidget() != card_) row->setParent(card_);
    rows_->addWidget(row);
    row->show();
}

// Empties the layout and fills it again through addRow. Going from A, B, C to A, C takes out five
// items, hides B and the two old rules, deletes those rules, then adds A, a new rule and C.
void FormSection::setRows(const std::vector<QWidget*>& rows) {
    // A row that stays is never hidden on the way: the control the user is working in keeps focus.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* w = item->widget(); w && std::find(rows.begin(), rows.end(), w) == rows.end()) w->hide();
        // takeAt hands over the item, which only wraps the widget: deleting it leaves the widget
        // alive.
        delete item;
    }
    for (QWidget* rule : rules_) delete rule;
    rules_.clear();
    for (QWidget* row : rows) addRow(row);
}

QWidget* buttonRow(QWidget* button) {
    // Without a parent until addRow or the caller gives it one; the button becomes the row's
    // child.
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    line->addWidget(button);
    line->addStretch(1);
    return row;
}

SettingsPage scrollingSettingsPage(const DesignEnvironment& design, QWidget* host) {
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(host);
    // Read once here, so the host's object name must be set before the call.
    scroll->setObjectName(host->objectName() + QStringLiteral("-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    applyThemePalette(design, content, &SVTheme::sidebarBackground);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 18, 24, 24);
    column->setSpacing(22);
    // QScrollArea wants the content's layout in place before this call, and owns the content after
    // it.
    scroll->setWidget(content);
    return {content, column};
}

QWidget* labelledRow(const DesignEnvironment& design, const QString& label, QWidget* control,
                     QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(kFormRowMarginH, kFormRowMarginV, kFormRowMarginH, kFormRowMarginV);
    line->setSpacing(12);
    auto* text = new ThemedLabel(design, label, TypographyToken::body, &SVTheme::textPrimary, row);
    text->setBuddy(control);
    line->addWidget(text, 0, Qt::AlignVCenter);
    line->addStretch(1);
    control->setParent(row);
    line->addWidget(control, 0, Qt::AlignVCenter);
    // A name the control already has wins over the label.
    if (control->accessibleName().isEmpty()) control->setAccessibleName(label);
    return row;
}

ToggleSwitch::ToggleSwitch(const DesignEnvironment& design, QWidget* parent)
    : QAbstractButton(parent), design_(design) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    followDesignEnvironment(design_, this, [this] { update(); });
}

QSize ToggleSwitch::sizeHint() const {
    return QSize(40, 24);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 3 px margin leaves room for the focus ring. At the hinted 40 × 24 the track is 34 × 18
    // with radius 9 and the knob 14 px wide, its left edge at 5 when off and at 37 - 2 - 14 = 21
    // when on.
    const QRectF track = QRectF(rect()).adjusted(3, 3, -3, -3);
    const qreal r = track.height() / 2;
    QColor fill = isChecked() ? t.accentBlue : t.activeBackground;
    if (!isEnabled()) fill.setAlphaF(0.5);
    p.setPen(isChecked() ? Qt::NoPen : QPen(t.borderHover, 1));
    p.setBrush(fill);
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    const QRectF knob(isChecked() ? track.right() - 2 - d : track.left() + 2, track.top() + 2, d, d);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    if (hasFocus()) paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), r + 2, t.accentBlue);
}

ChoiceRadio::ChoiceRadio(const DesignEnvironment& design, const QString& text, QWidget* parent)
    : QRadioButton(text, parent), design_(design) {
    followDesignEnvironment(design_, this, [this] { update(); });
}

void ChoiceRadio::paintEvent(QPaintEvent* event) {
    QRadioButton::paintEvent(event);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style tells where its indicator sits; the ring is drawn over that spot as a centred
    // square, and its fill covers what the style painted there.
    const QRectF box = QRectF(style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, this));
    const qreal side = std::min(box.width(), box.height());
    const QRectF ring(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const SVTheme& t = design_.theme();
    // Disabled is tested first, so a chosen but disabled radio gets the faint colour for ring and
    // dot.
    const QColor edge = !isEnabled() ? t.textTertiary : isChecked() ? t.accentBlue : t.textSecondary;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(edge, 1.5));
    p.setBrush(t.inputBackground);
    p.drawEllipse(ring.adjusted(0.75, 0.75, -0.75, -0.75));
    if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(edge);
        const qreal dot = side * 0.45;
        p.drawEllipse(QRectF(ring.center().x() - dot / 2, ring.center().y() - dot / 2, dot, dot));
    }
}

ToneLabel::ToneLabel(const DesignEnvironment& design, TypographyToken token, ThemeColor tone,
                     ThemeColor background, QWidget* parent)
    : QLabel(parent), design_(design), tone_(tone), background_(background) {
    // Markup in the text is shown as typed, not interpreted.
    setTextFormat(Qt::PlainText);
    svFont(design_, this, token);
    followDesignEnvironment(design_, this, [this] { refresh(); });
}

void ToneLabel::setTone(ThemeColor tone) {
    tone_ = tone;
    refresh();
}

// Worked out anew on each call. The tone and background are members picked from the current theme,
// so the same pair gives other colours after a theme change; the background only serves the
// contrast and is not painted.
QColor ToneLabel::drawnColor() const {
    return legibleOn(design_.theme().*tone_, design_.theme().*background_);
}

void ToneLabel::refresh() {
    QPalette p = palette();
    // The palette holds a copy of the colour, which is why each change of tone or theme has to
    // come through here.
    p.setColor(QPalette::WindowText, drawnColor());
    setPalette(p);
}

}  // namespace kelvra
