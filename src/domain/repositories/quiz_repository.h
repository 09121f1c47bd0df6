#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/quiz.h"
#include "shared/uuid.h"

namespace kelvra {

// The quiz of a node with the user's chosen answers, at most one per node. Every operation is
// one unit of store work, may block, and throws RepositoryError.
class QuizRepository {
public:
    virtual ~QuizRepository() = default;

    // Nothing when the node has no quiz or its questions can't be read.
    virtual std::optional<QuizSet> fetchQuiz(const Uuid& nodeId) = 0;
    // Replaces the node's questions; the attempt starts over unanswered; a first quiz of the
    // node gets its creation time, a replaced one keeps it.
    virtual void upsert(const Uuid& nodeId, const std::vector<QuizQuestion>& questions,
                        const std::string& promptVersion) = 0;
    // Stores the chosen options as given; nothing happens when the node has no quiz.
    virtual void saveAttempt(const Uuid& nodeId, const std::vector<std::optional<std::int64_t>>& attempt) = 0;
    virtual void deleteQuizzes(const std::vector<Uuid>& nodeIds) = 0;
};

}  // namespace kelvra
