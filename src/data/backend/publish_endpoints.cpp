/*
 * Uploads course media, publishes courses and attaches posters. Media always travels as numbered
 * chunks under one upload id, followed by an assemble request. publishCourse sends a small board
 * inside the listing's own request and passes a larger one to publishChunked, which uploads pieces
 * first and sends the listing with the assemble request. Both routes share the listingSent flag,
 * which decides what a cancelled user is told. publishCourse turns failures into a PublishResult
 * with a text, while the media and poster calls let a failed request throw.
 */
#include "data/backend/publish_endpoints.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "data/backend/backend_api_client.h"
#include "data/backend/endpoint_support.h"
#include "domain/entities/backend_error.h"
#include "shared/strings.h"
#include "shared/task.h"

namespace kelvra {

namespace {

using json::optionalStrict;

constexpr const char* kEncodeFailure = "Couldn't encode the board.";
constexpr const char* kNetworkText = "Network error — check your connection and try again.";
constexpr const char* kCancelled = "Publishing cancelled.";
constexpr const char* kCancelledWhileSent =
    "Publishing cancelled while the listing was being sent — it may already be on the Market. "
    "Publish again with “Update existing listing” on to replace it.";

// Only the message is filled in; the other members keep the defaults of PublishResult.
PublishResult failure(std::string text) {
    PublishResult r;
    r.serverMessage = std::move(text);
    return r;
}

// The text a failed publishing shows.
std::string failureText(const BackendError& e) {
    // The server's own text wins; without one, a status of 503 reads "Couldn't publish (status
    // 503).". Kinds not named here, including any added later, show the network text.
    switch (e.kind()) {
        case BackendError::Kind::server:
            if (!e.boundedMessage().empty()) return e.boundedMessage();
            return "Couldn't publish (status " + std::to_string(e.status()) + ").";
        case BackendError::Kind::unauthenticated:
            return "Log in to publish your course.";
        case BackendError::Kind::rateLimited:
        case BackendError::Kind::decoding:
            return e.userMessage();
        default:
            return kNetworkText;
    }
}

// The members both documents share, in the listing's order.
void putListing(Json& doc, const CourseListing& l) {
    doc["title"] = l.title;
    doc["overview"] = l.overview;
    doc["priceCents"] = l.priceCents;
    doc["category"] = l.category;
    doc["tags"] = l.tags;
    doc["sourceBoardUUID"] = l.sourceBoardUUID;
    doc["override"] = l.override;
    // An empty handle is left out of the document altogether instead of being sent as an empty
    // text.
    if (!l.authorHandle.empty()) doc["authorHandle"] = l.authorHandle;
}

// Whether the text is one JSON object or array (within the depth every JSON reader here keeps),
// checked without building it: a large board's tree would cost many times its bytes.
bool isJsonContainer(std::string_view text) {
    // The first character after JSON whitespace settles the kind: Json::accept alone would also
    // pass a bare number or string such as 12 or "x". A text that is empty or all whitespace fails
    // here.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return false;
    json::JsonLimits limits;
    // Only the byte limit is lifted, since this check exists for boards too big for one request;
    // the other limits keep their defaults. They are tested before Json::accept, which runs only
    // if they hold.
    limits.maxBytes = std::numeric_limits<std::size_t>::max();
    return json::withinJsonLimits(text, limits) && Json::accept(text.begin(), text.end());
}

PublishResult publishAnswerFrom(const SortedJson& v) {
    endpoint::requireObject(v);
    PublishResult r;
    std::optional<std::string> courseStatus;
    if (const SortedJson* course = endpoint::optionalObject(v, "course")) {
        r.courseId = optionalStrict<std::string>(*course, "id");
        courseStatus = optionalStrict<std::string>(*course, "status");
    }
    r.updated = optionalStrict<bool>(v, "updated").value_or(false);
    r.status = optionalStrict<std::string>(v, "status");
    // A status at the top level takes precedence over the course's. The answer
    // {"course":{"id":"c1","status":"live"}} gives courseId "c1", status "live" and updated false.
    if (!r.status) r.status = std::move(courseStatus);
    return r;
}

}  // namespace

PublishEndpoints::PublishEndpoints(std::shared_ptr<BackendAPIClient> client) : client_(std::move(client)) {}

// ---- course media

void PublishEndpoints::uploadCourseMediaChunk(const Uuid& uploadId, std::int64_t idx, std::string data,
                                              std::stop_token stop) {
    // The raw bytes are the whole body, so the upload id and the chunk's index have to travel in
    // the query.
    client_->send("api/course-media/chunk", "POST", std::move(data), true,
                  {{"upload", uploadId.toString()}, {"idx", std::to_string(idx)}}, std::nullopt,
                  endpoint::transfer(std::move(stop)));
}

std::string PublishEndpoints::assembleCourseMedia(const Uuid& uploadId, std::string_view ext,
                                                  std::stop_token stop) {
    const std::string answer = client_->send("api/course-media/assemble", "POST", std::string("{}"), true,
                                             {{"upload", uploadId.toString()}, {"ext", std::string(ext)}},
                                             std::nullopt, endpoint::transfer(std::move(stop)));
    // The address is required: an answer without "url" throws to the caller, as there would be
    // nothing to refer to the media by.
    return json::required<std::string>(BackendJSON::decode(answer), "url");
}

std::string PublishEndpoints::uploadCourseMediaData(std::string_view data, std::string_view ext,
                                                    const MediaProgress& progress, std::stop_token stop) {
    // One id is drawn per call and used for each chunk and for the assembly, which is how the
    // server can tell that they belong together. A repeated call starts a new upload under a new
    // id.
    const Uuid uploadId = Uuid::random();
    const std::size_t n = data.size();
    std::int64_t idx = 0;
    for (std::size_t offset = 0; offset < n; ++idx) {
        // The minimum shortens the last chunk. If the chunk size were 4, ten bytes would end at 4,
        // 8 and 10 and report 0.4, 0.8 and 1.0. Progress therefore reaches 1.0 before the assembly
        // has run. Empty data skips the loop and goes straight to the assembly.
        const std::size_t end = std::min(n, offset + kMediaChunkBytes);
        // The stop token is copied for each chunk, because the loop and the assembly after it
        // still need it.
        uploadCourseMediaChunk(uploadId, idx, std::string(data.substr(offset, end - offset)), stop);
        if (progress) progress(static_cast<double>(end) / static_cast<double>(n));
        offset = end;
    }
    return assembleCourseMedia(uploadId, ext, std::move(stop));
}

// ---- publishing

PublishResult PublishEndpoints::publishCourse(const CourseListing& listing, std::string_view boardJSON,
                                              const PublishProgress& onProgress,
                                              std::stop_token stop) noexcept {
    auto report = [&onProgress](double fraction, const char* text) {
        if (onProgress) onProgress(fraction, text);
    };
    // From here on a stop may leave the listing on the server: the server can have taken it in
    // before the stop reached the transfer.
    bool listingSent = false;
    try {
        // Reporting happens inside the try block because the callback is the caller's code and may
        // throw, which must not escape a noexcept function.
        report(0.05, "Serializing board…");
        // A board of exactly the limit still goes in a single request.
        const bool single = boardJSON.size() <= kSingleRequestBoardBytes;

        // The listing is written before the route is chosen, so a text that cannot be sent fails
        // here on both routes. A board that is not a JSON object or array is refused as well:
        // listed without it, the course would sell with no content.
        std::string written;
        try {
            Json doc = Json::object();
            putListing(doc, listing);
            if (listing.posterUrl) doc["posterUrl"] = *listing.posterUrl;
            if (single) {
                // The board is parsed so that "payload" becomes nested JSON, not a quoted string.
                // The larger route only checks the text, as its pieces are sent as raw bytes.
                std::optional<Json> board = json::parse(boardJSON);
                if (!board || !(board->is_object() || board->is_array())) return failure(kEncodeFailure);
                doc["payload"] = std::move(*board);
            } else if (!isJsonContainer(boardJSON)) {
                return failure(kEncodeFailure);
            }
            written = BackendJSON::encodeExact(doc);
        } catch (const BackendError&) {
            return failure(kEncodeFailure);  // a text of the listing is not UTF-8
        }

        if (!single) {
            Json assemble = Json::object();
            putListing(assemble, listing);
            return publishChunked(assemble, boardJSON, onProgress, stop, listingSent);
        }
        report(0.3, "Uploading…");
        // The stop is checked just before the flag is set, so a stop that arrived earlier gives
        // the plain "Publishing cancelled." and not the warning that the listing may already be on
        // the Market.
        if (stop.stop_requested()) throw CancellationError();
        listingSent = true;
        // The token is moved away here, so nothing after this line may consult it.
        const std::string answer = client_->send("api/courses", "POST", std::move(written), true, {},
                                                 std::nullopt, endpoint::transfer(std::move(stop)));
        report(0.9, "Processing…");
        PublishResult result = publishAnswerFrom(BackendJSON::decode(answer));
        report(1.0, "Done");
        return result;
    } catch (const BackendError& e) {
        return failure(failureText(e));
    } catch (const CancellationError&) {
        return failure(listingSent ? kCancelledWhileSent : kCancelled);
    } catch (...) {
        // An answer that is not a publish answer says so; the caller's progress failing leaves the
        // user only to try again.
        return failure(backendFailureText(std::current_exception(), kNetworkText));
    }
}

// Sends the board in order, one piece per request, then the listing with the upload id and the
// piece count. It throws on failure and leaves the wording to publishCourse; listingSent is a
// reference so that the caller's handlers still see its value after a throw. A stop during the
// pieces leaves it false, as no listing has gone out yet.
PublishResult PublishEndpoints::publishChunked(const Json& listing, std::string_view boardJSON,
                                               const PublishProgress& onProgress, const std::stop_token& stop,
                                               bool& listingSent) {
    const std::string uploadId = strings::asciiLowercased(Uuid::random().toString());
    // The pieces are ranges of the caller's bytes; each is copied only while it is sent.
    std::vector<std::string_view> pieces;
    // substr cuts the last piece at the end of the board, so ten bytes in pieces of 4 would give
    // 4, 4 and 2. The views borrow boardJSON, which must stay alive until this method returns.
    for (std::size_t offset = 0; offset < boardJSON.size(); offset += kBoardPieceBytes)
        pieces.push_back(boardJSON.substr(offset, kBoardPieceBytes));
    const std::size_t n = pieces.size();

    for (std::size_t i = 0; i < n; ++i) {
        if (onProgress)
            onProgress((static_cast<double>(i) * 0.7) / static_cast<double>(n) + 0.1,
                       "Uploading chunk " + std::to_string(i + 1) + " of " + std::to_string(n) + "…");
        client_->send("api/courses/upload/chunk", "POST", std::string(pieces[i]), true,
                      {{"uploadId", uploadId}, {"index", std::to_string(i)}}, std::nullopt,
                      endpoint::transfer(stop));
    }
    if (onProgress) onProgress(0.85, "Assembling…");

    Json doc = Json::object();
    doc["uploadId"] = uploadId;
    doc["total"] = n;
    // Listing members are copied last and would replace "uploadId" or "total" if they shared a
    // name, so putListing must not write either key.
    for (const auto& [key, value] : listing.items()) doc[key] = value;
    if (stop.stop_requested()) throw CancellationError();
    listingSent = true;
    const std::string answer =
        client_->send("api/courses/upload/assemble", "POST", BackendJSON::encodeExact(doc), true, {},
                      std::nullopt, endpoint::transfer(stop));
    return publishAnswerFrom(BackendJSON::decode(answer));
}

// ---- poster

std::optional<std::string> PublishEndpoints::attachCoursePoster(
    std::string_view courseId, const std::string& title, const std::string& overview,
    const std::string& style, const std::optional<std::string>& posterUrl, std::stop_token stop) {
    Json body = Json::object();
    body["title"] = title;
    body["overview"] = overview;
    body["style"] = style;
    if (posterUrl) body["posterUrl"] = *posterUrl;
    // This request stands outside the try block on purpose of its outcome: if sending fails, the
    // exception reaches the caller, and only an unreadable answer to a request that succeeded
    // becomes an absent address.
    const std::string answer = client_->send(
        BackendPath("api/courses").withId(courseId).then("poster-attach"), "POST",
        BackendJSON::encodeExact(body), true, {}, kPosterTimeout, endpoint::transfer(std::move(stop)));
    try {
        return optionalStrict<std::string>(BackendJSON::decode(answer), "url");
    } catch (const JsonDecodeError&) {
        return std::nullopt;  // attached, but no address to show: the flow draws one of its own
    }
}

}  // namespace kelvra
