#pragma once

// Publishing a board as a priced course on the market: the model prepares the publish sheet
// (payout account, shop handle, categories, counts and AI drafts of the listing), runs the
// publish with its media uploads, and draws and attaches the course's poster. The main window's
// export status asks for the sheet (`publishSheetRequested`) and shows it. Its fields change on
// the GUI thread only; `publishingChanged` tells of every real change.

#include <QObject>

#include <chrono>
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

#include "domain/repositories/diagnostic_log.h"
#include "presentation/tasks/task_group.h"
#include "shared/task.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class AIProvider;
class APIKeyStore;
class BackendAPIClient;
class ExportService;
class ExportStatusModel;
class ProgressRelay;
struct NodeInfo;

class CoursePublishingModel : public QObject {
    Q_OBJECT
public:
    // The poster's image bytes for a prompt, drawn with the key the store holds for "openai".
    using PosterGenerator =
        std::function<std::string(const std::string& prompt, APIKeyStore& keyStore, std::stop_token stop)>;
    struct PosterLimits {
        std::chrono::duration<double> serverAttempt{115};
        std::chrono::duration<double> generation{240};
    };

    struct Dependencies {
        // Raises the publish sheet and asks for it; must outlive the model.
        ExportStatusModel* status = nullptr;
        std::shared_ptr<const ExportService> exportService;
        std::shared_ptr<DiagnosticLog> logger;        // none: nothing is logged
        QThreadPool* pool = nullptr;                  // none: the global pool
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

    // The most bytes one media file of a course may have.
    static constexpr std::size_t kMediaFileCap = std::size_t(1) << 30;

    explicit CoursePublishingModel(Dependencies deps, QObject* parent = nullptr);
    ~CoursePublishingModel() override;

    const PublishingState& publishing() const { return publishing_; }

    // Resets the listing, shows the publish sheet at once, then fills it on a worker: payout
    // account, shop handle, categories, counts, formats and the three AI drafts.
    void openPublishSheet(const Uuid& graphId, const std::string& audience);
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

    // Runs `operation` on a thread of its own and waits on the calling thread (a worker, never
    // the GUI thread) for whichever ends first: the operation (its value, or its own error) or
    // `seconds` of `clock`'s time (PosterFlowTimeout; the operation is asked to stop). The call
    // returns only once the operation has ended: one that ignores its stop token holds it.
    template <class T>
    static T withTimeout(std::chrono::duration<double> seconds, std::function<T(std::stop_token)> operation,
                         TimeSource& clock = SystemTimeSource::shared());

signals:
    // A field of `publishing()` changed.
    void publishingChanged();
    // The publish sheet's preparation, a publish run or a poster flow ended (tests wait for it).
    void publishPrepared();
    void publishFinished();
    void posterFinished();

private:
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
    ExportStatusModel& status_;
    PublishingState publishing_;
    std::shared_ptr<PublishRun> publishTask_;
    std::shared_ptr<ProgressRelay> relay_;
    TaskGroup tasks_;
};

template <class F>
void CoursePublishingModel::setField(F PublishingState::*field, F value) {
    if (publishing_.*field == value) return;
    publishing_.*field = std::move(value);
    emit publishingChanged();
}

template <class T>
T CoursePublishingModel::withTimeout(std::chrono::duration<double> seconds,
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
