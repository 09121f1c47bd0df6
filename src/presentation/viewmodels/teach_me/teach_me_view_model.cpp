/*
 * Keeps the sheet's shared choices and turns backend failures into text for the user. The setters
 * here pass the new value to changes() and emit their signal only when it reports a difference, so
 * a listener that writes the same value back sets off no further signal. reset() goes through
 * these setters too, after telling the work models to cancel.
 */
#include "presentation/viewmodels/teach_me/teach_me_view_model.h"
#include "presentation/viewmodels/teach_me/field_change.h"

#include <algorithm>
#include <utility>

#include "domain/entities/backend_error.h"
#include "domain/usecases/upload_book_use_case.h"

namespace kelvra {

using teach_me_detail::changes;

TeachMeViewModel::TeachMeViewModel(QObject* parent) : QObject(parent) {}

void TeachMeViewModel::setPhase(Phase phase) {
    if (changes(phase_, std::move(phase))) emit phaseChanged();
}
void TeachMeViewModel::setSourceTab(SourceTab tab) {
    if (changes(sourceTab_, tab)) emit sourceTabChanged();
}
void TeachMeViewModel::setPickedFilePath(std::optional<std::string> path) {
    if (changes(pickedFilePath_, std::move(path))) emit pickedFilePathChanged();
}
void TeachMeViewModel::setDraft(std::optional<Book> draft) {
    if (changes(draft_, std::move(draft))) emit draftChanged();
}
// The clamp comes before the comparison: 0 is stored as 1 and 20 as 12, and a 20 set while the
// depth is already 12 emits nothing.
void TeachMeViewModel::setPerRunDepth(std::int64_t depth) {
    if (changes(perRunDepth_, std::clamp(depth, kMinDepth, kMaxDepth))) emit perRunDepthChanged();
}
void TeachMeViewModel::setRootQuestion(std::string question) {
    if (changes(rootQuestion_, std::move(question))) emit rootQuestionChanged();
}
void TeachMeViewModel::setMyBooks(std::vector<MyBook> books) {
    if (changes(myBooks_, std::move(books))) emit myBooksChanged();
}
void TeachMeViewModel::setSelectedLibraryBook(std::optional<MyBook> book) {
    if (changes(selectedLibraryBook_, std::move(book))) emit selectedLibraryBookChanged();
}

bool TeachMeViewModel::selectedBookIsArchived() const {
    return selectedLibraryBook_ && selectedLibraryBook_->status == "archived";
}

void TeachMeViewModel::reset() {
    // Goes first, so directly connected models cancel their work while the phase, path and draft
    // still hold their old values. The setters below then signal one by one: a phaseChanged
    // listener still sees the old draft.
    emit resetRequested();
    setPhase(Phase::pickSource());
    setPickedFilePath(std::nullopt);
    setDraft(std::nullopt);
    setSelectedLibraryBook(std::nullopt);
}

std::string TeachMeViewModel::describe(const BackendError& error) {
    using K = BackendError::Kind;
    switch (error.kind()) {
        case K::rateLimited:
            return "Too many requests — wait a moment and retry.";
        case K::server:
            return error.boundedMessage().empty() ? "The server rejected the request."
                                                  : error.boundedMessage();
        case K::network:
            return "Can't reach the server. Check your connection.";
        case K::invalidRequest:
            return "Something went wrong building the request.";
        case K::unauthenticated:
            return "Log in first — books are tied to your account.";
        case K::notVerified:
            return "Confirm your email first.";
        case K::alreadyRegistered:
            return "An account with this email already exists.";
        case K::decoding:
            return "The server returned an unexpected response.";
    }
    // Reached by a kind without a case above; with no default label, a compiler can warn about one
    // left out.
    return error.userMessage();
}

std::string TeachMeViewModel::withoutExtension(const std::string& fileName) {
    return UploadBookUseCase::withoutExtension(fileName);
}

}  // namespace kelvra
