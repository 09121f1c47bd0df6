#pragma once

// A concept's multiple-choice quiz with the user's answers, and the score derived from it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/date_time.h"
#include "shared/json.h"
#include "shared/uuid.h"

namespace kelvra {

struct QuizQuestion {
    std::string stem;
    std::vector<std::string> options;  // in the order shown
    std::int64_t correctIndex = 0;     // zero-based position of the right option
    std::string explanation;

    friend bool operator==(const QuizQuestion&, const QuizQuestion&) = default;

    // "stem", "options", "correctIndex", "explanation"; all required on decoding.
    Json toJson() const;
    static QuizQuestion fromJson(const Json& object);
};

struct QuizSet {
    Uuid nodeId;  // one quiz per node
    std::vector<QuizQuestion> questions;
    std::string promptVersion;
    // Per question, the chosen option's position; absent means not answered.
    std::vector<std::optional<std::int64_t>> attempt;
    TimePoint createdAt{};
    TimePoint updatedAt{};

    friend bool operator==(const QuizSet&, const QuizSet&) = default;

    // "nodeId", "questions", "promptVersion", "attempt" (null for unanswered), "createdAt",
    // "updatedAt"; all six required on decoding.
    Json toJson() const;
    static QuizSet fromJson(const Json& object);
};

// Counts derived from a quiz; never stored.
struct QuizScore {
    std::int64_t correctCount = 0;
    std::int64_t wrongCount = 0;
    std::int64_t totalCount = 0;

    friend bool operator==(const QuizScore&, const QuizScore&) = default;

    // Entries of `attempt` beyond the last question are ignored; missing entries are unanswered;
    // a choice outside the options counts as wrong.
    static QuizScore compute(const QuizSet& quiz);

    // The Quiz tab's badge: "2/5" while some are unanswered, "✓5" when all are right,
    // "✓3·✗2" otherwise; nothing without questions or without any answer.
    std::optional<std::string> badge() const;
};

}  // namespace kelvra
