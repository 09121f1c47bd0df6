/*
 * Shows the log held by a DiagnosticsViewModel as a list of expandable rows, with a toolbar that
 * filters, reloads, copies, exports and clears it. Actions go out to the view model and results
 * come back through its signals: entriesChanged runs showEntries(), which refills the row model
 * and picks the list or the empty page, and categoryFilterChanged runs syncFilter(). Row heights
 * come from the delegate while expanded details sit in persistent editors, so a change of rows,
 * width, expansion or theme is followed by a new layout, a pass over the editors, or both.
 */
#include "presentation/views/diagnostics/diagnostics_view.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListView>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/empty_state.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/segmented_control.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/design/utility_window.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "presentation/views/diagnostics/diagnostics_entry_list.h"
#include "shared/files.h"

namespace kelvra {
namespace {

constexpr int kToolbarHMargin = 16;
constexpr int kToolbarVMargin = 8;
constexpr int kToolbarSpacing = 8;

// Filter options: "All", then the categories in declared order.
std::optional<LogCategory> categoryOfOption(int index) {
    // Option 0 and anything out of range, such as -1 for no selection, mean no filter. The others
    // are shifted by one: option 3 is the category at position 2.
    if (index <= 0 || index > static_cast<int>(allCases<LogCategory>().size())) return std::nullopt;
    return allCases<LogCategory>()[index - 1];
}

// The inverse of categoryOfOption(): the category at position 2 gives option 3. No category, or
// one missing from allCases, falls back to 0, the "All" option.
int optionOfCategory(const std::optional<LogCategory>& category) {
    if (!category) return 0;
    for (std::size_t i = 0; i < allCases<LogCategory>().size(); ++i) {
        if (allCases<LogCategory>()[i] == *category) return static_cast<int>(i) + 1;
    }
    return 0;
}

// The seven days in the description are plain text, not read from a setting, so a change of the
// retention period has to be repeated here.
QWidget* makeEmptyState(const DesignEnvironment& design, QWidget* parent) {
    return makeEmptyStatePage(
        design,
        {.name = QStringLiteral("diagnostics-empty"),
         .symbol = QStringLiteral("checkmark.seal"),
         .title = QStringLiteral("No diagnostics recorded"),
         .description = QStringLiteral(
             "Errors and warnings will appear here with precise timestamps. Records older than 7 days "
             "are removed automatically."),
         .descriptionMaxWidth = 480},
        parent);
}

}  // namespace

DiagnosticsView::DiagnosticsView(const DesignEnvironment& design, DiagnosticsViewModel& model,
                                 FileDialogs& fileDialogs, Confirmations& confirmations, QWidget* parent)
    : QWidget(parent),
      design_(design),
      model_(model),
      fileDialogs_(fileDialogs),
      confirmations_(confirmations),
      today_([] { return QDate::currentDate(); }) {
    // The callback builds the toolbar inside the panel and sets filter_, which syncFilter()
    // dereferences at the end of this constructor.
    const UtilityWindowFrame frame =
        setUpUtilityWindow(design_, this, QStringLiteral("diagnostics"), QStringLiteral("Diagnostics"),
                           QSize(760, 500), QSize(560, 360), [this](QWidget* panel) { buildToolbar(panel); });
    QWidget* root = frame.panel;
    QVBoxLayout* column = frame.column;

    stack_ = new QStackedWidget(root);
    empty_ = makeEmptyState(design_, stack_);
    list_ = new QListView(stack_);
    list_->setObjectName(QStringLiteral("diagnostics-list"));
    list_->setAccessibleName(QStringLiteral("Diagnostic entries"));
    setUpRowList(list_, 200);
    // Comes after setUpRowList() so that zero wins over a spacing that call may set.
    list_->setSpacing(0);
    // Two filters for two jobs: the viewport reports the width left for the rows, which also
    // changes when a scroll bar comes or goes, while key presses arrive at the list itself.
    list_->viewport()->installEventFilter(this);
    list_->installEventFilter(this);
    // A Qt view takes ownership of neither its model nor its delegate, so both are children of
    // this widget.
    entries_ = new DiagnosticsEntryModel(this);
    delegate_ = new DiagnosticsEntryDelegate(design_, this);
    list_->setModel(entries_);
    list_->setItemDelegate(delegate_);
    makeRowListAccessible(list_);
    connect(list_, &QListView::clicked, this, &DiagnosticsView::toggle);
    stack_->addWidget(empty_);
    stack_->addWidget(list_);
    column->addWidget(stack_, 1);

    // Signals report later changes only. The two direct calls at the end of the constructor bring
    // in the filter and entries the view model already holds.
    connect(&model_, &DiagnosticsViewModel::entriesChanged, this, &DiagnosticsView::showEntries);
    connect(&model_, &DiagnosticsViewModel::categoryFilterChanged, this, &DiagnosticsView::syncFilter);
    // reopenEditors() leaves an editor that is already open in place, so a restyle has to close
    // them first. The layout runs in between because new fonts can change row heights.
    followDesignEnvironment(design_, this, [this] {
        // Editors took their colours and fonts when opened: open them afresh.
        for (int row = 0; row < entries_->rowCount(); ++row) {
            if (list_->isPersistentEditorOpen(entries_->index(row)))
                list_->closePersistentEditor(entries_->index(row));
        }
        list_->doItemsLayout();
        reopenEditors();
    });
    syncFilter();
    showEntries();
}

DiagnosticsView::~DiagnosticsView() = default;

// Runs as the panel callback of setUpUtilityWindow(). The panel must already have a QVBoxLayout by
// then, as the cast on the last line relies on it.
void DiagnosticsView::buildToolbar(QWidget* root) {
    auto* bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("diagnostics-toolbar"));
    setAccessibleRole(bar, QAccessible::ToolBar);
    bar->setAccessibleName(QStringLiteral("Diagnostics"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(kToolbarHMargin, kToolbarVMargin, kToolbarHMargin, kToolbarVMargin);
    row->setSpacing(kToolbarSpacing);

    QStringList options{QStringLiteral("All")};
    // The labels follow allCases order after "All", the same numbering categoryOfOption() and
    // optionOfCategory() use. Reordering them here alone would make the control choose the wrong
    // category.
    for (LogCategory c : allCases<LogCategory>()) options << DiagnosticsEntryModel::categoryLabel(c);
    filter_ = new SegmentedControl(design_, QStringLiteral("Filter"), options, bar);
    filter_->setObjectName(QStringLiteral("diagnostics-filter"));
    connect(filter_, &SegmentedControl::optionChosen, this,
            [this](int option) { model_.setFilter(categoryOfOption(option)); });
    row->addWidget(filter_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    struct ButtonInfo {
        const char* text;
        const char* symbol;
        const char* id;
        bool destructive;
        // Null for Refresh, whose work is a call on the view model and not a method of this class;
        // the loop below connects a lambda for it.
        void (DiagnosticsView::*action)();
    };
    const ButtonInfo buttons[] = {
        {"Refresh", "arrow.clockwise", "diagnostics-refresh", false, nullptr},
        {"Copy", "doc.on.doc", "diagnostics-copy", false, &DiagnosticsView::copyAll},
        {"Export\u2026", "square.and.arrow.up", "diagnostics-export", false, &DiagnosticsView::exportLog},
        {"Clear", "trash", "diagnostics-clear", true, &DiagnosticsView::requestClear},
    };
    for (const ButtonInfo& s : buttons) {
        // The text is decoded as UTF-8 because of the ellipsis in "Export…"; symbol names and ids
        // are plain ASCII.
        auto* b = new PlatformButton(design_, QString::fromUtf8(s.text), QString::fromLatin1(s.symbol), bar);
        // showEvent() finds the Refresh button by this object name, so the id in the table and the
        // one looked up there must stay the same.
        b->setObjectName(QString::fromLatin1(s.id));
        if (s.destructive) b->setRole(PlatformButton::Role::destructive);
        if (s.action) {
            connect(b, &QAbstractButton::clicked, this, s.action);
        } else {
            connect(b, &QAbstractButton::clicked, this, [this] { model_.refresh(); });
        }
        row->addWidget(b, 0, Qt::AlignVCenter);
    }
    static_cast<QVBoxLayout*>(root->layout())->addWidget(bar);
}

// The year-month-day form with padded numbers makes exported files sort by day when sorted by
// name.
QString DiagnosticsView::suggestedExportName(const QDate& day) {
    return QStringLiteral("Solvarine_Diagnostics_") + day.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".txt");
}

void DiagnosticsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keyboard starts on the list (or, while it is empty, on Refresh until the rows come).
    if (!focusWidget()) {
        if (stack_->currentWidget() == list_) {
            list_->setFocus(Qt::OtherFocusReason);
        } else if (auto* refresh = findChild<QWidget*>(QStringLiteral("diagnostics-refresh"))) {
            refresh->setFocus(Qt::OtherFocusReason);
            // Set before the refresh below, so that showEntries() finds it even if the entries
            // arrive during that call.
            focusListWhenFilled_ = refresh;
        }
    }
    // Each showing reloads; until then the previous list (kept by the model) is on show.
    model_.refresh();
}

// Goes from the view model to the control, so a filter changed elsewhere, or kept from an earlier
// window, shows up here too.
void DiagnosticsView::syncFilter() {
    filter_->setSelectedIndex(optionOfCategory(model_.categoryFilter()));
}

void DiagnosticsView::showEntries() {
    entries_->setEntries(model_.entries());
    stack_->setCurrentWidget(model_.entries().empty() ? empty_ : static_cast<QWidget*>(list_));
    reopenEditors();
    // The rows came while the keyboard still waits on Refresh where the window put it: the list
    // takes it.
    if (focusListWhenFilled_ && stack_->currentWidget() == list_) {
        // If the user has moved on from Refresh in the meantime, the focus stays where it is. The
        // pointer is cleared either way, so the handover happens at most once per showing that set
        // it.
        if (focusWidget() == focusListWhenFilled_) list_->setFocus(Qt::OtherFocusReason);
        focusListWhenFilled_ = nullptr;
    }
}

// Brings the open editors in line with the expanded rows and may be called repeatedly: Qt reuses
// an editor already open on an index. The width goes first, since the delegate wraps the details
// by it.
void DiagnosticsView::reopenEditors() {
    delegate_->setRowWidth(list_->viewport()->width());
    for (int row = 0; row < entries_->rowCount(); ++row) {
        const QModelIndex index = entries_->index(row);
        // An expanded row without details gets no editor; the delegate paints its placeholder line
        // instead.
        const bool wanted = entries_->isExpanded(entries_->entry(row).id) &&
                            !index.data(DiagnosticsEntryModel::DetailsRole).toString().isEmpty();
        if (wanted) {
            list_->openPersistentEditor(index);
        } else if (list_->isPersistentEditorOpen(index)) {
            list_->closePersistentEditor(index);
        }
    }
}

void DiagnosticsView::toggle(const QModelIndex& index) {
    if (!index.isValid()) return;
    // A copy, so the id does not hang on the reference entry() returns while the row model is
    // being changed.
    const Uuid id = entries_->entry(index.row()).id;
    entries_->setExpanded(id, !entries_->isExpanded(id));
    // The row's height has changed, so the items are placed before an editor is opened over one of
    // them.
    list_->doItemsLayout();
    reopenEditors();
}

// False means that no listed row has this identifier. A row already in the wanted state is left
// alone and still gives true, because toggle() would flip it.
bool DiagnosticsView::setRowExpanded(const QString& identifier, bool expanded) {
    const int row = entries_->rowOfIdentifier(identifier);
    if (row < 0) return false;
    if (entries_->isExpanded(entries_->entry(row).id) != expanded) toggle(entries_->index(row));
    return true;
}

bool DiagnosticsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
        // Wrapped details depend on the width.
        delegate_->setRowWidth(list_->viewport()->width());
        list_->doItemsLayout();
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = list_->currentIndex();
        if (current.isValid() &&
            (key->key() == Qt::Key_Space || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            toggle(current);
            // Consumes the key so that the list's own handling of Space and Enter does not run as
            // well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DiagnosticsView::copyAll() {
    // The whole log, whatever the filter; replaces the clipboard also when empty.
    QApplication::clipboard()->setText(QString::fromStdString(model_.exportText()));
}

void DiagnosticsView::exportLog() {
    SaveFileRequest request;
    request.suggestedName = suggestedExportName(today_());
    request.nameFilters = {QStringLiteral("Plain text (*.txt)")};
    request.defaultSuffix = QStringLiteral("txt");
    request.canCreateDirectories = true;
    const std::optional<QString> path = fileDialogs_.saveFile(this, request);
    // No path means the panel was cancelled; an empty one is treated the same way.
    if (!path || path->isEmpty()) return;
    // The text is taken after the panel closed; a failed write leaves no partial file.
    const std::string text = model_.exportText();
    try {
        // 0600 is octal, the mode that lets only the owner read and write the file.
        files::writeAtomically(std::filesystem::path(path->toStdString()), text, 0600);
    } catch (...) {
        // the write is atomic: a failed export leaves no partial file and the log is unchanged
    }
}

void DiagnosticsView::requestClear() {
    ConfirmationRequest request;
    request.title = QStringLiteral("Clear all diagnostics?");
    request.message =
        QStringLiteral("This removes every logged entry from this computer. It cannot be undone.");
    request.confirmText = QStringLiteral("Clear");
    request.cancelText = QStringLiteral("Cancel");
    request.destructive = true;
    // Rows are not touched here; this class replaces them in showEntries(), when the view model
    // reports the change.
    if (confirmations_.confirm(this, request)) model_.clear();
}

}  // namespace kelvra
