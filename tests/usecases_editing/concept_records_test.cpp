/*
 * Checks saving notes and quiz answers and listing versions through one use case over three
 * stores. Each test writes through it or a neighbouring use case and reads the result back. The
 * quiz store may be null, which turns saving answers into a no-op.
 */
#include "domain/usecases/concept_records_use_case.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "editing_fixture.h"

namespace kelvra::test::editing {
namespace {

class ConceptRecordsTest : public EditingFixture {
protected:
    ConceptRecordsUseCase records{notes, quizzes, versions};
};

TEST_F(ConceptRecordsTest, ANoteIsStoredAsTypedAndWhiteSpaceDeletesIt) {
    const NodeInfo n = add("Tides");
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"  Moon pulls\n", "  Moon pulls\n"},  // spaces around the text are the user's
        {" \t\n ", std::nullopt},
        {"Again", "Again"},
        {"", std::nullopt},
    };
    // All rows use one node, so each blank text follows a stored note and must really delete it.
    for (const Case& c : cases) {
        records.saveNote(n.id, c.typed);
        EXPECT_EQ(notes->fetchNote(n.id), c.stored) << "typed: '" << c.typed << "'";
    }
}

TEST_F(ConceptRecordsTest, QuizAnswersAreStoredOnlyWithAQuizStore) {
    const NodeInfo n = add("Tides");
    quizzes->upsert(n.id, {{"Why?", {"a", "b"}, 1, "because"}, {"How?", {"c", "d"}, 0, "so"}}, "quiz-v1");
    // The empty entry is an unanswered question and must keep its position.
    records.saveQuizAttempt(n.id, {1, std::nullopt});
    EXPECT_EQ(quizzes->fetchQuiz(n.id)->attempt, (std::vector<std::optional<std::int64_t>>{1, std::nullopt}));

    const ConceptRecordsUseCase withoutQuizzes{notes, nullptr, versions};
    // Different answers from those stored, so the next check would notice a write.
    EXPECT_NO_THROW(withoutQuizzes.saveQuizAttempt(n.id, {0, 0}));
    EXPECT_EQ(quizzes->fetchQuiz(n.id)->attempt, (std::vector<std::optional<std::int64_t>>{1, std::nullopt}));
}

TEST_F(ConceptRecordsTest, VersionsComeHighestNumberFirst) {
    NodeInfo n = add("Tides");
    const NodeVersioningUseCase versioning{nodes, versions, clock};
    for (const char* text : {"one", "two", "three"}) {
        n.content = text;
        // No number is passed: recording assigns 1, 2 and 3 in turn, and the list returns them
        // reversed.
        versioning.recordVersion(n, ChangeReason::userEdit);
    }
    std::vector<std::int64_t> numbers;
    for (const NodeVersionInfo& v : records.versions(n.id)) numbers.push_back(v.versionNumber);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{3, 2, 1}));
}

}  // namespace
}  // namespace kelvra::test::editing
