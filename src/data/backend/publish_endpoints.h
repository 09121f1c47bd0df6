#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "domain/entities/course_market.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

class BackendAPIClient;

// The market's uploads: course media in chunks joined into one address, a board published as a
// priced course (in one request or, when large, in pieces), and a poster attached to a course.
//
// Every request goes through the client's send with the active account's bearer token (a 401
// refreshes it once) and the default time-out, except the poster's 110 s. Within one upload the
// requests go one after another; an upload that stops part-way leaves its chunks on the server
// and is never resumed.
//
// Progress callbacks run on the calling thread, between requests: a caller on a worker queues
// the values to the GUI thread itself. They must not block.
//
// Every operation blocks until its exchanges end; `stop` ends the wait at once. Safe to call from
// any thread.
class PublishEndpoints {
public:
    // Course media go up in chunks of this many bytes.
    static constexpr std::size_t kMediaChunkBytes = 4'000'000;
    // A board document up to this size is published in one request…
    static constexpr std::size_t kSingleRequestBoardBytes = 4'000'000;
    // …a larger one in pieces of this size.
    static constexpr std::size_t kBoardPieceBytes = 4'194'304;
    static constexpr std::chrono::milliseconds kPosterTimeout{110'000};

    // Called with the share of the media sent so far, after each chunk.
    using MediaProgress = std::function<void(double fraction)>;
    // Called with a fraction (0 to 1) and a status text for the user.
    using PublishProgress = std::function<void(double fraction, const std::string& text)>;

    explicit PublishEndpoints(std::shared_ptr<BackendAPIClient> client);

    // POST api/course-media/chunk?upload=<id, upper case>&idx=<idx> with the chunk's bytes.
    // Throws what send throws.
    void uploadCourseMediaChunk(const Uuid& uploadId, std::int64_t idx, std::string data,
                                std::stop_token stop = {});
    // POST api/course-media/assemble?upload=<id>&ext=<ext> with "{}" → the media's address.
    // Throws what send throws; an answer without a string "url" throws the decoder's
    // JsonDecodeError.
    std::string assembleCourseMedia(const Uuid& uploadId, std::string_view ext, std::stop_token stop = {});
    // The whole upload under a new id: chunks of kMediaChunkBytes in order, `progress` after each
    // with its end offset ÷ the size (the last report exactly 1.0), then the assembly. No bytes:
    // no chunk, no report, the assembly alone. The first failure ends it and is thrown: no later
    // chunk, no assembly.
    std::string uploadCourseMediaData(std::string_view data, std::string_view ext,
                                      const MediaProgress& progress = {}, std::stop_token stop = {});

    // Publishes `boardJSON` (the caller's bytes, which must be a JSON object or array) as
    // `listing`. Never throws: a failure is a result with its text in `serverMessage`:
    //  - "Couldn't encode the board." when the board is not a JSON object or array or a text is
    //    not UTF-8 (nothing sent);
    //  - the server's own text, else "Couldn't publish (status <n>).";
    //  - "Log in to publish your course." when the account's session is over or nobody is signed in;
    //  - the rate limit's text on 429, and the unexpected-answer text for an answer that is not a
    //    publish answer (BackendError's user messages);
    //  - "Publishing cancelled." for a stop before the listing went out, and a text saying that the
    //    listing may already be on the Market for a stop while it was being sent;
    //  - "Network error — check your connection and try again." for anything else (no connection).
    // Up to kSingleRequestBoardBytes the listing with the board under "payload" goes in one POST
    // api/courses; a larger board goes unparsed in pieces of kBoardPieceBytes under a lower-case
    // upload id, then an assemble document (the listing without "payload" and "posterUrl", with
    // "uploadId" and "total"). Progress: 0.05 "Serializing board…", then 0.3 "Uploading…",
    // 0.9 "Processing…", 1.0 "Done" — or, per piece i of n, (i × 0.7) / n + 0.1 "Uploading chunk
    // <i+1> of <n>…" and 0.85 "Assembling…". Nothing is reported after a failure.
    PublishResult publishCourse(const CourseListing& listing, std::string_view boardJSON,
                                const PublishProgress& onProgress = {}, std::stop_token stop = {}) noexcept;

    // POST api/courses/<courseId>/poster-attach {title,overview,style[,posterUrl]} with a 110 s
    // time-out → the poster's address. Without `posterUrl` the server draws the poster itself.
    // An answer that does not decode or has no "url" gives nothing; a text that is not UTF-8
    // throws BackendError::invalidRequest (nothing sent); failures of send are thrown.
    std::optional<std::string> attachCoursePoster(std::string_view courseId, const std::string& title,
                                                  const std::string& overview, const std::string& style,
                                                  const std::optional<std::string>& posterUrl,
                                                  std::stop_token stop = {});

private:
    // The chunked route: the pieces, then the assemble document made of `listing` (the shared
    // members), "uploadId" and "total"; `listingSent` is set as the assembly goes out. Throws every
    // failure to publishCourse.
    PublishResult publishChunked(const Json& listing, std::string_view boardJSON,
                                 const PublishProgress& onProgress, const std::stop_token& stop,
                                 bool& listingSent);

    std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
