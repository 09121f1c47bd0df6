#pragma once

#include <chrono>
#include <memory>

#include "domain/repositories/knowledge_api.h"

namespace kelvra {

class BackendAPIClient;

// The hosted-book endpoints of the web backend over the shared backend client. Every request is
// authenticated with the active account's token (a 401 refreshes it once, in the client).
//
//   POST api/books                {title[,authorName,blurb,category]}  → {book}
//   POST api/books/<id>/chunks    {start,chunks,fileName,isFinal}      → {chunksUploaded[,activated]}
//   GET  api/books/<id>                                                → {book}
//   POST api/books/<id>/restore   {}  (300 s)                          → {[ok]}
//   GET  api/me/books                                                  → {books}
//   POST api/books/<id>/query     {question,topK}  (through sendRaw)   → {passages}; 409: archived
//
// A book identifier comes from the backend and is always exactly one path segment: a "/" inside
// it is data, and "", "." and ".." fail with BackendError::invalidRequest before anything is
// sent. Request texts that are not valid UTF-8 fail the same way rather than being altered.
//
// Answers are read strictly: a required member missing, null or of another JSON type, an optional
// one of another type, one bad element of a list — the whole answer fails with JsonDecodeError.
// `restore` is the exception: an answer it cannot read counts as success.
//
// A query answered 409 (whether the client hands the status back or throws server(409)) is the
// `archived` outcome, never an error; 429 throws rateLimited with the answer's text; any other
// 2xx is read as 200 is.
class BackendKnowledgeAPI final : public KnowledgeAPI {
public:
    // The restore endpoint may take minutes while the backend re-indexes the book.
    static constexpr std::chrono::milliseconds kRestoreTimeout{300000};

    explicit BackendKnowledgeAPI(std::shared_ptr<BackendAPIClient> client);

    Book createDraft(const std::string& title, const std::optional<std::string>& authorName,
                     const std::optional<std::string>& blurb, const std::optional<std::string>& category,
                     std::stop_token stop = {}) override;
    ChunkUploadAnswer uploadChunks(const std::string& bookId, std::int64_t start,
                                   const std::vector<std::string>& chunks, const std::string& fileName,
                                   bool isFinal, std::stop_token stop = {}) override;
    Book getBook(const std::string& id, std::stop_token stop = {}) override;
    bool restore(const std::string& bookId, std::stop_token stop = {}) override;
    std::vector<MyBook> myBooks(std::stop_token stop = {}) override;
    QueryOutcome query(const std::string& bookId, const std::string& question, std::int64_t topK,
                       std::stop_token stop = {}) override;

private:
    std::shared_ptr<BackendAPIClient> client_;
};

}  // namespace kelvra
