/*
 * Lists the backups held by the view model and lets the user restore, delete or reveal them.
 * Clicks change the view model, and its signals drive the window: showBackups rebuilds the rows,
 * confirmPending asks before a restore, showBusy and showSummary report progress, and showFailure
 * manages the error box. Rebuilding or disabling rows would lose the keyboard position, so
 * holdRowFocus parks it on the list beforehand and returnRowFocus puts it back once no work is
 * running. Restores are recorded on an undo stack that belongs to the window.
 */
#include "presentation/views/backups/backups_view.h"

#include <QAction>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLocale>
#include <QMessageBox>
#include <QScrollArea>
#include <QStackedWidget>
#include <QUndoStack>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

#include "domain/repositories/url_opener.h"
#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/empty_state.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/utility_window.h"
#include "presentation/viewmodels/backups/backups_view_model.h"
#include "shared/files.h"

namespace kelvra {
namespace {

constexpr int kHMargin = 16;
constexpr int kVMargin = 8;
// The backup file a row's Restore button restores (a dynamic property of the button).
constexpr const char* kBackupPath = "backupPath";

// The date follows the user's locale, while the time is fixed to 24 hours with seconds, which
// tells apart backups made within the same minute. The conversion relies on TimePoint counting
// from the Unix epoch.
QString dateText(TimePoint t) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QLocale locale;
    return locale.toString(local.date(), QLocale::ShortFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), QStringLiteral("HH:mm:ss"));
}

QWidget* makeEmptyState(const DesignEnvironment& design, QWidget* parent) {
    return makeEmptyStatePage(design,
                              {.name = QStringLiteral("backups-empty"),
                               .symbol = QStringLiteral("arrow.triangle.2.circlepath"),
                               .title = QStringLiteral("No backups yet"),
                               .description = QStringLiteral(
                                   "Backups are created automatically as you work \u2014 roughly every 10 "
                                   "edits. The 5 most recent are kept.")},
                              parent);
}

}  // namespace

BackupsView::BackupsView(const DesignEnvironment& design, BackupsViewModel& model,
                         Confirmations& confirmations, std::shared_ptr<UrlOpener> opener, QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(model),
      confirmations_(confirmations),
      opener_(std::move(opener)),
      undoStack_(new QUndoStack(this)) {
    const UtilityWindowFrame frame =
        setUpUtilityWindow(design_, this, QStringLiteral("backups"), QStringLiteral("Backups"),
                           QSize(560, 440), QSize(480, 320), [this](QWidget* panel) { buildHeader(panel); });
    QWidget* root = frame.panel;

    stack_ = new QStackedWidget(root);
    empty_ = makeEmptyState(design_, stack_);
    auto* scroll = new QScrollArea(stack_);
    list_ = scroll;
    scroll->setObjectName(QStringLiteral("backups-list"));
    // The list holds the keyboard while a restore runs: a screen reader says what has it.
    scroll->setAccessibleName(QStringLiteral("Backup list"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    rows_ = new QWidget(scroll);
    rows_->setAutoFillBackground(false);
    rowColumn_ = new QVBoxLayout(rows_);
    rowColumn_->setContentsMargins(kHMargin, kVMargin, kHMargin, kVMargin);
    rowColumn_->setSpacing(4);
    // Keeps the rows at the top and stays the last item: showBackups removes and inserts rows in
    // front of it.
    rowColumn_->addStretch(1);
    scroll->setWidget(rows_);
    // The order matters: showBackups picks the page by index, 0 for the empty page and 1 for the
    // list.
    stack_->addWidget(empty_);
    stack_->addWidget(scroll);
    frame.column->addWidget(stack_, 1);

    summaryDivider_ = new Divider(design_, root);
    frame.column->addWidget(summaryDivider_);
    summary_ = new ThemedLabel(design_, QString(), TypographyToken::caption, &SVTheme::textSecondary, root);
    summary_->setObjectName(QStringLiteral("backups-summary"));
    summary_->setContentsMargins(kHMargin, kVMargin, kHMargin, kVMargin);
    summary_->setWordWrap(true);
    frame.column->addWidget(summary_);

    // Ctrl+Z in this window undoes its restores (the menu bar's Undo belongs to the main window).
    QAction* undo = undoStack_->createUndoAction(this, QStringLiteral("Undo"));
    undo->setShortcut(QKeySequence(QStringLiteral("Ctrl+Z")));
    undo->setShortcutContext(Qt::WindowShortcut);
    undo->setObjectName(QStringLiteral("backups-undo"));
    // A shortcut works once its action belongs to a widget; creating the action with this window
    // as its parent does not do that.
    addAction(undo);

    connect(&model_, &BackupsViewModel::backupsChanged, this, &BackupsView::showBackups);
    connect(&model_, &BackupsViewModel::lastSummaryChanged, this, &BackupsView::showSummary);
    connect(&model_, &BackupsViewModel::pendingRestoreChanged, this, &BackupsView::confirmPending);
    connect(&model_, &BackupsViewModel::errorMessageChanged, this, &BackupsView::showFailure);
    connect(&model_, &BackupsViewModel::busyChanged, this, &BackupsView::showBusy);
    // The signals cover later changes, so the backups and summary the view model already holds are
    // drawn directly. Both calls need the widgets above to exist.
    showBackups();
    showSummary();
}

BackupsView::~BackupsView() = default;

void BackupsView::buildHeader(QWidget* panel) {
    auto* bar = new QWidget(panel);
    bar->setObjectName(QStringLiteral("backups-header"));
    setAccessibleRole(bar, QAccessible::ToolBar);
    bar->setAccessibleName(QStringLiteral("Backups"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kHMargin, kVMargin, kHMargin, kVMargin);
    row->setSpacing(8);
    auto* title = new ThemedLabel(design_, QStringLiteral("Backups"), TypographyToken::title2,
                                  &SVTheme::textPrimary, bar);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addStretch(1);
    auto* refresh =
        new PlatformButton(design_, QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"), bar);
    refresh->setObjectName(QStringLiteral("backups-refresh"));
    connect(refresh, &QAbstractButton::clicked, this, [this] { model_.load(); });
    row->addWidget(refresh, 0, Qt::AlignVCenter);
    auto* reveal =
        new PlatformButton(design_, QStringLiteral("Show in File Manager"), QStringLiteral("folder"), bar);
    reveal->setObjectName(QStringLiteral("backups-reveal-folder"));
    connect(reveal, &QAbstractButton::clicked, this, [this] {
        // The opener may be null; the button then does nothing.
        if (opener_) opener_->open(files::fileURL(model_.backupsURL()));
    });
    row->addWidget(reveal, 0, Qt::AlignVCenter);
    static_cast<QVBoxLayout*>(panel->layout())->addWidget(bar);
}

void BackupsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    model_.load();
}

// Has three results: nothing when the focus is outside the rows, the backup's path when it is on a
// Restore button, and an empty string when it is on another widget in a row, since that one lacks
// the property.
std::optional<QString> BackupsView::rowFocus() const {
    QWidget* focused = window()->focusWidget();
    if (!focused || !rows_->isAncestorOf(focused)) return std::nullopt;
    return focused->property(kBackupPath).toString();
}

void BackupsView::holdRowFocus() {
    const std::optional<QString> focus = rowFocus();
    // When the focus already sits on the list, an earlier held place is left untouched. A restore
    // can therefore hold once when it starts and again when the rows are rebuilt, without
    // forgetting the button it began on.
    if (!focus) return;
    // The list takes the keyboard before its row's button goes or is turned off: Qt would pass it
    // on along the tab chain, to the row's trash button, where the next key deletes a backup.
    // Once held, the keyboard is back in the rows only if the user took it there: the place it
    // comes back to is theirs, not the one held before.
    heldFocus_ = focus;
    list_->setFocus(Qt::OtherFocusReason);
}

// Runs after each rebuild and each busy change, and waits while work is still running. Whichever
// signal comes last at the end of a restore, the focus goes back on the first call that finds the
// model idle.
void BackupsView::returnRowFocus() {
    if (!heldFocus_ || model_.isBusy()) return;
    // The held place is cleared before the checks below, so it is used up even if the focus does
    // not move.
    const QString restoreOf = *std::exchange(heldFocus_, std::nullopt);
    // The user took the keyboard elsewhere in the window meanwhile: it stays there.
    if (window()->focusWidget() != list_) return;
    if (restoreOf.isEmpty()) return;  // the list keeps it
    for (QWidget* restore : rows_->findChildren<QWidget*>(QStringLiteral("backup-restore"))) {
        // The old button may have been deleted in a rebuild, so the new one is found by its path.
        // If that backup is gone or its button is disabled, the loop ends without a match and the
        // list keeps the focus.
        if (restore->property(kBackupPath).toString() != restoreOf || !restore->isEnabled()) continue;
        restore->setFocus(Qt::OtherFocusReason);
        return;
    }
}

// Rebuilds all rows from the view model. The focus must be held before the first row is deleted
// and returned after the new buttons exist.
void BackupsView::showBackups() {
    holdRowFocus();
    while (rowColumn_->count() > 1) {
        QLayoutItem* item = rowColumn_->takeAt(0);
        delete item->widget();
        delete item;
    }
    const auto& backups = model_.backups();
    int at = 0;
    for (const auto& entry : backups) {
        auto* row = new QWidget(rows_);
        row->setObjectName(QStringLiteral("backup-row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(12);
        auto* icon = new SymbolView(design_, QStringLiteral("doc.text"), 18, &SVTheme::textTertiary, row);
        icon->setAccessibleName(QString());
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* date =
            new ThemedLabel(design_, dateText(entry.date), TypographyToken::body, &SVTheme::textPrimary, row);
        date->setObjectName(QStringLiteral("backup-date"));
        texts->addWidget(date);
        // Writes the byte count with a unit, in the user's number format: 1536 bytes is 1536 /
        // 1024 = 1.5, shown as "1.50 KiB" in English.
        auto* size = new ThemedLabel(design_, QLocale().formattedDataSize(entry.sizeBytes),
                                     TypographyToken::caption, &SVTheme::textTertiary, row);
        size->setObjectName(QStringLiteral("backup-size"));
        texts->addWidget(size);
        line->addLayout(texts);
        line->addSpacing(8);
        line->addStretch(1);
        auto* restore = new PlatformButton(design_, QStringLiteral("Restore"), QString(), row);
        restore->setObjectName(QStringLiteral("backup-restore"));
        // Rows can be rebuilt in the middle of a restore. showBusy reaches just the buttons that
        // exist when it runs, so a new one has to start in the right state.
        restore->setEnabled(!model_.isBusy());
        // rowFocus and returnRowFocus recognize a backup by this path across rebuilds, when the
        // button objects themselves are replaced.
        restore->setProperty(kBackupPath, QString::fromStdString(entry.url.string()));
        // The click marks the backup as pending and restores nothing yet; confirmPending asks the
        // question and starts the work. The lambda holds its own copy of the entry, so it does not
        // depend on the view model's list staying unchanged.
        connect(restore, &QAbstractButton::clicked, this, [this, entry] { model_.setPendingRestore(entry); });
        line->addWidget(restore, 0, Qt::AlignVCenter);
        auto* remove = new PlatformButton(design_, QString(), QStringLiteral("trash"), row);
        remove->setRole(PlatformButton::Role::destructive);
        remove->setLook(PlatformButton::Look::plain);
        remove->setToolTip(QStringLiteral("Delete backup"));
        remove->setAccessibleName(QStringLiteral("Delete backup"));
        connect(remove, &QAbstractButton::clicked, this, [this, entry] { model_.deleteBackup(entry); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        // Counting up from 0 keeps the view model's order and leaves the stretch at the end.
        rowColumn_->insertWidget(at++, row);
    }
    stack_->setCurrentIndex(backups.empty() ? 0 : 1);
    returnRowFocus();
}

// Running work takes precedence over the last summary, so an older result is not shown as if it
// belonged to the current restore. With neither, the divider is hidden along with the text and
// leaves no stray line.
void BackupsView::showSummary() {
    const std::optional<std::string> text =
        model_.isBusy() ? std::optional<std::string>("Working\u2026") : model_.lastSummary();
    summaryDivider_->setVisible(text.has_value());
    summary_->setVisible(text.has_value());
    summary_->setText(text ? QString::fromStdString(*text) : QString());
}

void BackupsView::showBusy() {
    // This has to come before the buttons are disabled, because Qt moves the focus away from a
    // widget that is turned off.
    if (model_.isBusy()) holdRowFocus();
    for (QWidget* restore : rows_->findChildren<QWidget*>(QStringLiteral("backup-restore")))
        restore->setEnabled(!model_.isBusy());
    // The buttons are enabled again by now, which matters because returnRowFocus passes over
    // disabled ones.
    returnRowFocus();
    showSummary();
}

void BackupsView::confirmPending() {
    // This is a copy, so it outlives the clearing of the pending restore below and can still be
    // passed to restore.
    const auto entry = model_.pendingRestore();
    // The question may let other events run while it is open. The flag stops a second pending
    // change from opening another question on top of it.
    if (!entry || confirming_) return;
    confirming_ = true;
    const bool confirmed = confirmations_.confirm(
        this,
        ConfirmationRequest{
            .title = QStringLiteral("Restore this backup?"),
            // Its undo is this window's own (Ctrl+Z here), and goes with the window.
            .message = QStringLiteral("Its maps will be added alongside your current data. You can undo the "
                                      "restore with Ctrl+Z in this window while it stays open."),
            .confirmText = QStringLiteral("Restore"),
            .cancelText = QStringLiteral("Cancel"),
            .destructive = false,
            .confirmIsDefault = true,  // a restore only adds, and Undo takes it back
        });
    confirming_ = false;
    // Cleared for either answer, so a declined backup does not stay pending. If this triggers
    // confirmPending again, it finds no entry and returns.
    model_.setPendingRestore(std::nullopt);
    // The entry pending when the question was asked, not whatever is pending now.
    if (confirmed) model_.restore(*entry, undoStack_);
}

// Keeps at most one error box in step with the view model's message: no message closes it, a new
// message replaces the text of an open one, and otherwise a box is created.
void BackupsView::showFailure() {
    const auto& message = model_.errorMessage();
    if (!message) {
        // The pointer is emptied before close() runs, because closing emits finished, whose
        // handler clears the message and can lead back here. That nested call then finds no box to
        // close.
        if (failure_) std::exchange(failure_, nullptr)->close();
        return;
    }
    if (failure_) {
        failure_->setText(QString::fromStdString(*message));
        return;
    }
    failure_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Restore failed"),
                               QString::fromStdString(*message), QMessageBox::NoButton, this);
    failure_->setObjectName(QStringLiteral("backups-restore-failed"));
    // The message is shown literally; characters that look like markup are not interpreted.
    failure_->setTextFormat(Qt::PlainText);
    failure_->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
    // The box deletes itself when closed, so the finished handler below must drop the pointer, or
    // the next message would be written to a deleted box.
    failure_->setAttribute(Qt::WA_DeleteOnClose);
    failure_->setWindowModality(Qt::WindowModal);
    connect(failure_, &QMessageBox::finished, this, [this] {
        failure_ = nullptr;
        // Dismissing the box also clears the message in the view model, so the two agree that no
        // error is showing.
        model_.setErrorMessage(std::nullopt);
    });
    // open() returns at once and blocks just this window, so the outcome is handled in the
    // finished handler and not after this line.
    failure_->open();
}

}  // namespace kelvra
