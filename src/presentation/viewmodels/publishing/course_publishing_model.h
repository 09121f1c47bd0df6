#pragma once

// Publishing a board as a priced course on the market: the model prepares the publish sheet
// (payout account, shop handle, categories, counts and AI drafts of the listing), runs the
// publish with its media uploads, and draws and attaches the course's poster. The main window's
// export status asks for the sheet (`publishSheetRequested`) and shows it. Its fields change on
// the GUI thread only; `publishingChanged` tells of every real change.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "domain/repositories/diagnostic_log.h"
#include "presentation/tasks/task_group.h"
#include "shared/task.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class CoursePosterUseCase;
class ExportStatusModel;
class ProgressRelay;
class PublishCourseUseCase;

class CoursePublishingModel : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        // Raises the publish sheet and asks for it; must outlive the model.
        ExportStatusModel* status = nullptr;
        // The workflow: preparing the listing, the publish run, the poster.
        std::shared_ptr<const PublishCourseUseCase> publish;
        std::shared_ptr<const CoursePosterUseCase> poster;
        std::shared_ptr<DiagnosticLog> logger;  // none: nothing is logged
        QThreadPool* pool = nullptr;            // none: the global pool
        // The service's website ("https://host"); its domain is named in the payout message.
        std::string websiteBase;
        TimeSource* clock = nullptr;  // none: the system's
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
    // Stops the current run: "Publishing cancelled." at once; the run ends at its next check. The
    // sheet closing during a run stops it too; when the listing reached the Market all the same
    // (or may have, being on its way), the sheet shows again to say so.
    void cancelPublish();
    // Draws the poster again after it failed or to replace it; nothing while one is drawn.
    void regeneratePoster();

    // The price text in whole cents, rounded to the nearest cent, when it lies in 100…5000;
    // nothing for any other text. The text must be a plain decimal number ("." separator,
    // optional exponent), nothing before or after it.
    static std::optional<std::int64_t> acceptedPriceCents(std::string_view text);
    // The tags of a comma-separated text: each piece trimmed of spaces and tabs, empty ones left out.
    static std::vector<std::string> splitTags(std::string_view text);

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
    // Hands each value the work sends to `apply` on the GUI thread, through the relay (nothing
    // once the model is gone). Built on the GUI thread: the work holds the function, not the model.
    template <class... Args>
    std::function<void(Args...)> onGuiThread(std::type_identity_t<std::function<void(Args...)>> apply) const;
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

}  // namespace kelvra
