#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace kelvra {

// The hosted-book service: the passages of a book that best answer a question. Grounded
// expansions and chats ask it for passages to put into their prompts. May block; safe to call
// from any thread.
class KnowledgeAPI {
public:
    // One passage of a reply (JSON keys "text", "score", "index").
    struct RetrievedPassage {
        std::string text;
        // Higher is more relevant.
        double score = 0.0;
        // The passage's number as the service gives it.
        std::int64_t index = 0;

        friend bool operator==(const RetrievedPassage&, const RetrievedPassage&) = default;
    };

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

    virtual ~KnowledgeAPI() = default;

    // At most `topK` passages of the book `bookId` for `question`. Throws the backend client's
    // error when the request fails; CancellationError when stopped.
    virtual QueryOutcome query(const std::string& bookId, const std::string& question, std::int64_t topK,
                               std::stop_token stop = {}) = 0;
};

}  // namespace kelvra
