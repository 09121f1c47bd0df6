#pragma once

// What the tests of a document's upload stand on: the real hosted-book client against the fake
// backend with Ann signed in, the chunks of a document (scripted, or the real reader and
// chunker), the waits between attempts recorded instead of waited, and the batches and drafts
// the backend received.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "data/backend/backend_knowledge_api.h"
#include "data/documents/document_extractor.h"
#include "domain/entities/document_extract_error.h"
#include "domain/usecases/upload_book_use_case.h"
#include "shared/json_read.h"
#include "support/backend_fixture.h"
#include "support/gate.h"

namespace kelvra::test {

inline constexpr const char* kUploader = "ann@x.io";

// One batch as the backend received it.
struct Batch {
    std::int64_t start = 0;
    std::size_t count = 0;
    bool isFinal = false;
    friend bool operator==(const Batch&, const Batch&) = default;
};
inline void PrintTo(const Batch& b, std::ostream* os) {
    *os << b.start << "/" << b.count << (b.isFinal ? " final" : "");
}

struct BookUploadBackend : BackendEnv {
    BookUploadBackend() {
        signIn(kUploader);
        knowledge = std::make_shared<BackendKnowledgeAPI>(
            std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
    }

    // The upload over the fake backend: `chunkCount` chunks "chunk 0"…, or the real reader and
    // chunker when it is negative; the waits are recorded.
    std::shared_ptr<const UploadBookUseCase> makeUpload() {
        return std::make_shared<const UploadBookUseCase>(UploadBookUseCase::Dependencies{
            .knowledge = knowledge,
            .openChunks =
                [this](const std::string& path) {
                    if (chunkCount < 0) return DocumentExtractor::chunks(path, 1000, 150);
                    const int n = chunkCount;
                    Gate* hold = holdAfter ? &gate : nullptr;
                    const int holdAt = holdAfter;
                    const int failAt = unreadableAfter;
                    return TextStream::start(
                        [n, hold, holdAt, failAt](const TextStream::Yield& yield, std::stop_token stop) {
                            for (int i = 0; i < n; ++i) {
                                if (hold && i == holdAt && !hold->pass(stop)) return;
                                if (i == failAt)
                                    throw DocumentExtractError(DocumentExtractError::Kind::unreadable);
                                yield("chunk " + std::to_string(i));
                            }
                        });
                },
            .wait = [this](std::chrono::milliseconds duration,
                           std::stop_token) { waits.push_back(duration); },
        });
    }

    std::string addDraft(const std::string& title, std::size_t chunks, std::string status = "draft") {
        FakeBook b;
        b.ownerEmail = kUploader;
        b.title = title;
        b.status = std::move(status);
        for (std::size_t i = 0; i < chunks; ++i) b.chunks.push_back("old " + std::to_string(i));
        return backend.addBook(b);
    }

    // Later checks see only the requests sent from now on.
    void markRequests() {
        batchMark = allChunkRequests().size();
        draftMark = backend.requests("POST", "/api/books").size();
    }
    std::vector<LoggedRequest> chunkRequests() {
        auto all = allChunkRequests();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(batchMark, all.size())));
        return all;
    }
    std::vector<Batch> batches() {
        std::vector<Batch> out;
        for (const auto& r : chunkRequests()) {
            const auto body = json::parse(r.body).value_or(Json::object());
            out.push_back({body.value("start", std::int64_t{-1}), body.value("chunks", Json::array()).size(),
                           body.value("isFinal", false)});
        }
        return out;
    }
    std::size_t draftsCreated() { return backend.requests("POST", "/api/books").size() - draftMark; }

    std::shared_ptr<KnowledgeAPI> knowledge;
    int chunkCount = -1;       // negative: the real reader and chunker
    int holdAfter = 0;         // when positive, the chunks stop there until `gate` opens
    int unreadableAfter = -1;  // when not negative, the reader fails there
    Gate gate;
    std::vector<std::chrono::milliseconds> waits;

private:
    std::vector<LoggedRequest> allChunkRequests() {
        std::vector<LoggedRequest> out;
        for (auto& r : backend.log())
            if (r.method == "POST" && r.path.starts_with("/api/books/") && r.path.ends_with("/chunks"))
                out.push_back(r);
        return out;
    }
    std::size_t batchMark = 0, draftMark = 0;
};

}  // namespace kelvra::test
