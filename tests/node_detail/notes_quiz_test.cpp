/*
 * Exercises the notes model and the quiz model of the loaded concept against the fixture's stores,
 * with timers moved by hand instead of real waiting. A typed note becomes the draft at once, is
 * written after a pause of 500 ms and then becomes the shown note; loading another concept,
 * clearing the panel or destroying the model writes a waiting edit without the pause. Quiz tests
 * queue a scripted reply before they ask for a quiz, then compare the quiz on show with the stored
 * one. Between an action and the check of what it stored, a test calls settle(), or waits for the
 * pool where the model itself is gone.
 */
#include "shared/json_read.h"
#include "support/node_detail_fixture.h"
#include "support/quiz_reply.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;
using Attempt = std::vector<std::optional<std::int64_t>>;

// ---- notes -------------------------------------------------------------------------------------

class NotesTest : public NodeDetailFixture {};

// The edits come at 0, 200 and 400 ms, and each restarts the pause, so the one write is due at 900
// ms. Had the first edit kept its own deadline, a write would already show at 500 ms.
TEST_F(NotesTest, ABurstOfEditsIsOneWriteOfTheLastTextHalfASecondAfterIt) {
    const NodeInfo n = addNode("Optics");
    loadAndSettle(n.id);

    notes->updateNote("L");
    timers.advance(200ms);
    notes->updateNote("Le");
    timers.advance(200ms);
    notes->updateNote("Lens notes");
    EXPECT_EQ(notes->noteDraft(), "Lens notes");
    // This stops at 899 ms, one millisecond short of the pause: the draft holds the last text
    // while notes() still gives what is stored, here nothing.
    timers.advance(499ms);
    settle();
    EXPECT_EQ(noteReads->writes, 0);
    EXPECT_EQ(notes->notes(), "");

    timers.advance(1ms);
    settle();
    EXPECT_EQ(noteReads->writes, 1);
    EXPECT_EQ(noteStore->fetchNote(n.id), "Lens notes");
    EXPECT_EQ(notes->notes(), "Lens notes");
}

// A reload reads the stored note again while an edit waits. It may refresh notes() but must leave
// noteDraft() alone, or a background read would wipe what the user is typing.
TEST_F(NotesTest, AReadOfTheConceptKeepsTextNotStoredYet) {
    const NodeInfo n = addNode("Optics");
    noteStore->upsert(n.id, "stored");
    loadAndSettle(n.id);

    notes->updateNote("typed, not stored yet");
    model->reloadSnapshot(n.id);  // as after a chat reply or a flag change
    settle();
    EXPECT_EQ(notes->noteDraft(), "typed, not stored yet");
    EXPECT_EQ(notes->notes(), "stored");

    timers.advance(500ms);
    settle();
    // After the save, a second reload reads back the written text, so the draft and the stored
    // note agree from here on.
    model->reloadSnapshot(n.id);
    settle();
    EXPECT_EQ(notes->notes(), "typed, not stored yet");
    EXPECT_EQ(notes->noteDraft(), "typed, not stored yet");
}

// Text counts as empty when it is white space throughout; then the stored note is removed rather
// than saved as blanks. Any other text is stored byte for byte, without trimming.
TEST_F(NotesTest, WhiteSpaceDeletesTheNoteAndSpacesAroundTextAreKept) {
    const NodeInfo n = addNode("Optics");
    noteStore->upsert(n.id, "old");
    loadAndSettle(n.id);

    notes->updateNote("  kept as typed \n");
    timers.advance(500ms);
    settle();
    EXPECT_EQ(noteStore->fetchNote(n.id), "  kept as typed \n");

    notes->updateNote(" \n\t ");
    timers.advance(500ms);
    settle();
    EXPECT_EQ(noteStore->fetchNote(n.id), std::nullopt);
    // The row is gone, yet notes() keeps the blanks as typed, so the text is not changed under the
    // user's cursor.
    EXPECT_EQ(notes->notes(), " \n\t ");
}

TEST_F(NotesTest, WithoutAConceptNothingIsWritten) {
    notes->updateNote("floating");
    // One second is twice the pause, so a save that had been scheduled without a concept would
    // have come due by now.
    timers.advance(1s);
    settle();
    EXPECT_EQ(notes->noteDraft(), "floating");
    EXPECT_EQ(noteReads->writes, 0);
}

// A waiting save belongs to the concept it was typed for, not to the one loaded when the timer
// would fire.
TEST_F(NotesTest, ANoteTypedForOneConceptNeverLandsOnTheNext) {
    const NodeInfo a = addNode("A");
    const NodeInfo b = addNode("B");
    noteStore->upsert(b.id, "B's own note");
    loadAndSettle(a.id);

    notes->updateNote("typed for A");
    timers.advance(200ms);
    loadAndSettle(b.id);  // within the pause: A's save is written for A at once
    EXPECT_EQ(noteStore->fetchNote(a.id), "typed for A");
    EXPECT_EQ(noteStore->fetchNote(b.id), "B's own note");
    EXPECT_EQ(notes->noteDraft(), "B's own note");

    // A's pause had 300 ms left at the switch. Running past it shows that the early write replaced
    // the timed one: the count stays at 1 and B's note is untouched.
    timers.advance(1s);
    settle();
    EXPECT_EQ(noteStore->fetchNote(b.id), "B's own note");
    EXPECT_EQ(noteReads->writes, 1);

    notes->updateNote("typed for B");
    model->clear();  // emptying the panel writes it too
    settle();
    EXPECT_EQ(noteStore->fetchNote(b.id), "typed for B");
    EXPECT_EQ(noteStore->fetchNote(a.id), "typed for A");
}

// A save the store refuses is not shown as saved: the stored note and the draft stay, and the
// notes model (not the concept's banner) says why in the store's words, as the log does. The next
// edit stores the text and the failure goes.
TEST_F(NotesTest, AFailedSaveIsNotShownAsSaved) {
    const NodeInfo n = addNode("Optics");
    noteStore->upsert(n.id, "stored");
    loadAndSettle(n.id);
    noteReads->failWrites = true;

    notes->updateNote("lost?");
    timers.advance(500ms);
    settle();
    EXPECT_EQ(notes->noteFailure(), "Your note was not saved: disk full.");
    EXPECT_EQ(selection.errorMessage(), std::nullopt) << "said on the Notes tab, not the Concept tab";
    EXPECT_EQ(notes->notes(), "stored");
    EXPECT_EQ(notes->noteDraft(), "lost?");
    // One refusal makes exactly one log entry, and its details name the concept and the action, so
    // that the log can be read without the panel.
    const auto logged = logger->entries(LogCategory::persistence);
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, LogLevel::error);
    EXPECT_EQ(logged[0].message, kRefusedEditLogMessage);
    EXPECT_EQ(logged[0].details, "Concept " + n.id.toString() + ", saving its note: disk full.");

    noteReads->failWrites = false;  // the next edit saves again
    notes->updateNote("lost? no");
    timers.advance(500ms);
    settle();
    EXPECT_EQ(noteStore->fetchNote(n.id), "lost? no");
    EXPECT_EQ(notes->notes(), "lost? no");
    EXPECT_EQ(notes->noteFailure(), std::nullopt);
}

// Text the store refused is kept for its concept: refused while another concept is on show, it is
// told there (noteNotSaved); shown again, its concept shows that text beside the failure rather
// than the stored note. A retry refused again is logged again; one the store accepts stores it.
TEST_F(NotesTest, RefusedTextComesBackWithItsFailureUntilItIsStored) {
    const NodeInfo a = addNode("A");
    const NodeInfo b = addNode("B");
    noteStore->upsert(a.id, "stored");
    noteStore->upsert(b.id, "B's own note");
    loadAndSettle(a.id);
    // Collects the messages for refusals that arrive while their concept is not on show; a refusal
    // for the shown concept goes to noteFailure() instead.
    std::vector<QString> toasts;
    QObject::connect(notes.get(), &ConceptNotesModel::noteNotSaved,
                     [&](const QString& message) { toasts.push_back(message); });
    noteReads->failWrites = true;

    notes->updateNote("typed on a full disk");
    loadAndSettle(b.id);  // A's save is written at once, and refused while B is on show
    EXPECT_EQ(toasts, std::vector<QString>{QStringLiteral("Your note was not saved: disk full.")});
    EXPECT_EQ(notes->noteFailure(), std::nullopt) << "B's note was not refused";
    EXPECT_EQ(notes->noteDraft(), "B's own note");

    // Coming back to A, the draft is the refused text and notes() is the older stored one. The two
    // differ on purpose: the text would otherwise be lost with the switch.
    loadAndSettle(a.id);
    EXPECT_EQ(notes->noteDraft(), "typed on a full disk");
    EXPECT_EQ(notes->notes(), "stored");
    EXPECT_EQ(notes->noteFailure(), "Your note was not saved: disk full.");

    // A retry needs no new edit and no pause: no timer is advanced before its outcome is checked.
    notes->retryNoteSave();
    settle();
    EXPECT_EQ(notes->noteFailure(), "Your note was not saved: disk full.");
    EXPECT_EQ(logger->entries(LogCategory::persistence).size(), 2u) << "each refusal is logged";

    noteReads->failWrites = false;
    notes->retryNoteSave();
    settle();
    EXPECT_EQ(noteStore->fetchNote(a.id), "typed on a full disk");
    EXPECT_EQ(notes->notes(), "typed on a full disk");
    EXPECT_EQ(notes->noteFailure(), std::nullopt);
    EXPECT_EQ(noteStore->fetchNote(b.id), "B's own note");
    // Leaving A and returning shows that the accepted retry also ended the remembered failure; a
    // leftover would bring the failure message back here.
    loadAndSettle(b.id);
    loadAndSettle(a.id);
    EXPECT_EQ(notes->noteDraft(), "typed on a full disk");
    EXPECT_EQ(notes->noteFailure(), std::nullopt);
}

// The destructor must hand over the waiting text itself, since the timer that would have saved it
// goes with the model. The write may still be running on the pool when reset() returns, hence the
// wait before the store is read.
TEST_F(NotesTest, AWaitingSaveIsWrittenWhenTheModelGoes) {
    const NodeInfo n = addNode("Optics");
    loadAndSettle(n.id);
    notes->updateNote("last words");
    notes.reset();
    pool.waitForDone();
    EXPECT_EQ(noteStore->fetchNote(n.id), "last words");
}

// ---- quiz --------------------------------------------------------------------------------------

class QuizTest : public NodeDetailFixture {
protected:
    // Returns a fresh read of the node, because the copy from addNode() predates the change of
    // state.
    NodeInfo expandedNode(const std::string& title, NodeState state = NodeState::expanded) {
        const NodeInfo n = addNode(title, nullptr, "About " + title);
        store->modify(n.id, [&](NodeInfo& x) { x.state = state; });
        return *store->fetch(n.id);
    }
    // The quiz is stored before the load so that the load finds it. Each question has four
    // options, so 0 to 3 are valid choices, and option 1 is the right one.
    void showQuiz(const NodeInfo& n, int questions) {
        std::vector<QuizQuestion> q;
        for (int i = 0; i < questions; ++i)
            q.push_back({"Q" + std::to_string(i), {"a", "b", "c", "d"}, 1, "x"});
        quizzes->upsert(n.id, q, "quiz-v1");
        loadAndSettle(n.id);
    }
    // Reads the answers from the store, not from the model, to tell a saved answer from one that
    // is merely shown. A quiz must be stored for the concept.
    Attempt storedAttempt(const NodeInfo& n) { return quizzes->fetchQuiz(n.id)->attempt; }
};

// Three refusals: no concept loaded, a preview and a concept still being generated. The busy flag
// must not even flicker on, as no end of work would come to clear it.
TEST_F(QuizTest, RefusalsStartNothing) {
    quiz->generateQuiz();  // nothing loaded
    for (NodeState state : {NodeState::preview, NodeState::generating}) {
        loadAndSettle(expandedNode("Not ready", state).id);
        quiz->generateQuiz();
        EXPECT_FALSE(quiz->isGeneratingQuiz());
    }
    settle();
    EXPECT_EQ(service.streamedCount(), 0u);
}

TEST_F(QuizTest, ANewQuizReplacesTheOldOnlyWhenItArrives) {
    const NodeInfo n = expandedNode("Catalysts", NodeState::flagged);
    showQuiz(n, 3);
    // An answer and a page other than the first are set up so that the reset of both by the new
    // quiz can be seen.
    quiz->selectAnswer(0, 2);
    quiz->advanceQuiz(2);
    settle();

    service.enqueueStream(streamedText(quizReply(5)));
    quiz->generateQuiz();
    EXPECT_TRUE(quiz->isGeneratingQuiz());
    quiz->generateQuiz();  // a second one while it runs starts nothing
    EXPECT_EQ(quiz->quizSet()->questions.size(), 3u) << "the quiz on show stays meanwhile";
    EXPECT_EQ(quiz->quizSet()->attempt[0], 2);
    settle();

    EXPECT_EQ(service.streamedCount(), 1u);
    EXPECT_FALSE(quiz->isGeneratingQuiz());
    ASSERT_TRUE(quiz->quizSet());
    EXPECT_EQ(quiz->quizSet()->questions.size(), 5u);
    // The parentheses matter: Attempt(5) is five unanswered questions, while Attempt{5} would be
    // one question answered with option 5.
    EXPECT_EQ(quiz->quizSet()->attempt, Attempt(5));
    EXPECT_EQ(quiz->quizIndex(), 0);
    EXPECT_EQ(quiz->quizError(), std::nullopt);
    EXPECT_NE(service.streamedUserPrompt().find("Write 5 questions."), std::string::npos);
}

// A failed request leaves both the questions and the recorded answers in place and reports through
// quizError(), so a user loses nothing by asking for a new quiz.
TEST_F(QuizTest, AFailureKeepsTheQuizAndItsAnswers) {
    const NodeInfo n = expandedNode("Catalysts");
    showQuiz(n, 3);
    quiz->selectAnswer(1, 1);
    settle();

    service.enqueueStream(failure(500));
    quiz->generateQuiz();
    settle();

    EXPECT_FALSE(quiz->isGeneratingQuiz());
    ASSERT_TRUE(quiz->quizError());
    EXPECT_FALSE(quiz->quizError()->empty());
    EXPECT_EQ(quiz->quizSet()->questions.size(), 3u);
    EXPECT_EQ(quiz->quizSet()->attempt, (Attempt{std::nullopt, 1, std::nullopt}));
}

TEST_F(QuizTest, AQuizArrivingAfterTheConceptChangedIsNotShownThere) {
    const NodeInfo a = expandedNode("A");
    const NodeInfo b = expandedNode("B");
    std::vector<QuizQuestion> bQuiz{{"B?", {"x", "y"}, 0, "z"}};
    quizzes->upsert(b.id, bQuiz, "quiz-v1");
    loadAndSettle(a.id);

    Gate gate;
    // Holds A's generation between storing its quiz and reporting back. The gate ignores a stop,
    // so loading B cannot release it early and the late arrival is certain to happen.
    observer->onReport = [&](GenerationMode) { gate.passIgnoringStop(); };
    service.enqueueStream(streamedText(quizReply(5)));
    quiz->generateQuiz();
    gate.awaitEntered();  // the quiz is written; the use case has not returned yet
    model->load(b.id);
    // B's quiz has to be on show before the gate opens; otherwise A's result could return while A
    // is still the loaded concept and the test would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return quiz->quizSet() && quiz->quizSet()->nodeId == b.id; }));
    gate.open();
    settle();

    EXPECT_EQ(selection.nodeId(), b.id);
    ASSERT_TRUE(quiz->quizSet());
    EXPECT_EQ(quiz->quizSet()->nodeId, b.id);
    EXPECT_EQ(quiz->quizSet()->questions, bQuiz);
    EXPECT_FALSE(quiz->isGeneratingQuiz());
    EXPECT_EQ(quizzes->fetchQuiz(a.id)->questions.size(), 5u) << "kept for the concept it was written for";

    // An answer given now must go to B, not to the quiz that arrived last: B stores {1}, and A's
    // five questions stay unanswered.
    quiz->selectAnswer(0, 1);
    settle();
    EXPECT_EQ(storedAttempt(b), (Attempt{1}));
    EXPECT_EQ(storedAttempt(a), Attempt(5));
}

TEST_F(QuizTest, OnlyAFirstValidChoiceIsRecordedAndSaved) {
    const NodeInfo n = expandedNode("Catalysts");
    showQuiz(n, 3);
    // Option 3 is the last valid index and a wrong answer; validity, not correctness, decides
    // whether a choice is recorded.
    quiz->selectAnswer(1, 3);
    settle();
    ASSERT_EQ(storedAttempt(n), (Attempt{std::nullopt, 3, std::nullopt}));

    struct Case {
        const char* name;
        std::int64_t question, option;
    };
    // The bounds are tested at their edges: with three questions and four options, question 3 and
    // option 4 are the first indexes past the end. An answered question keeps its first choice,
    // even if the new one is valid.
    const Case ignored[] = {
        {"answered already", 1, 0}, {"negative question", -1, 0},  {"question past the end", 3, 0},
        {"negative option", 0, -1}, {"option past the end", 0, 4},
    };
    for (const Case& c : ignored) {
        SCOPED_TRACE(c.name);
        QSignalSpy changed(quiz.get(), &ConceptQuizModel::quizSetChanged);
        quiz->selectAnswer(c.question, c.option);
        settle();
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(quiz->quizSet()->attempt, (Attempt{std::nullopt, 3, std::nullopt}));
        EXPECT_EQ(storedAttempt(n), (Attempt{std::nullopt, 3, std::nullopt}));
    }
}

TEST_F(QuizTest, PagingStaysWithinTheQuestions) {
    const NodeInfo n = expandedNode("Catalysts");
    showQuiz(n, 5);
    struct Step {
        std::int64_t by, expected;
    };
    // The steps add up from one to the next, starting at question 0 of 5. A step that overshoots
    // stops at the edge, so 1 + 10 gives 4, and 2 - 10 gives 0.
    const Step steps[] = {{-1, 0}, {1, 1}, {10, 4}, {1, 4}, {-2, 2}, {-10, 0}};
    for (const Step& s : steps) {
        quiz->advanceQuiz(s.by);
        EXPECT_EQ(quiz->quizIndex(), s.expected) << "step " << s.by;
    }

    // With no questions the last index would be -1; the index must stay at 0 instead.
    const NodeInfo empty = expandedNode("Empty");
    quizzes->upsert(empty.id, {}, "quiz-v1");
    loadAndSettle(empty.id);
    quiz->advanceQuiz(3);
    EXPECT_EQ(quiz->quizIndex(), 0);
}

// Replay clears the stored answers as well as the shown ones, so a later load does not bring the
// old attempt back. The questions themselves are kept.
TEST_F(QuizTest, ReplayEmptiesTheAnswersShowsTheFirstQuestionAndSaves) {
    const NodeInfo n = expandedNode("Catalysts");
    showQuiz(n, 3);
    quiz->selectAnswer(0, 1);
    quiz->selectAnswer(2, 0);
    quiz->advanceQuiz(2);
    quiz->replayQuiz();
    settle();
    EXPECT_EQ(quiz->quizSet()->attempt, Attempt(3));
    EXPECT_EQ(quiz->quizIndex(), 0);
    EXPECT_EQ(storedAttempt(n), Attempt(3));
    EXPECT_EQ(quiz->quizSet()->questions.size(), 3u);
}

TEST_F(QuizTest, TheBadge) {
    const NodeInfo n = expandedNode("Catalysts");
    loadAndSettle(n.id);
    EXPECT_EQ(quiz->quizBadge(), std::nullopt);
    showQuiz(n, 5);  // every question's right option is 1
    EXPECT_EQ(quiz->quizBadge(), std::nullopt);

    // While questions are open, the badge counts answers, right or wrong: {1, 0} gives 2/5. Once
    // all are answered it counts results: {1, 0, 1, 2, 1} has three right and two wrong, and the
    // wrong part is left out when there are none.
    const std::pair<Attempt, std::optional<std::string>> cases[] = {
        {{1, 0}, "2/5"},
        {{1, 1, 1, 1, 1},
         "\u2713"
         "5"},
        {{1, 0, 1, 2, 1},
         "\u2713"
         "3\u00b7\u2717"
         "2"},
    };
    for (const auto& [answers, badge] : cases) {
        // Without this the answers of the previous row would stand, since a question accepts only
        // its first choice.
        quiz->replayQuiz();
        for (std::size_t q = 0; q < answers.size(); ++q)
            quiz->selectAnswer(static_cast<std::int64_t>(q), *answers[q]);
        EXPECT_EQ(quiz->quizBadge(), badge);
    }
    settle();
}

// The concept's Stop (as a chat send and a load) ends a quiz being written: nothing is shown, the
// busy flag clears when it ends, and a new quiz can be asked for.
TEST_F(QuizTest, StoppingTheConceptsWorkEndsTheQuizBeingWritten) {
    const NodeInfo n = expandedNode("Catalysts");
    showQuiz(n, 3);
    service.enqueueStream(heldStream(R"({"questions":[)"));
    quiz->generateQuiz();
    // The stop has to meet a request that is already made. Stopped sooner, the held stream could
    // still be queued and would answer the quiz asked for further down.
    QTRY_COMPARE(service.requestCount(), 1u);

    selection.stopWork();
    settle();

    EXPECT_FALSE(quiz->isGeneratingQuiz());
    EXPECT_EQ(quiz->quizError(), std::nullopt) << "a cancellation is silent";
    EXPECT_EQ(quiz->quizSet()->questions.size(), 3u);
    EXPECT_EQ(quizzes->fetchQuiz(n.id)->questions.size(), 3u);

    // A stop ends the running work only; it must not linger and cancel the next request.
    service.enqueueStream(streamedText(quizReply(5)));
    quiz->generateQuiz();
    settle();
    EXPECT_EQ(quiz->quizSet()->questions.size(), 5u);
}

}  // namespace
}  // namespace kelvra::test
