/*
 * Builds the dialog that lists a concept's saved versions and compares one of them with the
 * current text. The constructor makes the fixed frame once; after that the models' signals drive
 * three separate refreshes, for the title, the rows and the comparison. Rows are thrown away and
 * rebuilt whenever the versions change, so what must survive a rebuild, namely the compared
 * version, is kept in compare_ and not in a widget. Pinning and restoring are handed to the
 * callbacks in actions_, and the rows change only when the notes model reports new versions.
 */
#include "presentation/views/detail_window/version_history_panel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/views/detail_window/version_diff_view.h"
#include "shared/text.h"

namespace kelvra {
namespace {

// Counted in graphemes by previewText(), so a letter with its combining accent counts as one and
// is not cut apart.
constexpr int kPreviewCharacters = 120;

// A version's card: the input colour, rounded by 8 points, with a hairline border inside.
class RowCard : public QWidget {
public:
    RowCard(const DesignEnvironment& design, QWidget* parent) : QWidget(parent), design_(design) {
        // The card paints its own colours, so a design change has to trigger a repaint.
        followDesignEnvironment(design_, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        paintFramedRoundedRect(p, QRectF(rect()), 8, design_.theme().inputBackground,
                               design_.theme().borderDefault);
    }

private:
    const DesignEnvironment& design_;
};

PlatformButton* rowButton(const DesignEnvironment& design, const QString& text, const QString& name,
                          QWidget* parent) {
    auto* b = new PlatformButton(design, text, {}, parent);
    b->setLook(PlatformButton::Look::plain);
    b->setControlSize(PlatformButton::ControlSize::small);
    b->setLabelColor(&SVTheme::textAccent);
    b->setObjectName(name);
    return b;
}

}  // namespace

QString VersionHistoryPanel::reasonLabel(ChangeReason reason) {
    // Without a default branch the compiler can warn when a new reason has no label here; a value
    // outside the enum ends in the empty text below.
    switch (reason) {
        case ChangeReason::aiGeneration:
            return QStringLiteral("Initial AI generation");
        case ChangeReason::userEdit:
            return QStringLiteral("User edited");
        case ChangeReason::regeneration:
            return QStringLiteral("AI regenerated");
        case ChangeReason::mergeFrom:
            return QStringLiteral("Merged from another concept");
        case ChangeReason::restore:
            return QStringLiteral("Restored");
        case ChangeReason::expansionModeChange:
            return QStringLiteral("Expansion mode changed");
    }
    return {};
}

QString VersionHistoryPanel::previewText(const std::optional<std::string>& content) {
    // Only an absent content gets this text; a content that is present but empty gives an empty
    // preview.
    if (!content) return QStringLiteral("No content");
    return QString::fromStdString(text::graphemePrefix(*content, kPreviewCharacters));
}

VersionHistoryPanel::VersionHistoryPanel(const DesignEnvironment& design, const SelectedConcept& selection,
                                         const ConceptNotesModel& notes, VersionHistoryActions actions,
                                         QWidget* parent)
    : QDialog(parent), design_(design), selection_(selection), notes_(notes), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("version-history-panel"));
    setAccessibleName(QStringLiteral("Version History"));
    setAccessibleRole(this, QAccessible::Dialog);
    setWindowTitle(QStringLiteral("Version History"));
    // Blocks input to the parent window while the sheet is open, but not to unrelated windows.
    setWindowModality(Qt::WindowModal);
    setMinimumSize(kMinWidth, kMinHeight);
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    title_ = new ThemedLabel(design_, {}, TypographyToken::title2, &SVTheme::textPrimary, this);
    title_->setObjectName(QStringLiteral("version-history-title"));
    title_->setWordWrap(true);
    header->addWidget(title_, 1);
    auto* done = new PlatformButton(design_, QStringLiteral("Done"), {}, this);
    done->setObjectName(QStringLiteral("version-history-done"));
    connect(done, &QAbstractButton::clicked, this, &QDialog::accept);
    header->addWidget(done, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new Divider(design_, this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("version-history-list"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the width of the viewport, which the wrapped previews need because the
    // horizontal scroll bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll);
    list_->setAutoFillBackground(false);
    listColumn_ = new QVBoxLayout(list_);
    listColumn_->setContentsMargins(16, 16, 16, 16);
    listColumn_->setSpacing(8);
    scroll->setWidget(list_);
    scroll->viewport()->setAutoFillBackground(false);
    // The list alone has a stretch factor, so it takes the spare height and gives way when the
    // comparison appears below it.
    column->addWidget(scroll, 1);

    diffRule_ = new Divider(design_, this);
    column->addWidget(diffRule_);
    diffBox_ = new QWidget(this);
    diffBox_->setObjectName(QStringLiteral("version-diff-box"));
    applyThemePalette(design_, diffBox_, &SVTheme::inputBackground);
    auto* diffColumn = new QVBoxLayout(diffBox_);
    diffColumn->setContentsMargins(12, 12, 12, 12);
    diffColumn->setSpacing(4);
    diffTitle_ = new ThemedLabel(design_, {}, TypographyToken::micro, &SVTheme::textSecondary, diffBox_);
    diffTitle_->setObjectName(QStringLiteral("version-diff-title"));
    diffColumn->addWidget(diffTitle_);
    diff_ = new VersionDiffView(design_, diffBox_);
    diffColumn->addWidget(diff_);
    column->addWidget(diffBox_);

    // Each signal refreshes only its own part: an edit of the content redoes the comparison but
    // leaves the rows, and with them the scroll position, alone.
    connect(&notes_, &ConceptNotesModel::versionsChanged, this, &VersionHistoryPanel::rebuildRows);
    connect(&selection_, &SelectedConcept::nodeChanged, this, &VersionHistoryPanel::refreshHeader);
    connect(&selection_, &SelectedConcept::contentChanged, this, &VersionHistoryPanel::refreshDiff);
    // The first fill comes last because these methods use the labels, the list column and the diff
    // view made above. With nothing compared yet, refreshDiff() hides the comparison area.
    refreshHeader();
    rebuildRows();
    refreshDiff();
}

void VersionHistoryPanel::refreshHeader() {
    // Without a selected node the title ends after the dash.
    const QString title = selection_.node() ? QString::fromStdString(selection_.node()->title) : QString();
    title_->setText(QStringLiteral("Version History — ") + title);
}

void VersionHistoryPanel::rebuildRows() {
    // A row may be taken away from inside its own button's click: it leaves the sheet now and is
    // deleted once the click is over.
    while (QLayoutItem* item = listColumn_->takeAt(0)) {
        // The trailing stretch is an item without a widget, hence the check.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller. Deleting it frees only the layout's wrapper,
        // not the widget.
        delete item;
    }
    // These pointers belong to the rows just removed; they must be gone before toggleCompare()
    // walks the list again.
    compareButtons_.clear();
    const auto& versions = notes_.versions();
    if (versions.empty()) {
        auto* empty = new ThemedLabel(design_, QStringLiteral("No saved versions yet."),
                                      TypographyToken::caption, &SVTheme::textSecondary, list_);
        empty->setObjectName(QStringLiteral("version-history-empty"));
        empty->setContentsMargins(0, 20, 0, 20);
        listColumn_->addWidget(empty);
    }
    // Rows appear in the order the model gives; no sorting is done here.
    for (const NodeVersionInfo& version : versions) {
        const QString n = QString::number(version.versionNumber);
        auto* card = new RowCard(design_, list_);
        card->setObjectName(QStringLiteral("version-row-") + n);
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(12, 12, 12, 12);
        rows->setSpacing(4);

        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(new ThemedLabel(design_, QStringLiteral("#") + n, TypographyToken::title3,
                                       &SVTheme::textPrimary, card),
                       0, Qt::AlignVCenter);
        auto* reason = new ThemedLabel(design_, reasonLabel(version.changeReason), TypographyToken::micro,
                                       &SVTheme::textSecondary, card);
        reason->setObjectName(QStringLiteral("version-reason-") + n);
        top->addWidget(reason, 0, Qt::AlignVCenter);
        if (version.isPinned) {
            auto* pin = new SymbolView(design_, QStringLiteral("pin.fill"), 10, &SVTheme::accentBlue, card);
            pin->setObjectName(QStringLiteral("version-pinned-") + n);
            top->addWidget(pin, 0, Qt::AlignVCenter);
        }
        top->addStretch(1);
        rows->addLayout(top);

        auto* preview = new ThemedLabel(design_, previewText(version.content), TypographyToken::caption,
                                        &SVTheme::textSecondary, card);
        preview->setObjectName(QStringLiteral("version-preview-") + n);
        preview->setWordWrap(true);
        // At most three lines.
        preview->setMaximumHeight(3 * preview->fontMetrics().lineSpacing());
        // Top alignment keeps the beginning of the text in view when it needs more than the three
        // lines allowed.
        preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        rows->addWidget(preview);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        auto* pin = rowButton(design_, version.isPinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"),
                              QStringLiteral("version-pin-") + n, card);
        // The lambda holds its own copy of the version, since the model's list may be replaced
        // while the row exists. The pin state in it is the one the row was built with, so the
        // button asks for the opposite of what it shows.
        connect(pin, &QAbstractButton::clicked, this, [this, version] {
            if (actions_.setPinned) actions_.setPinned(version, !version.isPinned);
        });
        auto* restore =
            rowButton(design_, QStringLiteral("Restore"), QStringLiteral("version-restore-") + n, card);
        connect(restore, &QAbstractButton::clicked, this, [this, version] {
            if (!actions_.restore) return;
            // The restore may finish after the sheet has been closed and deleted; the guarded
            // pointer is then null and the callback does nothing.
            QPointer<VersionHistoryPanel> self(this);
            actions_.restore(version, [self] {
                if (self) self->accept();
            });
        });
        // A rebuild must not lose the open comparison, so the new row of the compared version,
        // recognised by its id, starts with "Hide Diff".
        const bool compared = compare_ && compare_->id == version.id;
        auto* compare = rowButton(design_, compared ? QStringLiteral("Hide Diff") : QStringLiteral("Compare"),
                                  QStringLiteral("version-compare-") + n, card);
        connect(compare, &QAbstractButton::clicked, this, [this, version] { toggleCompare(version); });
        // Kept with the id so that toggleCompare() can change the labels without rebuilding the
        // rows.
        compareButtons_.emplace_back(version.id, compare);
        buttons->addWidget(pin);
        buttons->addWidget(restore);
        buttons->addWidget(compare);
        buttons->addStretch(1);
        rows->addLayout(buttons);
        listColumn_->addWidget(card);
    }
    // Takes up the spare height below, so that a few rows stay at the top at their natural size.
    listColumn_->addStretch(1);
}

// At most one version is compared at a time. With #3 open, Compare on #5 moves the comparison: the
// button of #3 returns to "Compare" and that of #5 becomes "Hide Diff"; a second click on #5
// closes it. Labels change in place, so the clicked button outlives its own click.
void VersionHistoryPanel::toggleCompare(const NodeVersionInfo& version) {
    if (compare_ && compare_->id == version.id) {
        compare_.reset();
    } else {
        // Stored as a copy, so the comparison stays valid when the model replaces its versions.
        compare_ = version;
    }
    for (const auto& [id, button] : compareButtons_)
        button->setText(compare_ && compare_->id == id ? QStringLiteral("Hide Diff")
                                                       : QStringLiteral("Compare"));
    refreshDiff();
}

void VersionHistoryPanel::refreshDiff() {
    diffRule_->setVisible(compare_.has_value());
    diffBox_->setVisible(compare_.has_value());
    if (!compare_) {
        // Empties the hidden view so that it does not keep the old comparison's text.
        diff_->setRows({});
        return;
    }
    diffTitle_->setText(QStringLiteral("Diff: #") + QString::number(compare_->versionNumber) +
                        QStringLiteral(" → current"));
    // The saved version is the old side and the selection's content the new one, so "+" marks what
    // the concept has gained since that version.
    diff_->setRows(diffRows(compare_->content, selection_.content()));
}

}  // namespace kelvra
