#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/retrieved_passage.h"

namespace kelvra {

// The hosted-book service of the web backend. A hosted book is a document the user uploaded in
// overlapping text chunks; the service keeps and indexes it and answers a question about it with
// the best-matching passages. Teach Me uploads books, lists the user's library and builds boards
// from a book; grounded expansions and chats ask a board's book for passages to put into their
// prompts.
//
// Every operation blocks until its exchange ends, may be called from any thread, keeps no state
// and retries nothing. `stop` ends the wait with CancellationError. Failures of the backend client
// pass through unchanged (BackendError); an answer that does not have the expected shape fails
// with the decoder's JsonDecodeError.
class KnowledgeAPI {
public:
    // A hosted book as the create and read endpoints return it. Lists key their rows by `id`.
    struct Book {
        // The backend's identifier; it goes into every per-book path.
        std::string id;
        std::optional<std::string> slug;
        std::string title;
        std::optional<std::string> authorName;
        std::optional<std::string> blurb;
        std::optional<std::string> coverUrl;
        std::optional<std::string> category;
        // "draft" (chunks still arriving), "active", "archived" (answers no query until
        // restored), "hidden", "revoked".
        std::string status;
        // The chunks the backend holds so far: an interrupted upload resumes here.
        std::optional<std::int64_t> chunksUploaded;

        friend bool operator==(const Book&, const Book&) = default;
    };

    // One book of the user's library: the fields of Book, then the user's relation to it.
    struct MyBook : Book {
        // "owner" when the user uploaded the book; any other word: shared with the user.
        std::string role;
        // The backend's record of the last use: kept and compared, never interpreted.
        std::optional<std::string> lastUse;
        // For a live book, the days before the backend archives it unused (0: at its next sweep).
        std::optional<std::int64_t> daysToArchive;

        // What the library shows for `status`: "Live", "Half uploaded", "Archived", "Hidden",
        // "Revoked" for the five known words (exact, case-sensitive); any other status with each
        // word's first letter in upper case and the rest in lower case ("in review" → "In Review").
        std::string lifecycleLabel() const;

        friend bool operator==(const MyBook&, const MyBook&) = default;
    };

    using RetrievedPassage = kelvra::RetrievedPassage;

    // What a query gave: passages, or the news that the book is archived and must be restored
    // first.
    struct QueryOutcome {
        enum class Kind { passages, archived };
        Kind kind = Kind::passages;
        // In the service's order; empty for `archived`.
        std::vector<RetrievedPassage> passages;

        static QueryOutcome withPassages(std::vector<RetrievedPassage> list) {
            return {Kind::passages, std::move(list)};
        }
        static QueryOutcome archived() { return {Kind::archived, {}}; }

        friend bool operator==(const QueryOutcome&, const QueryOutcome&) = default;
    };

    // The answer to one batch of chunks.
    struct ChunkUploadAnswer {
        // The chunks the backend now holds.
        std::int64_t chunksUploaded = 0;
        // Whether this batch made the book live.
        bool activated = false;

        friend bool operator==(const ChunkUploadAnswer&, const ChunkUploadAnswer&) = default;
    };

    virtual ~KnowledgeAPI() = default;

    // A new draft book. Author, blurb and category are sent only when given.
    virtual Book createDraft(const std::string& title, const std::optional<std::string>& authorName,
                             const std::optional<std::string>& blurb,
                             const std::optional<std::string>& category, std::stop_token stop = {}) = 0;

    // Sends consecutive chunks of the document, the first being chunk number `start` (from 0) of
    // the whole sequence; `isFinal` on the batch that carries the last chunks.
    virtual ChunkUploadAnswer uploadChunks(const std::string& bookId, std::int64_t start,
                                           const std::vector<std::string>& chunks,
                                           const std::string& fileName, bool isFinal,
                                           std::stop_token stop = {}) = 0;

    // The book as the backend has it now.
    virtual Book getBook(const std::string& id, std::stop_token stop = {}) = 0;

    // Asks the backend to make an archived book live again (this may take minutes). False only
    // when the backend says so in as many words; a failed request throws.
    virtual bool restore(const std::string& bookId, std::stop_token stop = {}) = 0;

    // The user's library in the backend's order. One malformed book fails the whole list.
    virtual std::vector<MyBook> myBooks(std::stop_token stop = {}) = 0;

    // At most `topK` passages of the book `bookId` for `question`; `archived` when the book must
    // be restored first.
    virtual QueryOutcome query(const std::string& bookId, const std::string& question, std::int64_t topK,
                               std::stop_token stop = {}) = 0;
};

}  // namespace kelvra
