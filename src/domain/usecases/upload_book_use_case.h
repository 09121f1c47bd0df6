#pragma once

// Uploading a document as one of the user's hosted books. The user's unfinished draft of the
// same file is continued after the chunks the backend already holds, or a new draft is made; the
// chunks go in batches of 64, each tried up to three times (2 s and 5 s apart), the last batch
// once, and the book is read back once it is live. A run blocks and runs on a worker; what it
// learns on the way goes to the caller's listener, on the same worker, in order.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/repositories/knowledge_api.h"
#include "shared/text_stream.h"

namespace kelvra {

class UploadBookUseCase {
public:
    // The chunks of the document at a path; they end with the reader's DocumentExtractError when
    // the document cannot be read.
    using OpenChunks = std::function<TextStream(const std::string& path)>;
    // Waits between attempts of a batch; returns early when `stop` is requested.
    using Wait = std::function<void(std::chrono::milliseconds, std::stop_token)>;

    struct Dependencies {
        std::shared_ptr<KnowledgeAPI> knowledge;
        OpenChunks openChunks;
        Wait wait;  // none: a wait on the steady clock
    };

    struct Request {
        // The document; its file name (with the extension) goes with every batch.
        std::string path;
        // The library as the caller last read it: searched for the draft when the backend's
        // cannot be read now.
        std::vector<KnowledgeAPI::MyBook> books;
        // The chunks the document is expected to have, as far as the caller knows (0: unknown).
        std::int64_t chunkEstimate = 0;
    };

    // Where the upload stands after a full batch.
    struct Progress {
        std::int64_t uploaded = 0;  // the chunks the backend holds
        double fraction = 0;        // of the whole, at most 0.95 before the last batch
        std::int64_t estimate = 0;  // the chunks the document is now expected to have

        friend bool operator==(const Progress&, const Progress&) = default;
    };

    // What a run learns, in this order; each may be left empty.
    struct Listener {
        // The user's library as the backend lists it now (not called when it cannot be read).
        std::function<void(const std::vector<KnowledgeAPI::MyBook>&)> library;
        // The new draft made for the document (not called when a draft is continued).
        std::function<void(const KnowledgeAPI::Book&)> draftCreated;
        // The chunks start to go up; `estimate` is the request's.
        std::function<void(std::int64_t estimate)> sending;
        std::function<void(const Progress&)> progress;
    };

    struct Outcome {
        enum class Kind {
            live,          // the book is live
            notActivated,  // every chunk went up, but the book did not become live
            noDraft,       // no draft could be made (`error`); nothing was sent
            unreadable,    // the document could not be read (`error`, a DocumentExtractError)
            failed,        // a batch or another exchange failed (`error`); the chunks sent are kept
        };
        Kind kind = Kind::live;
        // live: the book as the backend has it now; none when it could not be read back.
        std::optional<KnowledgeAPI::Book> book;
        // live: the chunks the backend holds.
        std::int64_t chunksUploaded = 0;
        std::exception_ptr error;
    };

    explicit UploadBookUseCase(Dependencies deps);

    // Uploads the document of `request`. Throws CancellationError when stopped (no last batch is
    // sent then).
    Outcome run(const Request& request, const Listener& listener, const std::stop_token& stop) const;

    // The title a new draft of a file gets: the file name without its last extension ("a.b.pdf"
    // → "a.b"; ".hidden" and "name." stay whole).
    static std::string withoutExtension(const std::string& fileName);
    // A file name's form for matching a draft: its last extension removed, lower-cased, only
    // letters and digits of any script ("My Book (2).PDF" → "mybook2").
    static std::string fileStem(const std::string& fileName);
    // A title's form for matching: lower-cased letters and digits, nothing removed.
    static std::string titleStem(const std::string& title);

    // Chunks per batch, attempts of a batch, the waits before the second and third attempt.
    static constexpr std::size_t kBatchSize = 64;
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryWaits[2] = {std::chrono::seconds(2),
                                                                 std::chrono::seconds(5)};

private:
    // Sends one batch, up to kAttempts times; a stop during a wait ends it with CancellationError.
    KnowledgeAPI::ChunkUploadAnswer sendWithRetry(const std::string& bookId, std::int64_t start,
                                                  const std::vector<std::string>& chunks,
                                                  const std::string& fileName,
                                                  const std::stop_token& stop) const;

    Dependencies deps_;
};

}  // namespace kelvra
