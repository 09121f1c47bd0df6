// Publishing a board as a course: the sheet's state, and the publishing and poster use cases
// driven on the model's task slots.

#include "presentation/viewmodels/publishing/course_publishing_model.h"

#include <QUrl>

#include <charconv>
#include <cmath>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/entities/course_market.h"
#include "domain/usecases/course_poster_use_case.h"
#include "domain/usecases/publish_course_use_case.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "shared/text.h"

namespace kelvra {

// One publish run: its stop source (the cancel button and the model's end both stop it), its
// start and whether it has ended (progress reports after the end are dropped).
struct CoursePublishingModel::PublishRun {
    // Copies of a stop source share one state, so the copy that a task captures sees the request
    // cancelPublish makes here.
    std::stop_source stop;
    MonotonicTime started;
    // Media choice and price are fixed by startPublish, so editing the sheet during the run
    // changes neither.
    bool includeMedia = true;
    std::int64_t cents = 0;
    bool ended = false;
    bool sheetClosed = false;  // the sheet went while the run was busy (which stopped it)
};

namespace {

constexpr const char* kPrefix = "[publish] ";
constexpr const char* kCancelledText = "Publishing cancelled.";

std::string boardText(const Uuid& id) {
    return text::uppercased(id.toString());
}

std::string yesNo(bool b) {
    return b ? "true" : "false";
}

// The message inside an exception_ptr can only be read by rethrowing it. A null pointer skips the
// throw and, like a thrown value that is not a std::exception, ends at the fallback text.
std::string whatOf(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown error";
}

TimeSource& clockOf(TimeSource* clock) {
    return clock ? *clock : SystemTimeSource::shared();
}

// Stops `run` when `outer` stops (the model's own work slot going away).
struct StopLink {
    // The source is captured by value, which still shares its state with the run. If the outer
    // token is already stopped, the callback runs inside this constructor, so work that starts
    // late sees the stop at once. Destroying the link unregisters the callback, so it must live as
    // long as the work it guards.
    StopLink(const std::stop_token& outer, std::stop_source run)
        : link(outer, [run]() mutable { run.request_stop(); }) {}
    std::stop_callback<std::function<void()>> link;
};

}  // namespace

// status_ is bound through deps_ because the parameter has been moved from by then. This needs
// deps_ to be initialised first and its status to be non-null.
CoursePublishingModel::CoursePublishingModel(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      status_(*deps_.status),
      relay_(ProgressRelay::to(this)),
      tasks_(deps_.pool) {
    connect(
        &status_, &ExportStatusModel::publishSheetRequested, this,
        [this](const Uuid& graphId, const std::string& audience) { openPublishSheet(graphId, audience); });
    // The sheet closed during a run (Escape, its window): the run stops with it, as with Cancel.
    connect(&status_, &ExportStatusModel::showPublishSheetChanged, this, [this] {
        // The signal also comes when the sheet opens, which is ignored here. After Cancel,
        // publishBusy is already false, so closing the sheet then leaves sheetClosed unset and a
        // late answer does not bring the sheet back.
        if (status_.showPublishSheet() || !publishing_.publishBusy || !publishTask_) return;
        publishTask_->sheetClosed = true;
        cancelPublish();
    });
}

CoursePublishingModel::~CoursePublishingModel() = default;

// ---- helpers

std::optional<std::int64_t> CoursePublishingModel::acceptedPriceCents(std::string_view text) {
    // Turns typed dollars into whole cents, and gives nothing unless the entire text is one number
    // within the range. "4.99" and "+4.99" give 499; "$5", "4,99" and "5 " are refused because
    // parsing stops before the end of the text.
    std::string_view number = text;
    // std::from_chars takes no leading plus, so one is removed here; the next check then refuses a
    // second sign, as in "+-5".
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.front() == '+' || number.front() == '-' ||
        std::isspace(static_cast<unsigned char>(number.front())))
        return std::nullopt;
    // Stays 0 when from_chars reports a number out of range, so "1e999" becomes 0 cents and is
    // refused below.
    double value = 0;
    const auto [end, ec] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // A number too large for a double still fails the range check below.
    if (end != number.data() + number.size()) return std::nullopt;
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
    // 19.99 * 100 falls just under 1999 in binary, and a plain cast would give 1998, hence the
    // rounding. As it comes before the range check, "0.996" passes as 100 cents and "50.004" as
    // 5000, while "50.01" gives 5001 and fails.
    const double cents = std::round(value * 100.0);
    // from_chars also parses "inf" and "nan". A nan would slip through both comparisons, so
    // finiteness is tested too, and the cast below always gets a value it can hold.
    if (!std::isfinite(cents) || cents < 100.0 || cents > 5000.0) return std::nullopt;
    return static_cast<std::int64_t>(cents);
}

// Cuts at commas, trims spaces and tabs and drops empty pieces, keeping order and duplicates: "ai,
// ,math " gives "ai" and "math".
std::vector<std::string> CoursePublishingModel::splitTags(std::string_view text) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Clamping npos to the size is what ends the loop: after the last piece start becomes size
        // + 1, whereas npos + 1 would wrap to 0 and begin again.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string_view piece = text.substr(start, comma - start);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
        if (!piece.empty()) tags.emplace_back(piece);
        start = comma + 1;
    }
    return tags;
}

// Wraps `apply` for callers on a pool thread: each call posts copies of its arguments through the
// relay, and `apply` itself runs from that post. type_identity_t keeps `apply` out of deduction,
// so callers name the argument types and can pass a plain lambda.
template <class... Args>
std::function<void(Args...)> CoursePublishingModel::onGuiThread(
    std::type_identity_t<std::function<void(Args...)>> apply) const {
    auto target = std::make_shared<const std::function<void(Args...)>>(std::move(apply));
    return [relay = relay_, target](Args... args) { relay->post([target, args...] { (*target)(args...); }); };
}

void CoursePublishingModel::plog(LogLevel level, const std::string& message,
                                 const std::optional<std::string>& details) const {
    if (deps_.logger) deps_.logger->log(level, LogCategory::export_, kPrefix + message, details);
}

// ---- the listing fields

void CoursePublishingModel::setPublishTitle(std::string value) {
    setField(&PublishingState::publishTitle, std::move(value));
}
void CoursePublishingModel::setPublishOverview(std::string value) {
    setField(&PublishingState::publishOverview, std::move(value));
}
// Kept as typed, valid or not. startPublish checks it through acceptedPriceCents, so a half-typed
// price is no error until then.
void CoursePublishingModel::setPublishPrice(std::string value) {
    setField(&PublishingState::publishPrice, std::move(value));
}
void CoursePublishingModel::setPublishCategory(std::string value) {
    setField(&PublishingState::publishCategory, std::move(value));
}
void CoursePublishingModel::setPublishTags(std::string value) {
    setField(&PublishingState::publishTags, std::move(value));
}
void CoursePublishingModel::setPublishShopHandle(std::string value) {
    setField(&PublishingState::publishShopHandle, std::move(value));
}
void CoursePublishingModel::setPublishOverride(bool value) {
    setField(&PublishingState::publishOverride, value);
}
void CoursePublishingModel::setPublishIncludeMedia(bool value) {
    setField(&PublishingState::publishIncludeMedia, value);
}

// ---- preparing the sheet

void CoursePublishingModel::openPublishSheet(const Uuid& graphId, const std::string& audience) {
    // Clears what the last sheet left before this one is shown, so old texts and results do not
    // appear in it. The override and media choices are not reset here, and the shop handle is
    // replaced only when prepare reports one or its absence.
    setField(&PublishingState::publishGraphId, std::optional<Uuid>(graphId));
    setField(&PublishingState::publishError, std::optional<std::string>());
    setField(&PublishingState::publishSuccess, std::optional<std::string>());
    setField(&PublishingState::publishBusy, false);
    setField(&PublishingState::publishProgress, std::optional<double>());
    setField(&PublishingState::publishProgressLabel, std::string());
    setField(&PublishingState::publishTitle, std::string());
    setField(&PublishingState::publishOverview, std::string());
    setField(&PublishingState::publishCategory, std::string("Other"));
    setField(&PublishingState::publishTags, std::string());
    setField(&PublishingState::publishPrice, std::string());
    setField(&PublishingState::publishFormats, std::vector<std::string>());
    setField(&PublishingState::generating, false);
    setField(&PublishingState::posterState, PosterState{});
    setField(&PublishingState::posterStatusLine, std::string());
    setField(&PublishingState::publishCourseId, std::optional<std::string>());
    status_.setShowPublishSheet(true);

    plog(LogLevel::info, "publish sheet opened",
         "board=" + boardText(graphId) + " audience=" + audience + " \u2014 drafting overview/category/tags");

    // Only the host is passed on, without scheme, port or path. QUrl finds no host in a text
    // without a scheme, so websiteBase must carry one.
    const QUrl site(QString::fromStdString(deps_.websiteBase));
    const std::string domain = site.host().toStdString();
    // Everything the sheet shows is written on the GUI thread, in this order.
    using Listener = PublishCourseUseCase::PrepareListener;
    using Text = std::optional<std::string>;
    // The fields are filled one by one as prepare reports them. The handle report turns generating
    // on, and the tags or the failure report turns it off again.
    Listener listener{
        .handle = onGuiThread<Text>([this](Text handle) {
            setField(&PublishingState::publishShopHandle, handle.value_or(""));
            setField(&PublishingState::publishHandleLocked, handle.has_value());
            setField(&PublishingState::generating, true);
        }),
        .categories = onGuiThread<std::vector<std::string>>([this](std::vector<std::string> categories) {
            setField(&PublishingState::existingCategories, std::move(categories));
        }),
        .counts = onGuiThread<int, int, std::vector<std::string>, Text>(
            [this](int included, int total, std::vector<std::string> formats, Text title) {
                setField(&PublishingState::publishIncludedCount, included);
                setField(&PublishingState::publishTotalCount, total);
                setField(&PublishingState::publishFormats, std::move(formats));
                // Without a title the field keeps what it has, unlike the overview and the tags,
                // which are then emptied.
                if (title) setField(&PublishingState::publishTitle, *title);
            }),
        .overview = onGuiThread<Text>(
            [this](Text overview) { setField(&PublishingState::publishOverview, overview.value_or("")); }),
        .category = onGuiThread<Text>([this](Text category) {
            setField(&PublishingState::publishCategory, category.value_or("Other"));
        }),
        .tags = onGuiThread<Text>([this](Text tags) {
            setField(&PublishingState::publishTags, tags.value_or(""));
            setField(&PublishingState::generating, false);
        }),
        .failed = onGuiThread<std::string>([this](std::string message) {
            setField(&PublishingState::generating, false);
            setField(&PublishingState::publishError, Text(std::move(message)));
        }),
    };
    tasks_.start(
        this,
        [useCase = deps_.publish, graphId, audience, domain, listener = std::move(listener)](
            std::stop_token stop) { useCase->prepare(graphId, audience, domain, listener, stop); },
        [this](TaskResult<void> result) {
            // Work that ended early (stopped, or an unexpected failure) never leaves the drafting on.
            if (!result.ok()) setField(&PublishingState::generating, false);
            // Comes after success and failure alike, so it tells only that preparing is over.
            emit publishPrepared();
        });
}

// ---- the publish run

void CoursePublishingModel::startPublish() {
    // Needs a board from openPublishSheet; without one nothing happens. A refused price ends below
    // with an error in the sheet before a run is made, so neither publishBusy nor publishTask_
    // changes.
    const auto graphId = publishing_.publishGraphId;
    if (!graphId) return;
    const auto cents = acceptedPriceCents(publishing_.publishPrice);
    if (!cents) {
        setField(&PublishingState::publishError,
                 std::optional<std::string>("Set a price between $1.00 and $50.00."));
        plog(LogLevel::warning, "publish blocked: price out of range", publishing_.publishPrice);
        return;
    }
    auto run = std::make_shared<PublishRun>();
    // Monotonic, because it only serves the elapsed times in the log, which a change of the system
    // time must not distort.
    run->started = clockOf(deps_.clock).monotonicNow();
    run->includeMedia = publishing_.publishIncludeMedia;
    run->cents = *cents;
    // Stored before publishBusy goes on, since the handler for a closed sheet needs both to stop
    // the run.
    publishTask_ = run;
    setField(&PublishingState::publishBusy, true);
    setField(&PublishingState::publishError, std::optional<std::string>());
    setField(&PublishingState::publishSuccess, std::optional<std::string>());
    setField(&PublishingState::publishProgress, std::optional<double>(0.2));
    setField(&PublishingState::publishProgressLabel,
             std::string(run->includeMedia ? "Uploading videos & audio\u2026" : "Preparing course\u2026"));
    plog(LogLevel::info, "serialize started",
         "includeMedia=" + yesNo(run->includeMedia) +
             " concepts=" + std::to_string(publishing_.publishIncludedCount) + "/" +
             std::to_string(publishing_.publishTotalCount));
    serializeThen(std::move(run));
}

void CoursePublishingModel::cancelPublish() {
    // Asks the work to stop and does not wait for it. The sheet goes idle at once, while the run's
    // own callback still arrives later, ends the run and emits publishFinished.
    if (publishTask_) publishTask_->stop.request_stop();
    setField(&PublishingState::publishBusy, false);
    setField(&PublishingState::publishProgress, std::optional<double>());
    setField(&PublishingState::publishProgressLabel, std::string());
    setField(&PublishingState::publishError, std::optional<std::string>(kCancelledText));
}

// The run is marked ended even when a newer one has replaced it, which silences its progress. The
// shared fields are cleared only for the current run, so an old run that finishes late cannot
// reset the busy state of a new one.
void CoursePublishingModel::endRun(const std::shared_ptr<PublishRun>& run) {
    run->ended = true;
    if (!isCurrent(run)) return;
    setField(&PublishingState::publishBusy, false);
    setField(&PublishingState::publishProgress, std::optional<double>());
    setField(&PublishingState::publishProgressLabel, std::string());
}

void CoursePublishingModel::serializeThen(std::shared_ptr<PublishRun> run) {
    // The work copies what it needs, since it runs on the pool and must not read publishing_,
    // which the GUI thread changes. The board id is dereferenced unchecked; startPublish has made
    // sure of it.
    tasks_.start(
        this,
        [useCase = deps_.publish, graphId = *publishing_.publishGraphId, includeMedia = run->includeMedia,
         runStop = run->stop](std::stop_token stop) {
            StopLink link(stop, runStop);
            return useCase->courseDocument(graphId, includeMedia, runStop.get_token());
        },
        [this, run](TaskResult<std::string> result) {
            if (!result.ok()) {
                const std::string what = whatOf(result.error());
                const bool current = isCurrent(run);
                endRun(run);
                // A replaced run is still logged and announced below, but must not put its error
                // into a sheet that now shows another run.
                if (current)
                    setField(&PublishingState::publishError,
                             std::optional<std::string>("Couldn't serialize the board."));
                plog(LogLevel::error, "serialize FAILED", what);
                emit publishFinished();
                return;
            }
            std::string json = std::move(result).value();
            plog(LogLevel::info, "serialize finished",
                 PublishCourseUseCase::kilobytes(json.size()) + " KB in " +
                     PublishCourseUseCase::seconds(clockOf(deps_.clock).monotonicNow() - run->started) + "s");
            sendListing(run, std::move(json));
        });
}

void CoursePublishingModel::sendListing(std::shared_ptr<PublishRun> run, std::string courseJSON) {
    CourseListing listing;
    listing.title = publishing_.publishTitle;
    listing.overview = publishing_.publishOverview;
    listing.priceCents = run->cents;
    listing.category = publishing_.publishCategory;
    listing.tags = splitTags(publishing_.publishTags);
    listing.sourceBoardUUID = boardText(*publishing_.publishGraphId);
    listing.override = publishing_.publishOverride;
    listing.authorHandle = text::trimmed(publishing_.publishShopHandle);
    // A cancel can arrive after the document was built, when the serializing task no longer looks
    // at its token. Checking again here keeps the listing from being sent.
    if (run->stop.stop_requested()) {
        if (isCurrent(run)) {
            endRun(run);
            setField(&PublishingState::publishError, std::optional<std::string>(kCancelledText));
        }
        // endRun has done this for the current run; a replaced one is marked here.
        run->ended = true;
        plog(LogLevel::info, "publish cancelled");
        emit publishFinished();
        return;
    }
    plog(LogLevel::info, "publish POST /api/courses",
         PublishCourseUseCase::kilobytes(courseJSON.size()) + " KB override=" + yesNo(listing.override) +
             " price=" + std::to_string(run->cents) + "c");
    // Progress after the run ended (or once another run started) is dropped.
    auto progress = onGuiThread<double, std::string>([this, run](double fraction, std::string label) {
        if (run->ended || !isCurrent(run)) return;
        setField(&PublishingState::publishProgress, std::optional<double>(fraction));
        setField(&PublishingState::publishProgressLabel, std::move(label));
    });
    tasks_.start(
        this,
        [useCase = deps_.publish, runStop = run->stop, progress = std::move(progress),
         listing = std::move(listing), courseJSON = std::move(courseJSON)](std::stop_token stop) {
            StopLink link(stop, runStop);
            return useCase->send(
                listing, courseJSON,
                [&progress](double fraction, const std::string& label) { progress(fraction, label); },
                runStop.get_token());
        },
        [this, run](TaskResult<PublishResult> outcome) {
            // A thrown error is turned into a result with a message, so it takes the same path as
            // a refusal from the server. `answered` remembers the difference for the reopening
            // check at the end.
            PublishResult result;
            const bool answered = outcome.ok();
            if (answered)
                result = std::move(outcome).value();
            else
                result.serverMessage = "Network error \u2014 check your connection and try again.";
            const bool current = isCurrent(run);
            endRun(run);
            // The server's texts as one bounded line each, however long the answer made them.
            const auto quoted = [](const std::optional<std::string>& text, const char* none) {
                return text ? text::boundedLine(*text, BackendError::kUserTextLimit) : std::string(none);
            };
            plog(LogLevel::info, "publish response",
                 "courseId=" + quoted(result.courseId, "nil") + " status=" + quoted(result.status, "nil") +
                     " updated=" + yesNo(result.updated) +
                     " message=" + quoted(result.serverMessage, "none") + " total " +
                     PublishCourseUseCase::seconds(clockOf(deps_.clock).monotonicNow() - run->started) + "s");
            if (current) {
                // The id and the message are handled independently: with both, the id is stored
                // and the poster started although an error text follows. The id must be set first,
                // because runPosterFlow reads it and returns without one.
                if (result.courseId) {
                    setField(&PublishingState::publishCourseId, result.courseId);
                    runPosterFlow();
                }
                if (result.serverMessage) {
                    setField(&PublishingState::publishError, result.serverMessage);
                } else {
                    // Only this exact status gives the review texts; a missing or different one is
                    // reported as live.
                    const bool review = result.status == std::optional<std::string>("pending_review");
                    std::string text =
                        review ? (result.updated
                                      ? "Resubmitted for review. You'll get an email once it's approved."
                                      : "Submitted for review! You'll get an email once it's "
                                        "approved \u2014 then it goes live on the Market.")
                               : (result.updated ? "Course updated on the Market."
                                                 : "Published! It's now live on the Market.");
                    setField(&PublishingState::publishSuccess, std::optional<std::string>(std::move(text)));
                }
                // Stopped by closing the sheet, yet the listing reached (or may have reached) the
                // Market: the sheet comes back to say so.
                const bool mayBeListed =
                    result.courseId ||
                    (answered && result.serverMessage != std::optional<std::string>(kCancelledText));
                // For example, a refusal by the server or an answer with neither id nor message
                // reopens the closed sheet. The cancelled text without an id keeps it shut, and so
                // does a thrown error.
                if (run->sheetClosed && mayBeListed && !status_.showPublishSheet())
                    status_.setShowPublishSheet(true);
            }
            emit publishFinished();
        });
}

// ---- the poster

void CoursePublishingModel::regeneratePoster() {
    if (publishing_.posterState.kind == PosterState::Kind::generating || !publishing_.publishCourseId) return;
    runPosterFlow();
}

void CoursePublishingModel::runPosterFlow() {
    if (!publishing_.publishCourseId) return;
    if (publishing_.posterState.kind == PosterState::Kind::generating) return;
    // Set before the task starts, so a second call made meanwhile returns at the check above and
    // two posters are not made at once.
    setField(&PublishingState::posterState, PosterState{PosterState::Kind::generating, {}});

    auto status = onGuiThread<std::string>(
        [this](std::string line) { setField(&PublishingState::posterStatusLine, std::move(line)); });
    // The request copies the title, overview and board as they stand now, so later edits in the
    // sheet do not reach this poster.
    tasks_.start(
        this,
        [useCase = deps_.poster, status = std::move(status),
         request = CoursePosterUseCase::Request{.courseId = *publishing_.publishCourseId,
                                                .title = publishing_.publishTitle,
                                                .overview = publishing_.publishOverview,
                                                .graphId = publishing_.publishGraphId}](
            std::stop_token stop) { return useCase->run(request, status, stop); },
        [this](TaskResult<CoursePosterUseCase::Outcome> result) {
            if (result.ok()) {
                const auto outcome = std::move(result).value();
                setField(&PublishingState::posterStatusLine, std::string());
                // A task that ran to its end can still bring a failure: an outcome that is not
                // ready becomes `failed`, with its own text.
                setField(&PublishingState::posterState,
                         PosterState{outcome.ready ? PosterState::Kind::ready : PosterState::Kind::failed,
                                     outcome.text});
            } else if (publishing_.posterState.kind == PosterState::Kind::generating) {
                // Here the task gave no outcome. The state is touched only while it still says
                // generating, so one that was replaced in the meantime is not overwritten by this
                // failure.
                setField(&PublishingState::posterStatusLine, std::string());
                setField(&PublishingState::posterState,
                         PosterState{PosterState::Kind::failed,
                                     CoursePosterUseCase::failureMessage(result.error())});
            }
            emit posterFinished();
        });
}

}  // namespace kelvra
