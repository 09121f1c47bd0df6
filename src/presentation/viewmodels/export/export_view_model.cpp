/*
 * Carries each export or import from a file panel to a worker and back to the main window's
 * status. The single-board exports first load a snapshot through fetchSnapshotThen, because the
 * suggested file name comes from its root title; the workspace export and the imports open their
 * panel straight away. Once a path is chosen, run starts the work, turns the outcome into a
 * summary or a logged failure, and clears the busy state. Work lambdas capture services and
 * values, not the model; only the callbacks that receive their results touch its state.
 */
#include "presentation/viewmodels/export/export_view_model.h"

#include <QDate>
#include <QLocale>
#include <QPointer>
#include <QUndoStack>

#include <utility>

#include "domain/entities/export_error.h"
#include "domain/entities/import_error.h"
#include "domain/entities/map_snapshot.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/repositories/pdf_exporter.h"
#include "domain/repositories/usage_event_log.h"
#include "domain/repositories/workspace_exporter.h"
#include "domain/repositories/workspace_importer.h"
#include "domain/usecases/delete_board_use_case.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "shared/files.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Adds a plain "s" for every count but 1: 1 gives "1 map", 0 gives "0 maps". Words with an
// irregular plural don't fit.
std::string plural(std::size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Writes the bytes atomically; any failure is the export's write failure.
void writeExport(const std::filesystem::path& path, std::string_view bytes) {
    try {
        files::writeAtomically(path, bytes);
    } catch (const std::exception&) {
        // Callers build the bytes in the argument, before this function is entered, so an
        // exporter's own error keeps its type; only a std::exception from the write itself turns
        // into writeFailed.
        throw ExportError::writeFailed();
    }
}

// Rethrows the stored exception to reach its what() text. A null pointer, or an exception not
// derived from std::exception, falls through to the fixed sentence.
std::string description(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "An unknown error occurred.";
}

std::string quoted(const std::string& title) {
    return "\u201C" + title + "\u201D";
}

// Calls `release` when it goes, however the work it guards ends.
struct ReleaseAtEnd {
    // A reference, not a copy, so the function must outlive the guard; importFile keeps it in the
    // work lambda's own capture.
    const std::function<void()>& release;
    ~ReleaseAtEnd() {
        if (release) release();
    }
};

}  // namespace

// A null deps.status isn't allowed, since status_ is bound by dereferencing it. status_, undo_ and
// tasks_ are all built from deps_, so deps_ must stay declared before them in the class. The undo
// reports through the same status and summary as the commands.
ExportViewModel::ExportViewModel(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      status_(*deps_.status),
      undo_(
          ImportUndo::Dependencies::of(deps_),
          {.work = "import",
           .setBusy = [this](bool busy) { status_.setBusy(busy); },
           .failed = [this](const std::exception_ptr& error) { status_.setErrorMessage(userMessage(error)); },
           .succeeded = [this](const std::string& summary) { summarize(summary); },
           .finished = [this] { emit commandFinished(); }}),
      tasks_(deps_.pool) {}

ExportViewModel::~ExportViewModel() = default;

void ExportViewModel::setLastSummary(std::optional<std::string> summary) {
    if (summary == lastSummary_) return;
    lastSummary_ = std::move(summary);
    emit lastSummaryChanged();
}

// Works byte by byte, which leaves UTF-8 titles intact because no byte of a multi-byte character
// equals one of these ASCII signs. Trimming must come before the underscores, or outer spaces
// would survive as "_". For example, " AI: Maths" becomes " AI- Maths", then "AI- Maths", then
// "AI-_Maths".
std::string ExportViewModel::fileStem(const std::string& title) {
    std::string dashed;
    dashed.reserve(title.size());
    for (char c : title) {
        switch (c) {
            case '/':
            case '\\':
            case '?':
            case '%':
            case '*':
            case '|':
            case '"':
            case '<':
            case '>':
            case ':':
                dashed.push_back('-');
                break;
            default:
                dashed.push_back(c);
        }
    }
    std::string out = text::trimmed(dashed);
    for (char& c : out)
        if (c == ' ') c = '_';
    return out;
}

std::string ExportViewModel::workspaceExportName(const QDate& day) {
    return "Solvarine_Export_" + QLocale::system().toString(day, QStringLiteral("yyyy-MM-dd")).toStdString() +
           ".json";
}

// The error must not be null: unlike description, this rethrows without a check. ExportError kinds
// without a text of their own leave the switch and end, like exceptions of other types, in the
// general line with the description appended.
std::string ExportViewModel::userMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ExportError& e) {
        switch (e.kind()) {
            case ExportError::Kind::missingRoot:
                return "This map has no root concept and can't be exported.";
            case ExportError::Kind::emptyWorkspace:
                return "There's nothing to export yet \u2014 create a knowledge map first.";
            case ExportError::Kind::pdfGenerationFailed:
                return "Couldn't generate the PDF.";
            case ExportError::Kind::writeFailed:
                return "Couldn't write the file. Check the destination is writable.";
            default:
                break;
        }
    } catch (const ImportError& e) {
        if (e.kind() == ImportError::Kind::newerVersion)
            return "This file was exported from a newer version of Kelvra.";
        return "Unable to read this file. It may be corrupted.";
    } catch (...) {
    }
    return "Something went wrong: " + description(error);
}

// One map and 12 concepts give "Imported 1 map with 12 concepts."
std::string ExportViewModel::importSummary(const ImportResult& result) {
    return "Imported " + plural(static_cast<std::size_t>(result.mapsImported), "map") + " with " +
           plural(static_cast<std::size_t>(result.nodesImported), "concept") + ".";
}

std::string ExportViewModel::undoSummary(std::size_t count) {
    return UndoImportUseCase::summary("import", count, 0);
}

void ExportViewModel::record(AnalyticsEvent event) {
    if (deps_.analytics) deps_.analytics->log(event);
}

// The text is stored before succeeded goes out, so a slot that reads lastSummary() already finds
// the new one.
void ExportViewModel::summarize(std::string summary) {
    setLastSummary(summary);
    emit succeeded(QString::fromStdString(summary));
}

// The log gets the exception's own text, the status the wording for the user. Needs a non-null
// error, because userMessage rethrows it.
void ExportViewModel::fail(const std::string& logMessage, const std::exception_ptr& error) {
    if (deps_.logger)
        deps_.logger->log(LogLevel::error, LogCategory::export_, logMessage, description(error));
    status_.setErrorMessage(userMessage(error));
}

template <class T>
void ExportViewModel::run(bool markBusy, const char* what, std::function<T(std::stop_token)> work,
                          std::function<std::optional<std::string>(T&)> success) {
    // Callers pass false when they have already set the busy state themselves; it is cleared at
    // the end in both cases.
    if (markBusy) status_.setBusy(true);
    // The name is copied into a std::string because the callback runs after this call has
    // returned.
    tasks_.start(this, std::move(work),
                 [this, what = std::string(what), success = std::move(success)](TaskResult<T> result) {
                     if (result.ok()) {
                         // A success callback that returns nothing ends the command without a
                         // summary.
                         if (auto summary = success(result.value())) summarize(std::move(*summary));
                     } else {
                         fail(what + " failed", result.error());
                     }
                     // The summary or error text is in place before the busy state drops, and
                     // commandFinished comes last, so its listeners see the final state.
                     status_.setBusy(false);
                     status_.setProgress(std::nullopt);
                     emit commandFinished();
                 });
}

// On success the duty to emit commandFinished passes to next, which meets it by emitting on a
// cancelled panel or by calling run. The busy state stays untouched during the load.
void ExportViewModel::fetchSnapshotThen(const Uuid& graphId, const std::optional<Uuid>& nodeId,
                                        std::function<void(std::shared_ptr<const MapSnapshot>)> next) {
    tasks_.start(
        this,
        [service = deps_.exportService, graphId, nodeId](std::stop_token) {
            // Shared and const, so the callbacks and the PDF work can hold one snapshot without
            // copying it.
            return std::make_shared<const MapSnapshot>(service->fetchMap(graphId, nodeId));
        },
        [this, next = std::move(next)](TaskResult<std::shared_ptr<const MapSnapshot>> result) {
            if (!result.ok()) {
                fail("Loading map for export failed", result.error());
                // next isn't called after a failure, so the command's end is announced here.
                emit commandFinished();
                return;
            }
            next(std::move(result).value());
        });
}

void ExportViewModel::exportWorkspaceJSON() {
    if (status_.isBusy()) return;
    // Set before the panel opens rather than by run: a modal panel can keep delivering events, and
    // a second workspace export started meanwhile is then refused by the check above.
    status_.setBusy(true);
    // Recorded before the panel, so a cancelled export counts too.
    record(AnalyticsEvent::exportWorkspace);
    const QDate day = deps_.today ? deps_.today() : QDate::currentDate();
    const auto path = deps_.panels->save(
        {.defaultName = workspaceExportName(day),
         .type = ExportPanels::FileType::json,
         .title = "Export All Maps (Workspace Backup)",
         .message = "Exports all maps with content as a single JSON file. Empty boards are skipped."});
    // run is never reached after a cancel, so the busy state must be cleared here; otherwise every
    // later workspace export would be refused.
    if (!path) {
        status_.setBusy(false);
        status_.setProgress(std::nullopt);
        return;
    }
    run<bool>(
        false, "Workspace export",
        [service = deps_.exportService, path = *path](std::stop_token) {
            writeExport(path, service->exportWorkspace());
            // The value carries no meaning: run needs some result type to hand to the success
            // callback, and failures travel as exceptions.
            return true;
        },
        [path = *path](bool&) -> std::optional<std::string> {
            return "Exported workspace to " + path.filename().string() + ".";
        });
}

void ExportViewModel::exportMapPDF(const Uuid& graphId, const std::optional<Uuid>& nodeId) {
    record(AnalyticsEvent::exportPDF);
    fetchSnapshotThen(graphId, nodeId, [this](std::shared_ptr<const MapSnapshot> snapshot) {
        const auto path =
            deps_.panels->save({.defaultName = fileStem(snapshot->root.title) + "_KnowledgeMap.pdf",
                                .type = ExportPanels::FileType::pdf,
                                .title = std::nullopt,
                                .message = std::nullopt});
        // Nothing has set the busy state yet, so a cancel only has to announce the end.
        if (!path) return emit commandFinished();
        run<bool>(
            true, "PDF export",
            [pdf = deps_.pdfExportService, snapshot, path = *path](std::stop_token stop) {
                // Drawn from the snapshot already loaded, so the PDF, its suggested name and the
                // summary share one state of the map.
                writeExport(path, pdf->makePDF(*snapshot, stop));
                return true;
            },
            [title = snapshot->root.title](bool&) -> std::optional<std::string> {
                return "Exported " + quoted(title) + " to PDF.";
            });
    });
}

void ExportViewModel::exportMapMarkdown(const Uuid& graphId, const std::optional<Uuid>& nodeId) {
    fetchSnapshotThen(graphId, nodeId, [this, graphId, nodeId](std::shared_ptr<const MapSnapshot> snapshot) {
        const auto path = deps_.panels->save({.defaultName = fileStem(snapshot->root.title) + ".md",
                                              .type = ExportPanels::FileType::markdown,
                                              .title = std::nullopt,
                                              .message = std::nullopt});
        if (!path) return emit commandFinished();
        run<bool>(
            true, "Markdown export",
            [service = deps_.exportService, graphId, nodeId, path = *path](std::stop_token) {
                // The exporter gets the ids, not the snapshot, which here supplies only the
                // suggested name and the title in the summary.
                writeExport(path, service->exportMarkdown(graphId, nodeId));
                return true;
            },
            [title = snapshot->root.title](bool&) -> std::optional<std::string> {
                return "Exported " + quoted(title) + " to Markdown.";
            });
    });
}

void ExportViewModel::exportBoardJSON(const Uuid& graphId) {
    record(AnalyticsEvent::exportWorkspace);
    fetchSnapshotThen(graphId, std::nullopt, [this, graphId](std::shared_ptr<const MapSnapshot> snapshot) {
        const auto path =
            deps_.panels->save({.defaultName = fileStem(snapshot->root.title) + ".json",
                                .type = ExportPanels::FileType::json,
                                .title = "Export Board",
                                .message = "Exports this board (concepts, chat, and notes) as a JSON file."});
        if (!path) return emit commandFinished();
        run<bool>(
            true, "Board export",
            [service = deps_.exportService, graphId, path = *path](std::stop_token) {
                writeExport(path, service->exportBoardJSON(graphId));
                return true;
            },
            [title = snapshot->root.title, path = *path](bool&) -> std::optional<std::string> {
                // Names the file without its folder: a path ending in "maps/Plan.json" shows as
                // "Plan.json".
                return "Exported " + quoted(title) + " to " + path.filename().string() + ".";
            });
    });
}

void ExportViewModel::importWorkspace(QUndoStack* undoStack) {
    importFile(undoStack, "Workspace import", "Import Workspace");
}

void ExportViewModel::importBoard(QUndoStack* undoStack) {
    importFile(undoStack, "Board import", "Import Board");
}

// Shared by both import commands, which differ only in the log name and the undo step's label. A
// cancelled panel ends it before anything is started or signalled.
void ExportViewModel::importFile(QUndoStack* undoStack, const char* what, const char* actionName) {
    const auto path = deps_.panels->open();
    if (!path) return;
    // The issuing window may close while the import runs: its stack is then gone and the import
    // gets no undo step.
    QPointer<QUndoStack> stack(undoStack);
    // The boards as the import left them, marked on the worker right after it.
    auto marked = std::make_shared<std::vector<ImportedBoard>>();
    // Fills the shared list on the worker and passes the result through unchanged. The success
    // callback reads the list only after the work has ended, so the two never use it at once.
    // Without an undo use case it stays empty.
    auto mark = [undo = deps_.undoImport, marked](ImportResult result, std::stop_token stop) {
        if (undo) *marked = undo->mark(result.importedGraphIds, stop);
        return result;
    };
    run<ImportResult>(
        true, what,
        [service = deps_.importService, path = *path, cap = deps_.importSizeCap, mark,
         release = deps_.releaseMemory](std::stop_token stop) {
            // Declared first and so destroyed last: the release runs after the file source is
            // gone, and also when the import throws.
            const ReleaseAtEnd releasing{release};
            // The file is read board by board, once to be checked and once as it is stored.
            const WorkspaceImporter::OpenSource open = files::documentReadings(path, cap);
            return mark(service->importWorkspace(open, stop), stop);
        },
        [this, stack, marked, hold = undo_.holdBackups(),
         actionName = QString::fromUtf8(actionName)](ImportResult& result) -> std::optional<std::string> {
            // The captured hold isn't used in this body; it lives as long as the callback does.
            // The marks can be moved out because nothing reads them afterwards, while the result
            // must stay usable for importSummary below.
            undo_.push(stack, actionName, result.importedGraphIds, std::move(*marked));
            // Called once the undo step has been handed over, and before run announces the
            // summary.
            if (deps_.onWorkspaceChanged) deps_.onWorkspaceChanged();
            return importSummary(result);
        });
}

}  // namespace kelvra
