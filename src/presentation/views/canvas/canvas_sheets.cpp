/*
 * Builds two window-modal sheets and lets each run at most one request at a time. In the first,
 * text changes switch the Add button on and off, and submit() hands the trimmed title to a
 * callback whose reply closes the sheet or shows a refusal. In the second, a change of the search
 * text rebuilds the rows from the full candidate list, and a click on a row goes through pick(),
 * which closes the sheet once the merge reports back. Both replies go through a guarded pointer,
 * since they may arrive after the sheet is gone.
 */
#include "presentation/views/canvas/canvas_sheets.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "domain/layout/canvas_content.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/sv_button.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/typography.h"
#include "presentation/views/canvas/card_menu_popup.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr int kMargin = 20;
constexpr int kSpacing = 12;

// The shared trim works on std::string, so the text goes to UTF-8 and back. The button state and
// submit() both use this, so they agree on which titles count as empty.
QString trimmedTitle(const QString& text) {
    return QString::fromStdString(text::trimmed(text.toStdString()));
}

QVBoxLayout* sheetLayout(QDialog* sheet) {
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kSpacing);
    return layout;
}

QLineEdit* sheetField(const DesignEnvironment& design, const QString& placeholder, const QString& name,
                      QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    // The placeholder vanishes once text is typed; the accessible name keeps the field
    // identifiable to a screen reader.
    field->setAccessibleName(placeholder);
    field->setPlaceholderText(placeholder);
    field->setClearButtonEnabled(false);
    svFont(design, field, TypographyToken::body);
    return field;
}

}  // namespace

AddNodeSheet::AddNodeSheet(const DesignEnvironment& design, const QString& heading, OnAdd onAdd,
                           QWidget* parent)
    : QDialog(parent), onAdd_(std::move(onAdd)) {
    setObjectName(QStringLiteral("add-node-sheet"));
    setWindowTitle(heading);
    setWindowModality(Qt::WindowModal);
    applyThemePalette(design, this, &SVTheme::solvarineBackground);
    setFixedWidth(kWidth);
    auto* layout = sheetLayout(this);
    layout->addWidget(new ThemedLabel(design, heading, TypographyToken::title2, &SVTheme::textPrimary, this));
    field_ = sheetField(design, QStringLiteral("Title"), QStringLiteral("add-node-field"), this);
    layout->addWidget(field_);
    errorLabel_ = new ThemedLabel(design, QString(), TypographyToken::caption, &SVTheme::errorRed, this);
    errorLabel_->setObjectName(QStringLiteral("add-node-error"));
    errorLabel_->setWordWrap(true);
    // The refusal comes from the callback and may quote what was typed; the label's default format
    // detection would render anything that looks like markup.
    errorLabel_->setTextFormat(Qt::PlainText);
    // A hidden label takes no room in the layout, so the sheet starts without a gap above the
    // buttons.
    errorLabel_->hide();
    // The theme's red as it stands is a shade too light for small text on the sheet.
    followDesignEnvironment(design, errorLabel_, [this, &design] {
        QPalette p = errorLabel_->palette();
        p.setColor(QPalette::WindowText,
                   legibleOn(design.theme().errorRed, design.theme().solvarineBackground));
        errorLabel_->setPalette(p);
    });
    layout->addWidget(errorLabel_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("add-node-cancel"));
    // Push buttons in a dialog are auto-default and take over Return while focused. With that off,
    // Add stays the button Return presses even when Cancel has the focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* add = new QPushButton(QStringLiteral("Add"), this);
    add->setObjectName(QStringLiteral("add-node-confirm"));
    // The dialog clicks its default button on Return only while that button is enabled, so Return
    // does nothing for an empty title.
    add->setDefault(true);
    add_ = add;
    connect(add, &QPushButton::clicked, this, &AddNodeSheet::submit);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    layout->addLayout(buttons);

    connect(field_, &QLineEdit::textChanged, this, &AddNodeSheet::updateAddButton);
    // Gives the button its first state, disabled for the empty field. It reads both field_ and
    // add_, so it has to come after both are made.
    updateAddButton();
}

void AddNodeSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

// Depends on the text and on submitting_, so it must run again after a change to either.
void AddNodeSheet::updateAddButton() {
    add_->setEnabled(!trimmedTitle(field_->text()).isEmpty() && !submitting_);
}

void AddNodeSheet::submit() {
    const QString title = trimmedTitle(field_->text());
    // submit() is public and can be called without the button, so it repeats the button's
    // conditions.
    if (title.isEmpty() || submitting_) return;
    // Set before the callback runs, because the reply may come before onAdd_ returns. Set
    // afterwards, it would overwrite the reset in the reply and leave the sheet locked.
    submitting_ = true;
    updateAddButton();
    QPointer<AddNodeSheet> self(this);
    onAdd_(title, [self](std::optional<QString> refusal) {
        if (!self) return;  // closed meanwhile: the concept is added or refused without it
        self->submitting_ = false;
        if (!refusal) {
            self->accept();
            return;
        }
        self->error_ = *refusal;
        self->errorLabel_->setText(*refusal);
        self->errorLabel_->show();
        self->updateAddButton();
        // The refusal now needs room; the width is fixed, so only the height changes.
        self->adjustSize();
    });
}

MergeIntoSheet::MergeIntoSheet(const DesignEnvironment& design, const NodeInfo& source,
                               std::vector<NodeInfo> candidates, OnMerge onMerge, QWidget* parent)
    : QDialog(parent), design_(design), candidates_(std::move(candidates)), onMerge_(std::move(onMerge)) {
    setObjectName(QStringLiteral("merge-into-sheet"));
    setWindowModality(Qt::WindowModal);
    applyThemePalette(design, this, &SVTheme::solvarineBackground);
    // Both sides are fixed, so the sheet keeps its size while the search shortens or hides the
    // list.
    setFixedSize(kWidth, kHeight);
    const QString heading = QStringLiteral("Merge \u201C") + QString::fromStdString(source.title) +
                            QStringLiteral("\u201D into\u2026");
    setWindowTitle(heading);
    auto* layout = sheetLayout(this);
    auto* title = new ThemedLabel(design, heading, TypographyToken::title2, &SVTheme::textPrimary, this);
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    layout->addWidget(title);
    search_ = sheetField(design, QStringLiteral("Search a concept\u2026"),
                         QStringLiteral("merge-into-search"), this);
    layout->addWidget(search_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("merge-into-list"));
    // The rows follow the viewport's width. With the horizontal bar off as well, a long title is
    // elided by its row instead of being scrolled sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setMaximumHeight(kListHeight);
    rows_ = new QWidget;
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // The scroll area takes ownership of rows_, which was made without a parent. Its layout is
    // already in place, as the scroll area needs it to size the content.
    scroll_->setWidget(rows_);
    layout->addWidget(scroll_, 1);

    empty_ = new ThemedLabel(design, QStringLiteral("No matching concepts."), TypographyToken::caption,
                             &SVTheme::textSecondary, this);
    empty_->setObjectName(QStringLiteral("merge-into-empty"));
    layout->addWidget(empty_);
    // Takes up the free height when the list is hidden, which keeps Cancel at the bottom.
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("merge-into-cancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(search_, &QLineEdit::textChanged, this, &MergeIntoSheet::refilter);
    refilter();
}

void MergeIntoSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    search_->setFocus(Qt::OtherFocusReason);
}

// Filters the full candidate list each time, never the previous result, so deleting letters brings
// rows back.
void MergeIntoSheet::refilter() {
    filtered_ = canvas::filterByTitle(candidates_, search_->text().toStdString());
    // Holds back painting until the new rows are in, so a half-built list is not shown.
    rows_->setUpdatesEnabled(false);
    // takeAt() hands over the item, and the layout does not own its widget, so both are deleted.
    // The closing stretch has no widget, and deleting null does nothing. Rows die at once here, so
    // this must not be called from a row's own click.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const NodeInfo& node : filtered_) {
        const QString title = QString::fromStdString(node.title);
        auto* row = new PlainRowButton(design_, title, 8, rows_);
        svFont(design_, row, TypographyToken::body);
        row->setObjectName(QStringLiteral("merge-into-row-") + title);
        // Each handler keeps its own copy of the id, since filtered_ is replaced by the next
        // search. The id also tells apart rows with equal titles, whose object names are the same.
        const Uuid id = node.id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { pick(id); });
        rowsLayout_->addWidget(row);
        // A widget added to a parent that is already visible starts hidden.
        row->show();
    }
    rowsLayout_->addStretch(1);
    rows_->setUpdatesEnabled(true);
    // Nothing to list: the note stands right under the search field.
    scroll_->setVisible(!filtered_.empty());
    empty_->setVisible(filtered_.empty());
}

void MergeIntoSheet::pick(const Uuid& targetId) {
    if (merging_) return;
    // Set before the callback, which may finish at once, and not reset afterwards: one sheet
    // starts at most one merge.
    merging_ = true;
    QPointer<MergeIntoSheet> self(this);
    onMerge_(targetId, [self] {
        if (self) self->accept();
    });
}

}  // namespace kelvra
