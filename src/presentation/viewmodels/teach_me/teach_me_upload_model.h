#pragma once

#include <QObject>
#include <cstdint>
#include <memory>

#include "presentation/tasks/task_slot.h"

class QThreadPool;

namespace kelvra {

class ProgressRelay;
class TeachMeViewModel;
class UploadBookUseCase;

// What the upload of a document works with; given once, never replaced.
struct TeachMeUploadDependencies {
    // The upload itself (required).
    std::shared_ptr<const UploadBookUseCase> useCase;
    // The pool the upload runs on; none: the global pool.
    QThreadPool* pool = nullptr;
};

// The upload of the picked document as a hosted book (UploadBookUseCase), whose progress shows
// in the sheet's phase. A reset cancels it, and a change of it still queued is then dropped.
class TeachMeUploadModel : public QObject {
    Q_OBJECT
public:
    TeachMeUploadModel(TeachMeViewModel& state, TeachMeUploadDependencies dependencies,
                       QObject* parent = nullptr);
    ~TeachMeUploadModel() override;

    std::int64_t chunkEstimate() const { return chunkEstimate_; }
    std::int64_t uploadedChunks() const { return uploadedChunks_; }

    // Uploads the picked document as a hosted book (continuing the user's draft of the same
    // file, or a new one) and ends in configure with the book as the draft, or failed. Nothing
    // while an upload, a start or a run is under way.
    void startUploadFlow();

    // Whether the upload's task is under way.
    bool isBusy() const;

    // The sentence after an upload's failure.
    static constexpr const char* kKeptSentence =
        " Already-uploaded chunks are kept — retry the SAME file to continue.";

signals:
    void chunkEstimateChanged();
    void uploadedChunksChanged();
    // The upload's task has ended (see isBusy).
    void becameIdle();

private:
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
