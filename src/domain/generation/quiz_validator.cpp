/*
 * Turns a quiz reply into checked questions in two passes. Decoding comes first and is strict
 * about types, so one wrong-typed member in a question refuses the whole reply. The content checks
 * then run question by question and only drop those that fail. Accepted questions keep their reply
 * order, and the count limits apply to what is left.
 */
#include "domain/generation/quiz_validator.h"

#include <set>

#include "domain/entities/generation_error.h"
#include "domain/generation/json_reply.h"
#include "domain/generation/response_validator.h"
#include "domain/generation/trimming.h"
#include "shared/json_read.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Each field is optional so that a missing value costs only its own question in validateQuestion,
// not the whole reply.
struct ParsedQuestion {
    std::optional<std::string> stem;
    std::optional<std::vector<std::string>> options;
    std::optional<std::int64_t> correctIndex;
    std::optional<std::string> explanation;
};

ParsedQuestion decodeQuestion(const Json& value, std::size_t index) {
    std::string path = "questions[" + std::to_string(index) + "]";
    ai::reply::requireObject(value, path);
    ParsedQuestion q;
    q.stem = ai::reply::optionalString(value, "stem", path);
    q.options = ai::reply::optionalStringList(value, "options", path);
    q.correctIndex = ai::reply::optionalInt64(value, "correctIndex", path);
    q.explanation = ai::reply::optionalString(value, "explanation", path);
    return q;
}

std::vector<ParsedQuestion> decodeQuiz(const Json& root) {
    ai::reply::requireObject(root, "");
    const Json& array = ai::reply::requiredArrayValue(root, "questions", "");
    std::vector<ParsedQuestion> out;
    std::size_t n = ai::reply::size(array);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(decodeQuestion(ai::reply::at(array, i), i));
    return out;
}

std::optional<QuizQuestion> validateQuestion(const ParsedQuestion& parsed) {
    QuizQuestion q;
    q.stem = ai::trimAll(parsed.stem.value_or(""));
    if (q.stem.empty()) return std::nullopt;
    if (parsed.options) {
        for (const auto& option : *parsed.options) {
            std::string t = ai::trimAll(option);
            if (!t.empty()) q.options.push_back(std::move(t));
        }
    }
    // Counted after blank options are left out: four options of which two are blank leave two, and
    // the question is dropped.
    if (q.options.size() < 3 || q.options.size() > 5) return std::nullopt;
    std::set<std::string> lowered;
    for (const auto& option : q.options) {
        // Lower-cased and composed before comparing, so "Paris" and "paris" count as the same
        // option and drop the question.
        if (!lowered.insert(text::nfc(text::lowercased(option))).second) return std::nullopt;
    }
    // The index is zero-based: with four options 0 to 3 pass, while 4, a negative or a missing
    // index drops the question.
    if (!parsed.correctIndex || *parsed.correctIndex < 0 ||
        *parsed.correctIndex >= static_cast<std::int64_t>(q.options.size()))
        return std::nullopt;
    q.correctIndex = *parsed.correctIndex;
    q.explanation = ai::trimAll(parsed.explanation.value_or(""));
    if (q.explanation.empty()) return std::nullopt;
    return q;
}

}  // namespace

std::vector<QuizQuestion> QuizValidator::validate(std::string_view text) {
    std::string cleaned = ResponseValidator::stripCodeFences(text);
    // Tested before parsing so that bad bytes get their own message instead of a JSON one.
    if (!text::isValidUtf8(cleaned)) throw GenerationError::malformedResponse("Quiz response is not UTF-8");
    std::vector<ParsedQuestion> parsed;
    try {
        parsed = decodeQuiz(ai::reply::parse(cleaned));
    } catch (const JsonDecodeError& e) {
        throw GenerationError::malformedResponse(std::string("Quiz JSON parse failed: ") + e.what());
    }
    std::vector<QuizQuestion> accepted;
    for (const auto& p : parsed) {
        if (auto q = validateQuestion(p)) {
            accepted.push_back(std::move(*q));
            // Stops at the sixth accepted question; later ones have already passed decoding but
            // skip the content checks.
            if (accepted.size() == kMaxQuestions) break;
        }
    }
    if (accepted.size() < kMinQuestions)
        throw GenerationError::tooFewQuizQuestions(static_cast<std::int64_t>(accepted.size()));
    return accepted;
}

}  // namespace kelvra
