#pragma once

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/quiz_repository.h"
#include "shared/task.h"

namespace kelvra {

// Quizzes in the store's "Quiz" table, one row per node. The questions and the attempt are
// JSON arrays kept as bytes.
class SqliteQuizRepository final : public QuizRepository {
public:
    explicit SqliteQuizRepository(std::shared_ptr<PersistenceController> controller,
                                  const TimeSource& clock = SystemTimeSource::shared());

    std::optional<QuizSet> fetchQuiz(const Uuid& nodeId) override;
    void upsert(const Uuid& nodeId, const std::vector<QuizQuestion>& questions,
                const std::string& promptVersion) override;
    void saveAttempt(const Uuid& nodeId, const std::vector<std::optional<std::int64_t>>& attempt) override;
    void deleteQuizzes(const std::vector<Uuid>& nodeIds) override;

    // The prompt version of a stored quiz that has none.
    static constexpr std::string_view kDefaultPromptVersion = "quiz-v1";

private:
    std::shared_ptr<PersistenceController> controller_;
    const TimeSource& clock_;
};

}  // namespace kelvra
