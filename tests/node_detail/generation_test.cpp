#include "shared/json_read.h"
#include "support/node_detail_fixture.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

class GenerationTest : public NodeDetailFixture {
protected:
    GenerationTest() {
        root = addNode("Biology");
        topic = addNode("Mitochondria", &root);
    }
    void replyWithChildren(int count = 3, double costUsd = 0.0) {
        service.enqueueStream(
            streamedPieces({conceptReply("Powerhouse of the cell.", numberedChildren(count))}, costUsd));
    }
    NodeInfo stored(const Uuid& id) { return store->fetch(id).value(); }

    NodeInfo root, topic;
};

TEST_F(GenerationTest, AnExpansionGrowsTheConceptAndTellsTheCanvas) {
    loadAndSettle(topic.id);
    ASSERT_TRUE(selection.awaitingGenerate());
    QSignalSpy canvas(generation.get(), &ConceptGenerationModel::nodesChanged);
    replyWithChildren(3, 0.02);
    selection.setGeneratingFromPopup(true);

    ASSERT_TRUE(generation->expand({}, false, false));
    EXPECT_TRUE(generation->isGenerating());
    EXPECT_FALSE(selection.awaitingGenerate());
    settle();

    EXPECT_FALSE(generation->isGenerating());
    EXPECT_FALSE(selection.isGeneratingFromPopup());
    EXPECT_FALSE(selection.errorMessage());
    ASSERT_TRUE(selection.node());
    EXPECT_EQ(selection.node()->state, NodeState::expanded);
    EXPECT_EQ(selection.content(), selection.node()->content);
    ASSERT_EQ(selection.children().size(), 3u);
    EXPECT_EQ(selection.children()[0].title, "Child 1");
    EXPECT_EQ(canvas.count(), 1);
    EXPECT_DOUBLE_EQ(generation->lastCostUsd().value_or(-1), 0.02);
    EXPECT_EQ(events("node_expanded"), 1u);
    EXPECT_FALSE(generation->streamingExplanation());
}

// The board's own level wins over the model's and becomes the model's; a chosen model reaches
// the provider only when the provider offers it; a board's persona shapes the prompt and its
// hosted book grounds the expansion.
TEST_F(GenerationTest, TheBoardsLevelTheChosenModelAndTheBookReachTheExpansion) {
    struct Row {
        std::optional<ExpansionLevel> boardLevel;
        ExpansionLevel modelLevel;
        std::optional<std::string> chosenModel;
        std::optional<std::string> book;
        ExpansionLevel expectedLevel;
        std::string sentModel;
    };
    const std::vector<Row> rows{
        {ExpansionLevel::advanced, ExpansionLevel::beginner, "gpt-4o-mini", "book-1",
         ExpansionLevel::advanced, "gpt-4o-mini"},
        {std::nullopt, ExpansionLevel::intermediate, "gpt-9-unknown", std::nullopt,
         ExpansionLevel::intermediate, "gpt-4o"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(i);
        const NodeInfo target = addNode("Concept " + std::to_string(i), &root);
        board.reset();
        if (row.boardLevel || row.book) {
            board = BoardConfig{};
            board->expansionMode = row.boardLevel;
            board->knowledgeBookId = row.book;
            board->personaId = "custom";
            board->customPersonaText = "Answer like a ship's captain.";
        }
        modelId = row.chosenModel;
        generation->setExpansionLevel(row.modelLevel);
        loadAndSettle(target.id);
        const std::size_t before = service.streamedCount();
        const std::size_t groundings = knowledge->calls.size();
        replyWithChildren();
        clock.advance(3s);

        ASSERT_TRUE(generation->expand({}, false, false));
        settle();

        EXPECT_EQ(generation->expansionLevel(), row.expectedLevel);
        EXPECT_EQ(stored(target.id).generationLevel, row.expectedLevel);
        ASSERT_EQ(service.streamedCount(), before + 1);
        EXPECT_EQ(service.streamedRequests().back()["model"], row.sentModel);
        // The board's persona shapes the prompt, passed with the request, not set process-wide.
        EXPECT_EQ(service.streamedRequests().back().dump().find("ship's captain") != std::string::npos,
                  board.has_value());
        if (row.book) {
            ASSERT_EQ(knowledge->calls.size(), groundings + 1);
            EXPECT_EQ(knowledge->calls.back().bookId, *row.book);
        } else {
            EXPECT_EQ(knowledge->calls.size(), groundings);
        }
    }
}

// 0.5 s after any accepted expansion and 2 s after the same concept's: a refused call changes
// nothing but resets the pop-up's flag, and every call is counted.
TEST_F(GenerationTest, TheThrottleSpacesExpansionsAndARefusalLeavesNoBusyPopup) {
    const NodeInfo b = addNode("Ribosome", &root);
    const NodeInfo c = addNode("Nucleus", &root);
    struct Step {
        const NodeInfo* target;
        std::chrono::milliseconds after;  // since the previous step
        bool starts;
    };
    const std::vector<Step> steps{
        {&topic, 0ms, true}, {&topic, 1000ms, false}, {&b, 300ms, true},     {&c, 300ms, false},
        {&c, 300ms, true},   {&topic, 100ms, false},  {&topic, 600ms, true},
    };
    std::size_t calls = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.target->title + " after " + std::to_string(step.after.count()) + " ms");
        clock.advance(step.after);
        loadAndSettle(step.target->id);
        const auto error = selection.errorMessage();
        selection.setGeneratingFromPopup(true);
        EXPECT_EQ(generation->expand({}, false, false), step.starts);
        ++calls;
        EXPECT_EQ(generation->isGenerating(), step.starts);
        EXPECT_EQ(selection.isGeneratingFromPopup(), step.starts);
        if (!step.starts) {
            EXPECT_EQ(selection.errorMessage(), error);
        }
        settle();  // the started ones fail at the unscripted server; that is not what is tested
    }
    model->load(std::nullopt);
    EXPECT_FALSE(generation->expand({}, true, true));
    settle();
    EXPECT_EQ(events("node_expanded"), calls + 1);
}

// The canvas's generate pop-up: its level becomes the model's, its skills reach the prompt, and
// the pop-up shows the generation as busy until it ends; a refused one leaves no busy pop-up.
TEST_F(GenerationTest, APopupGenerationTakesItsLevelAndSkillsAndShowsBusyUntilItEnds) {
    loadAndSettle(topic.id);
    generation->setExpansionLevel(ExpansionLevel::beginner);
    replyWithChildren();
    const Skill skill{
        .name = "Socratic", .description = "", .providers = std::nullopt, .body = "Ask one question back."};

    ASSERT_TRUE(generation->expandFromPopup({skill}, ExpansionLevel::advanced, false, false));
    EXPECT_EQ(generation->expansionLevel(), ExpansionLevel::advanced);
    EXPECT_TRUE(selection.isGeneratingFromPopup());
    settle();
    EXPECT_FALSE(selection.isGeneratingFromPopup());
    ASSERT_EQ(service.streamedCount(), 1u);
    EXPECT_NE(service.streamedRequests().back().dump().find("Ask one question back."), std::string::npos);
    EXPECT_EQ(stored(topic.id).generationLevel, ExpansionLevel::advanced);

    // Within two seconds of this concept's expansion the pop-up's next one is refused.
    EXPECT_FALSE(generation->expandFromPopup({}, ExpansionLevel::intermediate, false, false));
    EXPECT_EQ(generation->expansionLevel(), ExpansionLevel::intermediate);
    EXPECT_FALSE(selection.isGeneratingFromPopup());
    EXPECT_FALSE(generation->isGenerating());
}

TEST_F(GenerationTest, StopEndsAnExpansionWithoutAMessageOrAReload) {
    loadAndSettle(topic.id);
    QSignalSpy canvas(generation.get(), &ConceptGenerationModel::nodesChanged);
    service.enqueueStream(heldStream(R"({"explanation":"Power)"));
    selection.setGeneratingFromPopup(true);
    ASSERT_TRUE(generation->expand({}, false, false));
    QTRY_COMPARE(service.requestCount(), 1u);

    selection.stopWork();
    settle();

    EXPECT_FALSE(generation->isGenerating());
    EXPECT_FALSE(selection.isGeneratingFromPopup());
    EXPECT_FALSE(selection.errorMessage());
    EXPECT_FALSE(generation->lastCostUsd());
    EXPECT_EQ(canvas.count(), 0);
    EXPECT_TRUE(selection.children().empty());
    EXPECT_TRUE(store->fetchChildren(topic.id).empty());
}

// A failing generation shows the error's own text (a general sentence for anything but a refused
// node operation or an AI failure), clears the busy state and shows the concept as stored.
TEST_F(GenerationTest, AFailureShowsItsOwnTextAndClearsTheBusyState) {
    const NodeInfo full = addNode("Full", &root, "Has all its children.");
    for (int i = 0; i < 20; ++i) addNode("Existing " + std::to_string(i), &full);
    graph = Uuid::random();
    ScriptedReply garbage;
    garbage.chunks = {"data: {not json at all\n\n", "data: \x01\x02\n\n", sse("[DONE]")};

    struct Row {
        std::string name;
        std::function<void()> arrange;
        std::function<void()> act;
        std::string message;
    };
    const std::vector<Row> rows{
        {"rejected key", [&] { service.enqueueStream(failure(401)); },
         [&] { generation->expand({}, false, false); },
         GenerationError::invalidAPIKey("OpenAI").userMessage()},
        {"full parent", [&] { loadAndSettle(full.id); }, [&] { generation->expand({}, false, false); },
         "This concept already has 20 sub-concepts (maximum reached)."},
        {"garbage stream", [&] { service.enqueueStream(garbage); },
         [&] { generation->regenerate(false, false); }, GenerationError::malformedResponse("").userMessage()},
        {"store failure",
         [&] {
             replyWithChildren();
             nodes->failUpdate = true;
         },
         [&] { generation->expand({}, false, false); }, kConceptFailureText},
        {"blank quote", [] {}, [&] { generation->expandQuote(" \n\t "); },
         "Something went wrong: Cannot expand an empty quote."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        loadAndSettle(topic.id);
        row.arrange();
        clock.advance(3s);
        row.act();
        EXPECT_TRUE(generation->isGenerating());
        settle();
        nodes->failUpdate = false;
        EXPECT_FALSE(generation->isGenerating());
        EXPECT_EQ(selection.errorMessage(), row.message);
        EXPECT_TRUE(selection.node());
    }
    QSignalSpy selections(generation.get(), &ConceptGenerationModel::selectNodeRequested);
    settle();
    EXPECT_EQ(selections.count(), 0);
}

// A regeneration whose second old sub-concept's note cannot be removed (the store refuses it)
// keeps the concept and both old sub-concepts with their records, and the concept's window says
// so in words that name the step; with the fault gone the regeneration goes through.
TEST_F(GenerationTest, ARefusedRegenerationKeepsEverythingAndSaysSo) {
    const NodeInfo first = addNode("Cristae", &topic);
    const NodeInfo second = addNode("Matrix", &topic);
    noteStore->upsert(first.id, "first note");
    noteStore->upsert(second.id, "second note");
    const std::optional<std::string> explanation = stored(topic.id).content;
    loadAndSettle(topic.id);
    const auto storeDo = [&](const std::string& sql) {
        controller->runUnitOfWork([&](StoreContext& ctx) { ctx.execute(sql); });
    };
    storeDo("CREATE TRIGGER fault_second AFTER DELETE ON Note WHEN OLD.nodeId = '" + second.id.toString() +
            "' BEGIN SELECT RAISE(ABORT, 'second note refused'); END");

    replyWithChildren();
    generation->regenerate(false, false);
    settle();

    EXPECT_FALSE(generation->isGenerating());
    EXPECT_EQ(selection.errorMessage(),
              "This concept was not regenerated: the notes of its old sub-concepts could not be removed, so "
              "everything was kept. Details are in Help \u203A Diagnostics.");
    EXPECT_EQ(childTitles(topic.id), (std::vector<std::string>{"Cristae", "Matrix"}));
    EXPECT_EQ(noteStore->fetchNote(first.id), "first note");
    EXPECT_EQ(noteStore->fetchNote(second.id), "second note");
    EXPECT_EQ(stored(topic.id).content, explanation);
    EXPECT_EQ(selection.children().size(), 2u);

    storeDo("DROP TRIGGER fault_second");
    replyWithChildren();
    generation->regenerate(false, false);
    settle();
    EXPECT_FALSE(selection.errorMessage());
    EXPECT_EQ(childTitles(topic.id), (std::vector<std::string>{"Child 1", "Child 2", "Child 3"}));
    EXPECT_EQ(stored(topic.id).content, "Powerhouse of the cell.");
}

// The video and narration after a generation: asked for, allowed by the settings after an
// expansion (a regeneration needs no setting), and only with a media service.
TEST_F(GenerationTest, MediaFollowUpsRunAsTheChoicesAndSettingsSay) {
    struct Row {
        bool regeneration;
        bool video, audio;
        bool autoVideo, autoAudio;
        bool withService;
        bool videoMade, audioMade;
    };
    const std::vector<Row> rows{
        {false, true, true, true, true, true, true, true},
        {false, true, true, false, true, true, false, true},
        {false, true, false, true, true, true, true, false},
        {false, false, false, true, true, true, false, false},
        {true, true, true, false, false, true, true, true},
        {true, false, true, false, false, true, false, true},
        {true, true, true, true, true, false, false, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(i);
        const NodeInfo target = addNode("Concept " + std::to_string(i), &root, "Explained before.");
        settings.autoGenerateVideoOnExpand = row.autoVideo;
        settings.autoGenerateAudioOnExpand = row.autoAudio;
        auto withoutService = mediaDependencies();
        withoutService.media = nullptr;
        mediaModel = std::make_unique<ConceptMediaModel>(
            selection, row.withService ? mediaDependencies() : withoutService);
        wireMedia();
        media->videoCalls.clear();
        media->audioCalls.clear();
        loadAndSettle(target.id);
        replyWithChildren();
        clock.advance(3s);

        if (row.regeneration) {
            generation->regenerate(row.video, row.audio);
        } else {
            generation->expand({}, row.video, row.audio);
        }
        settle();

        ASSERT_FALSE(selection.errorMessage()) << *selection.errorMessage();
        const NodeInfo after = stored(target.id);
        EXPECT_EQ(after.wantVideo, row.video);
        EXPECT_EQ(after.wantAudio, row.audio);
        EXPECT_EQ(media->videoCalls.size(), row.videoMade ? 1u : 0u);
        EXPECT_EQ(media->audioCalls.size(), row.audioMade ? 1u : 0u);
        EXPECT_EQ(after.videoStatus, row.videoMade ? MediaStatus::ready : MediaStatus::none);
        EXPECT_EQ(after.audioStatus, row.audioMade ? MediaStatus::ready : MediaStatus::none);
        EXPECT_EQ(selection.node()->videoStatus, after.videoStatus);
        EXPECT_EQ(selection.node()->audioStatus, after.audioStatus);
    }
}

// What a video follow-up is made from and what it leaves on the concept, shown and stored: the
// status while it runs, its stages, the job while it runs, then the file.
TEST_F(GenerationTest, AVideoFollowUpRecordsItsProgressAndResult) {
    settings.autoGenerateVideoOnExpand = true;
    settings.selectedVideoModelId = "video-model-2";
    board = BoardConfig{};
    board->videoGenRules = "  No text on screen.  ";
    board->audienceAge = AudienceAge::kids;
    std::optional<NodeInfo> storedWhileRunning;
    media->duringVideo = [&](const Uuid& id) { storedWhileRunning = store->fetch(id); };
    std::vector<std::optional<VideoGenerationStage>> stages;
    QObject::connect(mediaModel.get(), &ConceptMediaModel::videoStageChanged,
                     [&] { stages.push_back(mediaModel->videoStage()); });
    loadAndSettle(topic.id);
    replyWithChildren();

    generation->expand({}, true, false);
    settle();

    ASSERT_EQ(media->videoCalls.size(), 1u);
    const auto& request = media->videoCalls[0];
    EXPECT_EQ(request.nodeId, topic.id);
    EXPECT_EQ(request.conceptText, stored(topic.id).content.value());
    EXPECT_EQ(request.modelId, "video-model-2");
    EXPECT_EQ(request.videoGenRules, "No text on screen.");
    EXPECT_EQ(request.audienceToken, ResolvedBoardConfig::resolve(board, settings).audienceToken());
    EXPECT_EQ(request.options, settings.videoCompose);
    EXPECT_EQ(request.videoTrailer, stored(topic.id).videoTrailer);
    ASSERT_TRUE(storedWhileRunning);
    EXPECT_EQ(storedWhileRunning->videoStatus, MediaStatus::processing);
    EXPECT_EQ(stages, (std::vector<std::optional<VideoGenerationStage>>{
                          VideoGenerationStage::queued, VideoGenerationStage::rendering, std::nullopt}));
    const NodeInfo after = stored(topic.id);
    EXPECT_EQ(after.videoStatus, MediaStatus::ready);
    EXPECT_EQ(after.videoTutorialURL, "file:///media/video.mp4");
    EXPECT_EQ(after.videoComposeOptions, settings.videoCompose);
    EXPECT_FALSE(after.videoJobID);
    EXPECT_EQ(selection.node()->videoTutorialURL, after.videoTutorialURL);

    // A video that fails leaves the status failed.
    media->videoUrl.reset();
    service.enqueueStream(streamedPieces({conceptReply("Again.", numberedChildren(2, "New "))}));
    generation->regenerate(true, false);
    settle();
    EXPECT_EQ(stored(topic.id).videoStatus, MediaStatus::failed);
    EXPECT_EQ(selection.node()->videoStatus, MediaStatus::failed);
}

// Media chosen for an expansion is kept on the concept even when the settings make no media after
// an expansion; a later regeneration without choices repeats it. Expanding from the stale banner
// (no media) replaces the choices.
TEST_F(GenerationTest, TheMediaChoicesOfAGenerationAreKeptForTheNextRegeneration) {
    loadAndSettle(topic.id);
    replyWithChildren();
    generation->expand({}, true, false);
    settle();
    EXPECT_TRUE(stored(topic.id).wantVideo);
    EXPECT_TRUE(media->videoCalls.empty());

    replyWithChildren();
    generation->regenerate();
    settle();
    EXPECT_EQ(media->videoCalls.size(), 1u);
    EXPECT_TRUE(media->audioCalls.empty());

    replyWithChildren();
    clock.advance(3s);
    generation->expand({}, false, false);
    settle();
    EXPECT_FALSE(stored(topic.id).wantVideo);
    replyWithChildren();
    generation->regenerate();
    settle();
    EXPECT_EQ(media->videoCalls.size(), 1u);
}

// A quote expansion reads the quoted concept again, tells the canvas, then selects the new
// concept; without a board it does not start.
TEST_F(GenerationTest, AQuoteExpansionSelectsTheNewConceptAfterTheCanvasReloads) {
    loadAndSettle(topic.id);
    generation->expandQuote("the inner membrane");
    EXPECT_FALSE(generation->isGenerating());
    EXPECT_EQ(service.requestCount(), 0u);

    graph = addBoard(root).id;
    service.enqueueStream(streamedPieces({conceptReply("Folded into cristae.", numberedChildren(2, "Fold "),
                                                       std::nullopt, "Inner membrane")}));
    std::vector<std::string> order;
    std::optional<Uuid> selected;
    QObject::connect(generation.get(), &ConceptGenerationModel::nodesChanged,
                     [&] { order.push_back("nodes changed"); });
    QObject::connect(generation.get(), &ConceptGenerationModel::selectNodeRequested,
                     [&](std::optional<Uuid> id) {
                         order.push_back("select");
                         selected = id;
                     });
    selection.setGeneratingFromPopup(true);

    generation->expandQuote("  the inner membrane\n");
    EXPECT_TRUE(generation->isGenerating());
    settle();

    EXPECT_EQ(order, (std::vector<std::string>{"nodes changed", "select"}));
    ASSERT_TRUE(selected);
    const NodeInfo made = stored(*selected);
    EXPECT_EQ(made.title, "Inner membrane");
    EXPECT_EQ(made.parentId, topic.parentId);
    EXPECT_FALSE(generation->isGenerating());
    EXPECT_FALSE(selection.errorMessage());
    EXPECT_TRUE(selection.isGeneratingFromPopup());  // a quote expansion leaves the pop-up alone
    EXPECT_EQ(selection.nodeId(), topic.id);
}

// A threshold of 0 never warns; at 1.00 the warning shows once the session total reaches it,
// keeps its amount while shown and comes back with the new total after a dismissal.
TEST_F(GenerationTest, TheCostWarningShowsAtTheThresholdAndKeepsItsAmountUntilDismissed) {
    loadAndSettle(topic.id);
    auto generateCosting = [&](double cost) {
        service.enqueueStream(streamedPieces({conceptReply("Explained.", numberedChildren(2))}, cost));
        generation->regenerate(false, false);
        settle();
        ASSERT_FALSE(selection.errorMessage());
    };
    threshold = 0;
    generateCosting(0.60);
    generateCosting(0.60);
    EXPECT_FALSE(generation->costWarning());
    EXPECT_DOUBLE_EQ(generation->lastCostUsd().value(), 0.60);
    tokens->reset();

    threshold = 1.00;
    generateCosting(0.40);
    generateCosting(0.35);
    EXPECT_FALSE(generation->costWarning());
    generateCosting(0.30);
    EXPECT_EQ(generation->costWarning(), "Session AI cost has reached $1.05 \u2014 your warning threshold.");
    generateCosting(0.10);
    EXPECT_EQ(generation->costWarning(), "Session AI cost has reached $1.05 \u2014 your warning threshold.");
    EXPECT_DOUBLE_EQ(generation->lastCostUsd().value(), 0.10);
    generation->dismissCostWarning();
    EXPECT_FALSE(generation->costWarning());
    generateCosting(0.05);
    EXPECT_EQ(generation->costWarning(), "Session AI cost has reached $1.20 \u2014 your warning threshold.");
    EXPECT_EQ(ConceptGenerationModel::costWarningText(10),
              "Session AI cost has reached $10.00 \u2014 your warning threshold.");
}

}  // namespace
}  // namespace kelvra::test
