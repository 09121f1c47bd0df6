/*
 * Checks how a concept's stored data reaches the node detail models, and what those models hold
 * while reads are pending, fail, repeat or overlap. Tests fill the stores, start a load through
 * the fixture, let the background work and its deliveries finish, then compare the selection,
 * chat, notes, quiz, media and breadcrumb state. Because the models share one selection, a load
 * has to replace or clear their parts together. The failure and overlap cases therefore begin from
 * a concept already on show, so leftovers would be noticed. Switches and hooks on the fake stores
 * make a chosen read fail or wait.
 */
#include "support/node_detail_fixture.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

// Adds to the fixture one richly filled concept and two helpers that turn property notifications
// into a comparable list. Tests that need only a node or two build them directly instead of
// calling family().
class LoadingTest : public NodeDetailFixture {
protected:
    // A path root → part → topic; the topic has an explanation, 25 children, a chat, a note,
    // three versions and a quiz.
    struct Family {
        NodeInfo root, part, topic;
        std::vector<NodeInfo> children;
        std::vector<ChatMessage> chat;  // as the model shows it
    };
    // Stores the whole family and returns the records the tests compare against. The order of the
    // calls matters: a parent must exist before addNode can be given its address, and the chat,
    // note, versions and quiz are stored under the topic's id.
    Family family() {
        Family f;
        f.root = addNode("Biology");
        f.part = addNode("Cells", &f.root);
        f.topic = addNode("Mitochondria", &f.part, "Powerhouse of the cell.");
        // The count is above the 20 children a load shows, so the limit is really exercised: Child
        // 0 to Child 19 are expected and Child 20 to Child 24 are left out.
        for (int i = 0; i < 25; ++i) f.children.push_back(addNode("Child " + std::to_string(i), &f.topic));
        // Two turns at the same time keep the store's order; an earlier one stored last goes first.
        const ChatMessage first = storeChat(f.topic, ChatRole::user, "same time, first", kT0 + 100s);
        const ChatMessage second = storeChat(f.topic, ChatRole::assistant, "same time, second", kT0 + 100s);
        const ChatMessage earliest = storeChat(f.topic, ChatRole::user, "earliest", kT0 + 50s);
        // This is the display order, not the storing order: the turn at 50 s comes first although
        // it was stored last, then the two at 100 s as they were stored.
        f.chat = {earliest, first, second};
        noteStore->upsert(f.topic.id, "My private note");
        for (int v = 1; v <= 3; ++v)
            versionStore->create(NodeVersionInfo{Uuid::random(), f.topic.id, v, "t" + std::to_string(v), "c",
                                                 ChangeReason::userEdit, false, kT0});
        quizzes->upsert(f.topic.id, threeQuestions(), "quiz-v1");
        return f;
    }
    // Builds equal questions on each call, so a test can compare a loaded quiz with a fresh call
    // instead of keeping the stored copy.
    static std::vector<QuizQuestion> threeQuestions() {
        std::vector<QuizQuestion> q;
        for (int i = 0; i < 3; ++i)
            q.push_back({"Q" + std::to_string(i), {"a", "b", "c", "d"}, 1, "because"});
        return q;
    }
    static std::vector<std::string> titles(const std::vector<BreadcrumbSegment>& path) {
        std::vector<std::string> out;
        for (const auto& s : path) out.push_back(s.title);
        return out;
    }
    // Every "…Changed" signal of the concept's models and of the selection, counted.
    std::vector<std::unique_ptr<QSignalSpy>> spyOnEveryProperty() {
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (QObject* object : std::vector<QObject*>{model.get(), generation.get(), chat.get(), quiz.get(),
                                                     notes.get(), edits.get(), &selection}) {
            const QMetaObject* meta = object->metaObject();
            // Starting at methodOffset() skips the signals inherited from base classes, such as
            // QObject's own objectNameChanged, so just those declared by the model's class are
            // watched.
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
                const QMetaMethod m = meta->method(i);
                if (m.methodType() == QMetaMethod::Signal && m.name().endsWith("Changed"))
                    spies.push_back(std::make_unique<QSignalSpy>(object, m));
            }
        }
        return spies;
    }
    // Names come out in the order the spies were made: by object as listed in
    // spyOnEveryProperty(), then by declaration within its class. A signal is listed once however
    // often it fired, and the spies are not reset, so a later call still reports earlier signals.
    static std::vector<std::string> fired(const std::vector<std::unique_ptr<QSignalSpy>>& spies) {
        std::vector<std::string> out;
        for (const auto& s : spies)
            if (!s->isEmpty()) out.push_back(s->signal().toStdString());
        return out;
    }
};

TEST_F(LoadingTest, ALoadFillsEveryPartOfTheConcept) {
    const Family f = family();
    addSkill("socratic");
    // One stored key is enough for both the video and the audio flag checked below.
    media->keys->saveAPIKey("sk-media", "openai");
    chat->setChatDraft("typed before");

    loadAndSettle(f.topic.id);

    EXPECT_EQ(selection.nodeId(), f.topic.id);
    ASSERT_TRUE(selection.node());
    EXPECT_EQ(selection.node()->title, "Mitochondria");
    EXPECT_EQ(selection.content(), "Powerhouse of the cell.");
    EXPECT_EQ(model->titleDraft(), "Mitochondria");
    EXPECT_EQ(chat->chatMessages(), f.chat);
    ASSERT_EQ(selection.children().size(), 20u);  // the 20 oldest
    EXPECT_EQ(selection.children().front().id, f.children.front().id);
    EXPECT_EQ(selection.children().back().id, f.children[19].id);
    EXPECT_EQ(notes->notes(), "My private note");
    EXPECT_EQ(notes->noteDraft(), "My private note");
    ASSERT_EQ(notes->versions().size(), 3u);
    // Versions are stored as 1, 2, 3 and shown newest first, so the front one is number 3.
    EXPECT_EQ(notes->versions().front().versionNumber, 3);
    ASSERT_TRUE(quiz->quizSet());
    EXPECT_EQ(quiz->quizSet()->questions, threeQuestions());
    EXPECT_EQ(titles(model->breadcrumb()), (std::vector<std::string>{"Biology", "Cells", "Mitochondria"}));
    EXPECT_EQ(model->breadcrumb().back().nodeId, f.topic.id);
    EXPECT_TRUE(selection.skillsInstalled());
    EXPECT_TRUE(mediaModel->isVideoProviderConfigured());
    EXPECT_TRUE(mediaModel->isAudioProviderConfigured());
    // The topic has both an explanation and children, so no first generation is awaited.
    EXPECT_FALSE(selection.awaitingGenerate());
    EXPECT_FALSE(selection.errorMessage());
    EXPECT_EQ(chat->chatDraft(), "typed before");

    // A board's root: the path is the topic alone, with its stored title.
    model->setTitleDraft("being edited");
    loadAndSettle(f.root.id);
    EXPECT_EQ(model->breadcrumb(), (std::vector<BreadcrumbSegment>{{f.root.id, "Biology"}}));
}

TEST_F(LoadingTest, LoadingNothingEmptiesTheConceptAndKeepsWhatTheViewsOwn) {
    const Family f = family();
    media->keys->saveAPIKey("sk-media", "openai");
    addSkill("socratic");
    loadAndSettle(f.topic.id);
    // The draft, tab and level are set by hand before the empty load; without such values the
    // checks at the end could not tell kept state from a reset.
    chat->setChatDraft("half a question");
    model->setSelectedTab(DetailTab::notes);
    generation->setExpansionLevel(ExpansionLevel::advanced);

    loadAndSettle(std::nullopt);

    EXPECT_FALSE(selection.nodeId());
    EXPECT_FALSE(selection.node());
    EXPECT_FALSE(selection.content());
    EXPECT_TRUE(chat->chatMessages().empty());
    EXPECT_TRUE(selection.children().empty());
    EXPECT_EQ(notes->notes(), "");
    EXPECT_EQ(notes->noteDraft(), "");
    EXPECT_TRUE(notes->versions().empty());
    EXPECT_TRUE(model->breadcrumb().empty());
    EXPECT_EQ(model->titleDraft(), "");
    EXPECT_FALSE(quiz->quizSet());
    EXPECT_EQ(quiz->quizIndex(), 0);
    EXPECT_FALSE(chat->streamingChatReply());
    EXPECT_FALSE(chat->isSendingChat());
    // Kept: the views' own state, the level, the provider flags and the skills flag.
    EXPECT_EQ(chat->chatDraft(), "half a question");
    EXPECT_EQ(model->selectedTab(), DetailTab::notes);
    EXPECT_EQ(generation->expansionLevel(), ExpansionLevel::advanced);
    EXPECT_TRUE(mediaModel->isVideoProviderConfigured());
    EXPECT_TRUE(selection.skillsInstalled());
}

// A topic that is not stored, or whose read fails, empties the model as loading nothing does,
// but the provider flags are read again; the skills and generation flags stay, and the canvas
// is asked for nothing.
TEST_F(LoadingTest, AConceptThatCannotBeReadEmptiesTheModel) {
    const Family f = family();
    addSkill("socratic");
    media->keys->saveAPIKey("sk-media", "openai");
    loadAndSettle(f.topic.id);
    ASSERT_TRUE(selection.skillsInstalled());
    // Attached after the first load, so it counts just the requests made during the two unreadable
    // loads.
    QSignalSpy selections(generation.get(), &ConceptGenerationModel::selectNodeRequested);

    // With the key gone while the next load finds no topic, the provider flags can turn false only
    // if they are read again on that path too.
    media->keys->deleteAPIKey("openai");
    loadAndSettle(Uuid::random());
    EXPECT_FALSE(selection.nodeId());
    EXPECT_FALSE(selection.node());
    EXPECT_TRUE(model->breadcrumb().empty());
    EXPECT_FALSE(mediaModel->isVideoProviderConfigured());
    EXPECT_FALSE(mediaModel->isAudioProviderConfigured());
    EXPECT_TRUE(selection.skillsInstalled());
    EXPECT_FALSE(selection.awaitingGenerate());

    // Unlike the random id above, this node is stored; its read fails instead, and the outcome
    // must be the same.
    nodes->failFetchOf = f.part.id;
    loadAndSettle(f.part.id);
    EXPECT_FALSE(selection.nodeId());
    EXPECT_TRUE(selection.children().empty());
    EXPECT_FALSE(selection.errorMessage());
    EXPECT_EQ(selections.count(), 0);
}

// Each read that fails empties only its own part; the rest loads and no banner shows.
TEST_F(LoadingTest, EachFailingReadEmptiesOnlyItsOwnPart) {
    const Family f = family();
    // One part of the concept: how to switch its read to failing and back, and how to tell that it
    // came out empty. The lambdas hold references to the test's locals, so the rows must not
    // outlive them.
    struct Row {
        std::string part;
        std::function<void(bool)> fail;
        std::function<bool()> empty;
    };
    const std::vector<Row> rows{
        {"chat", [&](bool on) { chatReads->failReads = on; }, [&] { return chat->chatMessages().empty(); }},
        {"children", [&](bool on) { nodes->failChildrenOf = on ? std::optional(f.topic.id) : std::nullopt; },
         [&] { return selection.children().empty(); }},
        {"note", [&](bool on) { noteReads->failReads = on; },
         [&] { return notes->notes().empty() && notes->noteDraft().empty(); }},
        {"versions", [&](bool on) { versionReads->failReads = on; },
         [&] { return notes->versions().empty(); }},
        {"quiz", [&](bool on) { quizReads->failReads = on; }, [&] { return !quiz->quizSet(); }},
        {"path", [&](bool on) { nodes->failFetchOf = on ? std::optional(f.part.id) : std::nullopt; },
         [&] {
             // For the path, empty means the topic alone: when the parent cannot be read, the
             // topic's own segment remains, so one segment is left of three.
             return model->breadcrumb() == std::vector<BreadcrumbSegment>{{f.topic.id, "Mitochondria"}};
         }},
    };
    for (const Row& failing : rows) {
        SCOPED_TRACE(failing.part);
        // Starts each row from an emptied model, so data left by the row before cannot pass for a
        // successful read.
        loadAndSettle(std::nullopt);
        failing.fail(true);
        loadAndSettle(f.topic.id);
        // Switched off only after the load has settled, since the reads happen during it, and
        // before the next row, so that one read fails at a time.
        failing.fail(false);
        ASSERT_EQ(selection.nodeId(), f.topic.id);
        EXPECT_EQ(selection.content(), "Powerhouse of the cell.");
        EXPECT_FALSE(selection.errorMessage());
        // Comparing addresses picks out the failing row itself: its part must be empty and the
        // parts of the other five must be filled.
        for (const Row& other : rows) EXPECT_EQ(other.empty(), &other == &failing) << other.part;
    }
}

TEST_F(LoadingTest, ReadingUnchangedDataAgainNotifiesNobody) {
    const Family f = family();
    loadAndSettle(f.topic.id);
    const auto spies = spyOnEveryProperty();
    // Guards against an empty pass: if the signal search found nothing, the checks for silence
    // below would succeed without watching anything.
    ASSERT_GT(spies.size(), 30u);

    model->reloadSnapshot(f.topic.id);
    settle();
    EXPECT_EQ(fired(spies), std::vector<std::string>{});
    loadAndSettle(f.topic.id);
    EXPECT_EQ(fired(spies), std::vector<std::string>{});

    // A real change notifies just what changed.
    noteStore->upsert(f.topic.id, "Edited elsewhere");
    model->reloadSnapshot(f.topic.id);
    settle();
    // The order follows the signal declarations, not the order of firing. As the spies were never
    // cleared, the list also shows that nothing else fired since they were made.
    EXPECT_EQ(fired(spies), (std::vector<std::string>{"notesChanged()", "noteDraftChanged()"}));
}

TEST_F(LoadingTest, AFirstGenerationIsAwaitedUntilTheConceptHasAnExplanationAndChildren) {
    const NodeInfo root = addNode("Root");
    struct Row {
        std::optional<std::string> content;
        int children;
        bool awaiting;
    };
    // Blank text counts as no explanation, and either missing half is enough to keep waiting: an
    // explanation with 0 children still awaits, with 1 child it does not.
    for (const Row& row : std::vector<Row>{
             {" \n\t ", 1, true}, {std::nullopt, 2, true}, {"Explained", 0, true}, {"Explained", 1, false}}) {
        SCOPED_TRACE(row.content.value_or("(none)") + " / " + std::to_string(row.children));
        const NodeInfo topic = addNode("Concept", &root, row.content);
        for (int i = 0; i < row.children; ++i) addNode("Child", &topic);
        // Set to the opposite of the expected value, so the load itself has to put it right.
        selection.setAwaitingGenerate(!row.awaiting);
        loadAndSettle(topic.id);
        EXPECT_EQ(selection.awaitingGenerate(), row.awaiting);
        EXPECT_FALSE(generation->isGenerating());
        EXPECT_FALSE(generation->streamingExplanation());
    }
}

TEST_F(LoadingTest, TheShownQuestionGoesBackToTheFirstOnlyWhenTheQuizHasNoLongerAsManyQuestions) {
    auto quizOf = [](int questions) {
        QuizSet q;
        q.questions.resize(static_cast<std::size_t>(questions));
        return std::optional<QuizSet>(q);
    };
    // Indexes count from 0, so three questions allow 0 to 2: index 4 and index 3 both fall back to
    // 0, while index 2 of five stays. Without a quiz there is no count to compare with, and 3 is
    // kept.
    EXPECT_EQ(ConceptQuizModel::quizIndexAfterReload(4, quizOf(3)), 0);
    EXPECT_EQ(ConceptQuizModel::quizIndexAfterReload(3, quizOf(3)), 0);
    EXPECT_EQ(ConceptQuizModel::quizIndexAfterReload(2, quizOf(5)), 2);
    EXPECT_EQ(ConceptQuizModel::quizIndexAfterReload(3, std::nullopt), 3);
    EXPECT_EQ(ConceptQuizModel::quizIndexAfterReload(0, quizOf(0)), 0);
}

// load(A) with A's reads held up, then load(B), also held up; A's reads come back first, then
// B's. A's data never shows, not even for a moment, the concept shown before goes at once, and
// the model ends up showing B alone.
TEST_F(LoadingTest, ASlowLoadOfAConceptLeftBehindNeverLands) {
    const NodeInfo root = addNode("Root");
    const NodeInfo a = addNode("Slow A", &root, "About A");
    const NodeInfo b = addNode("Quick B", &root, "About B");
    storeChat(a, ChatRole::user, "a question about A", kT0);
    noteStore->upsert(a.id, "note of A");
    noteStore->upsert(root.id, "note of the root");
    Gate gateA, gateB;
    std::atomic<bool> holdA = true, holdB = true;
    nodes->beforeFetch = [&](const Uuid& id) {
        // The exchange lets just the first fetch of the id wait at the gate; later fetches of it
        // pass straight through. The flags are atomic because the hook runs on the pool's threads.
        if (id == a.id && holdA.exchange(false)) gateA.passIgnoringStop();
        if (id == b.id && holdB.exchange(false)) gateB.passIgnoringStop();
    };
    std::vector<Uuid> shown;
    QObject::connect(&model->selection(), &SelectedConcept::nodeChanged, [&] {
        // Records only moments when a node is on show; the change to no node, which a new load
        // causes, is left out.
        if (selection.node()) shown.push_back(selection.node()->id);
    });

    loadAndSettle(root.id);
    ASSERT_EQ(notes->noteDraft(), "note of the root");
    model->load(a.id);
    // A's read must already be waiting before B is loaded; otherwise A could be dropped before it
    // began, and no late result would be tested.
    gateA.awaitEntered();
    model->load(b.id);
    gateB.awaitEntered();
    // Nothing of the concept before stands beside the new id while its reads wait.
    EXPECT_EQ(selection.nodeId(), b.id);
    EXPECT_FALSE(selection.node());
    EXPECT_EQ(notes->noteDraft(), "");
    EXPECT_TRUE(model->breadcrumb().empty());
    gateA.open();
    QTRY_COMPARE(pool.activeThreadCount(), 1);  // A's reads are done; B's still wait
    // Delivers whatever A's finished reads posted to this thread, so a stale result would show up
    // in the list checked next.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown, std::vector<Uuid>{root.id});
    gateB.open();
    settle();

    EXPECT_EQ(selection.nodeId(), b.id);
    EXPECT_EQ(selection.node()->id, b.id);
    EXPECT_EQ(selection.content(), "About B");
    EXPECT_TRUE(chat->chatMessages().empty());
    EXPECT_EQ(notes->notes(), "");
    EXPECT_EQ(model->breadcrumb().back().nodeId, b.id);
    EXPECT_EQ(shown, (std::vector<Uuid>{root.id, b.id}));
}

TEST_F(LoadingTest, CorruptStoredValuesLoadLeniently) {
    const NodeInfo root = addNode("Root");
    const Uuid id = Uuid::random();
    const std::string ids = "'" + id.toString() + "'";
    // Writes the rows as raw SQL, because the typed records used elsewhere cannot hold values such
    // as the state 'bogus' or the role 'robot'.
    controller->runUnitOfWork([&](StoreContext& ctx) {
        ctx.execute(
            "INSERT INTO Node (id, parentId, title, content, state, generationLevel, mediaData, depth) "
            "VALUES (" +
            ids + ", '" + root.id.toString() + "', 'Odd', 'Text', 'bogus', 'ultra', '{not json', 1)");
        ctx.execute("INSERT INTO ChatMessage (id, nodeId, role, content, createdAt) VALUES ('" +
                    Uuid::random().toString() + "', " + ids + ", 'robot', 'beep', 0)");
        ctx.execute("INSERT INTO ChatMessage (id, nodeId, role, content, createdAt) VALUES ('" +
                    Uuid::random().toString() + "', " + ids + ", 'user', 'hello', 1)");
        ctx.execute("INSERT INTO NodeVersion (id, nodeId, versionNumber, changeReason) VALUES ('" +
                    Uuid::random().toString() + "', " + ids + ", 1, 'weird')");
        ctx.execute("INSERT INTO Quiz (id, nodeId, questionsData, attemptData) VALUES ('" +
                    Uuid::random().toString() + "', " + ids + ", X'00FF', 'garbage')");
    });

    loadAndSettle(id);

    ASSERT_TRUE(selection.node());
    // Unknown values fall back one by one instead of failing the node: the state becomes preview,
    // the level is absent and the unreadable media data counts as none.
    EXPECT_EQ(selection.node()->state, NodeState::preview);
    EXPECT_FALSE(selection.node()->generationLevel);
    EXPECT_EQ(selection.node()->videoStatus, MediaStatus::none);
    // Of the two stored messages the one with the unknown role is dropped, and the valid one still
    // loads.
    ASSERT_EQ(chat->chatMessages().size(), 1u);
    EXPECT_EQ(chat->chatMessages()[0].content, "hello");
    EXPECT_EQ(model->breadcrumb().size(), 2u);
    EXPECT_FALSE(selection.errorMessage());
}

}  // namespace
}  // namespace kelvra::test
