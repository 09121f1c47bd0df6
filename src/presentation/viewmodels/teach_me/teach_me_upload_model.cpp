#include "presentation/viewmodels/teach_me/teach_me_upload_model.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "domain/entities/backend_error.h"
#include "domain/entities/document_extract_error.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/teach_me/teach_me_view_model.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

namespace {

std::string lettersAndDigitsLowered(const std::string& s) {
    std::string out;
    for (char32_t c : text::toUtf32(text::lowercased(s)))
        if (text::isLetterOrNumber(c)) text::appendUtf8(out, c);
    return out;
}

void steadyWait(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait_for(lock, stop, duration, [] { return false; });
}

}  // namespace

struct TeachMeUploadModel::UploadPlan {
    std::string path;
    std::string fileName;  // with its extension, sent with every batch
    std::string title;     // the new draft's title: the file name without its extension
    std::vector<KnowledgeAPI::MyBook> books;
    std::int64_t chunkEstimate = 0;
};

std::string TeachMeUploadModel::fileStem(const std::string& fileName) {
    return lettersAndDigitsLowered(TeachMeViewModel::withoutExtension(fileName));
}

std::string TeachMeUploadModel::titleStem(const std::string& title) {
    return lettersAndDigitsLowered(title);
}

TeachMeUploadModel::TeachMeUploadModel(TeachMeViewModel& state, TeachMeUploadDependencies dependencies,
                                       QObject* parent)
    : QObject(parent),
      state_(state),
      deps_(std::move(dependencies)),
      relay_(ProgressRelay::to(this)),
      upload_(deps_.pool) {
    connect(&state_, &TeachMeViewModel::resetRequested, this, [this] {
        upload_.cancel();
        ++uploadRun_;
        state_.setUploading(false);
        checkIdle();
    });
}

TeachMeUploadModel::~TeachMeUploadModel() {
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
    return state_.isUploading() || upload_.isRunning();
}

void TeachMeUploadModel::checkIdle() {
    if (!isBusy()) emit becameIdle();
}

void TeachMeUploadModel::applyUpload(std::uint64_t upload,
                                     const std::function<void(TeachMeUploadModel&)>& change) {
    if (upload == uploadRun_) change(*this);
}

void TeachMeUploadModel::startUploadFlow() {
    if (state_.isUploading() || state_.isTeaching()) return;
    if (!state_.pickedFilePath()) {
        state_.setPhase(TeachMePhase::failed("Pick a document first."));
        return;
    }
    UploadPlan plan;
    plan.path = *state_.pickedFilePath();
    const auto slash = plan.path.rfind('/');
    plan.fileName = slash == std::string::npos ? plan.path : plan.path.substr(slash + 1);
    plan.title = TeachMeViewModel::withoutExtension(plan.fileName);
    plan.books = state_.myBooks();
    plan.chunkEstimate = chunkEstimate_;

    state_.setUploading(true);
    const std::uint64_t id = ++uploadRun_;
    // Runs a change on the GUI thread, unless a reset came first.
    auto post = [relay = relay_, this, id](std::function<void(TeachMeUploadModel&)> change) {
        relay->post([this, id, change = std::move(change)] { applyUpload(id, change); });
    };
    auto wait = deps_.wait ? deps_.wait : steadyWait;

    upload_.start(
        this,
        [knowledge = deps_.knowledge, openChunks = deps_.openChunks, wait, plan, post](std::stop_token stop) {
            auto run = [&]() {
                // The library as it is now, so a draft made by an earlier attempt is found.
                std::vector<KnowledgeAPI::MyBook> books = plan.books;
                try {
                    books = knowledge->myBooks(stop);
                    post([books](TeachMeUploadModel& m) { m.state_.setMyBooks(books); });
                } catch (const CancellationError&) {
                    throw;
                } catch (...) {  // an unreadable library: look in the list already shown
                }

                std::string bookId;
                std::int64_t resumeFrom = 0;
                const std::string stem = fileStem(plan.fileName);
                const auto match =
                    std::find_if(books.begin(), books.end(), [&](const KnowledgeAPI::MyBook& b) {
                        return b.role == "owner" && b.status == "draft" && titleStem(b.title) == stem;
                    });
                if (match != books.end()) {
                    bookId = match->id;
                    resumeFrom = std::max<std::int64_t>(match->chunksUploaded.value_or(0), 0);
                } else {
                    try {
                        KnowledgeAPI::Book created = knowledge->createDraft(plan.title, std::nullopt,
                                                                            std::nullopt, std::nullopt, stop);
                        bookId = created.id;
                        post([created](TeachMeUploadModel& m) { m.state_.setDraft(created); });
                    } catch (const CancellationError&) {
                        throw;
                    } catch (const BackendError& e) {
                        post([message = TeachMeViewModel::describe(e)](TeachMeUploadModel& m) {
                            m.state_.setPhase(TeachMePhase::failed(message));
                        });
                        return;
                    } catch (const std::exception& e) {
                        post([message = std::string("Couldn't start the upload: ") +
                                        e.what()](TeachMeUploadModel& m) {
                            m.state_.setPhase(TeachMePhase::failed(message));
                        });
                        return;
                    }
                }

                post([estimate = plan.chunkEstimate](TeachMeUploadModel& m) {
                    m.state_.setPhase(TeachMePhase::uploading(0, 0, estimate));
                });
                TextStream chunks = openChunks(plan.path);
                std::int64_t counter = 0;
                std::int64_t start = resumeFrom;
                std::vector<std::string> batch;
                while (auto chunk = chunks.next(stop)) {
                    if (stop.stop_requested()) return;
                    if (++counter <= resumeFrom) continue;  // the backend holds it already
                    batch.push_back(std::move(*chunk));
                    if (batch.size() < kBatchSize) continue;
                    const std::int64_t u =
                        sendWithRetry(*knowledge, wait, bookId, start, batch, plan.fileName, stop)
                            .chunksUploaded;
                    const std::int64_t t = u + static_cast<std::int64_t>(batch.size()) + resumeFrom;
                    const double progress =
                        t < 1 ? static_cast<double>(u)
                              : std::min(static_cast<double>(u) / static_cast<double>(t), 0.95);
                    const std::int64_t estimated = std::max(plan.chunkEstimate, t);
                    post([u, progress, estimated](TeachMeUploadModel& m) {
                        m.setUploadedChunks(u);
                        m.state_.setPhase(TeachMePhase::uploading(progress, u, estimated));
                    });
                    start += static_cast<std::int64_t>(batch.size());
                    batch.clear();
                }
                if (stop.stop_requested()) return;
                // The last batch, even when empty, once.
                const auto answer = knowledge->uploadChunks(bookId, start, batch, plan.fileName, true, stop);
                if (!answer.activated) {
                    post([](TeachMeUploadModel& m) {
                        m.state_.setPhase(TeachMePhase::failed(
                            "Upload finished but the book didn't activate. Retry from My Library."));
                    });
                    return;
                }
                try {
                    KnowledgeAPI::Book book = knowledge->getBook(bookId, stop);
                    post([book, count = answer.chunksUploaded](TeachMeUploadModel& m) {
                        m.state_.setDraft(book);
                        m.setChunkEstimate(count);
                    });
                } catch (const CancellationError&) {
                    throw;
                } catch (...) {  // the book is live all the same; the draft stays as it was
                }
                post([](TeachMeUploadModel& m) {
                    m.state_.setPerRunDepth(2);
                    m.state_.setPhase(TeachMePhase::configure());
                });
            };
            try {
                run();
            } catch (const CancellationError&) {
                return;  // a reset: nothing changes
            } catch (const DocumentExtractError& e) {
                // Sending the same file again cannot help: say what is wrong with it.
                post([message = std::string(e.what())](TeachMeUploadModel& m) {
                    m.state_.setPhase(TeachMePhase::failed(message));
                });
            } catch (const BackendError& e) {
                post([message = TeachMeViewModel::describe(e) + kKeptSentence](TeachMeUploadModel& m) {
                    m.state_.setPhase(TeachMePhase::failed(message));
                });
            } catch (...) {  // an unreadable answer reads as a failed exchange
                post([message = TeachMeViewModel::describe(BackendError::network()) + kKeptSentence](
                         TeachMeUploadModel& m) { m.state_.setPhase(TeachMePhase::failed(message)); });
            }
            post([](TeachMeUploadModel& m) {
                m.state_.setUploading(false);
                m.checkIdle();
            });
        },
        [this](TaskResult<void>) { checkIdle(); });
}

KnowledgeAPI::ChunkUploadAnswer TeachMeUploadModel::sendWithRetry(
    KnowledgeAPI& knowledge, const std::function<void(std::chrono::milliseconds, std::stop_token)>& wait,
    const std::string& bookId, std::int64_t start, const std::vector<std::string>& chunks,
    const std::string& fileName, std::stop_token stop) {
    for (int attempt = 1;; ++attempt) {
        try {
            return knowledge.uploadChunks(bookId, start, chunks, fileName, false, stop);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            if (stop.stop_requested()) throw CancellationError();
            if (attempt >= kAttempts) throw;
            wait(kRetryWaits[attempt - 1], stop);
            if (stop.stop_requested()) throw CancellationError();
        }
    }
}

}  // namespace kelvra
