// Teaching runs end to end: the order of events, the nodes stored, the bounds of a run, failed
// questions, an expired session, the time limits and a consumer that goes away.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/backend_error.h"
#include "domain/entities/errors.h"
#include "shared/text.h"
#include "support/gate.h"
#include "support/node_repository_double.h"
#include "teach_fixture.h"

namespace kelvra::test {
namespace {

using Lines = std::vector<std::string>;

// The helpers are public because the table rows reach them through a reference to this class, from
// lambdas inside a test class derived from it.
class TeachRunTest : public TeachFixture {
public:
    // Botany → A (A1, A2), B (B1, B2); the leaves propose a question that lies too deep.
    void scriptTwoLevels() {
        model->answer("What is botany?",
                      reply("Botany", "Plants [p1].", std::vector<std::string>{"A?", "B?"}));
        // For "A" this scripts "A?" with the follow-ups "A1?" and "A2?", and each of those with
        // one more, such as "A1 deeper?". With a depth of 2 that last question must not show up in
        // the events or in the book's record.
        for (const std::string& p : {std::string("A"), std::string("B")}) {
            model->answer(p + "?", reply(p, p + " text [p1].", std::vector<std::string>{p + "1?", p + "2?"}));
            for (const std::string& c : {p + "1", p + "2"})
                model->answer(c + "?", reply(c, c + " text.", std::vector<std::string>{c + " deeper?"}));
        }
    }

    // The three events of a question that succeeds. The count is 1 because the scripted book
    // answers with a single passage unless told otherwise; rows with other passages spell their
    // lines out.
    static Lines ok(const std::string& question, const std::string& title) {
        return {"exploring " + question, "retrieved 1", "created " + title};
    }
    static Lines join(std::initializer_list<Lines> parts) {
        Lines out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

TEST_F(TeachRunTest, TwoLevelRunIsDepthFirstPreOrder) {
    scriptTwoLevels();
    // One root, two children and four grandchildren make the 7 of the last event.
    const RunRecord run = runToEnd(input("  What is botany?\n", 2));

    EXPECT_EQ(run.error, nullptr);
    EXPECT_EQ(run.lines(), join({ok("What is botany?", "Botany"),
                                 ok("A?", "A"),
                                 ok("A1?", "A1"),
                                 ok("A2?", "A2"),
                                 ok("B?", "B"),
                                 ok("B1?", "B1"),
                                 ok("B2?", "B2"),
                                 {"finished 7"}}));
    // The book saw the questions in the same order as the events: "A1?" and "A2?" come before
    // "B?", so a branch is finished before its sibling starts.
    EXPECT_EQ(book->asked(), (Lines{"What is botany?", "A?", "A1?", "A2?", "B?", "B1?", "B2?"}))
        << "the starting question reaches the book trimmed";

    const std::vector<NodeInfo> created = run.created();
    ASSERT_EQ(created.size(), 7u);
    const NodeInfo& root = created[0];
    EXPECT_EQ(root.parentId, std::nullopt);
    for (const NodeInfo& node : created) {
        SCOPED_TRACE(node.title);
        EXPECT_EQ(store->fetch(node.id), node) << "stored exactly as announced";
        // "A" and "B" lie one level down, "A1" … "B2" two.
        EXPECT_EQ(node.depth, node.title == "Botany" ? 0 : static_cast<std::int64_t>(node.title.size()));
        EXPECT_EQ(node.state, NodeState::expanded);
        EXPECT_EQ(node.generationLevel, ExpansionLevel::intermediate);
        EXPECT_TRUE(node.includeInCourse);
        EXPECT_FALSE(node.wantVideo || node.wantAudio || node.isLocked);
        EXPECT_EQ(node.previewHint, std::nullopt);
        EXPECT_EQ(node.iconName, std::nullopt);
        EXPECT_TRUE(node.generationSkillNames.empty() && node.links.empty());
        EXPECT_EQ(node.videoStatus, MediaStatus::none);
        EXPECT_EQ(node.audioStatus, MediaStatus::none);
        // Nothing moves the clock in this test, so the time now is still the time at which the
        // nodes were made.
        EXPECT_EQ(node.createdAt, clock.now());
        EXPECT_EQ(node.updatedAt, node.createdAt);
    }
    const auto byTitle = [&](const std::string& title) {
        return *std::find_if(created.begin(), created.end(),
                             [&](const NodeInfo& n) { return n.title == title; });
    };
    EXPECT_EQ(byTitle("A").parentId, root.id);
    EXPECT_EQ(byTitle("B2").parentId, byTitle("B").id);
    // The scripted content was "Plants [p1]."; the citation is styled before the node is stored.
    EXPECT_EQ(root.content, "Plants *(p1)*.");

    for (const AIRequest& request : model->requests())
        EXPECT_EQ(request.model, "") << "the provider's default model";
}

TEST_F(TeachRunTest, ChildrenQuoteTheUnstyledContentCutAtUserPerceivedCharacters) {
    // "Plants [p1] " has 12 characters, so a cut at 180 keeps 168 of the 200 accented letters.
    // Counting code points or bytes would keep fewer, and could split a letter from its accent.
    std::string accents;
    for (int i = 0; i < 200; ++i) accents += "e\u0301";  // one character, two code points
    const std::string content = "Plants [p1] " + accents;
    model->answer("What is botany?", reply("Botany", content, std::vector<std::string>{"A?"}));

    const RunRecord run = runToEnd(input("What is botany?", 1));
    ASSERT_EQ(run.lines().back(), "finished 2");

    const std::string entry = "Botany \u2014 " + text::graphemePrefix(content, 180);
    // Checks the expectation itself: if the content were shorter than the limit, the searches
    // below would say nothing about a cut.
    ASSERT_EQ(text::graphemeCount(text::graphemePrefix(content, 180)), 180u);
    const std::string prompt = model->promptFor("A?");
    EXPECT_NE(prompt.find(entry), std::string::npos) << prompt;
    // The entry ends in accented letters and more of them follow in the content, so a longer cut
    // would contain the entry plus one more letter.
    EXPECT_EQ(prompt.find(entry + "e\u0301"), std::string::npos) << "no more than 180 characters";
    EXPECT_EQ(model->promptFor("What is botany?").find("Botany \u2014"), std::string::npos)
        << "the root has no trail";
}

TEST_F(TeachRunTest, BoundsDecideWhatIsExplored) {
    const Lines fourChildren = {"C1?", "C2?", "C3?", "C4?"};
    // A row may change the input, the settings or the scripted model and book, and lists each
    // event line it expects. Questions that are skipped without an event show only by their
    // absence.
    struct Row {
        const char* name;
        std::function<void(Teach::RunInput&, Teach::Settings&, TeachRunTest&)> setUp;
        Lines lines;
    };
    // Stands in for a missing or blank starting question. It is also the node's title in those
    // rows, because the scripted model names an unscripted leaf after its question.
    const std::string defaultQuestion = Teach::defaultRootQuestion("botany.pdf");
    const std::vector<Row> rows = {
        {"board already full", [](auto& in, auto&, auto&) { in.existingNodeCount = 2000; }, {"finished 0"}},
        {"room for one node",
         [&](auto& in, auto&, auto& t) {
             // The root is node 2000 and fills the board, so its four follow-ups are not asked and
             // nothing reports them.
             in.existingNodeCount = 1999;
             t.model->answer("What is botany?", reply("Botany", "x", fourChildren));
         },
         join({ok("What is botany?", "Botany"), {"finished 1"}})},
        {"room for four nodes",
         [&](auto& in, auto&, auto& t) {
             // 2000 - 1996 leaves four places: the root takes one, "C1?" to "C3?" the others, and
             // "C4?" is not asked.
             in.existingNodeCount = 1996;
             t.model->answer("What is botany?", reply("Botany", "x", fourChildren));
         },
         join({ok("What is botany?", "Botany"),
               ok("C1?", "C1?"),
               ok("C2?", "C2?"),
               ok("C3?", "C3?"),
               {"finished 4"}})},
        {"depth 0",
         [&](auto& in, auto&, auto& t) {
             in.perRunDepth = 0;
             t.model->answer("What is botany?", reply("Botany", "x", fourChildren));
         },
         join({ok("What is botany?", "Botany"), {"finished 1"}})},
        {"negative depth", [](auto& in, auto&, auto&) { in.perRunDepth = -1; }, {"finished 0"}},
        {"no starting question", [](auto& in, auto&, auto&) { in.rootQuestion = std::nullopt; },
         join({ok(defaultQuestion, defaultQuestion), {"finished 1"}})},
        {"a blank starting question", [](auto& in, auto&, auto&) { in.rootQuestion = " \n\t "; },
         join({ok(defaultQuestion, defaultQuestion), {"finished 1"}})},
        {"six follow-ups, the second blank",
         [](auto& in, auto&, auto& t) {
             // The blank follow-up is passed over without an event, and "C5?" and "C6?" are not
             // asked either: the root and three children make 4.
             in.perRunDepth = 1;
             t.model->answer(
                 "What is botany?",
                 reply("Botany", "x", std::vector<std::string>{"C1?", " \n", "C3?", "C4?", "C5?", "C6?"}));
         },
         join({ok("What is botany?", "Botany"),
               ok("C1?", "C1?"),
               ok("C3?", "C3?"),
               ok("C4?", "C4?"),
               {"finished 4"}})},
        {"a follow-up is asked as listed",
         [](auto& in, auto&, auto& t) {
             // The event keeps the blanks of the follow-up, while the title of the created node
             // has none.
             in.perRunDepth = 1;
             t.model->answer("What is botany?",
                             reply("Botany", "x", std::vector<std::string>{"  Why leaves? "}));
         },
         join({ok("What is botany?", "Botany"),
               {"exploring   Why leaves? ", "retrieved 1", "created Why leaves?", "finished 2"}})},
        {"more than 19 follow-ups considered",
         [](auto& in, auto& settings, auto& t) {
             in.perRunDepth = 1;
             // With the limit raised to 25, all twenty follow-ups are considered. The outcome is
             // none explored, not the first 19, and the root stays stored.
             settings.maxChildrenPerNode = 25;
             t.model->answer("What is botany?", reply("Botany", "x", std::vector<std::string>(20, "C?")));
         },
         join({ok("What is botany?", "Botany"), {"finished 1"}})},
        {"a passage scoring exactly the minimum",
         [](auto& in, auto&, auto& t) {
             in.perRunDepth = 0;
             // A score of 0.3 is enough and 0.29 is not. The event still says 2, since it counts
             // what the book returned and not what passed the minimum.
             t.book->answerEveryQuestion(QueryOutcome::withPassages({{"low", 0.29, 1}, {"enough", 0.3, 2}}));
         },
         {"exploring What is botany?", "retrieved 2", "created What is botany?", "finished 1"}},
        {"no good passage for the root",
         [](auto&, auto&, auto& t) {
             t.book->answerEveryQuestion(QueryOutcome::withPassages({{"low", 0.29, 1}, {"lower", 0.1, 2}}));
         },
         {"exploring What is botany?", "retrieved 2", "ungrounded What is botany?", "finished 0"}},
        {"no passage at all for the root",
         [](auto&, auto&, auto& t) { t.book->answerEveryQuestion(QueryOutcome::withPassages({})); },
         {"exploring What is botany?", "retrieved 0", "ungrounded What is botany?", "finished 0"}},
        {"no good passage two levels down",
         [](auto&, auto&, auto& t) {
             t.scriptTwoLevels();
             // Below the root a question without a good passage ends quietly after its "retrieved"
             // line, with no "ungrounded" event. Its sibling "A2?" still runs, and the total drops
             // from 7 to 6.
             t.book->answer("A1?", QueryOutcome::withPassages({{"low", 0.2, 1}}));
         },
         join({ok("What is botany?", "Botany"),
               ok("A?", "A"),
               {"exploring A1?", "retrieved 1"},
               ok("A2?", "A2"),
               ok("B?", "B"),
               ok("B1?", "B1"),
               ok("B2?", "B2"),
               {"finished 6"}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The order matters: `input` copies the current `book` pointer into its retrieve function,
        // so the new book must exist before it is called. For the same reason a row scripts the
        // book in place; one swapped in by `setUp` would not be asked.
        model = std::make_shared<ScriptedTeacher>();
        book = std::make_shared<ScriptedBook>();
        Teach::RunInput in = input("What is botany?", 2);
        Teach::Settings settings;
        row.setUp(in, settings, *this);
        const RunRecord run = runToEnd(std::move(in), settings);
        EXPECT_EQ(run.error, nullptr);
        EXPECT_EQ(run.lines(), row.lines);
    }
}

TEST_F(TeachRunTest, NoNodeLiesDeeperThan199) {
    // The reply proposes its own question again, so the chain would go on forever if nothing
    // bounded it.
    model->answer("Deeper?", reply("Level", "x", std::vector<std::string>{"Deeper?"}));
    const RunRecord run = runToEnd(input("Deeper?", 1000));
    const auto created = run.created();
    // Depths 0 to 199 make 200 nodes. Neither the requested 1000 levels nor the board's 2000 nodes
    // are reached, so it is the depth limit that ends the chain.
    ASSERT_EQ(created.size(), 200u);
    EXPECT_EQ(created.back().depth, 199);
    EXPECT_EQ(run.lines().back(), "finished 200");
}

TEST_F(TeachRunTest, AFailedQuestionFailsOnlyItsBranch) {
    const std::string archived =
        reasonOf(GenerationError::unknown("This book was archived \u2014 restore it (Teach Me \u2192 the "
                                          "book \u2192 Unarchive) and start again."));
    struct Row {
        const char* name;
        std::function<void(TeachRunTest&)> setUp;
        Lines lines;
    };
    const std::vector<Row> rows = {
        {"archived at the root",
         [](auto& t) { t.book->answerEveryQuestion(QueryOutcome::archived()); },
         {"exploring What is botany?", "failed " + archived, "finished 0"}},
        {"no connection",
         [](auto& t) {
             // The book throws before it returns passages, so no "retrieved" line appears, and the
             // reason wraps the backend's error in "Book query failed". "B?" must run as if
             // nothing had happened.
             t.book->answer("A?", [](std::stop_token) -> QueryOutcome { throw BackendError::network(); });
         },
         join({ok("What is botany?", "Botany"),
               {"exploring A?", "failed " + reasonOf(GenerationError::unknown("Book query failed: network"))},
               ok("B?", "B?"),
               {"finished 2"}})},
        {"a server failure",
         [](auto& t) {
             t.book->answer("A?",
                            [](std::stop_token) -> QueryOutcome { throw BackendError::server(500, "boom"); });
         },
         join({ok("What is botany?", "Botany"),
               {"exploring A?",
                "failed " + reasonOf(GenerationError::unknown(
                                R"(Book query failed: server(status: 500, message: "boom"))"))},
               ok("B?", "B?"),
               {"finished 2"}})},
        {"the model fails",
         [](auto& t) {
             // By now the passages are there, so "retrieved 1" comes first. The model's own error
             // is passed on as it is, without the wrapping a book failure gets.
             t.model->answer("A?",
                             [](std::stop_token) -> std::string { throw GenerationError::rateLimited(2.0); });
         },
         join({ok("What is botany?", "Botany"),
               {"exploring A?", "retrieved 1", "failed " + reasonOf(GenerationError::rateLimited(2.0))},
               ok("B?", "B?"),
               {"finished 2"}})},
        {"a reply with wrong types",
         [](auto& t) {
             t.model->answer("A?", std::string(R"({"title":["A"],"content":"x","childQuestions":["A1?"]})"));
         },
         join({ok("What is botany?", "Botany"),
               {"exploring A?", "retrieved 1",
                "failed " + reasonOf(GenerationError::unknown("Teach response was not valid JSON"))},
               ok("B?", "B?"),
               {"finished 2"}})},
        {"a bracket bomb", [](auto& t) { t.model->answer("A?", std::string(150 * 1024, '[')); },
         join({ok("What is botany?", "Botany"),
               {"exploring A?", "retrieved 1",
                "failed " + reasonOf(GenerationError::unknown("Teach response was not valid JSON"))},
               ok("B?", "B?"),
               {"finished 2"}})},
        {"the node cannot be stored",
         [](auto& t) {
             auto failing = std::make_shared<NodeRepositoryDouble>(t.store);
             // The first create is the root and the second is A, the one that fails. The counter
             // lives in the lambda, hence `mutable`; B is the third create and goes through to the
             // real store.
             failing->failWhen([n = 0](const NodeRepositoryDouble::Call& call) mutable {
                 return call.operation == "create" && ++n == 2;
             });
             t.nodes = failing;
         },
         join({ok("What is botany?", "Botany"),
               {"exploring A?", "retrieved 1",
                "failed " + reasonOf(RepositoryError::persistenceError("create failed"))},
               ok("B?", "B?"),
               {"finished 2"}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = std::make_shared<ScriptedTeacher>();
        book = std::make_shared<ScriptedBook>();
        // The storage row swaps the repository, so it is put back for each row; otherwise a row
        // placed after that one would inherit the failing double.
        nodes = store;
        // The common script goes in before `setUp`, because a later answer to the same question
        // replaces the earlier one.
        model->answer("What is botany?", reply("Botany", "x", std::vector<std::string>{"A?", "B?"}));
        model->answer("A?", reply("A", "x", std::vector<std::string>{"A1?"}));
        row.setUp(*this);
        // "A1?" would lie at depth 2, so with a depth of 1 it is not asked in any row, whatever
        // happens to A.
        const RunRecord run = runToEnd(input("What is botany?", 1));
        // A failed branch is an event and not an error of the stream, even when the root itself
        // fails and nothing is stored.
        EXPECT_EQ(run.error, nullptr);
        EXPECT_EQ(run.lines(), row.lines);
    }
}

TEST_F(TeachRunTest, AHugeContentIsStoredWhole) {
    const std::string content(5 * 1024 * 1024, 'a');
    model->answer("What is botany?", reply("Botany", content + " [p1]"));
    const RunRecord run = runToEnd(input("What is botany?", 0));
    ASSERT_EQ(run.lines().back(), "finished 1");
    // The only marker stands behind the 5 MB of text, so finding it styled shows that the content
    // passed through whole, up to its last characters.
    EXPECT_EQ(store->fetch(run.created().at(0).id)->content, content + " *(p1)*");
}

TEST_F(TeachRunTest, AnExpiredSessionEndsTheRunWithItsError) {
    model->answer("What is botany?", reply("Botany", "x", std::vector<std::string>{"A?", "B?"}));
    model->answer("A?", reply("A", "x", std::vector<std::string>{"A1?", "A2?"}));
    model->answer("A1?", reply("A1", "x", std::vector<std::string>{"A1a?", "A1b?"}));
    // The expired session strikes three levels down, with "A1b?", "A2?" and "B?" still waiting.
    // Unlike a network or server failure it must not be turned into a failed branch, since every
    // later question would need the same session.
    book->answer("A1a?", [](std::stop_token) -> QueryOutcome { throw BackendError::unauthenticated(); });

    const RunRecord run = runToEnd(input("What is botany?", 5));

    ASSERT_NE(run.error, nullptr);
    std::optional<BackendError> error;
    // The stream's error was caught as an `exception_ptr`, so it is thrown again to get at its
    // type. An error of another type leaves `error` empty and fails the comparison below.
    try {
        std::rethrow_exception(run.error);
    } catch (const BackendError& e) {
        error = e;
    } catch (...) {
    }
    EXPECT_EQ(error, BackendError::unauthenticated());
    EXPECT_EQ(run.lines(),
              join({ok("What is botany?", "Botany"), ok("A?", "A"), ok("A1?", "A1"), {"exploring A1a?"}}))
        << "no failed branch and no end of run";
    EXPECT_EQ(book->asked().back(), "A1a?") << "nothing is asked after it";
    EXPECT_EQ(store->fetchAllNodes().size(), 3u) << "what was stored stays";
}

TEST_F(TeachRunTest, SlowCallsTimeOutAndLaterSiblingsStillRun) {
    model->answer("What is botany?", reply("Botany", "x", std::vector<std::string>{"A?", "B?", "C?"}));
    // Declared before the stream, so they are destroyed after it: the run's thread uses them by
    // reference until the stream's destructor has waited for it.
    Gate slowBook, slowModel;
    book->answer("A?", [&](std::stop_token stop) -> QueryOutcome {
        // `pass` returns false once the stop arrives. The call then ends with a cancellation, yet
        // the branch has to report a timeout, because it was the time limit that asked for the
        // stop.
        if (!slowBook.pass(stop)) throw CancellationError();
        return QueryOutcome::withPassages({{"late", 0.9, 1}});
    });
    model->answer("B?", [&](std::stop_token stop) -> std::string {
        if (!slowModel.pass(stop)) throw CancellationError();
        return reply("B", "late");
    });

    // The run starts on its own: it gets as far as the slow book before any event is taken from
    // the stream, so the events can be drained at the end.
    auto stream = useCase().run(input("What is botany?", 1));
    // Each time the clock goes to where the watch waits, once its worker sleeps for that call
    // (a sleep of an earlier call that has not yet ended does not count).
    slowBook.awaitEntered();
    MonotonicTime before = clock.monotonicNow();
    // The argument is not the distance moved: the second call below also passes 60 seconds and
    // moves the clock by 120.
    ASSERT_TRUE(clock.advanceToNextDeadline(std::chrono::seconds(60)));
    EXPECT_EQ(clock.monotonicNow() - before, std::chrono::seconds(30)) << "the book's time limit";
    // "B?" reaches the model only after "A?" has timed out, so this wait also keeps the second
    // time reading from being taken too early.
    slowModel.awaitEntered();
    before = clock.monotonicNow();
    ASSERT_TRUE(clock.advanceToNextDeadline(std::chrono::seconds(60)));
    EXPECT_EQ(clock.monotonicNow() - before, std::chrono::seconds(120)) << "the model's time limit";
    const RunRecord run = drain(stream);

    const std::string timedOut = "failed " + reasonOf(GenerationError::timeout());
    // The timed-out book call has no "retrieved" line, while the timed-out model call has one. The
    // 2 counts Botany and "C?".
    EXPECT_EQ(run.lines(), join({ok("What is botany?", "Botany"),
                                 {"exploring A?", timedOut},
                                 {"exploring B?", "retrieved 1", timedOut},
                                 ok("C?", "C?"),
                                 {"finished 2"}}));
    EXPECT_TRUE(slowBook.stopSeen() && slowModel.stopSeen())
        << "the late calls were stopped, not left running";
    const auto sleeps = clock.requestedSleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), std::chrono::seconds(30)), sleeps.end());
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), std::chrono::seconds(120)), sleeps.end());
}

TEST_F(TeachRunTest, DroppingTheStreamStopsTheRun) {
    scriptTwoLevels();
    // Lives outside the inner block so that it outlasts the stream and can be asked afterwards
    // whether the stop was seen.
    Gate fourthQuestion;
    book->answer("A2?", [&](std::stop_token stop) -> QueryOutcome {
        if (!fourthQuestion.pass(stop)) throw CancellationError();
        return QueryOutcome::withPassages({{"late", 0.9, 1}});
    });

    std::size_t created = 0;
    {
        auto stream = useCase().run(input("What is botany?", 2));
        // In depth-first order the first three nodes are Botany, A and A1, which makes "A2?" the
        // question in flight.
        while (created < 3) {
            auto event = stream.next();
            ASSERT_TRUE(event);
            if (event->kind == Event::Kind::created) ++created;
        }
        // Without this wait the stream could go before "A2?" is asked, and then the gate would see
        // no stop and the book's record would hold three questions.
        fourthQuestion.awaitEntered();
    }  // the stream goes; its destructor returns once the run's thread has ended

    EXPECT_TRUE(fourthQuestion.stopSeen()) << "the question in flight was stopped";
    EXPECT_EQ(store->fetchAllNodes().size(), 3u) << "the three nodes stay stored";
    EXPECT_EQ(book->asked(), (Lines{"What is botany?", "A?", "A1?", "A2?"})) << "no question after it";
}

TEST_F(TeachRunTest, CancelEndsTheEventsAtOnce) {
    scriptTwoLevels();
    auto stream = useCase().run(input("What is botany?", 2));
    ASSERT_TRUE(stream.next());
    stream.cancel();
    // Further events may already be waiting when `cancel` is called. They are not delivered, and
    // the end comes as an empty optional and not as an exception.
    EXPECT_EQ(stream.next(), std::nullopt);
}

}  // namespace
}  // namespace kelvra::test
