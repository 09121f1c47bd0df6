/*
 * Stores a quiz with its answers as JSON and derives the score and badge from it. Questions and
 * answers are two parallel lists joined by position, so both directions of the conversion keep
 * every unanswered slot in place. QuizScore::compute walks the two lists together, and badge()
 * works from the resulting counts alone.
 */
#include "domain/entities/quiz.h"

#include "domain/entities/json_coding.h"

namespace kelvra {

Json QuizQuestion::toJson() const {
    Json o = Json::object();
    o["stem"] = stem;
    o["options"] = options;
    o["correctIndex"] = correctIndex;
    o["explanation"] = explanation;
    return o;
}

QuizQuestion QuizQuestion::fromJson(const Json& object) {
    coding::requireObject(object, "QuizQuestion");
    QuizQuestion q;
    q.stem = json::required<std::string>(object, "stem");
    q.options = json::required<std::vector<std::string>>(object, "options");
    q.correctIndex = json::required<std::int64_t>(object, "correctIndex");
    q.explanation = json::required<std::string>(object, "explanation");
    return q;
}

Json QuizSet::toJson() const {
    Json o = Json::object();
    o["nodeId"] = nodeId.toString();
    Json qs = Json::array();
    for (const auto& q : questions) qs.push_back(q.toJson());
    o["questions"] = std::move(qs);
    o["promptVersion"] = promptVersion;
    Json a = Json::array();
    // An unanswered question is written as null instead of being left out, because an answer
    // belongs to the question at the same position.
    for (const auto& e : attempt) a.push_back(e ? Json(*e) : Json(nullptr));
    o["attempt"] = std::move(a);
    o["createdAt"] = coding::dateValue(createdAt);
    o["updatedAt"] = coding::dateValue(updatedAt);
    return o;
}

QuizSet QuizSet::fromJson(const Json& object) {
    coding::requireObject(object, "QuizSet");
    QuizSet s;
    s.nodeId = json::required<Uuid>(object, "nodeId");
    // The two lists are checked by hand so that a missing or null key and a wrong type give
    // different errors. An error in one question ends the decoding of the whole set.
    const Json* qs = json::member(object, "questions");
    if (!qs || qs->is_null()) throw JsonDecodeError("missing value for key \"questions\"");
    if (!qs->is_array()) throw JsonDecodeError("wrong type for key \"questions\"");
    for (const auto& q : *qs) s.questions.push_back(QuizQuestion::fromJson(q));
    s.promptVersion = json::required<std::string>(object, "promptVersion");
    const Json* a = json::member(object, "attempt");
    if (!a || a->is_null()) throw JsonDecodeError("missing value for key \"attempt\"");
    if (!a->is_array()) throw JsonDecodeError("wrong type for key \"attempt\"");
    for (const auto& e : *a) {
        if (e.is_null()) {
            // Null becomes an empty slot. With [1, null, 0], skipping it would hand the third
            // question's answer to the second.
            s.attempt.push_back(std::nullopt);
            continue;
        }
        auto v = json::as<std::int64_t>(e);
        if (!v) throw JsonDecodeError("wrong type in \"attempt\": expected an integer or null");
        s.attempt.push_back(*v);
    }
    s.createdAt = json::required<TimePoint>(object, "createdAt");
    s.updatedAt = json::required<TimePoint>(object, "updatedAt");
    return s;
}

QuizScore QuizScore::compute(const QuizSet& quiz) {
    QuizScore score;
    score.totalCount = static_cast<std::int64_t>(quiz.questions.size());
    // Stops at the shorter list. With three questions and two entries, the third question adds to
    // neither count but is still part of totalCount.
    for (std::size_t i = 0; i < quiz.questions.size() && i < quiz.attempt.size(); ++i) {
        const auto& chosen = quiz.attempt[i];
        if (!chosen) continue;
        if (*chosen == quiz.questions[i].correctIndex) {
            ++score.correctCount;
        } else {
            ++score.wrongCount;
        }
    }
    return score;
}

std::optional<std::string> QuizScore::badge() const {
    if (totalCount < 1) return std::nullopt;
    const std::int64_t answered = correctCount + wrongCount;
    // Some questions are still open: 1 right and 1 wrong out of 5 gives "2/5", and no answers at
    // all gives no badge.
    if (answered != totalCount) {
        if (answered < 1) return std::nullopt;
        return std::to_string(answered) + "/" + std::to_string(totalCount);
    }
    // From here every question is answered, so without wrong ones correctCount equals totalCount.
    if (wrongCount < 1) return "\u2713" + std::to_string(correctCount);
    return "\u2713" + std::to_string(correctCount) + "\u00B7\u2717" + std::to_string(wrongCount);
}

}  // namespace kelvra
