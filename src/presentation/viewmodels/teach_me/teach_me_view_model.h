#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/repositories/knowledge_api.h"
#include "presentation/viewmodels/teach_me/teach_me_phase.h"

namespace kelvra {

class BackendError;

// What the Teach Me sheet shows and what the user chose in it: the phase, the kind of source, the
// picked document and the draft its upload made, the library and the book selected in it, the
// depth and the starting question. The library, upload and run models (teach_me_models.h) work
// over one instance and mark here what they have under way. One instance per sheet, on the GUI
// thread; every field notifies only on a real change.
class TeachMeViewModel : public QObject {
    Q_OBJECT
public:
    using Phase = TeachMePhase;
    using SourceTab = TeachMeSourceTab;
    using Book = KnowledgeAPI::Book;
    using MyBook = KnowledgeAPI::MyBook;

    // The depths a run may go to.
    static constexpr std::int64_t kMinDepth = 1;
    static constexpr std::int64_t kMaxDepth = 12;

    explicit TeachMeViewModel(QObject* parent = nullptr);

    // ---- observed fields
    const Phase& phase() const { return phase_; }
    // The sheet sets configure when it opens with a book, and failed when no provider is usable.
    void setPhase(Phase phase);
    SourceTab sourceTab() const { return sourceTab_; }
    void setSourceTab(SourceTab tab);
    // The document picked for upload.
    const std::optional<std::string>& pickedFilePath() const { return pickedFilePath_; }
    void setPickedFilePath(std::optional<std::string> path);
    // The hosted book the upload created (or continued).
    const std::optional<Book>& draft() const { return draft_; }
    void setDraft(std::optional<Book> draft);
    // How deep a run may go, kept within kMinDepth…kMaxDepth.
    std::int64_t perRunDepth() const { return perRunDepth_; }
    void setPerRunDepth(std::int64_t depth);
    const std::string& rootQuestion() const { return rootQuestion_; }
    void setRootQuestion(std::string question);
    // The user's library in the backend's order.
    const std::vector<MyBook>& myBooks() const { return myBooks_; }
    void setMyBooks(std::vector<MyBook> books);
    const std::optional<MyBook>& selectedLibraryBook() const { return selectedLibraryBook_; }
    void setSelectedLibraryBook(std::optional<MyBook> book);
    // A library book is selected and its status is exactly "archived".
    bool selectedBookIsArchived() const;

    // Whether an upload is under way (set by the upload model).
    bool isUploading() const { return uploading_; }
    void setUploading(bool on) { uploading_ = on; }
    // Whether a start or a run is under way (set by the run model); a second start is refused.
    bool isTeaching() const { return teaching_; }
    void setTeaching(bool on) { teaching_ = on; }

    // Back to source picking: the run and the upload are cancelled and the run's list cleared
    // (resetRequested), then the source is cleared; the library, the depth, the question and the
    // last run's board and root stay.
    void reset();

    // A backend failure as text for the user.
    static std::string describe(const BackendError& error);
    // A file name without its last extension: "Cells.pdf" → "Cells", "a.b.c" → "a.b" (the rule
    // of UploadBookUseCase::withoutExtension, which names a new draft after its file).
    static std::string withoutExtension(const std::string& fileName);

signals:
    void phaseChanged();
    void sourceTabChanged();
    void pickedFilePathChanged();
    void draftChanged();
    void perRunDepthChanged();
    void rootQuestionChanged();
    void myBooksChanged();
    void selectedLibraryBookChanged();
    // A reset begins: the work models cancel theirs and clear what they show.
    void resetRequested();

private:
    Phase phase_;
    SourceTab sourceTab_ = SourceTab::upload;
    std::optional<std::string> pickedFilePath_;
    std::optional<Book> draft_;
    std::int64_t perRunDepth_ = 2;
    std::string rootQuestion_;
    std::vector<MyBook> myBooks_;
    std::optional<MyBook> selectedLibraryBook_;
    bool uploading_ = false;
    bool teaching_ = false;
};

}  // namespace kelvra
