#include "domain/usecases/concept_records_use_case.h"

#include "domain/usecases/node_snapshot.h"

namespace kelvra {

ConceptRecordsUseCase::ConceptRecordsUseCase(std::shared_ptr<NoteRepository> notes,
                                             std::shared_ptr<QuizRepository> quizzes,
                                             std::shared_ptr<NodeVersionRepository> versions)
    : notes_(std::move(notes)), quizzes_(std::move(quizzes)), versions_(std::move(versions)) {}

// The snapshot's writers hold the rules (white space deletes, no quiz store: nothing stored);
// each call hands them only the store it uses.
void ConceptRecordsUseCase::saveNote(const Uuid& nodeId, const std::string& text) const {
    SnapshotSources sources;
    sources.notes = notes_;
    kelvra::saveNote(sources, nodeId, text);
}

void ConceptRecordsUseCase::saveQuizAttempt(const Uuid& nodeId,
                                            const std::vector<std::optional<std::int64_t>>& attempt) const {
    SnapshotSources sources;
    sources.quizzes = quizzes_;
    kelvra::saveQuizAttempt(sources, nodeId, attempt);
}

std::vector<NodeVersionInfo> ConceptRecordsUseCase::versions(const Uuid& nodeId) const {
    SnapshotSources sources;
    sources.versions = versions_;
    return readVersions(sources, nodeId);
}

}  // namespace kelvra
