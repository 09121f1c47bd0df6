#pragma once

// The Backups window ("backups", "Backups"): a header with Refresh and "Show in File Manager",
// the backups newest first (date and time, size, Restore, a trash button) or an empty state, and
// the last restore's summary under a divider. Restore asks first ("Restore this backup?"); a
// failed restore shows "Restore failed". The window keeps its own undo stack, so Ctrl+Z in it and
// the Edit menu (while it is in front) undo a restore. Everything else is the run's one
// BackupsViewModel; the list is loaded each time the window is shown.

#include <QWidget>

#include <QString>

#include <memory>
#include <optional>

class QMessageBox;
class QUndoStack;
class QVBoxLayout;
class QStackedWidget;

namespace kelvra {

class BackupsViewModel;
class Confirmations;
class DesignEnvironment;
class ThemedLabel;
class UrlOpener;
class Divider;

class BackupsView : public QWidget {
    Q_OBJECT
public:
    // Every argument must outlive the window (the opener is shared).
    BackupsView(const DesignEnvironment& design, BackupsViewModel& model, Confirmations& confirmations,
                std::shared_ptr<UrlOpener> opener, QWidget* parent = nullptr);
    ~BackupsView() override;

    QUndoStack* undoStack() const { return undoStack_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader(QWidget* panel);
    void showBackups();
    // The summary line: "Working…" while a restore or its undo runs, else the last summary.
    void showSummary();
    // Restore buttons are off while a restore or its undo runs.
    void showBusy();

    // Where the keyboard is among the rows: the backup whose Restore has it (empty: another place
    // in the rows); none when it is not among the rows.
    std::optional<QString> rowFocus() const;
    // While the rows are rebuilt or a restore or its undo runs, the keyboard waits on the list; it
    // then goes back to the Restore it was on, or stays on the list. A keyboard the user moved
    // elsewhere in the window meanwhile stays where they put it. A trash button never gets it by
    // itself.
    void holdRowFocus();
    void returnRowFocus();
    void confirmPending();
    void showFailure();

    const DesignEnvironment& design_;
    BackupsViewModel& model_;
    Confirmations& confirmations_;
    std::shared_ptr<UrlOpener> opener_;
    QUndoStack* undoStack_;
    QStackedWidget* stack_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* list_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowColumn_ = nullptr;
    Divider* summaryDivider_ = nullptr;
    ThemedLabel* summary_ = nullptr;
    QMessageBox* failure_ = nullptr;
    bool confirming_ = false;
    std::optional<QString> heldFocus_;  // rowFocus() while the keyboard waits on the list
};

}  // namespace kelvra
