#pragma once

// Publishing a board as a priced course on the market. Preparing the listing checks the seller's
// payout account, reads the shop handle and the market's categories, counts the concepts that
// go, and drafts the overview, category and tags with the AI provider; a publish run writes the
// course document (uploading the concepts' local media and pointing their links at the uploads)
// and sends it with the listing. Every call blocks and runs on a worker; what it learns on the
// way goes to the caller's listener, on the same worker, in order.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/course_market.h"
#include "domain/entities/node_info.h"
#include "domain/repositories/course_publishing.h"
#include "domain/repositories/diagnostic_log.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

class AIProvider;
class CourseSource;

class PublishCourseUseCase {
public:
    struct Dependencies {
        std::shared_ptr<CoursePublishing> publishing;  // none: nothing can be published
        std::shared_ptr<const CourseSource> courses;
        // The provider the drafts are written with, or none (called on the worker).
        std::function<std::shared_ptr<AIProvider>()> providerResolver;
        std::shared_ptr<DiagnosticLog> logger;  // none: nothing is logged
        // The only folders whose files a course may upload.
        std::vector<std::filesystem::path> mediaFolders;
        TimeSource* clock = nullptr;  // none: the system's
    };

    // What preparing learns, in this order; a step that fails ends the preparation with `failed`.
    struct PrepareListener {
        // The payout account is ready: the shop handle (none: the user has none yet); drafting starts.
        std::function<void(std::optional<std::string> handle)> handle;
        std::function<void(std::vector<std::string> categories)> categories;
        // The concepts that go, of `total`, their formats and the title of the first.
        std::function<void(int included, int total, std::vector<std::string> formats,
                           std::optional<std::string> title)>
            counts;
        // The three drafts, each as soon as it is written (none: nothing usable came back).
        std::function<void(std::optional<std::string>)> overview, category;
        std::function<void(std::optional<std::string>)> tags;  // drafting is over
        // The preparation ended early, or a draft failed: the text for the user.
        std::function<void(std::string message)> failed;
    };

    // The most bytes one media file of a course may have.
    static constexpr std::size_t kMediaFileCap = std::size_t(1) << 30;

    explicit PublishCourseUseCase(Dependencies deps);

    // Prepares the listing of `graphId` for `audience`. `websiteDomain` is named in the payout
    // message. Throws CancellationError when stopped between steps.
    void prepare(const Uuid& graphId, const std::string& audience, const std::string& websiteDomain,
                 const PrepareListener& listener, const std::stop_token& stop) const;

    // The course document of `graphId`. With `includeMedia`, each local media link of a concept
    // in the course is uploaded and replaced by its address (a link that cannot go up is left
    // out, and logged); web links stay. Throws when the board cannot be written.
    std::string courseDocument(const Uuid& graphId, bool includeMedia, const std::stop_token& stop) const;

    // Sends the listing with its document; a failure is a result with the user's text.
    PublishResult send(const CourseListing& listing, const std::string& courseJSON,
                       const CoursePublishing::PublishProgress& progress, const std::stop_token& stop) const;

    // "video", "audio", "text" as the concepts have them, in that order.
    static std::vector<std::string> detectFormats(const std::vector<NodeInfo>& nodes);
    // An AI reply trimmed of white space, then of straight quotes, then of white space; none
    // when nothing is left.
    static std::optional<std::string> cleanDraft(std::string_view reply);
    // A one-line account of an error for the diagnostic log.
    static std::string describe(const std::exception_ptr& error);
    // Whole kilobytes and "%.1f" seconds, the same in every locale.
    static std::string kilobytes(std::size_t bytes);
    static std::string seconds(std::chrono::duration<double> elapsed);

private:
    void log(LogLevel level, const std::string& message,
             const std::optional<std::string>& details = std::nullopt) const;
    TimeSource& clock() const { return deps_.clock ? *deps_.clock : SystemTimeSource::shared(); }

    Dependencies deps_;
};

}  // namespace kelvra
