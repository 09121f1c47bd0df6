#pragma once

// The export model of the run: the commands that write the workspace or one board to a file the
// user picks (JSON, PDF, Markdown) and read a workspace or board file back in, each as one undo
// step. Every command asks for its file through ExportPanels, runs its store and file work on a
// worker while `isBusy` is set, and leaves a one-line result in `lastSummary` or a one-line
// failure in `errorMessage` (logged first). A command never throws.
//
// The same object publishes a board as a priced course on the market: it prepares the publish
// sheet (payout account, shop handle, categories, counts and AI drafts of the listing), runs the
// publish with its media uploads, and draws and attaches the course's poster. Its fields change on
// the GUI thread only; `publishingChanged` tells of every real change.

#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/services/diagnostics/analytics_service.h"
#include "domain/repositories/diagnostic_log.h"
#include "presentation/tasks/task_group.h"
#include "presentation/viewmodels/export/export_panels.h"
#include "presentation/viewmodels/navigation/export_status_model.h"
#include "presentation/viewmodels/workspace/board_exports.h"
#include "shared/task.h"
#include "shared/uuid.h"

class QDate;
class QThreadPool;
class QUndoStack;

namespace kelvra {

class AIProvider;
class APIKeyStore;
class BackendAPIClient;
class ProgressRelay;
struct AIRequest;
struct NodeInfo;
class DeleteBoardUseCase;
class DiagnosticLog;
class ExportService;
class ImportService;
class PDFExportService;
struct ImportResult;
struct MapSnapshot;

class ExportViewModel : public ExportStatusModel, public BoardExports {
    Q_OBJECT
public:
    // The most bytes an import reads: a longer file fails at once.
    static constexpr std::size_t kImportSizeCap = std::size_t(256) << 20;

    // ---- publishing: services
    // The poster's image bytes for a prompt, drawn with the key the store holds for "openai".
    using PosterGenerator =
        std::function<std::string(const std::string& prompt, APIKeyStore& keyStore, std::stop_token stop)>;
    struct PosterLimits {
        std::chrono::duration<double> serverAttempt{115};
        std::chrono::duration<double> generation{240};
    };
    struct PublishingServices {
        std::shared_ptr<BackendAPIClient> apiClient;  // none: nothing can be published
        // The provider the drafts are written with, or none (called on a worker).
        std::function<std::shared_ptr<AIProvider>()> providerResolver;
        std::shared_ptr<APIKeyStore> keyStore;  // none: no own-key poster
        PosterGenerator posterGenerator;
        // The service's website ("https://host"); its domain is named in the payout message.
        std::string websiteBase;
        // The only folders whose files a course may upload; empty: the app's media folders.
        std::vector<std::filesystem::path> mediaFolders;
        PosterLimits posterLimits;
        TimeSource* clock = nullptr;  // none: the system's
    };

    struct Dependencies {
        std::shared_ptr<const ExportService> exportService;
        std::shared_ptr<const ImportService> importService;
        std::shared_ptr<const PDFExportService> pdfExportService;
        std::shared_ptr<const DeleteBoardUseCase> deleteBoardUseCase;
        // Called on the GUI thread after an import and after its undo (the library reloads).
        std::function<void()> onWorkspaceChanged;
        std::shared_ptr<DiagnosticLog> logger;        // none: nothing is logged
        std::shared_ptr<AnalyticsService> analytics;  // none: no usage event is recorded
        ExportPanels* panels = nullptr;               // must outlive the model
        std::function<QDate()> today;                 // none: the system's date
        QThreadPool* pool = nullptr;                  // none: the global pool
        std::size_t importSizeCap = kImportSizeCap;
        PublishingServices publishing;
    };

    // What importing an owned course gave: the first board it made, or the text for the user.
    struct CourseImportResult {
        std::optional<Uuid> graphId;
        std::optional<std::string> message;
    };

    // Thrown by withTimeout when the time runs out first.
    class PosterFlowTimeout : public std::runtime_error {
    public:
        PosterFlowTimeout() : std::runtime_error("The operation timed out.") {}
    };

    // The poster of a course being published.
    struct PosterState {
        enum class Kind { idle, generating, ready, failed };
        Kind kind = Kind::idle;
        std::string text;  // ready: the poster's address; failed: the failure text
        friend bool operator==(const PosterState&, const PosterState&) = default;
    };

    // The listing of a course being published, as typed, and its upload.
    struct PublishingState {
        std::optional<Uuid> publishGraphId;
        std::string publishTitle, publishOverview, publishPrice, publishTags, publishShopHandle;
        std::string publishCategory = "Other";
        bool publishHandleLocked = false;
        bool publishOverride = true;
        bool publishIncludeMedia = true;
        bool publishBusy = false;
        std::optional<double> publishProgress;
        std::string publishProgressLabel;
        bool generating = false;
        std::optional<std::string> publishError, publishSuccess;
        std::vector<std::string> existingCategories, publishFormats;
        int publishIncludedCount = 0, publishTotalCount = 0;
        PosterState posterState;
        std::string posterStatusLine;
        std::optional<std::string> publishCourseId;
    };

    explicit ExportViewModel(Dependencies deps, QObject* parent = nullptr);
    ~ExportViewModel() override;

    const std::optional<std::string>& lastSummary() const { return lastSummary_; }
    void setLastSummary(std::optional<std::string> summary);
    const PublishingState& publishing() const { return publishing_; }

    // ---- publishing a board as a course
    // The most bytes one media file of a course may have.
    static constexpr std::size_t kMediaFileCap = std::size_t(1) << 30;

    // Resets the listing, shows the publish sheet at once, then fills it on a worker: payout
    // account, shop handle, categories, counts, formats and the three AI drafts.
    void openPublishSheet(const Uuid& graphId, const std::string& audience) override;
    // The listing fields as the sheet edits them.
    void setPublishTitle(std::string value);
    void setPublishOverview(std::string value);
    void setPublishPrice(std::string value);
    void setPublishCategory(std::string value);
    void setPublishTags(std::string value);
    void setPublishShopHandle(std::string value);
    void setPublishOverride(bool value);
    void setPublishIncludeMedia(bool value);
    // Starts a publish run of the listing (returns at once).
    void startPublish();
    // Stops the current run: "Publishing cancelled." at once; the run ends at its next check.
    void cancelPublish();
    // Draws the poster again after it failed or to replace it; nothing while one is drawn.
    void regeneratePoster();

    // The price text in whole cents, rounded to the nearest cent, when it lies in 100…5000;
    // nothing for any other text. The text must be a plain decimal number ("." separator,
    // optional exponent), nothing before or after it.
    static std::optional<std::int64_t> acceptedPriceCents(std::string_view text);
    // The tags of a comma-separated text: each piece trimmed of spaces and tabs, empty ones left out.
    static std::vector<std::string> splitTags(std::string_view text);
    // "video", "audio", "text" as the concepts have them, in that order.
    static std::vector<std::string> detectFormats(const std::vector<NodeInfo>& nodes);
    // An AI reply trimmed of white space, then of straight quotes, then of white space; none
    // when nothing is left.
    static std::optional<std::string> cleanDraft(std::string_view reply);
    // A one-line account of an error for the diagnostic log.
    static std::string describe(const std::exception_ptr& error);
    // The user's text of a failed poster.
    static std::string posterFailureMessage(const std::exception_ptr& error);
    // Whole kilobytes and "%.1f" seconds, the same in every locale.
    static std::string kilobytes(std::size_t bytes);
    static std::string seconds(std::chrono::duration<double> elapsed);

    // Every board with content as one workspace document. Refused while a command runs: no
    // panel, no event.
    void exportWorkspaceJSON();
    void exportMapPDF(const Uuid& graphId, const std::optional<Uuid>& nodeId) override;
    void exportMapMarkdown(const Uuid& graphId, const std::optional<Uuid>& nodeId) override;
    void exportBoardJSON(const Uuid& graphId) override;
    // A chosen file's boards added to the store; the undo step "Import Workspace" / "Import
    // Board" goes on `undoStack` (the issuing window's; none: no undo step). A stack destroyed
    // while the import runs gets nothing.
    void importWorkspace(QUndoStack* undoStack);
    void importBoard(QUndoStack* undoStack);

    // Downloads an owned course's board document (the course id goes into the request as one
    // path segment), imports it, marks each new board a purchased course, reloads the library
    // and sets the summary; `done` gets the outcome on the GUI thread. Records no undo step and
    // leaves the busy state alone. The run goes on when its caller goes away.
    void importOwnedCourse(const std::string& courseId, std::function<void(CourseImportResult)> done);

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

    // Runs `operation` on a thread of its own and waits on the calling thread (a worker, never
    // the GUI thread) for whichever ends first: the operation (its value, or its own error) or
    // `seconds` of `clock`'s time (PosterFlowTimeout; the operation is asked to stop). The call
    // returns only once the operation has ended: one that ignores its stop token holds it.
    template <class T>
    static T withTimeout(std::chrono::duration<double> seconds, std::function<T(std::stop_token)> operation,
                         TimeSource& clock = SystemTimeSource::shared());

signals:
    void lastSummaryChanged();
    // A field of `publishing()` changed.
    void publishingChanged();
    // The publish sheet's preparation, a publish run or a poster flow ended (tests wait for it).
    void publishPrepared();
    void publishFinished();
    void posterFinished();
    // A command succeeded (or an import was undone) with this result; sent every time, also
    // when the text repeats the last one.
    void succeeded(const QString& summary);
    // Work of a command delivered (tests wait for it).
    void commandFinished();

private:
    void importFile(QUndoStack* undoStack, const char* what, const char* actionName);
    void undoImport(std::vector<Uuid> graphIds);
    friend class ImportUndoCommand;

    // Runs `work` on a worker; on success hands its value to `success` (which returns the
    // summary), on failure logs "<what> failed" and sets the error text. Clears the busy state
    // at the end either way; `markBusy` sets it first.
    template <class T>
    void run(bool markBusy, const char* what, std::function<T(std::stop_token)> work,
             std::function<std::optional<std::string>(T&)> success);
    void fail(const std::string& logMessage, const std::exception_ptr& error);
    void summarize(std::string summary);
    void record(AnalyticsService::Event event);
    void fetchSnapshotThen(const Uuid& graphId, const std::optional<Uuid>& nodeId,
                           std::function<void(std::shared_ptr<const MapSnapshot>)> next);

    // ---- publishing
    struct PublishRun;
    template <class F>
    void setField(F PublishingState::*field, F value);
    void plog(LogLevel level, const std::string& text,
              const std::optional<std::string>& details = std::nullopt) const;
    void serializeThen(std::shared_ptr<PublishRun> run);
    void sendListing(std::shared_ptr<PublishRun> run, std::string courseJSON);
    void endRun(const std::shared_ptr<PublishRun>& run);
    bool isCurrent(const std::shared_ptr<PublishRun>& run) const { return run == publishTask_; }
    void runPosterFlow();

    Dependencies deps_;
    std::optional<std::string> lastSummary_;
    PublishingState publishing_;
    std::shared_ptr<PublishRun> publishTask_;
    std::shared_ptr<ProgressRelay> relay_;
    TaskGroup tasks_;
};

template <class F>
void ExportViewModel::setField(F PublishingState::*field, F value) {
    if (publishing_.*field == value) return;
    publishing_.*field = std::move(value);
    emit publishingChanged();
}

template <class T>
T ExportViewModel::withTimeout(std::chrono::duration<double> seconds,
                               std::function<T(std::stop_token)> operation, TimeSource& clock) {
    struct Outcome {
        std::mutex mutex;
        std::optional<T> value;
        std::exception_ptr error;
        std::stop_source finished;
    };
    auto outcome = std::make_shared<Outcome>();
    std::jthread runner([outcome, operation = std::move(operation)](std::stop_token stop) {
        try {
            T value = operation(stop);
            std::lock_guard lock(outcome->mutex);
            outcome->value.emplace(std::move(value));
        } catch (...) {
            std::lock_guard lock(outcome->mutex);
            outcome->error = std::current_exception();
        }
        outcome->finished.request_stop();
    });
    bool timedOut = false;
    try {
        clock.sleepFor(std::chrono::duration_cast<std::chrono::nanoseconds>(seconds),
                       outcome->finished.get_token());
        timedOut = true;
    } catch (const CancellationError&) {
        // The operation ended first.
    }
    runner.request_stop();
    runner.join();
    if (timedOut) throw PosterFlowTimeout();
    std::lock_guard lock(outcome->mutex);
    if (outcome->error) std::rethrow_exception(outcome->error);
    if (!outcome->value) throw PosterFlowTimeout();
    return std::move(*outcome->value);
}

}  // namespace kelvra
