/*
 * Prepares the listing of a board's course and sends the finished course to the publishing
 * service. prepare checks payouts first, then reports the shop handle, categories and concept
 * counts, and finally has the AI provider draft the overview, category and tags; results go to the
 * listener step by step, so an early return leaves the earlier reports standing. courseDocument
 * builds the document to publish, uploading local media on the way and putting the returned
 * addresses in their place, and send passes a finished document on. Errors become short text
 * through describe, for the log and the listener.
 */
#include "domain/usecases/publish_course_use_case.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/course_source.h"
#include "shared/address_parts.h"
#include "shared/files.h"
#include "shared/text.h"

namespace kelvra {

namespace {

constexpr const char* kPrefix = "[publish] ";

// Links accepted here are already on the web, and courseDocument leaves them as they are. A host
// is required, so an http address without one goes on to the local file check and is refused
// there.
bool isWebLink(const std::string& link) {
    const auto parts = AddressParts::parse(link);
    return parts && (parts->scheme == "http" || parts->scheme == "https") && parts->host &&
           !parts->host->empty();
}

// The lower-cased extensions of the files a course carries; the upload names one of
// "mp4", "m4a", "mp3", "png".
constexpr std::array<std::string_view, 8> kMediaExtensions{"mp4", "m4v", "mov", "m4a",
                                                           "mp3", "aac", "wav", "png"};

// Drops the leading dot, so "Clip.MP4" gives "mp4"; a name without an extension gives an empty
// string. The lambda takes an unsigned char because tolower is undefined for negative values other
// than EOF.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Compares whole path components and not characters, so "/app/media2/a.png" is not inside
// "/app/media". Both paths must be canonical already, since ".." and links are not resolved here.
// The folder itself does not count as inside: at least one component must be left over after the
// folder's own.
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
    const auto parts = AddressParts::parse(link);
    if (parts && parts->scheme == "file") {
        // A host names a share: "//host/path", as the system reads it.
        path = (parts->host && !parts->host->empty() ? "//" + *parts->host : std::string()) +
               parts->decodedPath();
    } else if (!link.empty() && link.front() == '/') {
        path = link;
    } else {
        throw std::runtime_error("not a local file or web address");
    }
    if (path.empty() || !path.is_absolute()) throw std::runtime_error("not a local file or web address");
    std::error_code ec;
    // canonical resolves links and ".." and fails for a missing file, so the checks below judge
    // the real place: a link in a media folder that points outside it is refused by its target.
    const auto real = std::filesystem::canonical(path, ec);
    if (ec) throw std::runtime_error("file not found");
    bool inside = false;
    for (const auto& folder : folders) {
        // The folders are resolved too, so that one reached through a link still matches the
        // file's resolved path. A folder that cannot be resolved is skipped, and the others still
        // count.
        const auto root = std::filesystem::canonical(folder, ec);
        if (!ec && isInside(real, root)) inside = true;
    }
    if (!inside) throw std::runtime_error("not in the app's media folders");
    // Refuses directories and other special files. A status that cannot be read is not that of a
    // regular file, so it is refused as well.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(real, ec)))
        throw std::runtime_error("not a regular file");
    const std::string ext = lowerExtension(real);
    if (std::find(kMediaExtensions.begin(), kMediaExtensions.end(), ext) == kMediaExtensions.end())
        throw std::runtime_error("not a media file (." + ext + ")");
    // The resolved path is returned, so the caller opens the file by the path that was checked and
    // not by the link it was given.
    return real;
}

// "the overview", "the overview and tags", "the overview, category and tags".
std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // With three names, i = 1 puts a comma before the second and i = 2 puts " and " before the
        // last; with two, i = 1 is already the last.
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
    return "the " + out;
}

}  // namespace

PublishCourseUseCase::PublishCourseUseCase(Dependencies deps) : deps_(std::move(deps)) {}

// ---- rules

std::vector<std::string> PublishCourseUseCase::detectFormats(const std::vector<NodeInfo>& nodes) {
    // One node is enough for a format, and one node can count for several. A link counts by being
    // present, while text must also be non-empty. The result keeps the fixed order video, audio,
    // text, whatever the order of the nodes.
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

// Trims twice: first so that white space does not hide the outer quotes, then for spaces that
// stood inside them, so a reply of " 'Learn Rust ' " becomes "Learn Rust". Quotes are removed from
// each end separately and need not be paired. A reply with nothing left gives no draft.
std::optional<std::string> PublishCourseUseCase::cleanDraft(std::string_view reply) {
    std::string s = text::trimmed(reply);
    std::string_view v = s;
    while (!v.empty() && (v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
    std::string out = text::trimmed(v);
    if (out.empty()) return std::nullopt;
    return out;
}

// Rethrows the stored exception to sort it by type; the first matching handler wins, so the one
// for BackendError stands before the general one. A null pointer, or a thrown object that is not a
// std::exception, ends at the last return.
std::string PublishCourseUseCase::describe(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const BackendError& e) {
        switch (e.kind()) {
            case BackendError::Kind::server:
                return "HTTP " + std::to_string(e.status()) +
                       (e.boundedMessage().empty() ? "" : ": " + e.boundedMessage());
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

// Whole units of 1024 bytes, rounded down: 1023 gives "0" and 2047 gives "1".
std::string PublishCourseUseCase::kilobytes(std::size_t bytes) {
    return std::to_string(bytes / 1024);
}

// to_chars ignores the locale, so the decimal sign is a point everywhere: 2.34 seconds give "2.3".
// A value too long for the buffer gives "0.0".
std::string PublishCourseUseCase::seconds(std::chrono::duration<double> elapsed) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), elapsed.count(),
                                         std::chars_format::fixed, 1);
    if (ec != std::errc()) return "0.0";
    return std::string(buffer.data(), end);
}

void PublishCourseUseCase::log(LogLevel level, const std::string& message,
                               const std::optional<std::string>& details) const {
    if (deps_.logger) deps_.logger->log(level, LogCategory::export_, kPrefix + message, details);
}

// ---- preparing the listing

void PublishCourseUseCase::prepare(const Uuid& graphId, const std::string& audience,
                                   const std::string& websiteDomain, const PrepareListener& listener,
                                   const std::stop_token& stop) const {
    std::optional<ConnectStatus> status;
    if (deps_.publishing) status = deps_.publishing->payoutStatus(stop);
    // Without a publishing service the status stays empty, so getting past this check also means
    // that deps_.publishing is set for the calls below.
    if (!status || status->chargesEnabled != true) {
        listener.failed("Connect your Stripe account first (Account \u2192 Payouts on " + websiteDomain +
                        "), then try again.");
        return;
    }
    listener.handle(deps_.publishing->shopHandle(stop));

    auto categories = deps_.publishing->courseCategories(stop);
    std::vector<NodeInfo> all;
    try {
        // A failure here costs only the total: `all` stays empty, the counts below report 0 for
        // it, and the run goes on with the included concepts.
        all = deps_.courses->boardConcepts(graphId);
    } catch (const std::exception& e) {
        if (deps_.logger)
            deps_.logger->log(LogLevel::error, LogCategory::export_, "Loading map for export failed",
                              e.what());
    }
    listener.categories(categories);

    std::vector<NodeInfo> included;
    try {
        included = deps_.courses->includedConcepts(graphId);
    } catch (const std::exception&) {
        // Without the course's flags nothing may be counted or drafted: concepts the user left
        // out would show in the listing.
        const auto error = std::current_exception();
        log(LogLevel::error, "reading the course's concepts FAILED", describe(error));
        listener.counts(0, static_cast<int>(all.size()), {}, std::nullopt);
        listener.failed("Couldn't read which concepts go into the course (" + describe(error) +
                        ") \u2014 close this sheet and open it again.");
        return;
    }
    // The last argument is the first included concept's title, or none when nothing is included;
    // front() on an empty vector would be undefined.
    listener.counts(static_cast<int>(included.size()), static_cast<int>(all.size()), detectFormats(included),
                    included.empty() ? std::optional<std::string>() : std::optional(included.front().title));

    // A missing resolver and one that returns null are treated alike: the run ends without drafts,
    // and the user can still type the description.
    const std::shared_ptr<AIProvider> provider = deps_.providerResolver ? deps_.providerResolver() : nullptr;
    if (!provider) {
        listener.failed(
            "Configure an AI provider to draft the course description, or type it manually below.");
        return;
    }
    bool keyOk = false;
    try {
        // Asked once before drafting, so a missing key gives one message and not three failed
        // drafts. An exception means that the check itself failed and says nothing about the key,
        // hence the separate message.
        keyOk = provider->validateAPIKey();
    } catch (const CancellationError&) {
        // Caught ahead of the general handler, so that a cancelled run reaches the caller as such
        // and is not reported as a failed key check.
        throw;
    } catch (const std::exception&) {
        const std::string why = describe(std::current_exception());
        log(LogLevel::warning, "AI key check FAILED", why);
        listener.failed("Couldn't check the AI key (" + why +
                        ") \u2014 try again, or type the course description manually below.");
        return;
    }
    if (!keyOk) {
        listener.failed(
            "No AI key set \u2014 the course description can't be drafted. Add an OpenAI key in Settings "
            "\u2192 AI Provider, or type the description manually below.");
        return;
    }

    std::vector<std::string> titles;
    titles.reserve(included.size());
    for (const auto& node : included) titles.push_back(node.title);
    std::vector<std::string> failedDrafts;
    std::exception_ptr firstFailure;
    // Runs one request and notes a failure without ending the run, so a failed overview does not
    // cost the tags. An error and a reply that is empty after cleaning both give no value, but
    // only the error adds the name to failedDrafts. The first error is kept to explain all failed
    // drafts in one message.
    auto draft = [&](const char* name, const AIRequest& request) -> std::optional<std::string> {
        try {
            return cleanDraft(provider->generate(request, stop).text);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            const auto error = std::current_exception();
            log(LogLevel::warning, std::string("draft FAILED: ") + name, describe(error));
            failedDrafts.emplace_back(name);
            if (!firstFailure) firstFailure = error;
            return std::nullopt;
        }
    };
    // The drafts run one after another, and each is handed over before the next is requested, so
    // the overview can show while the tags are still to come. The listener is called even when a
    // draft has no value.
    listener.overview(draft("overview", PromptBuilder::buildCourseOverview(titles, audience, "")));
    listener.category(draft("category", PromptBuilder::buildCourseCategory(titles, categories, "")));
    listener.tags(draft("tags", PromptBuilder::buildCourseTags(titles, "")));
    if (!failedDrafts.empty())
        listener.failed("Couldn't draft " + listed(failedDrafts) + " (" + describe(firstFailure) +
                        ") \u2014 fill " + (failedDrafts.size() == 1 ? "it" : "them") + " in below.");
}

// ---- the publish run

std::string PublishCourseUseCase::courseDocument(const Uuid& graphId, bool includeMedia,
                                                 const std::stop_token& stop) const {
    // Stays an empty function when media is left out, so nothing is uploaded.
    CourseSource::MediaResolver resolver;
    if (includeMedia) {
        const std::string base = deps_.publishing ? deps_.publishing->baseAddress() : std::string();
        resolver = [this, base, stop](const NodeInfo& node) {
            // Works on a copy, so the addresses go into the course document while the node passed
            // in keeps its local links.
            NodeInfo copy = node;
            // Rewrites the link in place: a missing or web link stays, a local one becomes the
            // uploaded address, or nothing when a step fails. One bad file therefore costs its own
            // link and not the whole document.
            auto resolve = [&](std::optional<std::string>& link, const char* kind, const char* defaultExt) {
                if (!link || isWebLink(*link)) return;
                const auto started = clock().monotonicNow();
                std::string fileName = *link;
                std::optional<std::string> address;
                std::exception_ptr failure;
                try {
                    const auto file = uploadableMediaFile(*link, deps_.mediaFolders);
                    fileName = file.filename().string();
                    std::string ext = lowerExtension(file);
                    // Other accepted extensions go up under the default for the link's kind, with
                    // the bytes unchanged: "lesson.mov" as a video is sent as mp4, "talk.wav" as
                    // narration as m4a.
                    if (ext != "mp4" && ext != "m4a" && ext != "mp3" && ext != "png") ext = defaultExt;
                    if (!deps_.publishing) throw std::runtime_error("not signed in");
                    const std::string bytes = files::readDocument(file, kMediaFileCap);
                    const std::string path = deps_.publishing->uploadCourseMedia(bytes, ext, stop);
                    // The service returns a path that is appended to its base address. Parsing the
                    // result and requiring a scheme keeps a bare path out of the document.
                    const auto joined = AddressParts::parse(base + path);
                    if (joined && !joined->scheme.empty())
                        address = base + path;
                    else
                        throw std::runtime_error("the returned address is not valid: " + path);
                } catch (...) {
                    // The error is kept and not passed on, so that success and failure both reach
                    // the log lines below with the elapsed time.
                    failure = std::current_exception();
                }
                const std::string elapsed = seconds(clock().monotonicNow() - started);
                const std::string head =
                    "node=" + text::graphemePrefix(node.title, 50) + " " + kind + " " + fileName;
                if (address)
                    log(LogLevel::info, "media upload ok", head + " -> " + *address + " in " + elapsed + "s");
                else
                    log(LogLevel::info, "media upload FAILED",
                        head + " -> nil (link stripped) \u2014 " + describe(failure) + " in " + elapsed +
                            "s");
                // Empty after a failure, which removes the link: a path on this machine would lead
                // nowhere for someone taking the course.
                link = address;
            };
            resolve(copy.videoTutorialURL, "video", "mp4");
            resolve(copy.audioNarrationURL, "audio", "m4a");
            return copy;
        };
    }
    return deps_.courses->courseDocument(graphId, includeMedia, resolver);
}

PublishResult PublishCourseUseCase::send(const CourseListing& listing, const std::string& courseJSON,
                                         const CoursePublishing::PublishProgress& progress,
                                         const std::stop_token& stop) const {
    // A missing publishing service comes back as an ordinary result with a message and not as an
    // exception, whereas errors from publishCourse itself pass on to the caller.
    if (!deps_.publishing)
        return PublishResult{.courseId = {},
                             .updated = false,
                             .status = {},
                             .serverMessage = "Log in to publish your course."};
    return deps_.publishing->publishCourse(listing, courseJSON, progress, stop);
}

}  // namespace kelvra
