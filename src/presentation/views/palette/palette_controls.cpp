/*
 * Builds the widgets of a settings card: a titled row frame with its marker, a pop-up picker, a
 * segmented track and a text editor with a counter. The owner pushes state in through setters such
 * as setOverridden, setSelectedIndex and showText, and a user's action comes back out as a signal.
 * Those setters do not emit these signals, so an owner can answer one by pushing its state back
 * without starting a loop. Theme colours are read while painting or in callbacks given to
 * followDesignEnvironment. The widgets that keep the environment hold a plain reference, so it
 * must outlive them.
 */
#include "presentation/views/palette/palette_controls.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/text_link_button.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {
namespace {

// The small print of the rows (markers, counters, help texts): the caption2 size.
constexpr TypographyToken kSmallPrint = TypographyToken::micro;

// The colour comes in by value, so tinting a theme colour here leaves the theme's own entry as it
// was.
QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(alpha);
    return c;
}

// One segment of LevelSegments: a checkable button drawn by the track's rules.
class LevelSegment : public QAbstractButton {
public:
    LevelSegment(const DesignEnvironment& design, const QString& label, QWidget* parent)
        : QAbstractButton(parent), design_(design) {
        setText(label);
        setAccessibleName(label);
        // Checkable only so that isChecked() can carry the selection; a click does not change it,
        // see nextCheckState.
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        svFont(design_, this, TypographyToken::caption);
    }
    // Leaves 6 pixels on either side of the label and 5 above and below: a label 50 wide in a font
    // 14 high asks for 62 by 24.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(text()) + 12, fm.height() + 10);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // Qt calls this on a click, before it emits clicked. The default would toggle the button, so a
    // click on the selected segment would clear it and a click on another would leave two checked
    // until the owner answered.
    void nextCheckState() override {}  // the owner sets the selection

    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        // The checked tint wins over the pressed one, so pressing the selected segment does not
        // change its fill; an unselected one shows the hover colour while held down.
        if (isChecked() || isDown()) {
            QPainterPath shape;
            shape.addRoundedRect(box, 6, 6);
            p.fillPath(shape, isChecked() ? withAlpha(t.accentBlue, 0.15) : t.hoverBackground);
        }
        if (hasFocus()) paintFocusRing(p, box.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, t);
        p.setFont(font());
        // The accent meant for text keeps the selected label readable on its tint.
        p.setPen(isChecked() ? t.textAccent : t.textSecondary);
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    const DesignEnvironment& design_;
};

// The rounded field behind a text editor; its border turns to the accent while the editor has focus.
class EditorField : public QWidget {
public:
    EditorField(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        followDesignEnvironment(design_, this, [this] { update(); });
    }
    void setFocused(bool focused) {
        focused_ = focused;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset puts the centre of a one-pixel border on the middle of the edge
        // pixels, which keeps it sharp under antialiasing: a field 100 wide is outlined from 0.5
        // to 99.5.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillPath(shape, t.sidebarBackground);
        p.setPen(QPen(focused_ ? t.accentBlue : t.borderDefault, focused_ ? 1.5 : 1));
        p.drawPath(shape);
    }

private:
    const DesignEnvironment& design_;
    bool focused_ = false;
};

// Tells the field when its editor gains or loses focus.
class FocusWatcher : public QObject {
public:
    // The parent owns the watcher. Passing the watched editor as parent makes the filter go away
    // together with it.
    FocusWatcher(EditorField* field, QObject* parent) : QObject(parent), field_(field) {}

protected:
    // Only observes: the base class's result is returned, so the editor still receives the focus
    // event and can show or hide its caret.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn) field_->setFocused(true);
        if (event->type() == QEvent::FocusOut) field_->setFocused(false);
        return QObject::eventFilter(watched, event);
    }

private:
    EditorField* field_;
};

}  // namespace

// ---- CustomBadge --------------------------------------------------------------------------

CustomBadge::CustomBadge(const DesignEnvironment& design, QWidget* parent)
    : QWidget(parent), design_(design) {
    // The word is painted rather than held by a label, so a screen reader learns it only from this
    // name.
    setAccessibleName(QStringLiteral("Custom"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    svFont(design_, this, kSmallPrint, QFont::Normal);
    followDesignEnvironment(design_, this, [this] { update(); });
}

// Measures the same word that paintEvent draws, with 6 pixels at either side and 2 above and
// below. The two strings must change together, or the text no longer fits its capsule.
QSize CustomBadge::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(QStringLiteral("Custom")) + 12, fm.height() + 4);
}

void CustomBadge::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // A radius of half the height turns both ends into half circles at any text scale: a badge 18
    // high gets a radius of 9.
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.fillPath(capsule, withAlpha(t.accentBlue, 0.15));
    p.setPen(t.textAccent);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Custom"));
}

// ---- OverrideSection ----------------------------------------------------------------------

OverrideSection::OverrideSection(const DesignEnvironment& design, const QString& title, const QString& key,
                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("board-config-section-") + key);
    setAccessibleName(title);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(4);

    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    auto* heading = new ThemedLabel(design, title, TypographyToken::title3, &SVTheme::textPrimary, this);
    heading->setObjectName(QStringLiteral("board-config-title-") + key);
    heading->setWordWrap(true);  // a long title wraps beside the marker rather than being cut
    // The stretch of 1 hands the title the width the markers leave over, which also pushes them to
    // the trailing edge.
    titleRow->addWidget(heading, 1, Qt::AlignVCenter);
    defaultMark_ = new ThemedLabel(design, QStringLiteral("Default"), kSmallPrint, &SVTheme::textSecondary,
                                   this, QFont::Normal);
    defaultMark_->setObjectName(QStringLiteral("board-config-default-") + key);
    titleRow->addWidget(defaultMark_, 0, Qt::AlignVCenter);
    // The badge shares the row with the "Default" label. Hidden widgets take no room in a layout,
    // so the one that shows sits in the same place.
    badge_ = new CustomBadge(design, this);
    badge_->setObjectName(QStringLiteral("board-config-badge-") + key);
    titleRow->addWidget(badge_, 0, Qt::AlignVCenter);
    reset_ = new TextLinkButton(design, QStringLiteral("Reset"), kSmallPrint, &SVTheme::textSecondary, this);
    reset_->setWeight(QFont::Normal);
    reset_->setObjectName(QStringLiteral("board-config-reset-") + key);
    // Several rows may carry a button reading just "Reset"; the title tells them apart for a
    // screen reader.
    reset_->setAccessibleName(QStringLiteral("Reset ") + title);
    // Only passes the request on. The row keeps its "Custom" look until the owner calls
    // setOverridden(false).
    connect(reset_, &QAbstractButton::clicked, this, &OverrideSection::resetRequested);
    titleRow->addWidget(reset_, 0, Qt::AlignVCenter);
    column_->addLayout(titleRow);
    // Brings the three markers into agreement before the first show; without this call "Default",
    // the badge and "Reset" would all appear at once.
    setOverridden(false);
}

// Controls stack below the title row in the order of the calls. The layout makes the section their
// parent, so they are deleted with it.
void OverrideSection::addContent(QWidget* content) {
    column_->addWidget(content);
}

// The one place that switches the markers, which keeps "Default" and the badge with "Reset"
// mutually exclusive and in step with isOverridden().
void OverrideSection::setOverridden(bool overridden) {
    overridden_ = overridden;
    defaultMark_->setVisible(!overridden);
    badge_->setVisible(overridden);
    reset_->setVisible(overridden);
}

// ---- MenuPicker ---------------------------------------------------------------------------

MenuPicker::MenuPicker(const DesignEnvironment& design, const QString& label, const QStringList& options,
                       QWidget* parent)
    : QComboBox(parent), design_(design) {
    setAccessibleName(label);
    setToolTip(label);
    addItems(options);
    // Asks for a list tall enough to show all options without scrolling.
    setMaxVisibleItems(options.size());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    svFont(design_, this, TypographyToken::body);
    // QComboBox emits activated for a user's choice only, even when the same option is picked
    // again, whereas currentIndexChanged would also report changes made by code and miss the
    // repeated pick.
    connect(this, &QComboBox::activated, this, &MenuPicker::optionChosen);
    followDesignEnvironment(design_, this, [this] {
        // The drop-down list is a widget of its own, so the picker's font is handed on to it. The
        // geometry update follows because the height hint depends on that font.
        view()->setFont(font());
        updateGeometry();
        update();
    });
}

void MenuPicker::setSelectedIndex(int index) {
    if (index == currentIndex()) return;
    // Keeps currentIndexChanged from reaching listeners when the owner sets the choice. An index
    // of -1 is allowed and leaves the picker showing no text.
    const QSignalBlocker quiet(this);
    setCurrentIndex(index);
}

// The width is a constant instead of the longest option's, so long options cannot widen the card;
// the expanding policy lets the picker grow, and paintEvent shortens what still does not fit.
QSize MenuPicker::sizeHint() const {
    const QFontMetrics fm(font());
    return QSize(120, fm.height() + 12);
}

QSize MenuPicker::minimumSizeHint() const {
    return QSize(60, sizeHint().height());
}

void MenuPicker::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QComboBox::enterEvent(e);
}

void MenuPicker::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QComboBox::leaveEvent(e);
}

void MenuPicker::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    p.fillPath(shape, hovered_ ? t.activeBackground : t.hoverBackground);
    p.setPen(QPen(hovered_ ? t.borderHover : t.borderDefault, 1));
    p.drawPath(shape);
    if (hasFocus()) paintFocusRing(p, box.adjusted(1, 1, -1, -1), 5, t);

    constexpr int kChevron = 12;
    // Reserves 28 pixels at the right: the 12 of the chevron, 10 of margin and a gap of 6. In a
    // picker 200 wide the text runs from 10 to 172 and the chevron from 178 to 190.
    const QRect textRect = rect().adjusted(10, 0, -(kChevron + 16), 0);
    p.setFont(font());
    p.setPen(isEnabled() ? t.textPrimary : t.textTertiary);
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(currentText(), Qt::ElideRight, textRect.width()));
    p.drawPixmap(
        QPointF(width() - kChevron - 10, (height() - kChevron) / 2.0),
        SymbolIcon::pixmap(QStringLiteral("chevron.down"), kChevron, t.textSecondary, devicePixelRatioF()));
}

// ---- LevelSegments ------------------------------------------------------------------------

LevelSegments::LevelSegments(const DesignEnvironment& design, const QStringList& labels, QWidget* parent)
    : QWidget(parent), design_(design) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(4);
    for (int i = 0; i < labels.size(); ++i) {
        auto* s = new LevelSegment(design_, labels[i], this);
        // The position in `labels` is captured by value and becomes the index used by
        // segmentClicked, setSelectedIndex and segment() alike.
        connect(s, &QAbstractButton::clicked, this, [this, i] { emit segmentClicked(i); });
        row->addWidget(s, 1);
        segments_.push_back(s);
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followDesignEnvironment(design_, this, [this] { update(); });
}

void LevelSegments::setSegmentNames(const QStringList& objectNames) {
    // Stops at the shorter of the two lists: two names for three segments leave the third unnamed,
    // and surplus names are ignored.
    for (std::size_t i = 0; i < segments_.size() && static_cast<int>(i) < objectNames.size(); ++i)
        segments_[i]->setObjectName(objectNames[static_cast<int>(i)]);
}

void LevelSegments::setSelectedIndex(int index) {
    selected_ = index;
    // Checks one segment and clears the rest; an index outside the track, such as -1, clears them
    // all. setChecked does not emit clicked, so segmentClicked stays quiet.
    for (std::size_t i = 0; i < segments_.size(); ++i) segments_[i]->setChecked(static_cast<int>(i) == index);
}

QAbstractButton* LevelSegments::segment(int index) const {
    // The range is tested before the vector is indexed, so callers get null for a bad index and
    // must check for it.
    return index >= 0 && index < static_cast<int>(segments_.size()) ? segments_[index] : nullptr;
}

void LevelSegments::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(shape, withAlpha(t.inputBackground, 0.6));
    p.setPen(QPen(t.borderDefault, 1));
    p.drawPath(shape);
}

// ---- CountedTextField ---------------------------------------------------------------------

CountedTextField::CountedTextField(const DesignEnvironment& design, const QString& objectName,
                                   const QString& accessibleName, QWidget* parent)
    : QWidget(parent), design_(design) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* field = new EditorField(design_, this);
    field_ = field;
    auto* inside = new QVBoxLayout(field);
    inside->setContentsMargins(4, 4, 4, 4);
    editor_ = new QPlainTextEdit(field);
    editor_->setObjectName(objectName);
    editor_->setAccessibleName(accessibleName);
    editor_->setFrameShape(QFrame::NoFrame);
    // Tab leaves the editor instead of typing a tab character, so the keyboard can reach the
    // controls after it.
    editor_->setTabChangesFocus(true);
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the editor leave their ground unpainted, so the rounded field behind them
    // shows through. The transparent Base colour set further down serves the same end.
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setAutoFillBackground(false);
    editor_->installEventFilter(new FocusWatcher(field, editor_));
    svFont(design_, editor_, TypographyToken::body);
    inside->addWidget(editor_);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // At least 72 pixels, and three lines of text at any text scale.
    followDesignEnvironment(design_, field, [this, field] {
        const int lines = 3 * QFontMetrics(editor_->font()).lineSpacing();
        const int frame = 8 + 2 * static_cast<int>(editor_->document()->documentMargin());
        field->setFixedHeight(std::max(72, lines + frame));
    });
    column->addWidget(field);
    // Reports the text at every change of the document. showText blocks the editor's signals, so
    // text set by the owner is not reported as an edit.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] { emit edited(editor_->toPlainText()); });

    auto* counterRow = new QHBoxLayout;
    counterRow->setContentsMargins(0, 0, 0, 0);
    counterRow->setSpacing(8);
    counter_ = new ThemedLabel(design_, QString(), kSmallPrint, &SVTheme::textSecondary, this, QFont::Normal);
    counter_->setObjectName(objectName + QStringLiteral("-counter"));
    counterRow->addWidget(counter_, 0, Qt::AlignVCenter);
    // A full counter is red, made legible on the row's background (after the label's own update).
    followDesignEnvironment(design_, counter_, [this] {
        // Below the limit the label's own colour stands, and this callback must not overwrite it.
        if (!counterFull_) return;
        QPalette p = counter_->palette();
        p.setColor(QPalette::WindowText, legibleOn(design_.theme().errorRed, p.color(QPalette::Window)));
        counter_->setPalette(p);
    });
    counterRow->addStretch(1);
    hint_ = new ThemedLabel(design_, QString(), kSmallPrint, &SVTheme::textSecondary, this, QFont::Normal);
    hint_->setObjectName(objectName + QStringLiteral("-hint"));
    hint_->hide();
    counterRow->addWidget(hint_, 0, Qt::AlignVCenter);
    column->addLayout(counterRow);

    // The editor's own palette: its text and selection colours follow the theme, its ground is the field's.
    followDesignEnvironment(design_, editor_, [this] {
        const SVTheme& t = design_.theme();
        QPalette p = editor_->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, t.textPrimary);
        p.setColor(QPalette::Highlight, t.accentBlue);
        p.setColor(QPalette::HighlightedText, Qt::white);
        editor_->setPalette(p);
    });
}

void CountedTextField::showText(const QString& text) {
    // More than a shortcut: the owner may send back the text just typed, and setPlainText would
    // then wipe the undo history and move the caret on each keystroke.
    if (editor_->toPlainText() == text) return;
    QTextCursor cursor = editor_->textCursor();
    const int position = cursor.position();
    const QSignalBlocker quiet(editor_);
    editor_->setPlainText(text);
    // The cursor is fetched again because setPlainText has replaced the content. The old caret is
    // capped at the new length, as a position past the end is refused: caret 12 with a new text of
    // 8 characters lands at 8. A selection is not restored.
    cursor = editor_->textCursor();
    cursor.setPosition(std::min(position, static_cast<int>(text.size())));
    editor_->setTextCursor(cursor);
}

void CountedTextField::showCounter(std::size_t count, std::size_t limit, bool full) {
    counter_->setText(QStringLiteral("%1 / %2").arg(count).arg(limit));
    // Remembered for the callback in the constructor, which has to apply the red again after a
    // theme change. The caller decides what counts as full; count and limit are not compared here.
    counterFull_ = full;
    counter_->setColor(full ? &SVTheme::errorRed : &SVTheme::textSecondary);
    if (full) {
        // Has to come after setColor, which picks the plain theme red; this replaces it with a
        // shade legible on the label's background.
        QPalette p = counter_->palette();
        p.setColor(QPalette::WindowText, legibleOn(design_.theme().errorRed, p.color(QPalette::Window)));
        counter_->setPalette(p);
    }
}

void CountedTextField::showHint(const QString& hint) {
    hint_->setText(hint);
    // Hiding the hint does not move the counter, since the stretch between them takes up the freed
    // width.
    hint_->setVisible(!hint.isEmpty());
}

}  // namespace kelvra
