#pragma once

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/repositories/knowledge_api.h"
#include "presentation/tasks/task_slot.h"
#include "shared/text_stream.h"

class QThreadPool;

namespace kelvra {

class ProgressRelay;
class TeachMeViewModel;

// What the upload of a document works with; given once, never replaced.
struct TeachMeUploadDependencies {
    std::shared_ptr<KnowledgeAPI> knowledge;
    // The chunks of the document at a path (about 1,000 characters, 150 shared); they end with
    // the reader's error when the document cannot be read.
    std::function<TextStream(const std::string& path)> openChunks;
    // Waits between attempts of a batch; returns early when `stop` is requested. None: a wait on
    // the steady clock.
    std::function<void(std::chrono::milliseconds, std::stop_token)> wait;
    // The pool the upload runs on; none: the global pool.
    QThreadPool* pool = nullptr;
};

// The upload of the picked document as a hosted book, whose progress shows in the sheet's phase.
// A reset cancels it, and a change of it still queued is then dropped.
class TeachMeUploadModel : public QObject {
    Q_OBJECT
public:
    TeachMeUploadModel(TeachMeViewModel& state, TeachMeUploadDependencies dependencies,
                       QObject* parent = nullptr);
    ~TeachMeUploadModel() override;

    std::int64_t chunkEstimate() const { return chunkEstimate_; }
    std::int64_t uploadedChunks() const { return uploadedChunks_; }

    // Uploads the picked document as a hosted book: continues the user's draft of the same file
    // (after the chunks the backend holds) or creates one, sends the chunks in batches of 64
    // (three attempts, 2 s and 5 s apart; the last batch once), and ends in configure with the
    // book as the draft, or failed. Nothing while an upload, a start or a run is under way.
    void startUploadFlow();

    // Whether the upload's task is under way.
    bool isBusy() const;

    // A file name's form for matching: its last extension removed, lower-cased, only letters and
    // digits of any script ("My Book (2).PDF" → "mybook2").
    static std::string fileStem(const std::string& fileName);
    // A title's form for matching: lower-cased letters and digits, nothing removed.
    static std::string titleStem(const std::string& title);
    // Chunks per batch, attempts of a batch, the waits before the second and third attempt.
    static constexpr std::size_t kBatchSize = 64;
    static constexpr int kAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryWaits[2] = {std::chrono::seconds(2),
                                                                 std::chrono::seconds(5)};
    // The sentence after an upload's failure.
    static constexpr const char* kKeptSentence =
        " Already-uploaded chunks are kept — retry the SAME file to continue.";

signals:
    void chunkEstimateChanged();
    void uploadedChunksChanged();
    // The upload's task has ended (see isBusy).
    void becameIdle();

private:
    struct UploadPlan;
    void applyUpload(std::uint64_t upload, const std::function<void(TeachMeUploadModel&)>& change);
    // Sends one batch, up to kAttempts times; a stop during a wait ends it with CancellationError.
    static KnowledgeAPI::ChunkUploadAnswer sendWithRetry(
        KnowledgeAPI& knowledge, const std::function<void(std::chrono::milliseconds, std::stop_token)>& wait,
        const std::string& bookId, std::int64_t start, const std::vector<std::string>& chunks,
        const std::string& fileName, std::stop_token stop);
    void setChunkEstimate(std::int64_t value);
    void setUploadedChunks(std::int64_t value);
    void checkIdle();

    TeachMeViewModel& state_;
    TeachMeUploadDependencies deps_;
    std::shared_ptr<ProgressRelay> relay_;
    std::int64_t chunkEstimate_ = 0;
    std::int64_t uploadedChunks_ = 0;
    // The upload whose changes apply: a reset moves it on, so a cancelled upload changes nothing.
    std::uint64_t uploadRun_ = 0;
    TaskSlot upload_;
};

}  // namespace kelvra
