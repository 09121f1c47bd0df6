#pragma once

// The records of one concept that its reader writes by hand: the private note and the answers
// given to its quiz; and the list of the concept's saved versions. Plain C++; every call is one
// store call on the caller's thread, and store failures throw.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/node_version_info.h"
#include "shared/uuid.h"

namespace kelvra {

class NodeVersionRepository;
class NoteRepository;
class QuizRepository;

class ConceptRecordsUseCase {
public:
    // `quizzes` may be null: answers are then not stored.
    ConceptRecordsUseCase(std::shared_ptr<NoteRepository> notes, std::shared_ptr<QuizRepository> quizzes,
                          std::shared_ptr<NodeVersionRepository> versions);

    // Stores the note as typed; a note of white space only deletes the concept's note.
    void saveNote(const Uuid& nodeId, const std::string& text) const;
    // Stores the answers given to the concept's quiz (none: not answered yet).
    void saveQuizAttempt(const Uuid& nodeId, const std::vector<std::optional<std::int64_t>>& attempt) const;
    // The concept's versions, highest number first.
    std::vector<NodeVersionInfo> versions(const Uuid& nodeId) const;

private:
    std::shared_ptr<NoteRepository> notes_;
    std::shared_ptr<QuizRepository> quizzes_;
    std::shared_ptr<NodeVersionRepository> versions_;
};

}  // namespace kelvra
