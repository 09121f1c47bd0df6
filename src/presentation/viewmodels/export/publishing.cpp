// Publishing a board as a course: the sheet's preparation, the publish run and its media uploads.

#include <QUrl>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>
#include <utility>

#include "data/backend/account_endpoints.h"
#include "data/backend/backend_api_client.h"
#include "data/backend/market_endpoints.h"
#include "data/backend/publish_endpoints.h"
#include "data/media/media_folders.h"
#include "data/services/workspace/export_service.h"
#include "data/services/workspace/map_snapshot.h"
#include "domain/entities/backend_error.h"
#include "domain/entities/media_provider_error.h"
#include "domain/entities/node_info.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/export/course_publishing_model.h"
#include "presentation/viewmodels/navigation/export_status_model.h"
#include "shared/files.h"
#include "shared/text.h"

namespace kelvra {

// One publish run: its stop source (the cancel button and the model's end both stop it), its
// start and whether it has ended (progress reports after the end are dropped).
struct CoursePublishingModel::PublishRun {
    std::stop_source stop;
    // Both the serialize time and the total in the log are measured from here.
    MonotonicTime started;
    // This and the price are fixed when the run starts, so changing them in the sheet afterwards
    // doesn't touch a run under way.
    bool includeMedia = true;
    std::int64_t cents = 0;
    bool ended = false;
};

namespace {

constexpr const char* kPrefix = "[publish] ";

// Not just for the log: the listing sends this upper-case form as its source board id, so changing
// the case changes what the server receives.
std::string boardText(const Uuid& id) {
    return text::uppercased(id.toString());
}

std::string yesNo(bool b) {
    return b ? "true" : "false";
}

// The full text of an error for the log, without the shortening and the backend wording of
// describe().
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
    // Copies of a stop source share one state, so stopping the captured copy stops the run itself.
    // If `outer` has already stopped, the callback runs at once. The lambda is mutable because
    // request_stop() is not const.
    StopLink(const std::stop_token& outer, std::stop_source run)
        : link(outer, [run]() mutable { run.request_stop(); }) {}
    std::stop_callback<std::function<void()>> link;
};

// Decides what the media step leaves alone: a link accepted here stays in the course as it is,
// anything else is treated as a local file. The host is required, so a bare "http:" doesn't pass.
bool isWebLink(const std::string& link) {
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// The lower-cased extensions of the files a course carries; the upload names one of
// "mp4", "m4a", "mp3", "png".
constexpr std::array<std::string_view, 8> kMediaExtensions{"mp4", "m4v", "mov", "m4a",
                                                           "mp3", "aac", "wav", "png"};

// "Clip.MP4" gives "mp4"; a name without an extension gives an empty string. The cast to unsigned
// char matters because tolower is undefined for negative values, which bytes outside ASCII can be.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Compares whole path components, not characters, so "/media/video2/a.mp4" is not inside
// "/media/video". Both paths must already be canonical, or ".." and links would defeat the
// comparison. The folder itself doesn't count as inside.
bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    auto f = file.begin();
    for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
        if (d->empty()) continue;  // a trailing separator
        if (f == file.end() || *f != *d) return false;
    }
    return f != file.end();
}

// The local file a course may upload for `link`: a regular file inside one of `folders`, reached
// without leaving them through links, with one of the media extensions. Anything else throws
// with the reason.
std::filesystem::path uploadableMediaFile(const std::string& link,
                                          const std::vector<std::filesystem::path>& folders) {
    std::filesystem::path path;
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    // Links come as file URLs or as plain absolute paths. A URL goes through toLocalFile(), which
    // decodes escapes such as "%20"; a plain path is taken literally.
    if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
        path = url.toLocalFile().toStdString();
    } else if (!link.empty() && link.front() == '/') {
        path = link;
    } else {
        throw std::runtime_error("not a local file or web address");
    }
    // A file URL can still yield an empty or relative path, which would otherwise be looked up
    // from the process's working directory.
    if (path.empty() || !path.is_absolute()) throw std::runtime_error("not a local file or web address");
    std::error_code ec;
    // Resolves links and ".." before the folder check, so it judges where the file really lies. It
    // also fails for a path that doesn't exist.
    const auto real = std::filesystem::canonical(path, ec);
    if (ec) throw std::runtime_error("file not found");
    bool inside = false;
    for (const auto& folder : folders) {
        // The folders are resolved too, since one of them may itself be reached through a link and
        // would then not match the resolved file. A folder that can't be resolved, such as one not
        // yet created, is passed over.
        const auto root = std::filesystem::canonical(folder, ec);
        if (!ec && isInside(real, root)) inside = true;
    }
    if (!inside) throw std::runtime_error("not in the app's media folders");
    // symlink_status doesn't follow a link, so something other than a plain file at the resolved
    // path is refused, a directory named "x.mp4" included.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(real, ec)))
        throw std::runtime_error("not a regular file");
    // Taken from the resolved file, so a link named "a.mp4" that points to "notes.txt" is judged
    // as "txt" and refused.
    const std::string ext = lowerExtension(real);
    if (std::find(kMediaExtensions.begin(), kMediaExtensions.end(), ext) == kMediaExtensions.end())
        throw std::runtime_error("not a media file (." + ext + ")");
    return real;
}

}  // namespace

// The status model is dereferenced here and so must be set, and the export service is used later
// without a check. The client, logger, clock and provider resolver may be missing: the code that
// uses them tests for null.
CoursePublishingModel::CoursePublishingModel(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      status_(*deps_.status),
      relay_(ProgressRelay::to(this)),
      tasks_(deps_.pool) {
    // The sheet opens through this signal, so other parts can ask for it by way of the status
    // model without knowing this one.
    connect(
        &status_, &ExportStatusModel::publishSheetRequested, this,
        [this](const Uuid& graphId, const std::string& audience) { openPublishSheet(graphId, audience); });
}

CoursePublishingModel::~CoursePublishingModel() = default;

// ---- helpers

std::optional<std::int64_t> CoursePublishingModel::acceptedPriceCents(std::string_view text) {
    // from_chars doesn't take a leading plus, so one is dropped by hand. What follows must not
    // start with another sign or a space: "+5" is read as 5, while "+-5" and " 5" are refused.
    std::string_view number = text;
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.front() == '+' || number.front() == '-' ||
        std::isspace(static_cast<unsigned char>(number.front())))
        return std::nullopt;
    double value = 0;
    // Parsing is independent of the locale: the decimal mark is a point, so "4,99" stops at the
    // comma and is refused by the check that the whole text was used. "1e1" is accepted and means
    // 10.
    const auto [end, ec] =
        std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // A number too large for a double still fails the range check below.
    if (end != number.data() + number.size()) return std::nullopt;
    // On overflow from_chars leaves `value` at 0, so "1e999" becomes 0 cents and falls under the
    // minimum.
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return std::nullopt;
    // Rounding comes before the cast because products are rarely exact: 19.99 * 100 comes out just
    // under 1999 and would be cut to 1998. The limits, 100 and 5000 cents, are inclusive and apply
    // to the rounded figure, so "50.004" passes as 5000. "inf" and "nan" parse but fail the finite
    // test.
    const double cents = std::round(value * 100.0);
    if (!std::isfinite(cents) || cents < 100.0 || cents > 5000.0) return std::nullopt;
    return static_cast<std::int64_t>(cents);
}

std::vector<std::string> CoursePublishingModel::splitTags(std::string_view text) {
    std::vector<std::string> tags;
    std::size_t start = 0;
    // The `<=` lets the piece after the last comma be handled even when it is empty. For "a, b"
    // the first comma is at 1, giving "a"; the next search finds none and is capped at 4, giving
    // "b"; start becomes 5 and the loop ends.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        std::string_view piece = text.substr(start, comma - start);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t')) piece.remove_suffix(1);
        // Blank pieces vanish, so "a,,b" gives two tags and an empty text none. Duplicates are
        // kept.
        if (!piece.empty()) tags.emplace_back(piece);
        start = comma + 1;
    }
    return tags;
}

// One node with a given kind is enough to list it, and the order is fixed whatever the order of
// the nodes. Links count by being present, text only when it isn't empty.
std::vector<std::string> CoursePublishingModel::detectFormats(const std::vector<NodeInfo>& nodes) {
    bool video = false, audio = false, textual = false;
    for (const auto& node : nodes) {
        video = video || node.videoTutorialURL.has_value();
        audio = audio || node.audioNarrationURL.has_value();
        textual = textual || (node.content && !node.content->empty());
    }
    std::vector<std::string> formats;
    if (video) formats.emplace_back("video");
    if (audio) formats.emplace_back("audio");
    if (textual) formats.emplace_back("text");
    return formats;
}

// Models like to wrap a short answer in quotes. The text is trimmed, quote marks at both ends are
// removed however many there are, and it is trimmed again for spaces that stood inside them.
// Quotes in the middle stay, but a closing apostrophe goes too. An answer with nothing left gives
// nullopt, so the caller can use its own default.
std::optional<std::string> CoursePublishingModel::cleanDraft(std::string_view reply) {
    std::string s = text::trimmed(reply);
    std::string_view v = s;
    while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
    std::string out = text::trimmed(v);
    if (out.empty()) return std::nullopt;
    return out;
}

// The wording for log details, shared with the poster flow. Backend errors are caught ahead of
// std::exception so that their status and kind aren't lost to the general text.
std::string CoursePublishingModel::describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const BackendError& e) {
        switch (e.kind()) {
            case BackendError::Kind::server:
                return "HTTP " + std::to_string(e.status()) + (e.message().empty() ? "" : ": " + e.message());
            case BackendError::Kind::unauthenticated:
                return "not logged in (401)";
            case BackendError::Kind::network:
                return "network error (connection lost or request timed out)";
            default:
                return text::graphemePrefix(e.what(), 200);
        }
    } catch (const std::exception& e) {
        return text::graphemePrefix(e.what(), 200);
    } catch (...) {
    }
    return "unknown error";
}

// Whole kilobytes, rounded down: 1535 bytes give "1" and 1023 give "0".
std::string CoursePublishingModel::kilobytes(std::size_t bytes) {
    return std::to_string(bytes / 1024);
}

// One decimal with a point in every locale, so 12.34 seconds become "12.3". Should the number not
// fit the buffer, the log shows "0.0" rather than failing the run.
std::string CoursePublishingModel::seconds(std::chrono::duration<double> elapsed) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), elapsed.count(),
                                         std::chars_format::fixed, 1);
    if (ec != std::errc()) return "0.0";
    return std::string(buffer.data(), end);
}

// For code on the GUI thread. The workers capture the logger instead and add the prefix
// themselves, so they don't go through the model.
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
// Kept as typed, even when it is no valid price; it is parsed when publishing starts.
void CoursePublishingModel::setPublishPrice(std::string value) {
    setField(&PublishingState::publishPrice, std::move(value));
}
void CoursePublishingModel::setPublishCategory(std::string value) {
    setField(&PublishingState::publishCategory, std::move(value));
}
// One comma-separated text, split into single tags when the listing is built.
void CoursePublishingModel::setPublishTags(std::string value) {
    setField(&PublishingState::publishTags, std::move(value));
}
void CoursePublishingModel::setPublishShopHandle(std::string value) {
    setField(&PublishingState::publishShopHandle, std::move(value));
}
// Read when the listing is built, after the board is serialized, so unlike the price it can still
// change while media uploads.
void CoursePublishingModel::setPublishOverride(bool value) {
    setField(&PublishingState::publishOverride, value);
}
void CoursePublishingModel::setPublishIncludeMedia(bool value) {
    setField(&PublishingState::publishIncludeMedia, value);
}

// ---- preparing the sheet

void CoursePublishingModel::openPublishSheet(const Uuid& graphId, const std::string& audience) {
    // Clears what an earlier board left behind before the sheet is shown. The shop handle, the
    // override and the choice to include media are not reset here and keep their last values until
    // something sets them.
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

    // Just the host is needed, for the message that sends the user to the payouts page.
    const QUrl site(QString::fromStdString(deps_.websiteBase));
    const std::string domain = site.host().toStdString();
    auto relay = relay_;
    tasks_.start(
        this,
        [this, relay, graphId, audience, domain, client = deps_.apiClient, exporter = deps_.exportService,
         resolver = deps_.providerResolver, logger = deps_.logger](std::stop_token stop) {
            // Everything the sheet shows is written on the GUI thread, in this order, through the relay.
            auto post = [relay](std::function<void()> write) { relay->post(std::move(write)); };
            std::optional<ConnectStatus> status;
            if (client) status = MarketEndpoints(client).fetchConnectStatus(stop);
            // A missing client, a failed lookup and an account that can't take charges yet all end
            // here with the same message. The returns in this worker are normal ends, so
            // publishPrepared is still emitted. Past this point `client` is known to be set.
            if (!status || status->chargesEnabled != true) {
                post([this, domain] {
                    setField(&PublishingState::publishError,
                             std::optional<std::string>(
                                 "Connect your Stripe account first (Account \u2192 Payouts on " + domain +
                                 "), then try again."));
                });
                return;
            }
            const auto handle = AccountEndpoints(client).fetchProfileHandle(stop);
            post([this, handle] {
                // A handle already in the profile fills the field and locks it; without one the
                // field is emptied and left open for typing.
                setField(&PublishingState::publishShopHandle, handle.value_or(""));
                setField(&PublishingState::publishHandleLocked, handle.has_value());
                setField(&PublishingState::generating, true);
            });

            // Runs on a thread of its own while the map is read below, so the two waits overlap.
            // An exception in it comes out at get() and ends the preparation through the
            // completion handler.
            auto categoriesRequest = std::async(std::launch::async, [client, stop] {
                return MarketEndpoints(client).fetchCourseCategories(stop);
            });
            std::vector<NodeInfo> all;
            try {
                // A map that can't be read isn't fatal: `all` stays empty and the preparation goes
                // on, to a total of 0 if nothing else supplies nodes.
                all = exporter->fetchMap(graphId).nodes;
            } catch (const std::exception& e) {
                if (logger)
                    logger->log(LogLevel::error, LogCategory::export_, "Loading map for export failed",
                                e.what());
            }
            auto categories = categoriesRequest.get();
            post([this, categories] { setField(&PublishingState::existingCategories, categories); });

            std::vector<NodeInfo> included;
            try {
                // If the selection can't be worked out, the whole board is taken as included.
                included = exporter->includedCourseNodes(graphId);
            } catch (const std::exception&) {
                included = all;
            }
            // Counts, formats and title are worked out here on the worker and captured as values;
            // the posted step merely writes them. With no included nodes the title isn't written,
            // so it stays as it is.
            post([this, includedCount = int(included.size()), total = int(all.size()),
                  formats = detectFormats(included),
                  title = included.empty() ? std::optional<std::string>()
                                           : std::optional(included.front().title)] {
                setField(&PublishingState::publishIncludedCount, includedCount);
                setField(&PublishingState::publishTotalCount, total);
                setField(&PublishingState::publishFormats, formats);
                if (title) setField(&PublishingState::publishTitle, *title);
            });

            // Drafting is a convenience: without a provider the sheet stays usable, with the
            // counts and title filled in and the rest left for the user to type.
            const std::shared_ptr<AIProvider> provider = resolver ? resolver() : nullptr;
            if (!provider) {
                post([this] {
                    setField(&PublishingState::generating, false);
                    setField(&PublishingState::publishError,
                             std::optional<std::string>(
                                 "Configure an AI provider to draft the course description, "
                                 "or type it manually below."));
                });
                return;
            }
            bool keyOk = false;
            try {
                // A check that throws is treated like a missing key, so it leads to the message
                // below instead of ending the task with an error.
                keyOk = provider->validateAPIKey();
            } catch (const std::exception&) {
            }
            if (!keyOk) {
                post([this] {
                    setField(&PublishingState::generating, false);
                    setField(&PublishingState::publishError,
                             std::optional<std::string>(
                                 "No AI key set \u2014 the course description can't be drafted. Add an "
                                 "OpenAI key in "
                                 "Settings \u2192 AI Provider, or type the description manually below."));
                });
                return;
            }
            std::vector<std::string> titles;
            titles.reserve(included.size());
            for (const auto& node : included) titles.push_back(node.title);
            // A failed request and an empty reply both come back as nullopt, so one bad draft
            // costs one field and the next is still tried.
            auto draft = [&](const AIRequest& request) -> std::optional<std::string> {
                try {
                    return cleanDraft(provider->generate(request, stop).text);
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            };
            // The three drafts run one after another and each is posted as soon as it is there, so
            // the sheet fills in step by step. Drafting is switched off together with the last
            // one.
            const auto overview = draft(PromptBuilder::buildCourseOverview(titles, audience, ""));
            post([this, overview] { setField(&PublishingState::publishOverview, overview.value_or("")); });
            // The existing categories go into the prompt, and "Other", the value the sheet opened
            // with, covers a draft that fails.
            const auto category = draft(PromptBuilder::buildCourseCategory(titles, categories, ""));
            post([this, category] {
                setField(&PublishingState::publishCategory, category.value_or("Other"));
            });
            const auto tags = draft(PromptBuilder::buildCourseTags(titles, ""));
            post([this, tags] {
                setField(&PublishingState::publishTags, tags.value_or(""));
                setField(&PublishingState::generating, false);
            });
        },
        [this](TaskResult<void> result) {
            // Work that ended early (stopped, or an unexpected failure) never leaves the drafting on.
            if (!result.ok()) setField(&PublishingState::generating, false);
            // Emitted after an early return or a failure as well, so a listener mustn't take it to
            // mean that the drafts are there.
            emit publishPrepared();
        });
}

// ---- the publish run

void CoursePublishingModel::startPublish() {
    const auto graphId = publishing_.publishGraphId;
    if (!graphId) return;
    // Checked before a run exists: a refused price sets the error, leaves an earlier run's state
    // alone and emits no publishFinished.
    const auto cents = acceptedPriceCents(publishing_.publishPrice);
    if (!cents) {
        setField(&PublishingState::publishError,
                 std::optional<std::string>("Set a price between $1.00 and $50.00."));
        plog(LogLevel::warning, "publish blocked: price out of range", publishing_.publishPrice);
        return;
    }
    // Shared by the task lambdas, so it outlives its place in `publishTask_` if a newer run takes
    // over. Late results then check isCurrent() before they write to the sheet.
    auto run = std::make_shared<PublishRun>();
    run->started = clockOf(deps_.clock).monotonicNow();
    run->includeMedia = publishing_.publishIncludeMedia;
    run->cents = *cents;
    publishTask_ = run;
    setField(&PublishingState::publishBusy, true);
    setField(&PublishingState::publishError, std::optional<std::string>());
    setField(&PublishingState::publishSuccess, std::optional<std::string>());
    // A fixed starting share for the serialize step, which reports no progress of its own; the
    // fractions from the publish request replace it later.
    setField(&PublishingState::publishProgress, std::optional<double>(0.2));
    setField(&PublishingState::publishProgressLabel,
             std::string(run->includeMedia ? "Uploading videos & audio\u2026" : "Preparing course\u2026"));
    plog(LogLevel::info, "serialize started",
         "includeMedia=" + yesNo(run->includeMedia) +
             " concepts=" + std::to_string(publishing_.publishIncludedCount) + "/" +
             std::to_string(publishing_.publishTotalCount));
    serializeThen(std::move(run));
}

// Resets the sheet at once without waiting for the worker, which may take a while to notice the
// stop. `publishTask_` stays set, and the handlers of the step under way still end the run.
void CoursePublishingModel::cancelPublish() {
    if (publishTask_) publishTask_->stop.request_stop();
    setField(&PublishingState::publishBusy, false);
    setField(&PublishingState::publishProgress, std::optional<double>());
    setField(&PublishingState::publishProgressLabel, std::string());
    setField(&PublishingState::publishError, std::optional<std::string>("Publishing cancelled."));
}

void CoursePublishingModel::endRun(const std::shared_ptr<PublishRun>& run) {
    // Set even for a run that is no longer current, so progress reports still queued for it are
    // dropped. The sheet is cleared just for the current run, or an old one would wipe a newer
    // one's progress.
    run->ended = true;
    if (!isCurrent(run)) return;
    setField(&PublishingState::publishBusy, false);
    setField(&PublishingState::publishProgress, std::optional<double>());
    setField(&PublishingState::publishProgressLabel, std::string());
}

// First half of a run: serializes the board on a worker, uploading local media on the way, then
// passes the JSON to sendListing() on the GUI thread.
void CoursePublishingModel::serializeThen(std::shared_ptr<PublishRun> run) {
    std::vector<std::filesystem::path> folders = deps_.mediaFolders;
    if (folders.empty())
        folders = {media::mediaFolderPath(media::MediaFolder::video),
                   media::mediaFolderPath(media::MediaFolder::audio),
                   media::mediaFolderPath(media::MediaFolder::audioCache)};
    // Stays empty when media is left out; the exporter is told so by `includeMedia` as well.
    ExportService::MediaResolver resolver;
    if (run->includeMedia) {
        auto client = deps_.apiClient;
        // Handed to the exporter, which runs inside the task, so what it needs is captured by
        // value and the model itself isn't touched. The token is the run's own: cancelling reaches
        // an upload in progress.
        resolver = [client, logger = deps_.logger, base = client ? client->baseURL().text() : std::string(),
                    folders, stop = run->stop.get_token(),
                    clock = &clockOf(deps_.clock)](const NodeInfo& node) {
            // The links are changed in a copy, so the node passed in keeps its local ones.
            NodeInfo copy = node;
            // Changes `link` in place. An unset or web link is left alone; a local one becomes the
            // address of its upload, or is removed if anything goes wrong, so no path from this
            // machine ends up in the course.
            auto resolve = [&](std::optional<std::string>& link, const char* kind, const char* defaultExt) {
                if (!link || isWebLink(*link)) return;
                const auto started = clock->monotonicNow();
                // The raw link stands in for the name until the file is accepted, so a refused
                // link can still be recognized in the log.
                std::string fileName = *link;
                std::optional<std::string> address;
                std::exception_ptr failure;
                try {
                    const auto file = uploadableMediaFile(*link, folders);
                    fileName = file.filename().string();
                    std::string ext = lowerExtension(file);
                    // More kinds of file are accepted than the upload has names for, so the others
                    // go under the default of their slot: a "mov" video as "mp4", a "wav"
                    // narration as "m4a".
                    if (ext != "mp4" && ext != "m4a" && ext != "mp3" && ext != "png") ext = defaultExt;
                    // Tested after the file check, so a bad file is reported as such, and before
                    // reading, so no file is loaded when it can't be sent.
                    if (!client) throw std::runtime_error("not signed in");
                    const std::string bytes = files::readDocument(file, kMediaFileCap);
                    const std::string path =
                        PublishEndpoints(client).uploadCourseMediaData(bytes, ext, {}, stop);
                    // The server answers with a path that is appended to the base address. The
                    // joined result is parsed strictly before it goes into the course; if it isn't
                    // a full address, the upload counts as failed.
                    const QUrl joined(QString::fromStdString(base + path), QUrl::StrictMode);
                    if (joined.isValid() && !joined.scheme().isEmpty())
                        address = base + path;
                    else
                        throw std::runtime_error("the returned address is not valid: " + path);
                } catch (...) {
                    // Caught for this one link, so a failed upload costs the course that link and
                    // not the whole publish. A cancelled upload ends here too; the run itself is
                    // stopped later, in sendListing().
                    failure = std::current_exception();
                }
                const std::string elapsed = seconds(clock->monotonicNow() - started);
                const std::string head =
                    "node=" + text::graphemePrefix(node.title, 50) + " " + kind + " " + fileName;
                if (address) {
                    if (logger)
                        logger->log(LogLevel::info, LogCategory::export_,
                                    std::string(kPrefix) + "media upload ok",
                                    head + " -> " + *address + " in " + elapsed + "s");
                } else if (logger) {
                    logger->log(LogLevel::info, LogCategory::export_,
                                std::string(kPrefix) + "media upload FAILED",
                                head + " -> nil (link stripped) \u2014 " + describe(failure) + " in " +
                                    elapsed + "s");
                }
                // Empty after a failure, which is what strips the link.
                link = address;
            };
            resolve(copy.videoTutorialURL, "video", "mp4");
            resolve(copy.audioNarrationURL, "audio", "m4a");
            return copy;
        };
    }
    tasks_.start(
        this,
        [exporter = deps_.exportService, graphId = *publishing_.publishGraphId,
         includeMedia = run->includeMedia, resolver = std::move(resolver),
         runStop = run->stop](std::stop_token stop) {
            // The exporter isn't given a stop token, so a stop acts through the uploads, which use
            // the run's. The link passes the task's own stop on to them.
            StopLink link(stop, runStop);
            return exporter->exportCourseJSON(graphId, includeMedia, resolver);
        },
        [this, run](TaskResult<std::string> result) {
            // The sheet gets a general message and the log the cause. An older run leaves the
            // sheet alone but is still logged and still emits publishFinished.
            if (!result.ok()) {
                const std::string what = whatOf(result.error());
                const bool current = isCurrent(run);
                endRun(run);
                if (current)
                    setField(&PublishingState::publishError,
                             std::optional<std::string>("Couldn't serialize the board."));
                plog(LogLevel::error, "serialize FAILED", what);
                emit publishFinished();
                return;
            }
            std::string json = std::move(result).value();
            plog(LogLevel::info, "serialize finished",
                 kilobytes(json.size()) + " KB in " +
                     seconds(clockOf(deps_.clock).monotonicNow() - run->started) + "s");
            sendListing(run, std::move(json));
        });
}

void CoursePublishingModel::sendListing(std::shared_ptr<PublishRun> run, std::string courseJSON) {
    CourseListing listing;
    // The fields are read now, not when publishing began, so edits made during serialization are
    // included. The price is the exception: it comes from the run, where it was checked.
    listing.title = publishing_.publishTitle;
    listing.overview = publishing_.publishOverview;
    listing.priceCents = run->cents;
    listing.category = publishing_.publishCategory;
    listing.tags = splitTags(publishing_.publishTags);
    listing.sourceBoardUUID = boardText(*publishing_.publishGraphId);
    listing.override = publishing_.publishOverride;
    listing.authorHandle = text::trimmed(publishing_.publishShopHandle);
    // A cancel during serialization is noticed here, since the export can finish normally after
    // it. Nothing has been posted yet, so no course is created or changed.
    if (run->stop.stop_requested()) {
        if (isCurrent(run)) {
            endRun(run);
            setField(&PublishingState::publishError, std::optional<std::string>("Publishing cancelled."));
        }
        run->ended = true;
        plog(LogLevel::info, "publish cancelled");
        emit publishFinished();
        return;
    }
    plog(LogLevel::info, "publish POST /api/courses",
         kilobytes(courseJSON.size()) + " KB override=" + yesNo(listing.override) +
             " price=" + std::to_string(run->cents) + "c");
    auto relay = relay_;
    tasks_.start(
        this,
        [this, relay, run, client = deps_.apiClient, listing = std::move(listing),
         courseJSON = std::move(courseJSON)](std::stop_token stop) {
            // Returned as a result rather than thrown, so the handler shows this message instead
            // of the one for network errors.
            if (!client)
                return PublishResult{.courseId = {},
                                     .updated = false,
                                     .status = {},
                                     .serverMessage = "Log in to publish your course."};
            StopLink link(stop, run->stop);
            // Posted through the relay, and `ended` is both set and read on the GUI thread, so it
            // needs no lock. A report that arrives after the end would otherwise bring the
            // progress bar back.
            auto progress = [this, relay, run](double fraction, const std::string& label) {
                relay->post([this, run, fraction, label] {
                    if (run->ended || !isCurrent(run)) return;
                    setField(&PublishingState::publishProgress, std::optional<double>(fraction));
                    setField(&PublishingState::publishProgressLabel, label);
                });
            };
            return PublishEndpoints(client).publishCourse(listing, courseJSON, progress,
                                                          run->stop.get_token());
        },
        [this, run](TaskResult<PublishResult> outcome) {
            PublishResult result;
            // An exception from the task, whatever its cause, is shown as a network error.
            // Refusals come as a normal result with a server message.
            if (outcome.ok())
                result = std::move(outcome).value();
            else
                result.serverMessage = "Network error \u2014 check your connection and try again.";
            const bool current = isCurrent(run);
            endRun(run);
            plog(LogLevel::info, "publish response",
                 "courseId=" + result.courseId.value_or("nil") + " status=" + result.status.value_or("nil") +
                     " updated=" + yesNo(result.updated) +
                     " message=" + result.serverMessage.value_or("none") + " total " +
                     seconds(clockOf(deps_.clock).monotonicNow() - run->started) + "s");
            if (current) {
                // The id is stored first because runPosterFlow() returns without one. The poster
                // depends on the id alone, so it starts even when the server also sent a message.
                if (result.courseId) {
                    setField(&PublishingState::publishCourseId, result.courseId);
                    runPosterFlow();
                }
                // A message from the server takes precedence over success, even if a course id
                // came with it.
                if (result.serverMessage) {
                    setField(&PublishingState::publishError, result.serverMessage);
                } else {
                    // Two answers pick one of four texts: whether the course waits for review and
                    // whether it existed before. An updated course with no status, for example,
                    // gives "Course updated on the Market."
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
            }
            // Marks the end of the publish request alone; the poster started above runs on and
            // reports through posterFinished.
            emit publishFinished();
        });
}

}  // namespace kelvra
