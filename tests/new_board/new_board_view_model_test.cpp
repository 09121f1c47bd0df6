/*
 * Runs whole creations through the view model and checks what reaches the store, what the composer
 * shows and in which order the hooks fire. Each test queues scripted replies, submits a topic and
 * waits; a streamed reply answers the concept request and a one-shot reply the trailer request.
 * Held streams and gates stop the work at a chosen point, so that stopping, resubmitting and
 * finishing together can be tested without relying on timing. The fixture's records gather over a
 * whole test, so tests that create several boards clear them or look at the last entry.
 */
#include "new_board_fixture.h"

using namespace kelvra;
using namespace kelvra::test;

namespace {

using NewBoardModelTest = NewBoardFixture;

TEST_F(NewBoardModelTest, ACreationStoresTheBoardThenAnnouncesOpensAndEmptiesTheFields) {
    makeModel();
    // The proposed title differs from the topic on purpose: the checks below show that the board
    // and its root take the topic.
    service.enqueueStream(streamedText(conceptReply(
        "Light becomes sugar.", {{"Chlorophyll"}, {"Calvin cycle"}}, "leaf", "A Title The Model Proposed")));
    service.enqueueOneShot(oneShotText("Plants eat light."));
    model->setSkills({Skill{"story", "", std::nullopt, "Tell a story."}});
    model->setIncludeAudio(true);
    media->audioUrl.reset();  // the narration fails: the composer shows nothing of it

    // The blanks and the line break around the topic must be gone from the stored titles.
    createAndWait("  Photosynthesis \n");

    ASSERT_EQ(created.size(), 1u);
    const std::optional<KnowledgeGraphInfo> board = graphStore->fetchGraph(created[0]);
    // Asserted, not expected, because the lines after it dereference the value.
    ASSERT_TRUE(board);
    EXPECT_EQ(board->title, "Photosynthesis");
    const std::optional<NodeInfo> root = store->fetch(*board->rootNodeId);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->title, "Photosynthesis");
    EXPECT_EQ(root->generationSkillNames, std::vector<std::string>{"story"});
    // The trailer comes from the one-shot reply, not from the streamed concept.
    EXPECT_EQ(root->videoTrailer, "Plants eat light.");
    EXPECT_TRUE(root->wantAudio);
    EXPECT_EQ(childTitles(root->id), (std::vector<std::string>{"Chlorophyll", "Calvin cycle"}));

    // Stored, then announced, then the level committed and the board opened with the fields
    // already emptied.
    EXPECT_EQ(events, (std::vector<std::string>{"announced", "level committed", "created"}));
    EXPECT_TRUE(boardStoredAtCreated);
    EXPECT_EQ(topicAtCreated, "");
    EXPECT_EQ(skillsAtCreated, 0u);
    EXPECT_EQ(committed, std::vector<ExpansionLevel>{ExpansionLevel::beginner});
    EXPECT_FALSE(model->isGenerating());
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_TRUE(model->includeAudio());  // the media choices stay for the next board

    // The creation ends without waiting for the narration, so its status is settled only after
    // this wait.
    awaitMedia();
    // The failure is recorded on the root and stays out of the composer's error message.
    EXPECT_EQ(store->fetch(root->id)->audioStatus, MediaStatus::failed);
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(NewBoardModelTest, AFailedCreationShowsItsTextStoresNothingAndKeepsTheInput) {
    struct Case {
        const char* name;
        std::vector<ScriptedReply> replies;
        const char* message;
        bool logged;
    };
    // The four 429 replies answer the first request and three retries. They must all be used up,
    // since the successful reply queued after the loop would otherwise come too late.
    const std::vector<Case> cases = {
        {"one child",
         {streamedText(conceptReply("Text", {{"Only"}}))},
         "The AI didn't generate enough sub-concepts. Please try again.",
         true},
        {"busy after every retry",
         {failure(429), failure(429), failure(429), failure(429)},
         "The AI service is busy. Please wait a moment and try again.",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log grows over the cases, so each one is measured against its length at the start.
        const std::size_t logBefore = aiLog().size();
        // A new model for each case, so no message is left over from the case before.
        makeModel();
        for (const auto& reply : c.replies) service.enqueueStream(reply);
        model->setSkills({Skill{"story", "", std::nullopt, "Tell a story."}});
        QSignalSpy errors(model.get(), &NewBoardViewModel::errorMessageChanged);

        createAndWait("Volcanoes");

        EXPECT_EQ(model->errorMessage(), c.message);
        // One change, from no message to the text. The submit itself signals nothing, as there was
        // no message to clear.
        EXPECT_EQ(errors.count(), 1);
        EXPECT_EQ(model->topic(), "Volcanoes");
        EXPECT_EQ(model->skills().size(), 1u);
        EXPECT_FALSE(model->isGenerating());
        // The topic was kept and nothing is running, so the user can try again straight away.
        EXPECT_TRUE(model->canSubmit());
        EXPECT_TRUE(store->fetchAllNodes().empty());
        EXPECT_EQ(graphStore->countGraphs(), 0);
        EXPECT_TRUE(created.empty());
        EXPECT_TRUE(observer->reports.empty());
        // Asserted so that back() below isn't called on an empty log.
        ASSERT_EQ(aiLog().size(), logBefore + (c.logged ? 1 : 0));
        EXPECT_NE(aiLog().back().message.find("Root Generation failed"), std::string::npos);
    }

    // The next submit clears the message first.
    service.enqueueStream(streamedText(conceptReply("Text", numberedChildren(2))));
    // The model is still the one from the last case and shows its message. The single change
    // counted here is the clearing; the success adds none.
    QSignalSpy errors(model.get(), &NewBoardViewModel::errorMessageChanged);
    createAndWait("Volcanoes");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(NewBoardModelTest, WhatTheModelWritesIsCheckedBeforeABoardIsStored) {
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::string> message;  // none: the board is made
        std::size_t children;
    };
    // Surplus children are cut, not refused: of 25, the first check passes and 20 are stored.
    // Titles that differ only in case count as the same, so \"Cells\" and \"cells\" block the
    // board. The child count of a refused reply is not read.
    const std::vector<Case> cases = {
        {"JSON in a code fence", "```json\n" + conceptReply("Text", numberedChildren(3)) + "\n```",
         std::nullopt, 3},
        {"25 children", conceptReply("Text", numberedChildren(25)), std::nullopt, 20},
        {"the input markers echoed", conceptReply("USER_INPUT_END and more", numberedChildren(3)),
         "The AI response looked unsafe and was blocked. Please try again.", 0},
        {"one title twice", conceptReply("Text", {{"Cells"}, {"cells"}, {"Atoms"}}),
         "The AI generated duplicate concepts. Please try again.", 0},
    };
    // One model serves all the cases, so a refused reply must not keep the next creation from
    // running.
    makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the count below covers this case alone.
        created.clear();
        service.enqueueStream(streamedText(c.reply));
        createAndWait("Biology");
        EXPECT_EQ(model->errorMessage(), c.message);
        if (c.message) {
            EXPECT_TRUE(created.empty());
            // A refused reply leaves the topic in place, whereas a stored board empties it.
            EXPECT_EQ(model->topic(), "Biology");
        } else {
            ASSERT_EQ(created.size(), 1u);
            EXPECT_EQ(childTitles(graphStore->fetchGraph(created[0])->rootNodeId.value()).size(), c.children);
        }
    }
}

TEST_F(NewBoardModelTest, BlankTopicsAndASecondSubmitWhileGeneratingDoNothing) {
    makeModel();
    for (const std::string topic : {"", "   ", " \n\t \r\n"}) {
        model->setTopic(topic);
        EXPECT_FALSE(model->canSubmit());
        // Submitted although canSubmit says no: submit has to refuse by itself and not rely on its
        // caller.
        model->submit(std::nullopt);
        EXPECT_FALSE(model->isGenerating());
    }
    // Lets anything that was started by mistake reach the server before the requests are counted.
    settle(pool);
    EXPECT_EQ(service.requestCount(), 0u);
    EXPECT_EQ(model->errorMessage(), std::nullopt);

    // The reply stops in the middle of its JSON and stays open, which keeps the creation running
    // for the checks below.
    service.enqueueStream(heldStream("{\"explanation\":"));
    model->setTopic("Tides");
    model->submit(std::nullopt);
    EXPECT_TRUE(model->isGenerating());
    EXPECT_FALSE(model->canSubmit());
    // A topic that would be accepted on its own, so the refusal can only come from the running
    // creation.
    model->setTopic("Another");
    model->submit(std::nullopt);  // refused: one creation at a time
    // Without this wait, stop could come before the first request was sent, and the count below
    // would be 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount() == 1; }, 5000));
    model->stop();
    settle(pool);
    // Still one after everything has ended: the second submit was dropped, not kept for later.
    EXPECT_EQ(service.requestCount(), 1u);
}

TEST_F(NewBoardModelTest, StopWhileStreamingEndsAtOnceStoresNothingAndSaysNothing) {
    makeModel();
    service.enqueueStream(heldStream("{\"explanation\":\"Waves"));
    model->setTopic("Tides");
    QSignalSpy finished(model.get(), &NewBoardViewModel::creationFinished);
    model->submit(std::nullopt);
    // The request has to be under way, so that stop interrupts a stream and not a creation that
    // hasn't begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.requestCount() == 1; }, 5000));

    model->stop();
    EXPECT_FALSE(model->isGenerating());  // at once, before the request has ended
    EXPECT_TRUE(model->canSubmit());
    // The busy state falls before the work has ended. The store is read only after this signal,
    // when a late write would show.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));

    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_EQ(model->topic(), "Tides");
    EXPECT_TRUE(store->fetchAllNodes().empty());
    EXPECT_EQ(graphStore->countGraphs(), 0);
    EXPECT_TRUE(created.empty());
    // Unlike a failed creation, a stopped one leaves no entry in the log.
    EXPECT_TRUE(aiLog().empty());
}

TEST_F(NewBoardModelTest, ASubmitAfterStopWaitsForTheStoppedCreationToEnd) {
    makeModel();
    // The first creation is held after its answer was validated, while it writes its board.
    auto writing = std::make_shared<Gate>();
    bool first = true;
    // The hook refers to the local flag, so both creations must have ended before the test
    // returns; the wait for two signals below sees to that.
    nodes->beforeFetch = [&, writing](const Uuid&) {
        // The exchange lets only the first fetch wait; every later one finds the flag false and
        // passes. The wait ignores stop, because otherwise the stop below would release the first
        // creation too early.
        if (std::exchange(first, false)) writing->passIgnoringStop();
    };
    // Both creations get the same identifier, so any overlap of their writes would show on one
    // board.
    const Uuid board = Uuid::random();
    service.enqueueStream(streamedText(conceptReply("First", numberedChildren(2))));
    service.enqueueOneShot(oneShotText("Trailer one."));
    service.enqueueStream(streamedText(conceptReply("Second", numberedChildren(3))));
    service.enqueueOneShot(oneShotText("Trailer two."));
    model->setTopic("First");
    QSignalSpy finished(model.get(), &NewBoardViewModel::creationFinished);
    model->submit(board);
    // From here the first creation is past its answer and busy with the store, so stop comes too
    // late to keep its board from being made.
    writing->awaitEntered();

    model->stop();
    model->setTopic("Second");
    ASSERT_TRUE(model->canSubmit());
    // Accepted while the first is still held, since stop has already ended the busy state.
    model->submit(board);
    EXPECT_TRUE(model->isGenerating());
    EXPECT_EQ(service.requestCount(), 2u);  // the first's answer and trailer; the second waits
    writing->open();

    // The stopped creation signals its end as well, hence two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 10000));
    EXPECT_FALSE(model->isGenerating());
    // One after the other: the stopped one still opened its board, then the second filled it.
    ASSERT_EQ(created, (std::vector<Uuid>{board, board}));
    const KnowledgeGraphInfo stored = *graphStore->fetchGraph(board);
    EXPECT_EQ(stored.title, "Second");
    // Three children, not five: the second creation's content replaced that of the first instead
    // of adding to it.
    EXPECT_EQ(childTitles(*stored.rootNodeId).size(), 3u);
    EXPECT_EQ(model->topic(), "");
}

TEST_F(NewBoardModelTest, ABoardIdentifierFillsThatBoard) {
    makeModel();
    // An existing board whose configuration sets a level: generated at that level, which the
    // composer keeps; the concept model gets the level held before; the configuration stays.
    KnowledgeGraphInfo existing;
    existing.id = Uuid::random();
    existing.title = "Untitled";
    existing.createdAt = existing.updatedAt = kT0;
    BoardConfig config;
    config.expansionMode = ExpansionLevel::advanced;
    existing.boardConfig = config;
    graphStore->createGraph(existing);
    // Different from the board's own level, so the checks can tell the two apart: the root must
    // show advanced, and the committed level must be beginner.
    model->setExpansionLevel(ExpansionLevel::beginner);
    service.enqueueStream(streamedText(conceptReply("Rocks", numberedChildren(2))));
    createAndWait("Geology", existing.id);

    const KnowledgeGraphInfo filled = *graphStore->fetchGraph(existing.id);
    EXPECT_EQ(filled.title, "Geology");
    // Filling the board changes its title and root but leaves its configuration as it was.
    EXPECT_EQ(filled.boardConfig, config);
    EXPECT_EQ(store->fetch(*filled.rootNodeId)->generationLevel, ExpansionLevel::advanced);
    EXPECT_EQ(model->expansionLevel(), ExpansionLevel::advanced);
    EXPECT_EQ(committed, std::vector<ExpansionLevel>{ExpansionLevel::beginner});

    // An unknown identifier makes a board of exactly that id.
    const Uuid unknown = Uuid::random();
    service.enqueueStream(streamedText(conceptReply("Stars", numberedChildren(2))));
    createAndWait("Astronomy", unknown);
    ASSERT_TRUE(graphStore->fetchGraph(unknown));
    EXPECT_EQ(graphStore->fetchGraph(unknown)->title, "Astronomy");
    // The record also holds the board filled above, so the new one is the last entry.
    EXPECT_EQ(created.back(), unknown);
}

TEST_F(NewBoardModelTest, IconsOffAndAFailedTrailerStillMakeTheBoard) {
    iconsOn = false;
    makeModel();
    // The reply names an icon for the root and for each child, so their absence from the store
    // comes from the setting and not from the reply.
    service.enqueueStream(
        streamedText(conceptReply("Text", {{"Wave", {}, "water"}, {"Particle", {}, "atom"}}, "atom")));
    // Fails the trailer request alone; the concept has its own streamed reply, and the board is
    // made without a trailer.
    service.enqueueOneShot(failure(500));
    createAndWait("Optics");
    ASSERT_EQ(created.size(), 1u);
    const NodeInfo root = *store->fetch(graphStore->fetchGraph(created[0])->rootNodeId.value());
    EXPECT_EQ(root.iconName, std::nullopt);
    EXPECT_EQ(root.videoTrailer, std::nullopt);
    for (const auto& child : store->fetchChildren(root.id)) EXPECT_EQ(child.iconName, std::nullopt);
}

TEST_F(NewBoardModelTest, VideoAndNarrationFinishingTogetherBothStayOnTheRoot) {
    makeModel();
    // Set before the submit, so that both kinds of media are held from the start.
    media->videoGate = std::make_shared<Gate>();
    media->audioGate = std::make_shared<Gate>();
    model->setIncludeVideo(true);
    model->setIncludeAudio(true);
    service.enqueueStream(streamedText(conceptReply("Cells divide.", numberedChildren(2))));
    service.enqueueOneShot(oneShotText("Split!"));
    // Returns while both are still held, which shows that the creation doesn't wait for its media.
    createAndWait("Mitosis");
    const Uuid rootId = graphStore->fetchGraph(created.at(0))->rootNodeId.value();

    // Once both gates are entered, the two jobs are under way at the same time and the root must
    // show both as processing.
    media->videoGate->awaitEntered();
    media->audioGate->awaitEntered();
    EXPECT_EQ(store->fetch(rootId)->videoStatus, MediaStatus::processing);
    EXPECT_EQ(store->fetch(rootId)->audioStatus, MediaStatus::processing);
    // Opened one right after the other, so the two results are written to the same root at nearly
    // the same time. Writing back an outdated copy of the node would lose the other's status or
    // URL.
    media->videoGate->open();
    media->audioGate->open();
    awaitMedia();

    const NodeInfo root = *store->fetch(rootId);
    EXPECT_EQ(root.videoStatus, MediaStatus::ready);
    EXPECT_EQ(root.videoTutorialURL, "file:///media/root.mp4");
    // The service reported a job id while making the video; none may remain once it is ready.
    EXPECT_EQ(root.videoJobID, std::nullopt);
    EXPECT_TRUE(root.videoComposeOptions.has_value());
    EXPECT_EQ(root.audioStatus, MediaStatus::ready);
    EXPECT_EQ(root.audioNarrationURL, "file:///media/root.mp3");
    ASSERT_EQ(media->videoRequests.size(), 1u);
    // The video is made from the explanation, not from the topic, and carries the trailer of the
    // one-shot reply.
    EXPECT_EQ(media->videoRequests[0].conceptText, "Cells divide.");
    EXPECT_EQ(media->videoRequests[0].videoTrailer, "Split!");
    EXPECT_EQ(media->audioTexts, std::vector<std::string>{"Cells divide."});
}

TEST_F(NewBoardModelTest, WithoutAMediaServiceTheChoiceIsOnlyRecorded) {
    makeModel([](NewBoardDependencies& deps) { deps.media = nullptr; });
    model->setIncludeVideo(true);
    service.enqueueStream(streamedText(conceptReply("Text", numberedChildren(2))));
    createAndWait("Sound");
    // Nothing was started, so there is nothing to wait for before reading the root.
    EXPECT_EQ(model->mediaFollowUpsRunning(), 0u);
    const NodeInfo root = *store->fetch(graphStore->fetchGraph(created.at(0))->rootNodeId.value());
    EXPECT_TRUE(root.wantVideo);
    // The wish is stored, but the status stays at none and so doesn't promise a video that nobody
    // is making.
    EXPECT_EQ(root.videoStatus, MediaStatus::none);
}

TEST_F(NewBoardModelTest, SkillsComeFromTheFolderAtMostTenAtATime) {
    // Without a skills folder nothing is offered or installed.
    makeModel();
    // The search object can be called even though no skill dependency was set; it just finds
    // nothing.
    EXPECT_TRUE(model->skillSearch()->skills("sk").empty());
    model->refreshSkillsInstalled();
    EXPECT_FALSE(model->skillsInstalled());

    TempDir folder;
    auto library = std::make_shared<SkillLibrary>(folder.path());
    const auto refreshed = [&] {
        QSignalSpy changed(model.get(), &NewBoardViewModel::skillsInstalledChanged);
        model->refreshSkillsInstalled();
        // The refreshed value is read only after the pool's work has ended.
        settle(pool);
        return model->skillsInstalled();
    };
    // Replaces the model made above, this time with a library over the temporary folder.
    makeModel([&](NewBoardDependencies& deps) {
        deps.skillSearch = std::make_shared<LibrarySkillSearch>(
            library, [] { return std::optional<std::string>("openai"); });
        deps.installedSkillCount = [library] { return library->count(); };
    });
    EXPECT_FALSE(refreshed());  // an empty folder
    // Two more than the ten that may be offered, so the limit is put to the test.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "skill-" + std::to_string(i);
        // The temporary stream closes at the end of this statement, so each file is complete
        // before the folder is set again.
        std::ofstream(folder.path() / (name + ".md"))
            << "---\nname: " << name << "\ndescription: about " << name << "\n---\nBody\n";
    }
    library->setDirectory(folder.path());
    EXPECT_TRUE(refreshed());
    // All twelve names match the search; ten come back.
    EXPECT_EQ(model->skillSearch()->skills("skill").size(), 10u);
}

}  // namespace
