/*
 * Runs the upload of the picked document through its use case on the pool and shows the outcome as
 * phases of the shared view model. startUploadFlow copies its input, hands over a listener whose
 * reports are posted back to the GUI thread, and turns the final outcome into a failed or a
 * configure phase. A reset moves uploadRun_ on, which silences reports still queued. The uploading
 * mark lives in the view model, where the check against teaching reads it too.
 */
#include "presentation/viewmodels/teach_me/teach_me_upload_model.h"

#include <exception>
#include <string>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/usecases/upload_book_use_case.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/teach_me/teach_me_view_model.h"

namespace kelvra {

namespace {

// The failed phase's text for an upload that ended without a live book.
std::string uploadFailureText(const UploadBookUseCase::Outcome& outcome) {
    using Kind = UploadBookUseCase::Outcome::Kind;
    // Tested first, as this text depends on the kind alone and no exception is needed for it.
    if (outcome.kind == Kind::notActivated)
        return "Upload finished but the book didn't activate. Retry from My Library.";
    try {
        // Rethrowing lets the handlers sort the error by its type. With no error stored nothing is
        // thrown, and the general text at the end is returned.
        if (outcome.error) std::rethrow_exception(outcome.error);
    } catch (const BackendError& e) {
        // Without a draft nothing was stored, so the sentence about what was kept is left out.
        if (outcome.kind == Kind::noDraft) return TeachMeViewModel::describe(e);
        return TeachMeViewModel::describe(e) + TeachMeUploadModel::kKeptSentence;
    } catch (const std::exception& e) {
        if (outcome.kind == Kind::noDraft) return std::string("Couldn't start the upload: ") + e.what();
        // Sending the same file again cannot help: say what is wrong with it.
        if (outcome.kind == Kind::unreadable) return e.what();
    } catch (...) {
    }
    // An unreadable answer reads as a failed exchange.
    return TeachMeViewModel::describe(BackendError::network()) + TeachMeUploadModel::kKeptSentence;
}

}  // namespace

TeachMeUploadModel::TeachMeUploadModel(TeachMeViewModel& state, TeachMeUploadDependencies dependencies,
                                       QObject* parent)
    : QObject(parent),
      state_(state),
      deps_(std::move(dependencies)),
      relay_(ProgressRelay::to(this)),
      upload_(deps_.pool) {
    // The number moves on so that queued reports are dropped. The cancelled task may still be
    // running when checkIdle is called; becameIdle then waits for its callback.
    connect(&state_, &TeachMeViewModel::resetRequested, this, [this] {
        upload_.cancel();
        ++uploadRun_;
        state_.setUploading(false);
        checkIdle();
    });
}

TeachMeUploadModel::~TeachMeUploadModel() {
    // Reports posted by a task that outlives this model are dropped from here on.
    relay_->close();
}

void TeachMeUploadModel::setChunkEstimate(std::int64_t value) {
    if (chunkEstimate_ == value) return;
    chunkEstimate_ = value;
    emit chunkEstimateChanged();
}
void TeachMeUploadModel::setUploadedChunks(std::int64_t value) {
    if (uploadedChunks_ == value) return;
    uploadedChunks_ = value;
    emit uploadedChunksChanged();
}

bool TeachMeUploadModel::isBusy() const {
    // The mark falls at once on a reset while the task may need longer, so both are asked.
    return state_.isUploading() || upload_.isRunning();
}

void TeachMeUploadModel::checkIdle() {
    if (!isBusy()) emit becameIdle();
}

void TeachMeUploadModel::startUploadFlow() {
    if (state_.isUploading() || state_.isTeaching()) return;
    if (!state_.pickedFilePath()) {
        state_.setPhase(TeachMePhase::failed("Pick a document first."));
        return;
    }
    // Copied on the GUI thread, so the pool thread works on its own request and never reads the
    // view model.
    const UploadBookUseCase::Request request{
        .path = *state_.pickedFilePath(), .books = state_.myBooks(), .chunkEstimate = chunkEstimate_};
    // Set before the task starts, so that a second upload or a teaching run is refused from now
    // on.
    state_.setUploading(true);
    const std::uint64_t id = ++uploadRun_;
    // What the upload learns shows on the GUI thread, in this order, unless a reset came first
    // (the model is reached there only, while the relay is open).
    auto post = [relay = relay_, model = this, id](std::function<void(TeachMeUploadModel&)> change) {
        relay->post([model, id, change = std::move(change)] {
            if (id == model->uploadRun_) change(*model);
        });
    };
    // The use case calls these from the pool. They copy their arguments into the post, since a
    // reference could be gone by the time the GUI thread runs it.
    UploadBookUseCase::Listener listener{
        .library =
            [post](const std::vector<KnowledgeAPI::MyBook>& books) {
                post([books](TeachMeUploadModel& m) { m.state_.setMyBooks(books); });
            },
        .draftCreated =
            [post](const KnowledgeAPI::Book& draft) {
                post([draft](TeachMeUploadModel& m) { m.state_.setDraft(draft); });
            },
        .sending =
            [post](std::int64_t estimate) {
                post([estimate](TeachMeUploadModel& m) {
                    m.state_.setPhase(TeachMePhase::uploading(0, 0, estimate));
                });
            },
        .progress =
            [post](const UploadBookUseCase::Progress& p) {
                post([p](TeachMeUploadModel& m) {
                    // The count is set ahead of the phase, so whoever reacts to the phase reads
                    // the matching number.
                    m.setUploadedChunks(p.uploaded);
                    m.state_.setPhase(TeachMePhase::uploading(p.fraction, p.uploaded, p.estimate));
                });
            },
    };
    upload_.start(
        this,
        [useCase = deps_.useCase, request, listener = std::move(listener)](std::stop_token stop) {
            return useCase->run(request, listener, stop);
        },
        [this](TaskResult<UploadBookUseCase::Outcome> result) {
            // A cancelled upload leaves the phase alone, as the reset that cancelled it decides
            // what is shown.
            if (!result.cancelled()) {
                UploadBookUseCase::Outcome outcome;
                if (result.ok()) {
                    outcome = std::move(result).value();
                } else {
                    // An exception that escaped the use case is dressed as a failed outcome, so
                    // one path below makes the text for both.
                    outcome.kind = UploadBookUseCase::Outcome::Kind::failed;
                    outcome.error = result.error();
                }
                if (outcome.kind != UploadBookUseCase::Outcome::Kind::live) {
                    state_.setPhase(TeachMePhase::failed(uploadFailureText(outcome)));
                } else {
                    // A book that could not be read back is live all the same; the draft stays.
                    if (outcome.book) {
                        state_.setDraft(*outcome.book);
                        setChunkEstimate(outcome.chunksUploaded);
                    }
                    // The depth is put in place before the configure phase invites the user to
                    // look at it.
                    state_.setPerRunDepth(2);
                    state_.setPhase(TeachMePhase::configure());
                }
            }
            // Done for live, failed and cancelled uploads alike, and before checkIdle, which would
            // otherwise still find the model busy.
            state_.setUploading(false);
            checkIdle();
        });
}

}  // namespace kelvra
