// The upload side of the Teach Me model: a picked document becomes a hosted book.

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

// Reduces a name to what is compared between files and titles: "Linear-Algebra (2)" and "linear
// algebra 2" both give "linearalgebra2". It goes by code points and not bytes, so letters beyond
// ASCII are kept whole.
std::string lettersAndDigitsLowered(const std::string& s) {
    std::string out;
    for (char32_t c : text::toUtf32(text::lowercased(s)))
        if (text::isLetterOrNumber(c)) text::appendUtf8(out, c);
    return out;
}

// Waits for the duration but returns early when a stop is requested, which a plain sleep would not
// do. It doesn't say which of the two happened, so the caller has to ask the token.
void steadyWait(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    // Nobody notifies this condition and the predicate is constantly false, so a spurious wake-up
    // goes back to waiting; time or the stop token ends it.
    never.wait_for(lock, stop, duration, [] { return false; });
}

}  // namespace

// What the upload needs from the model, copied on the GUI thread before the task starts, so the
// pool thread never reads fields that may change under it.
struct TeachMeViewModel::UploadPlan {
    std::string path;
    std::string fileName;  // with its extension, sent with every batch
    std::string title;     // the new draft's title: the file name without its extension
    std::vector<MyBook> books;
    std::int64_t chunkEstimate = 0;
};

std::string TeachMeViewModel::fileStem(const std::string& fileName) {
    return lettersAndDigitsLowered(withoutExtension(fileName));
}

// Unlike fileStem this strips no extension: the title "notes.pdf" gives "notespdf" and does not
// match the file notes.pdf, whose stem is "notes".
std::string TeachMeViewModel::titleStem(const std::string& title) {
    return lettersAndDigitsLowered(title);
}

void TeachMeViewModel::applyUpload(std::uint64_t upload,
                                   const std::function<void(TeachMeViewModel&)>& change) {
    // The number is compared when the change runs, not when it is posted, so a change that was
    // queued before a reset is dropped as well.
    if (upload == uploadRun_) change(*this);
}

void TeachMeViewModel::startUploadFlow() {
    if (uploading_ || isTeaching()) return;
    if (!pickedFilePath_) {
        setPhase(Phase::failed("Pick a document first."));
        return;
    }
    UploadPlan plan;
    plan.path = *pickedFilePath_;
    const auto slash = plan.path.rfind('/');
    plan.fileName = slash == std::string::npos ? plan.path : plan.path.substr(slash + 1);
    plan.title = withoutExtension(plan.fileName);
    // The list already shown serves as the fallback if the library cannot be read at the start of
    // the upload.
    plan.books = myBooks_;
    plan.chunkEstimate = chunkEstimate_;

    uploading_ = true;
    // A new number also shuts out changes still queued from an earlier upload.
    const std::uint64_t id = ++uploadRun_;
    // Runs a change on the GUI thread, unless a reset came first.
    auto post = [relay = relay_, this, id](std::function<void(TeachMeViewModel&)> change) {
        // The task touches the model through this alone; the relay is held by shared ownership, so
        // posting works even while the model is going away.
        relay->post([this, id, change = std::move(change)] { applyUpload(id, change); });
    };
    // A wait given from outside replaces the real one, and it has to honour the stop token in the
    // same way.
    auto wait = deps_.wait ? deps_.wait : steadyWait;

    upload_.start(
        this,
        [knowledge = deps_.knowledge, openChunks = deps_.openChunks, wait, plan, post](std::stop_token stop) {
            auto run = [&]() {
                // The library as it is now, so a draft made by an earlier attempt is found.
                std::vector<MyBook> books = plan.books;
                try {
                    books = knowledge->myBooks(stop);
                    post([books](TeachMeViewModel& m) { m.setMyBooks(books); });
                } catch (const CancellationError&) {
                    // Cancellation has to pass through, or the handler below would take a stop for
                    // an unreadable library and the upload would go on.
                    throw;
                } catch (...) {  // an unreadable library: look in the list already shown
                }

                std::string bookId;
                std::int64_t resumeFrom = 0;
                const std::string stem = fileStem(plan.fileName);
                // A draft can be resumed if the user owns it and its title matches the file's
                // stem. The first such book is taken.
                const auto match = std::find_if(books.begin(), books.end(), [&](const MyBook& b) {
                    return b.role == "owner" && b.status == "draft" && titleStem(b.title) == stem;
                });
                if (match != books.end()) {
                    bookId = match->id;
                    // A missing or negative count means nothing is known to be stored, so sending
                    // begins with the first chunk.
                    resumeFrom = std::max<std::int64_t>(match->chunksUploaded.value_or(0), 0);
                } else {
                    // Failures here are answered on the spot and not by the outer handlers, whose
                    // message adds kKeptSentence: no chunk has been sent yet.
                    try {
                        Book created = knowledge->createDraft(plan.title, std::nullopt, std::nullopt,
                                                              std::nullopt, stop);
                        bookId = created.id;
                        post([created](TeachMeViewModel& m) { m.setDraft(created); });
                    } catch (const CancellationError&) {
                        throw;
                    } catch (const BackendError& e) {
                        post([message = describe(e)](TeachMeViewModel& m) {
                            m.setPhase(Phase::failed(message));
                        });
                        // Leaves the inner function only; the post that clears uploading_ still
                        // follows.
                        return;
                    } catch (const std::exception& e) {
                        post([message = std::string("Couldn't start the upload: ") + e.what()](
                                 TeachMeViewModel& m) { m.setPhase(Phase::failed(message)); });
                        return;
                    }
                }

                post([estimate = plan.chunkEstimate](TeachMeViewModel& m) {
                    m.setPhase(Phase::uploading(0, 0, estimate));
                });
                TextStream chunks = openChunks(plan.path);
                std::int64_t counter = 0;
                // The position of the current batch's first chunk, counted from zero over the
                // whole document.
                std::int64_t start = resumeFrom;
                std::vector<std::string> batch;
                while (auto chunk = chunks.next(stop)) {
                    if (stop.stop_requested()) return;
                    // With 40 chunks stored, the first 40 read are passed over and the 41st opens
                    // the batch at start 40. This goes by count alone, so it relies on the
                    // document being split the same way as before.
                    if (++counter <= resumeFrom) continue;  // the backend holds it already
                    batch.push_back(std::move(*chunk));
                    // Chunks gather until the batch is full; what is left when the stream ends
                    // goes out with the closing request.
                    if (batch.size() < kBatchSize) continue;
                    const std::int64_t u =
                        sendWithRetry(*knowledge, wait, bookId, start, batch, plan.fileName, stop)
                            .chunksUploaded;
                    // The real total is unknown while the document is still being read, so one
                    // more batch is assumed to follow. In a fresh upload with 40 chunks stored and
                    // a batch of 20, t is 60 and the progress 40/60, about 0.67; the cap of 0.95
                    // keeps the bar short of full until the book is live.
                    const std::int64_t t = u + static_cast<std::int64_t>(batch.size()) + resumeFrom;
                    const double progress =
                        t < 1 ? static_cast<double>(u)
                              : std::min(static_cast<double>(u) / static_cast<double>(t), 0.95);
                    // The shown total never falls below that assumption: an estimate of 50 is
                    // raised to 60 in the same example.
                    const std::int64_t estimated = std::max(plan.chunkEstimate, t);
                    post([u, progress, estimated](TeachMeViewModel& m) {
                        m.setUploadedChunks(u);
                        m.setPhase(Phase::uploading(progress, u, estimated));
                    });
                    // Moved on only after the batch was accepted, so start stays in step with what
                    // the backend holds.
                    start += static_cast<std::int64_t>(batch.size());
                    batch.clear();
                }
                // The stream may have ended because of the stop; without this check the closing
                // request could activate a book that is only partly sent.
                if (stop.stop_requested()) return;
                // The last batch, even when empty, once.
                const auto answer = knowledge->uploadChunks(bookId, start, batch, plan.fileName, true, stop);
                if (!answer.activated) {
                    post([](TeachMeViewModel& m) {
                        m.setPhase(Phase::failed(
                            "Upload finished but the book didn't activate. Retry from My Library."));
                    });
                    return;
                }
                // The book is read again so that the draft shows its new state, and the estimate
                // gives way to the count the backend reported.
                try {
                    Book book = knowledge->getBook(bookId, stop);
                    post([book, count = answer.chunksUploaded](TeachMeViewModel& m) {
                        m.setDraft(book);
                        m.setChunkEstimate(count);
                    });
                } catch (const CancellationError&) {
                    throw;
                } catch (...) {  // the book is live all the same; the draft stays as it was
                }
                // Posted after the draft was replaced, so whoever reacts to the configure phase
                // finds the finished book.
                post([](TeachMeViewModel& m) {
                    m.setPerRunDepth(2);
                    m.setPhase(Phase::configure());
                });
            };
            try {
                run();
            } catch (const CancellationError&) {
                return;  // a reset: nothing changes
            } catch (const DocumentExtractError& e) {
                // Sending the same file again cannot help: say what is wrong with it.
                post([message = std::string(e.what())](TeachMeViewModel& m) {
                    m.setPhase(Phase::failed(message));
                });
            } catch (const BackendError& e) {
                // The batches accepted so far stay in the draft, and the next attempt finds it by
                // its stem and resumes there.
                post([message = describe(e) + kKeptSentence](TeachMeViewModel& m) {
                    m.setPhase(Phase::failed(message));
                });
            } catch (...) {  // an unreadable answer reads as a failed exchange
                post([message = describe(BackendError::network()) + kKeptSentence](TeachMeViewModel& m) {
                    m.setPhase(Phase::failed(message));
                });
            }
            // Reached after success, failure and an early return alike. It is posted last, so the
            // final phase is in place before the upload counts as over.
            post([](TeachMeViewModel& m) {
                m.uploading_ = false;
                m.checkIdle();
            });
        },
        [this](TaskResult<void>) { checkIdle(); });
}

// Sends one batch that isn't the last, repeating it after a failure. The start position is the
// same each time, so a repeat names the same chunks.
KnowledgeAPI::ChunkUploadAnswer TeachMeViewModel::sendWithRetry(
    KnowledgeAPI& knowledge, const std::function<void(std::chrono::milliseconds, std::stop_token)>& wait,
    const std::string& bookId, std::int64_t start, const std::vector<std::string>& chunks,
    const std::string& fileName, std::stop_token stop) {
    for (int attempt = 1;; ++attempt) {
        try {
            return knowledge.uploadChunks(bookId, start, chunks, fileName, false, stop);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // A failure that comes after a stop is reported as a cancellation, so the user sees no
            // error for it.
            if (stop.stop_requested()) throw CancellationError();
            if (attempt >= kAttempts) throw;
            // The wait after attempt n is entry n - 1, and the last attempt has none: three
            // attempts would use entries 0 and 1. kRetryWaits therefore needs at least kAttempts -
            // 1 entries.
            wait(kRetryWaits[attempt - 1], stop);
            if (stop.stop_requested()) throw CancellationError();
        }
    }
}

}  // namespace kelvra
