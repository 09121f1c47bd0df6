#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "domain/entities/quiz.h"

namespace kelvra {

// Turns the model's reply to a quiz request into the questions stored as a node's quiz.
struct QuizValidator {
    static constexpr std::size_t kMaxQuestions = 6;
    static constexpr std::size_t kMinQuestions = 3;

    // Strips code fences, decodes {"questions": [...]} (a wrong-typed value fails the whole
    // reply with malformedResponse "Quiz JSON parse failed: …"), drops the questions that fail
    // their checks, keeps the first six and throws tooFewQuizQuestions when fewer than three
    // remain. Throws GenerationError.
    static std::vector<QuizQuestion> validate(std::string_view text);
};

}  // namespace kelvra
