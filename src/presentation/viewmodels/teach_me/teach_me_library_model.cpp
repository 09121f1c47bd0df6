/*
 * Runs two background tasks, the library load and the restore of an archived book, each in its own
 * slot, and applies their results to the shared state. The work lambdas capture the service and
 * the book id by value and leave the models alone; the completion lambdas update those.
 * unarchivingBookId_ marks a running restore and blocks a second one. Each completion path ends in
 * checkIdle(), which signals once both slots are idle.
 */
#include "presentation/viewmodels/teach_me/teach_me_library_model.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "domain/entities/backend_error.h"
#include "domain/repositories/knowledge_api.h"
#include "presentation/viewmodels/teach_me/teach_me_run_model.h"
#include "presentation/viewmodels/teach_me/teach_me_view_model.h"

namespace kelvra {

namespace {

using MyBook = KnowledgeAPI::MyBook;

// The reason of a failed call, in words for the user.
std::string reasonOf(const std::exception_ptr& error) {
    // A null pointer throws nothing and falls through to errorMessage(), as does any error other
    // than a BackendError.
    try {
        if (error) std::rethrow_exception(error);
    } catch (const BackendError& e) {
        return TeachMeViewModel::describe(e);
    } catch (...) {  // any other error speaks for itself
    }
    return errorMessage(error);
}

}  // namespace

TeachMeLibraryModel::TeachMeLibraryModel(TeachMeViewModel& state, TeachMeRunModel& run,
                                         TeachMeLibraryDependencies dependencies, QObject* parent)
    : QObject(parent),
      state_(state),
      run_(run),
      deps_(std::move(dependencies)),
      library_(deps_.pool),
      restore_(deps_.pool) {}

void TeachMeLibraryModel::setUnarchivingBookId(std::optional<std::string> id) {
    if (unarchivingBookId_ == id) return;
    unarchivingBookId_ = std::move(id);
    emit unarchivingBookIdChanged();
}

void TeachMeLibraryModel::loadLibrary() {
    if (!state_.myBooks().empty() || library_.isRunning()) return;
    // The completion checks again that the list is empty, because a restore may have put a newer
    // list there while this load ran.
    library_.start(
        this, [knowledge = deps_.knowledge](std::stop_token stop) { return knowledge->myBooks(stop); },
        [this](TaskResult<std::vector<MyBook>> result) {
            // A failure leaves the list empty, and the next visit tries again.
            if (result.ok() && state_.myBooks().empty()) state_.setMyBooks(std::move(result).value());
            checkIdle();
        });
}

void TeachMeLibraryModel::unarchiveSelectedBook() {
    restore(false);
}

void TeachMeLibraryModel::unarchiveThenTeach() {
    if (state_.isTeaching()) return;
    restore(true);
}

void TeachMeLibraryModel::restore(bool thenTeach) {
    if (!state_.selectedBookIsArchived() || unarchivingBookId_) return;
    // Copied, because the selection may change while the restore runs; the completion looks up
    // this book, not whatever is selected by then.
    const std::string bookId = state_.selectedLibraryBook()->id;
    setUnarchivingBookId(bookId);
    struct Restored {
        std::optional<std::vector<MyBook>> books;  // none when the reload failed
    };
    restore_.start(
        this,
        [knowledge = deps_.knowledge, bookId](std::stop_token stop) {
            // The answer itself is not consulted: what did not fail is done.
            knowledge->restore(bookId, stop);
            Restored restored;
            // By now the restore has succeeded, so a failed reload must not surface as a failed
            // restore. Cancellation is passed on so that it is not mistaken for a finished
            // restore.
            try {
                restored.books = knowledge->myBooks(stop);
            } catch (const CancellationError&) {
                throw;
            } catch (...) {  // the old list stays
            }
            return restored;
        },
        [this, bookId, thenTeach](TaskResult<Restored> result) {
            // Cleared first on every outcome, since a leftover id would make restore() refuse each
            // later attempt.
            setUnarchivingBookId(std::nullopt);
            if (result.cancelled()) return checkIdle();
            if (!result.ok()) {
                state_.setPhase(TeachMePhase::failed("Couldn't restore the archived book — " +
                                                     reasonOf(result.error()) + ". Try again."));
                return checkIdle();
            }
            if (auto& books = result.value().books) state_.setMyBooks(std::move(*books));
            const auto& all = state_.myBooks();
            // The book is selected again from the list so that the selection carries its current
            // archived state. If the reload failed, the old entry still reads as archived, and no
            // run starts below.
            const auto match =
                std::find_if(all.begin(), all.end(), [&](const MyBook& b) { return b.id == bookId; });
            if (match != all.end()) state_.setSelectedLibraryBook(*match);
            if (thenTeach && !state_.selectedBookIsArchived()) run_.startTeaching();
            checkIdle();
        });
}

bool TeachMeLibraryModel::isBusy() const {
    return library_.isRunning() || restore_.isRunning();
}

void TeachMeLibraryModel::checkIdle() {
    if (!isBusy()) emit becameIdle();
}

}  // namespace kelvra
