#pragma once

#include <QDate>
#include <QWidget>
#include <functional>

class QListView;
class QStackedWidget;

namespace kelvra {

class Confirmations;
class DesignEnvironment;
class DiagnosticsEntryDelegate;
class DiagnosticsEntryModel;
class DiagnosticsViewModel;
class FileDialogs;
class PlatformButton;
class SegmentedControl;

// The diagnostics window ("diagnostics"): the diagnostic log on screen. A toolbar with the
// category filter and Refresh, Copy, Export… and Clear; below a divider, the entries (newest
// first, each expandable to its details) or an empty state. Everything goes through the run's
// one view model, so the filter and the last list outlive the window; which rows are expanded
// belongs to the window alone. Refreshes each time it is shown.
class DiagnosticsView : public QWidget {
    Q_OBJECT
public:
    DiagnosticsView(const DesignEnvironment& design, DiagnosticsViewModel& model, FileDialogs& fileDialogs,
                    Confirmations& confirmations, QWidget* parent = nullptr);
    ~DiagnosticsView() override;

    // The suggested export name for `day`: "Solvarine_Diagnostics_" + yyyy-MM-dd + ".txt".
    static QString suggestedExportName(const QDate& day);
    // The clock the export name reads (tests pin it).
    void setToday(std::function<QDate()> today) { today_ = std::move(today); }

    // The list's model, for reading rows by identifier.
    DiagnosticsEntryModel& entryModel() const { return *entries_; }
    // Expands or collapses the row with that identifier ("diagnostics-entry-…").
    bool setRowExpanded(const QString& identifier, bool expanded);

    void copyAll();
    void exportLog();
    void requestClear();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolbar(QWidget* root);
    void showEntries();
    void syncFilter();
    void toggle(const QModelIndex& index);
    void reopenEditors();

    const DesignEnvironment& design_;
    DiagnosticsViewModel& model_;
    FileDialogs& fileDialogs_;
    Confirmations& confirmations_;
    std::function<QDate()> today_;

    SegmentedControl* filter_ = nullptr;
    DiagnosticsEntryModel* entries_ = nullptr;
    DiagnosticsEntryDelegate* delegate_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QListView* list_ = nullptr;
    QWidget* focusListWhenFilled_ = nullptr;  // Refresh, while it holds the opening focus
    QWidget* empty_ = nullptr;
};

}  // namespace kelvra
