/*
 * Runs quiz generation for a node against scripted replies and checks what is stored, what the
 * prompt says and what is reported or logged. The success report follows a readable reply, and the
 * question count is checked after it, so a quiz can be reported and still be refused. A stored
 * quiz replaces the old one along with its answers, while a refused one leaves both in place.
 */
#include "domain/usecases/generate_quiz_use_case.h"
#include "shared/json_read.h"
#include "support/growing_fixture.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

// Builds a reply with `count` well-formed questions. The modulo keeps the correct index within the
// four options: question 3 gives 3 and question 4 wraps to 0.
std::string quizReply(int count, const std::string& prefix = "Question ") {
    Json questions = Json::array();
    for (int i = 1; i <= count; ++i)
        questions.push_back({{"stem", prefix + std::to_string(i) + "?"},
                             {"options", {"A", "B", "C", "D"}},
                             {"correctIndex", i % 4},
                             {"explanation", "Because."}});
    return Json{{"questions", questions}}.dump();
}

class QuizTest : public GrowingFixture {
protected:
    // Builds a chain of three, so that `node` has a parent that differs from the root and the
    // prompt must name both.
    QuizTest() {
        root = addNode("Chemistry", nullptr, "Matter");
        parent = addNode("Reactions", &root, "Change");
        node = addNode("Catalysts", &parent, "Speed things up");
    }
    QuizSet make(const NodeInfo& n, std::int64_t count = 5, std::stop_token stop = {},
                 GenerationDeltaHandler onDelta = {}) {
        GenerateQuizUseCase useCase(nodes, quizzes, prompts, runner, clock);
        return useCase.execute(n.id, provider, "gpt-4o", count, onDelta, stop);
    }
    NodeInfo root, parent, node;
};

// The count of 5 goes into the prompt as a request, not as a cap on the reply: of 8 questions
// returned, the first 6 are kept.
TEST_F(QuizTest, StoresSixOfEightWithAnswersCleared) {
    quizzes->upsert(node.id, {QuizQuestion{"Old?", {"a", "b", "c"}, 0, "x"}}, "quiz-v0");
    quizzes->saveAttempt(node.id, {1});
    service.enqueueStream(streamedText(quizReply(8)));
    const QuizSet quiz = make(node);

    ASSERT_EQ(quiz.questions.size(), 6u);
    EXPECT_EQ(quiz.questions[0].stem, "Question 1?");
    EXPECT_EQ(quiz.promptVersion, "quiz-v1");
    // Six empty answers, one per new question; the answer saved for the old quiz must not carry
    // over.
    EXPECT_EQ(quiz.attempt, std::vector<std::optional<std::int64_t>>(6));
    EXPECT_EQ(quizzes->fetchQuiz(node.id), quiz);
    EXPECT_EQ(observer->reports.size(), 1u);
    EXPECT_EQ(observer->reports[0].first, GenerationMode::quiz);

    const std::string prompt = service.streamedUserPrompt();
    EXPECT_NE(prompt.find("Topic of the map: Chemistry"), std::string::npos);
    EXPECT_NE(prompt.find("Parent concept: Reactions"), std::string::npos);
    EXPECT_NE(prompt.find("Write 5 questions."), std::string::npos);
}

// Two questions are refused here, while the context test below stores three, so three is the
// smallest quiz accepted.
TEST_F(QuizTest, TooFewQuestionsKeepTheOldQuizButTheSuccessWasReported) {
    quizzes->upsert(node.id, {QuizQuestion{"Old?", {"a", "b", "c"}, 0, "x"}}, "quiz-v0");
    quizzes->saveAttempt(node.id, {2});
    const auto before = quizzes->fetchQuiz(node.id);
    service.enqueueStream(streamedText(quizReply(2)));
    try {
        make(node);
        ADD_FAILURE();
    } catch (const GenerationError& e) {
        EXPECT_EQ(e.kind(), GenerationError::Kind::tooFewQuizQuestions);
    }
    EXPECT_EQ(quizzes->fetchQuiz(node.id), before);
    EXPECT_EQ(observer->reports.size(), 1u);
    EXPECT_TRUE(aiLog().empty());  // a refused quiz is not a failed generation
}

TEST_F(QuizTest, ContextOfRootsAndChildrenOfTheRoot) {
    struct Case {
        const char* name;
        const NodeInfo* node;
        bool failWalk;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // A root gets neither line. For a child of the root, the root is both topic and parent. When
    // the walk up fails, the node's own title becomes the topic and the parent is left out, but
    // the quiz is still made.
    const Case cases[] = {
        {"root", &root, false, {}, {"Topic of the map", "Parent concept"}},
        {"under the root", &parent, false, {"Topic of the map: Chemistry", "Parent concept: Chemistry"}, {}},
        {"walk fails", &node, true, {"Topic of the map: Catalysts"}, {"Parent concept"}},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nodes->failFetchOf = c.failWalk ? std::optional<Uuid>(parent.id) : std::nullopt;
        service.enqueueStream(streamedText(quizReply(3)));
        EXPECT_EQ(make(*c.node).questions.size(), 3u);
        // Each case sends one streamed request, so the counter picks out the prompt of the current
        // case.
        const std::string prompt = service.streamedUserPrompt(n++);
        for (const auto& s : c.present) EXPECT_NE(prompt.find(s), std::string::npos) << s;
        for (const auto& s : c.absent) EXPECT_EQ(prompt.find(s), std::string::npos) << s;
    }
}

TEST_F(QuizTest, ProviderFailureLogsOnceAndCancellationNotAtAll) {
    service.enqueueStream(failure(401));
    EXPECT_THROW(make(node), GenerationError);
    ASSERT_EQ(aiLog().size(), 1u);
    EXPECT_EQ(aiLog()[0].message, "AI Quiz Generation failed");

    service.enqueueStream(heldStream("{\"questions\":"));
    std::stop_source stop;
    EXPECT_THROW(make(node, 5, stop.get_token(), [&](const std::string&) { stop.request_stop(); }),
                 CancellationError);
    // Still the one entry from the refused key: the cancellation added none.
    EXPECT_EQ(aiLog().size(), 1u);
    EXPECT_EQ(quizzes->fetchQuiz(node.id), std::nullopt);
    EXPECT_TRUE(observer->reports.empty());
}

}  // namespace
