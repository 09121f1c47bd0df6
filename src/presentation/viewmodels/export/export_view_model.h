#pragma once

// The export model of the run: the commands that write the workspace or one board to a file the
// user picks (JSON, PDF, Markdown) and read a workspace or board file back in, each as one undo
// step. Every command asks for its file through ExportPanels, runs its store and file work on a
// worker while the export status's `isBusy` is set, and leaves a one-line result in `lastSummary`
// or a one-line failure in the status's `errorMessage` (logged first). A command never throws.
// Publishing a board as a course is CoursePublishingModel's; importing a bought course is
// OwnedCourseImportModel's.

#include <QObject>

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/analytics_event.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/usecases/undo_import_use_case.h"
#include "presentation/tasks/task_group.h"
#include "presentation/viewmodels/export/export_panels.h"
#include "presentation/viewmodels/export/import_undo.h"
#include "presentation/viewmodels/workspace/board_exports.h"
#include "shared/uuid.h"

class QDate;
class QThreadPool;
class QUndoStack;

namespace kelvra {

class DeleteBoardUseCase;
class DiagnosticLog;
class ExportStatusModel;
struct ImportResult;
struct MapSnapshot;
class PdfExporter;
class UsageEventLog;
class WorkspaceExporter;
class WorkspaceImporter;

class ExportViewModel : public QObject, public BoardExports {
    Q_OBJECT
public:
    // The most bytes an import reads: a longer file fails at once.
    static constexpr std::size_t kImportSizeCap = std::size_t(256) << 20;

    struct Dependencies {
        std::shared_ptr<const WorkspaceExporter> exportService;
        std::shared_ptr<const WorkspaceImporter> importService;
        std::shared_ptr<const PdfExporter> pdfExportService;
        std::shared_ptr<const DeleteBoardUseCase> deleteBoardUseCase;
        // Called on the GUI thread after an import and after its undo (the library reloads).
        std::function<void()> onWorkspaceChanged;
        std::shared_ptr<DiagnosticLog> logger;     // none: nothing is logged
        std::shared_ptr<UsageEventLog> analytics;  // none: no usage event is recorded
        ExportPanels* panels = nullptr;            // must outlive the model
        std::function<QDate()> today;              // none: the system's date
        QThreadPool* pool = nullptr;               // none: the global pool
        std::size_t importSizeCap = kImportSizeCap;
        // The busy state, progress and failure the main window shows; must outlive the model.
        ExportStatusModel* status = nullptr;
        // Marks the boards an import added and tells which changed before its undo; none: the
        // undo removes every board of the import without a look.
        std::shared_ptr<const UndoImportUseCase> undoImport;
        // Holds the automatic backups while an import or its undo runs; none: nothing is held.
        std::function<std::shared_ptr<void>()> holdBackups;
        // Called on the GUI thread with the boards an undo removed, before onWorkspaceChanged.
        std::function<void(const std::vector<Uuid>&)> onBoardsRemoved;
        // Called on the worker once an import or the removal of its undo ends, whatever the
        // outcome: gives back the memory the work held. None: nothing is given back.
        std::function<void()> releaseMemory;
    };
    // Asked on the GUI thread before an undo would remove boards changed since their import.
    using AskBeforeUndo = ImportUndo::AskBeforeUndo;

    explicit ExportViewModel(Dependencies deps, QObject* parent = nullptr);
    ~ExportViewModel() override;

    const std::optional<std::string>& lastSummary() const { return lastSummary_; }
    void setLastSummary(std::optional<std::string> summary);

    // Every board with content as one workspace document. Refused while a command runs: no
    // panel, no event.
    void exportWorkspaceJSON();
    void exportMapPDF(const Uuid& graphId, const std::optional<Uuid>& nodeId) override;
    void exportMapMarkdown(const Uuid& graphId, const std::optional<Uuid>& nodeId) override;
    void exportBoardJSON(const Uuid& graphId) override;
    // A chosen file's boards added to the store, the file read board by board; the undo step
    // "Import Workspace" / "Import Board" goes on `undoStack` (the issuing window's; none: no undo
    // step). A stack destroyed while the import runs gets nothing. Undoing removes the boards the
    // import added, all in one unit of store work, while the export status is busy; when some
    // changed since, the user is asked first (no question asker: the changed ones are kept), and
    // a cancelled or failed undo puts the step back. Destroying the model (quitting) stops an
    // import or an undo between boards, the store left as it was before.
    void importWorkspace(QUndoStack* undoStack);
    void importBoard(QUndoStack* undoStack);
    void setAskBeforeUndo(AskBeforeUndo ask) { undo_.setAskBeforeUndo(std::move(ask)); }

    // The default file name's stem for a concept title: each of / \ ? % * | " < > : becomes "-",
    // white space and line ends are trimmed from both ends, then each space becomes "_".
    static std::string fileStem(const std::string& title);
    // "Solvarine_Export_" + the date as yyyy-MM-dd in the user's locale + ".json".
    static std::string workspaceExportName(const QDate& day);
    // The one-line user text of a caught error.
    static std::string userMessage(const std::exception_ptr& error);
    // "Imported n map(s) with m concept(s)."
    static std::string importSummary(const ImportResult& result);
    // "Undid import (n map(s) removed)."
    static std::string undoSummary(std::size_t count);

signals:
    void lastSummaryChanged();
    // A command succeeded (or an import was undone) with this result; sent every time, also
    // when the text repeats the last one.
    void succeeded(const QString& summary);
    // Work of a command delivered (tests wait for it).
    void commandFinished();

private:
    void importFile(QUndoStack* undoStack, const char* what, const char* actionName);

    // Runs `work` on a worker; on success hands its value to `success` (which returns the
    // summary), on failure logs "<what> failed" and sets the error text. Clears the busy state
    // at the end either way; `markBusy` sets it first.
    template <class T>
    void run(bool markBusy, const char* what, std::function<T(std::stop_token)> work,
             std::function<std::optional<std::string>(T&)> success);
    void fail(const std::string& logMessage, const std::exception_ptr& error);
    void summarize(std::string summary);
    void record(AnalyticsEvent event);
    void fetchSnapshotThen(const Uuid& graphId, const std::optional<Uuid>& nodeId,
                           std::function<void(std::shared_ptr<const MapSnapshot>)> next);

    Dependencies deps_;
    ExportStatusModel& status_;
    std::optional<std::string> lastSummary_;
    ImportUndo undo_;
    TaskGroup tasks_;
};

}  // namespace kelvra
