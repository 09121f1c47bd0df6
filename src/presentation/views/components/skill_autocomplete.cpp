/*
 * Shows chosen skills as chips above a search field and matching suggestions below it, with the
 * model as the single source of all three. Typing goes to the model as a query; its signals come
 * back and rebuild chips or rows from scratch, so the widgets keep no skill list of their own. The
 * field holds the keyboard focus throughout, and an event filter on it turns arrow keys into moves
 * of current_, which indexes both the rows and the model's suggestions. Whether the list shows
 * depends on focus, query and suggestions together, so a change to one of them ends in
 * updateListVisibility().
 */
#include "presentation/views/components/skill_autocomplete.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/design/design_environment.h"
#include "presentation/design/flow_layout.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/components/skill_autocomplete_model.h"
#include "presentation/views/components/input_frame.h"

namespace kelvra {
namespace {

// sizeHint() and paintEvent() both use these, so the measured and the painted row stay in step.
// The gap of 8 between name and plus sign is written out in both and has to change in both.
constexpr int kRowPaddingX = 8;
constexpr int kRowPaddingY = 6;
constexpr int kPlusSize = 12;

QString nameOf(const Skill& skill) {
    return QString::fromStdString(skill.name);
}

// A chosen skill: a capsule tinted with the accent colour.
class Chip : public QWidget {
public:
    Chip(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const SVTheme& t = design_.theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 1 pixel pen is centred on its path, so half a pixel of inset keeps the whole stroke
        // inside the widget. A chip 20 pixels high gives a height of 19 here and a corner radius
        // of 9.5, so its ends are half circles.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = t.accentBlue;
        fill.setAlphaF(0.12);
        p.setPen(QPen(t.borderDefault, 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    }

private:
    const DesignEnvironment& design_;
};

}  // namespace

SkillSuggestionRow::SkillSuggestionRow(const DesignEnvironment& design, const Skill& skill, QWidget* parent)
    : QAbstractButton(parent), design_(design), skill_(skill) {
    // If a press took the focus, the field's FocusOut would hide the list, and the row would be
    // gone before the release that completes the click.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setText(nameOf(skill));
    setAccessibleName(nameOf(skill));
    setAccessibleDescription(QStringLiteral("Add this skill"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    svFont(design_, this, TypographyToken::caption);
    // The hint is measured from the font, so a design change needs a new layout pass as well as a
    // repaint.
    followDesignEnvironment(design_, this, [this] {
        updateGeometry();
        update();
    });
}

void SkillSuggestionRow::setCurrent(bool current) {
    if (current == current_) return;
    current_ = current;
    update();
}

QSize SkillSuggestionRow::sizeHint() const {
    // A name 100 pixels wide in a font 15 high gives 8 + 100 + 8 + 12 + 8 = 136 by max(15, 12) +
    // 12 = 27.
    const QFontMetrics metrics(font());
    return QSize(kRowPaddingX + metrics.horizontalAdvance(text()) + 8 + kPlusSize + kRowPaddingX,
                 std::max(metrics.height(), kPlusSize) + 2 * kRowPaddingY);
}

void SkillSuggestionRow::paintEvent(QPaintEvent*) {
    const SVTheme& t = design_.theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (current_) p.fillRect(rect(), t.hoverBackground);
    const QRect inner = rect().adjusted(kRowPaddingX, kRowPaddingY, -kRowPaddingX, -kRowPaddingY);
    // Reserves the gap and the plus sign at the right. In a row 200 wide, the inner part runs from
    // 8 to 191, the text gets 164 pixels and the plus starts at 180.
    const QRect textRect = inner.adjusted(0, 0, -(8 + kPlusSize), 0);
    p.setPen(t.textPrimary);
    p.setFont(font());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, textRect.width()));
    const QPixmap plus =
        SymbolIcon::pixmap(QStringLiteral("plus.circle"), kPlusSize, t.accentBlue, devicePixelRatioF());
    // QRect::right() is the last pixel inside, hence the + 1. The 0.5 makes up for the
    // whole-number centre: an inner part 15 high from y = 6 has centre 13, and 13 - 6 + 0.5 = 7.5
    // puts the plus exactly in the middle.
    p.drawPixmap(QPointF(inner.right() + 1 - kPlusSize, inner.center().y() - kPlusSize / 2.0 + 0.5), plus);
}

SkillAutocomplete::SkillAutocomplete(const DesignEnvironment& design, SkillAutocompleteModel& model,
                                     const QString& placeholder, QWidget* parent)
    : QWidget(parent), design_(design), model_(model) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    chips_ = new QWidget(this);
    chipFlow_ = new FlowLayout(6, 6, chips_);
    chipFlow_->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(chips_);

    fieldFrame_ = new InputFrame(design_, this);
    auto* fieldRow = new QHBoxLayout(fieldFrame_);
    fieldRow->setContentsMargins(8, 6, 8, 6);
    fieldRow->setSpacing(8);
    fieldRow->addWidget(
        new SymbolView(design_, QStringLiteral("magnifyingglass"), 12, &SVTheme::textTertiary, fieldFrame_),
        0, Qt::AlignVCenter);
    field_ = new QLineEdit(fieldFrame_);
    field_->setFrame(false);
    field_->setPlaceholderText(placeholder);
    field_->setAccessibleName(placeholder);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    svFont(design_, field_, TypographyToken::caption);
    // Starts from the field's present palette so that the roles not named here keep their colours.
    // The transparent base lets the frame behind the field show.
    followDesignEnvironment(design_, field_, [this] {
        const SVTheme& t = design_.theme();
        QPalette p = field_->palette();
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::Text, t.textPrimary);
        p.setColor(QPalette::PlaceholderText, t.textTertiary);
        p.setColor(QPalette::Highlight, t.accentBlue);
        p.setColor(QPalette::HighlightedText, Qt::white);
        field_->setPalette(p);
    });
    // The filter sees the field's events before the field does, which lets the arrow keys steer
    // the list without moving the focus.
    field_->installEventFilter(this);
    fieldRow->addWidget(field_, 1);
    stack->addWidget(fieldFrame_);

    list_ = new InputFrame(design_, this);
    auto* listLayout = new QVBoxLayout(list_);
    listLayout->setContentsMargins(1, 1, 1, 1);
    scroll_ = new QScrollArea(list_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Gives rows_ the width of the viewport. With the horizontal bar off, a long name is elided by
    // its row instead of scrolling sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget;
    rows_->setAutoFillBackground(false);
    rowColumn_ = new QVBoxLayout(rows_);
    rowColumn_->setContentsMargins(0, 0, 0, 0);
    rowColumn_->setSpacing(0);
    scroll_->setWidget(rows_);
    // Has to follow setWidget(), which switches autoFillBackground on again.
    rows_->setAutoFillBackground(false);  // the list's frame shows through
    listLayout->addWidget(scroll_);
    stack->addWidget(list_);
    stack->addStretch(1);

    // textEdited reports only the user's edits, so the setText() calls below don't come back as
    // new queries.
    connect(field_, &QLineEdit::textEdited, &model_, [this](const QString& text) { model_.setQuery(text); });
    connect(&model_, &SkillAutocompleteModel::queryChanged, this, [this] {
        // setText() moves the cursor to the end. Skipping it for equal text keeps the cursor in
        // place while the user types in the middle.
        if (field_->text() != model_.query()) field_->setText(model_.query());
        updateListVisibility();
    });
    connect(&model_, &SkillAutocompleteModel::suggestionsChanged, this,
            &SkillAutocomplete::rebuildSuggestions);
    connect(&model_, &SkillAutocompleteModel::selectedChanged, this, &SkillAutocomplete::rebuildChips);

    // The signals tell only of changes, so what the model already holds is fetched here. As
    // focused_ is still false, the last call also leaves the list hidden.
    field_->setText(model_.query());
    rebuildChips();
    rebuildSuggestions();
}

QWidget* SkillAutocomplete::makeChip(const Skill& skill) {
    auto* chip = new Chip(design_, chips_);
    auto* row = new QHBoxLayout(chip);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(4);
    row->addWidget(new SymbolView(design_, QStringLiteral("puzzlepiece"), 8, &SVTheme::textPrimary, chip), 0,
                   Qt::AlignVCenter);
    auto* name = new ThemedLabel(design_, nameOf(skill), TypographyToken::micro, &SVTheme::textPrimary, chip);
    row->addWidget(name, 0, Qt::AlignVCenter);
    auto* remove = new PlatformButton(design_, QString(), QStringLiteral("xmark"), chip);
    remove->setLook(PlatformButton::Look::plain);
    remove->setSymbolSize(8);
    remove->setLabelColor(&SVTheme::textPrimary);
    remove->setAccessibleName(QStringLiteral("Remove skill ") + nameOf(skill));
    // Marks the button for chipRemoveButtons(), which picks it out by this property.
    remove->setProperty("kelvraChipRemove", true);
    // Captures a copy of the skill, since the click comes long after the reference passed in has
    // served its purpose.
    connect(remove, &QAbstractButton::clicked, this, [this, skill] { model_.remove(skill); });
    row->addWidget(remove, 0, Qt::AlignVCenter);
    return chip;
}

void SkillAutocomplete::rebuildChips() {
    // takeAt() hands over the layout item but not its widget, which still belongs to chips_, so
    // both are deleted.
    while (QLayoutItem* item = chipFlow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const Skill& skill : model_.selected()) chipFlow_->addWidget(makeChip(skill));
    // A hidden widget drops out of the stack along with its spacing; an empty visible one would
    // leave a gap above the field.
    chips_->setVisible(!model_.selected().empty());
}

void SkillAutocomplete::rebuildSuggestions() {
    while (QLayoutItem* item = rowColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The old index meant a row that is now deleted, so new suggestions start with none current.
    current_ = -1;
    int height = 0;
    for (const Skill& skill : model_.suggestions()) {
        auto* row = new SkillSuggestionRow(design_, skill, rows_);
        connect(row, &QAbstractButton::clicked, this, [this, skill] { model_.add(skill); });
        rowColumn_->addWidget(row);
        auto* divider = new Divider(design_, rows_);
        divider->setFixedHeight(1);
        rowColumn_->addWidget(divider);
        // Adds the row and its 1 pixel divider. Five rows of 27 give 140, which is used as it is;
        // nine give 252 and are cut to 238, leaving 2 pixels for the list's margins of 1 at top
        // and bottom.
        height += row->sizeHint().height() + 1;
    }
    // Shorter content takes its own height; longer content scrolls inside the cap.
    scroll_->setFixedHeight(std::min(height, kListMaxHeight - 2));
    updateListVisibility();
}

std::vector<SkillSuggestionRow*> SkillAutocomplete::suggestionRows() const {
    std::vector<SkillSuggestionRow*> rows;
    for (int i = 0; i < rowColumn_->count(); ++i) {
        // The column alternates rows and dividers. The cast skips the dividers, so position i in
        // the result matches suggestion i of the model.
        if (auto* row = qobject_cast<SkillSuggestionRow*>(rowColumn_->itemAt(i)->widget()))
            rows.push_back(row);
    }
    return rows;
}

std::vector<PlatformButton*> SkillAutocomplete::chipRemoveButtons() const {
    std::vector<PlatformButton*> buttons;
    for (int i = 0; i < chipFlow_->count(); ++i) {
        QWidget* chip = chipFlow_->itemAt(i)->widget();
        for (auto* button : chip->findChildren<PlatformButton*>())
            if (button->property("kelvraChipRemove").toBool()) buttons.push_back(button);
    }
    return buttons;
}

void SkillAutocomplete::updateListVisibility() {
    const bool shown = focused_ && !model_.query().isEmpty() && !model_.suggestions().empty();
    list_->setVisible(shown);
    // Dropping the current row with the list means that a list shown again starts with no
    // highlight for Return to act on.
    if (!shown) setCurrent(-1);
}

void SkillAutocomplete::setCurrent(int row) {
    const auto rows = suggestionRows();
    // An index outside the rows means none: with three rows, both 3 and -1 end as -1.
    current_ = row >= 0 && row < static_cast<int>(rows.size()) ? row : -1;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i)
        rows[static_cast<std::size_t>(i)]->setCurrent(i == current_);
    if (current_ >= 0) scroll_->ensureWidgetVisible(rows[static_cast<std::size_t>(current_)], 0, 0);
}

bool SkillAutocomplete::eventFilter(QObject* watched, QEvent* event) {
    if (watched != field_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            focused_ = event->type() == QEvent::FocusIn;
            fieldFrame_->setFocused(focused_);
            updateListVisibility();
            break;
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // A key with a modifier is left to the field. The keypad flag is masked out because
            // the keypad's Enter carries it, as do the arrow keys on macOS.
            if (key->modifiers() & ~Qt::KeypadModifier) break;
            const bool listShown = list_->isVisible();
            const int count = static_cast<int>(suggestionRows().size());
            switch (key->key()) {
                case Qt::Key_Escape:
                    // The FocusOut this causes comes back through this filter, which then hides
                    // the list.
                    field_->clearFocus();
                    return true;
                case Qt::Key_Down:
                    if (!listShown) break;
                    // From no current row (-1), Down goes to row 0; on the last row it stays
                    // there. Up also lands on row 0 from -1 and stops there, so neither key wraps
                    // around.
                    setCurrent(std::min(current_ + 1, count - 1));
                    return true;
                case Qt::Key_Up:
                    if (!listShown) break;
                    setCurrent(std::max(current_ - 1, 0));
                    return true;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    // Without a list or a current row, the key goes on to the field, which handles
                    // Return itself.
                    if (!listShown || current_ < 0) break;
                    model_.add(model_.suggestions()[static_cast<std::size_t>(current_)]);
                    return true;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void SkillAutocomplete::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.start();
}

void SkillAutocomplete::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    model_.stop();
}

}  // namespace kelvra
