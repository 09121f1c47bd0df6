/*
 * Keeps one quiz per node in the Quiz table, with the questions and the learner's attempt as two
 * separate JSON blobs. The attempt matches the questions by index, so upsert writes both together
 * and saveAttempt later replaces the attempt alone. fetchQuiz decodes both: unreadable questions
 * make the whole quiz absent, while an unreadable attempt only counts as unanswered.
 */
#include "data/persistence/sqlite_quiz_repository.h"

#include "data/persistence/perform_on_controller.h"
#include "shared/json_read.h"

namespace kelvra {

namespace {

// One entry per question, null where no choice was made: the choices 2, none, 0 become [2,null,0].
std::string encodeAttempt(const std::vector<std::optional<std::int64_t>>& attempt) {
    Json a = Json::array();
    for (const auto& choice : attempt) a.push_back(choice ? Json(*choice) : Json(nullptr));
    return json::dumpCompact(a);
}

// The stored attempt when it decodes as a list of integers or nulls of the expected length.
std::optional<std::vector<std::optional<std::int64_t>>> decodeAttempt(const std::optional<std::string>& bytes,
                                                                      std::size_t expected) {
    if (!bytes) return std::nullopt;
    auto parsed = json::parse(*bytes);
    // The length must match because entries belong to questions by index: three stored entries for
    // four questions are refused as a whole.
    if (!parsed || !parsed->is_array() || parsed->size() != expected) return std::nullopt;
    std::vector<std::optional<std::int64_t>> out;
    out.reserve(expected);
    for (const auto& e : *parsed) {
        if (e.is_null()) {
            out.emplace_back();
            continue;
        }
        auto v = json::as<std::int64_t>(e);
        // One entry that is no integer rejects the entire attempt, rather than leaving a gap in
        // it.
        if (!v) return std::nullopt;
        out.emplace_back(*v);
    }
    return out;
}

// An empty array decodes to an empty list, which is a readable quiz; only bad JSON, a value that
// is no array or a failing question gives nullopt.
std::optional<std::vector<QuizQuestion>> decodeQuestions(const std::string& bytes) {
    auto parsed = json::parse(bytes);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<QuizQuestion> out;
    try {
        for (const auto& e : *parsed) out.push_back(QuizQuestion::fromJson(e));
    } catch (...) {
        // a stored question that does not decode makes the quiz unreadable, as a missing one
        return std::nullopt;
    }
    return out;
}

std::optional<std::int64_t> findQuizRow(StoreContext& ctx, const Uuid& nodeId) {
    auto q = ctx.prepare("SELECT rowid FROM Quiz WHERE nodeId = ?1 LIMIT 1");
    q.bindUuid(1, nodeId);
    if (!q.step()) return std::nullopt;
    return q.integer(0);
}

}  // namespace

// The clock is kept by reference and must outlive the repository.
SqliteQuizRepository::SqliteQuizRepository(std::shared_ptr<PersistenceController> controller,
                                           const TimeSource& clock)
    : controller_(std::move(controller)), clock_(clock) {}

std::optional<QuizSet> SqliteQuizRepository::fetchQuiz(const Uuid& nodeId) {
    return performOnController(*controller_, [&](StoreContext& ctx) -> std::optional<QuizSet> {
        auto q = ctx.prepare(
            "SELECT nodeId, questionsData, attemptData, promptVersion, createdAt, updatedAt FROM Quiz "
            "WHERE nodeId = ?1 LIMIT 1");
        q.bindUuid(1, nodeId);
        if (!q.step()) return std::nullopt;
        auto storedNode = q.uuid(0);
        auto questionsData = q.blob(1);
        auto createdAt = q.time(4);
        auto updatedAt = q.time(5);
        // These four are required, and a row lacking one reads as no quiz. The attempt and the
        // prompt version have fallbacks below instead.
        if (!storedNode || !questionsData || !createdAt || !updatedAt) return std::nullopt;
        auto questions = decodeQuestions(*questionsData);
        if (!questions) return std::nullopt;
        QuizSet set;
        set.nodeId = *storedNode;
        // Must come before the questions are moved out, since their count is needed here. With
        // five questions and no usable attempt, the result is five empty entries.
        set.attempt = decodeAttempt(q.blob(2), questions->size())
                          .value_or(std::vector<std::optional<std::int64_t>>(questions->size()));
        set.questions = std::move(*questions);
        set.promptVersion = q.text(3).value_or(std::string(kDefaultPromptVersion));
        set.createdAt = *createdAt;
        set.updatedAt = *updatedAt;
        return set;
    });
}

// Replaces the node's quiz or creates it. An update leaves the row's id and createdAt as they were
// and moves only updatedAt; a new row gets the same time for both.
void SqliteQuizRepository::upsert(const Uuid& nodeId, const std::vector<QuizQuestion>& questions,
                                  const std::string& promptVersion) {
    const TimePoint now = clock_.now();
    performOnController(*controller_, [&](StoreContext& ctx) {
        // A new set of questions always starts unanswered.
        Json list = Json::array();
        for (const auto& question : questions) list.push_back(question.toJson());
        const std::string questionsData = json::dumpCompact(list);
        // Three questions give [null,null,null], the length decodeAttempt will demand when the
        // quiz is read.
        const std::string attemptData =
            encodeAttempt(std::vector<std::optional<std::int64_t>>(questions.size()));
        if (auto row = findQuizRow(ctx, nodeId)) {
            ctx.prepare(
                   "UPDATE Quiz SET questionsData = ?1, attemptData = ?2, promptVersion = ?3, updatedAt = ?4 "
                   "WHERE rowid = ?5")
                .bindBlob(1, questionsData)
                .bindBlob(2, attemptData)
                .bindText(3, promptVersion)
                .bindTime(4, now)
                .bindInt(5, *row)
                .run();
            // Leaves only the lambda, so that the insert below runs just for a node without a
            // quiz.
            return;
        }
        ctx.prepare(
               "INSERT INTO Quiz (id, nodeId, questionsData, attemptData, promptVersion, createdAt, "
               "updatedAt) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
            .bindUuid(1, Uuid::random())
            .bindUuid(2, nodeId)
            .bindBlob(3, questionsData)
            .bindBlob(4, attemptData)
            .bindText(5, promptVersion)
            .bindTime(6, now)
            .bindTime(7, now)
            .run();
    });
}

// The caller must pass one entry per question in the quiz's order. The length is not compared
// here, and fetchQuiz reads a list of another length as wholly unanswered.
void SqliteQuizRepository::saveAttempt(const Uuid& nodeId,
                                       const std::vector<std::optional<std::int64_t>>& attempt) {
    const TimePoint now = clock_.now();
    const std::string attemptData = encodeAttempt(attempt);
    performOnController(*controller_, [&](StoreContext& ctx) {
        auto row = findQuizRow(ctx, nodeId);
        // An attempt for a node without a quiz is dropped silently; no row is made for it, as
        // there would be no questions to go with it.
        if (!row) return;
        ctx.prepare("UPDATE Quiz SET attemptData = ?1, updatedAt = ?2 WHERE rowid = ?3")
            .bindBlob(1, attemptData)
            .bindTime(2, now)
            .bindInt(3, *row)
            .run();
    });
}

void SqliteQuizRepository::deleteQuizzes(const std::vector<Uuid>& nodeIds) {
    if (nodeIds.empty()) return;
    performOnController(*controller_, [&](StoreContext& ctx) {
        // Prepared once for the whole list, with a reset after each run so that the next id can be
        // bound. Nodes without a quiz are passed over.
        auto q = ctx.prepare("DELETE FROM Quiz WHERE nodeId = ?1");
        for (const auto& id : nodeIds) {
            q.bindUuid(1, id).run();
            q.reset();
        }
    });
}

}  // namespace kelvra
