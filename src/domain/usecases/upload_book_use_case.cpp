/*
 * Sends a document's chunks to a draft book and reports how that ended. run picks a matching draft
 * or creates one, skips the chunks already uploaded, sends full batches through sendWithRetry, and
 * sends the rest in a closing call that asks for the book to go live. Failures come back as an
 * Outcome, while a stop leaves as CancellationError, which is why each catch-all here has a
 * handler for it in front. The object keeps no state between runs beyond its dependencies, of
 * which only wait has a default.
 */
#include "domain/usecases/upload_book_use_case.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "domain/entities/document_extract_error.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Spaces and punctuation drop out, so different names can meet: "My Book" and "my-book" both
// become "mybook".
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
    // The predicate stays false, so a spurious wake-up does not end the wait; only the elapsed
    // time or a stop does.
    never.wait_for(lock, stop, duration, [] { return false; });
}

UploadBookUseCase::Outcome uploadEnded(UploadBookUseCase::Outcome::Kind kind, std::exception_ptr error) {
    UploadBookUseCase::Outcome out;
    out.kind = kind;
    out.error = std::move(error);
    return out;
}

}  // namespace

UploadBookUseCase::UploadBookUseCase(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.wait) deps_.wait = steadyWait;
}

std::string UploadBookUseCase::withoutExtension(const std::string& fileName) {
    const auto slash = fileName.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The dot is searched in the whole string, so it may lie in a folder name. In "a.b/name" it is
    // at 1 and the name starts at 4, so the test below returns the string whole.
    const auto dot = fileName.rfind('.');
    // A leading dot names a hidden file, and a trailing one ends no extension.
    if (dot == std::string::npos || dot <= nameStart || dot + 1 == fileName.size()) return fileName;
    return fileName.substr(0, dot);
}

std::string UploadBookUseCase::fileStem(const std::string& fileName) {
    return lettersAndDigitsLowered(withoutExtension(fileName));
}

// Strips no extension, because a draft's title was already made without one. "a.b.pdf" gives the
// title "a.b" and the stem "ab" on both sides; stripping again would leave "a" and miss the draft.
std::string UploadBookUseCase::titleStem(const std::string& title) {
    return lettersAndDigitsLowered(title);
}

UploadBookUseCase::Outcome UploadBookUseCase::run(const Request& request, const Listener& listener,
                                                  const std::stop_token& stop) const {
    using Kind = Outcome::Kind;
    KnowledgeAPI& knowledge = *deps_.knowledge;
    const auto slash = request.path.rfind('/');
    const std::string fileName = slash == std::string::npos ? request.path : request.path.substr(slash + 1);
    try {
        // The library as it is now, so a draft made by an earlier attempt is found.
        std::vector<KnowledgeAPI::MyBook> books = request.books;
        try {
            // If this throws, books keeps the caller's copy, and the search below uses that.
            books = knowledge.myBooks(stop);
            if (listener.library) listener.library(books);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {  // an unreadable library: look in the one the caller has
        }

        std::string bookId;
        std::int64_t resumeFrom = 0;
        const std::string stem = fileStem(fileName);
        const auto match = std::find_if(books.begin(), books.end(), [&](const KnowledgeAPI::MyBook& b) {
            // Books that are live or owned by others are passed over even when the title matches,
            // so chunks are not added to them.
            return b.role == "owner" && b.status == "draft" && titleStem(b.title) == stem;
        });
        if (match != books.end()) {
            bookId = match->id;
            // A missing or negative count restarts the upload at the first chunk.
            resumeFrom = std::max<std::int64_t>(match->chunksUploaded.value_or(0), 0);
        } else {
            try {
                KnowledgeAPI::Book created = knowledge.createDraft(withoutExtension(fileName), std::nullopt,
                                                                   std::nullopt, std::nullopt, stop);
                bookId = created.id;
                if (listener.draftCreated) listener.draftCreated(created);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                return uploadEnded(Kind::noDraft, std::current_exception());
            }
        }

        if (listener.sending) listener.sending(request.chunkEstimate);
        TextStream chunks = deps_.openChunks(request.path);
        std::int64_t counter = 0;
        std::int64_t start = resumeFrom;
        std::vector<std::string> batch;
        while (auto chunk = chunks.next(stop)) {
            throwIfCancelled(stop);
            // With 100 chunks held, chunks 1 to 100 are read and dropped, and chunk 101 opens the
            // first batch at start 100. This relies on the document yielding the same chunks in
            // the same order as before.
            if (++counter <= resumeFrom) continue;  // the backend holds it already
            batch.push_back(std::move(*chunk));
            if (batch.size() < kBatchSize) continue;
            const std::int64_t u = sendWithRetry(bookId, start, batch, fileName, stop).chunksUploaded;
            // The total is guessed as what is held, plus one more batch, plus the resume point. On
            // a new draft, 64 held gives 64 / 128 = 0.5, and 128 held gives 128 / 192, about 0.67.
            const std::int64_t t = u + static_cast<std::int64_t>(batch.size()) + resumeFrom;
            const double fraction = t < 1 ? static_cast<double>(u)
                                          : std::min(static_cast<double>(u) / static_cast<double>(t), 0.95);
            if (listener.progress)
                listener.progress(Progress{
                    .uploaded = u, .fraction = fraction, .estimate = std::max(request.chunkEstimate, t)});
            // Moves on by the chunks sent, not by the count the backend reported.
            start += static_cast<std::int64_t>(batch.size());
            batch.clear();
        }
        // The check in the loop does not run once the stream has ended. Without this one, a stop
        // at that point would still go on to the closing call.
        throwIfCancelled(stop);
        // The last batch, even when empty, once.
        const auto answer = knowledge.uploadChunks(bookId, start, batch, fileName, true, stop);
        if (!answer.activated) return uploadEnded(Kind::notActivated, nullptr);
        Outcome live;
        live.chunksUploaded = answer.chunksUploaded;
        try {
            live.book = knowledge.getBook(bookId, stop);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {  // the book is live all the same
        }
        return live;
    } catch (const CancellationError&) {
        throw;
    } catch (const DocumentExtractError&) {
        return uploadEnded(Kind::unreadable, std::current_exception());
    } catch (...) {
        return uploadEnded(Kind::failed, std::current_exception());
    }
}

// Each attempt repeats the same start and chunks; the loop is left only by return or throw.
KnowledgeAPI::ChunkUploadAnswer UploadBookUseCase::sendWithRetry(const std::string& bookId,
                                                                 std::int64_t start,
                                                                 const std::vector<std::string>& chunks,
                                                                 const std::string& fileName,
                                                                 const std::stop_token& stop) const {
    for (int attempt = 1;; ++attempt) {
        try {
            return deps_.knowledge->uploadChunks(bookId, start, chunks, fileName, false, stop);
        } catch (const CancellationError&) {
            throw;
        } catch (...) {
            // An exchange that failed while a stop was requested is reported as a cancellation,
            // not as a failed upload.
            if (stop.stop_requested()) throw CancellationError();
            // Also keeps the index below in range: attempts 1 and 2 use the two waits, and the
            // third failure leaves here. Raising kAttempts needs more entries in kRetryWaits.
            if (attempt >= kAttempts) throw;
            deps_.wait(kRetryWaits[attempt - 1], stop);
            // The wait may return early on a stop without throwing, so the stop is checked again
            // before the next attempt.
            if (stop.stop_requested()) throw CancellationError();
        }
    }
}

}  // namespace kelvra
