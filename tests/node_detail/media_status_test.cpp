#include <thread>

#include "support/node_detail_fixture.h"

namespace kelvra::test {
namespace {

class MediaStatusTest : public NodeDetailFixture {
protected:
    MediaStatusTest() {
        root = addNode("Biology");
        shownNode = addNode("Mitochondria", &root, "Powerhouse.");
        otherNode = addNode("Ribosome", &root, "Proteins.");
    }
    // Calls the setters as a media flow does: from a worker thread; then lets the model take
    // the change.
    void fromAFlow(const std::function<void(const MediaStatusWriter&)>& call) {
        std::thread([&] { call(*mediaModel->mediaStatusWriter()); }).join();
        QCoreApplication::sendPostedEvents();
    }
    NodeInfo stored(const Uuid& id) { return store->fetch(id).value(); }

    NodeInfo root, shownNode, otherNode;
};

// Each setter changes the stored node of its concept; the loaded node takes the change only when
// it is that concept (compose options never reach it).
TEST_F(MediaStatusTest, ASetterChangesItsConceptAndTheLoadedNodeOnlyWhenItIsThatConcept) {
    VideoComposeOptions options;
    options.duration = VideoDuration::twelveSeconds;
    struct Row {
        std::string name;
        std::function<void(const MediaStatusWriter&, const Uuid&)> set;
        std::function<bool(const NodeInfo&)> changed;
        bool reachesLoadedNode;
    };
    const std::vector<Row> rows{
        {"video status", [](auto& w, auto& id) { w.setVideoStatus(id, MediaStatus::processing); },
         [](const NodeInfo& n) { return n.videoStatus == MediaStatus::processing; }, true},
        {"audio status", [](auto& w, auto& id) { w.setAudioStatus(id, MediaStatus::failed); },
         [](const NodeInfo& n) { return n.audioStatus == MediaStatus::failed; }, true},
        {"video result", [&](auto& w, auto& id) { w.setVideoResult(id, "file:///v.mp4", options); },
         [&](const NodeInfo& n) {
             return n.videoTutorialURL == "file:///v.mp4" && n.videoStatus == MediaStatus::ready &&
                    n.videoComposeOptions == options && !n.videoJobID;
         },
         true},
        {"audio result", [](auto& w, auto& id) { w.setAudioResult(id, "file:///a.mp3"); },
         [](const NodeInfo& n) {
             return n.audioNarrationURL == "file:///a.mp3" && n.audioStatus == MediaStatus::ready;
         },
         true},
        {"compose options", [&](auto& w, auto& id) { w.setVideoComposeOptions(id, options); },
         [&](const NodeInfo& n) { return n.videoComposeOptions == options; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const NodeInfo* n : {&shownNode, &otherNode}) {
            NodeInfo fresh = *n;
            fresh.videoJobID = "job-1";
            store->update(fresh);
        }
        loadAndSettle(shownNode.id);
        const NodeInfo before = *selection.node();
        QSignalSpy nodeChanges(&model->selection(), &SelectedConcept::nodeChanged);

        fromAFlow([&](const MediaStatusWriter& w) { row.set(w, otherNode.id); });
        EXPECT_TRUE(row.changed(stored(otherNode.id)));
        EXPECT_EQ(*selection.node(), before);
        EXPECT_EQ(nodeChanges.count(), 0);

        fromAFlow([&](const MediaStatusWriter& w) { row.set(w, shownNode.id); });
        EXPECT_TRUE(row.changed(stored(shownNode.id)));
        EXPECT_EQ(row.changed(*selection.node()), row.reachesLoadedNode);
        EXPECT_EQ(nodeChanges.count(), row.reachesLoadedNode ? 1 : 0);
        EXPECT_EQ(stored(shownNode.id).updatedAt, before.updatedAt);
    }
}

// A stored video ends the shown stage of a running video, whichever concept is loaded.
TEST_F(MediaStatusTest, AVideoResultEndsTheShownStageWhicheverConceptIsLoaded) {
    media->videoUrl.reset();  // the follow-up's job fails, its last stage stays on show
    service.enqueueStream(streamedPieces({conceptReply("Explained.", numberedChildren(2))}));
    loadAndSettle(shownNode.id);
    generation->regenerate(true, false);
    settle();
    ASSERT_EQ(mediaModel->videoStage(), VideoGenerationStage::rendering);

    fromAFlow([&](const MediaStatusWriter& w) {
        w.setVideoJobId(otherNode.id, "job-9");
        EXPECT_EQ(stored(otherNode.id).videoJobID, "job-9");
        w.setVideoResult(otherNode.id, "file:///other.mp4", VideoComposeOptions{});
    });
    EXPECT_FALSE(mediaModel->videoStage());
    EXPECT_FALSE(stored(otherNode.id).videoJobID);
    EXPECT_EQ(selection.node()->id, shownNode.id);
    EXPECT_FALSE(selection.node()->videoTutorialURL);
}

// A concept no longer stored: the loaded node (when it is that concept) still changes; nothing is
// written and nothing fails.
TEST_F(MediaStatusTest, ASetterForAConceptNoLongerStoredChangesAtMostTheLoadedNode) {
    loadAndSettle(shownNode.id);
    store->deleteNode(shownNode.id);
    fromAFlow([&](const MediaStatusWriter& w) {
        w.setAudioStatus(shownNode.id, MediaStatus::processing);
        w.setAudioResult(Uuid::random(), "file:///nowhere.mp3");
    });
    EXPECT_EQ(selection.node()->audioStatus, MediaStatus::processing);
    EXPECT_FALSE(store->fetch(shownNode.id));
}

// Both provider flags are the providers' answers over the one "openai" key: a stored empty key
// counts, a key store that cannot be read holds no key; without a media service the flags are
// left as they are, and without providers they stay off.
TEST_F(MediaStatusTest, TheProviderFlagsFollowTheStoredKey) {
    loadAndSettle(shownNode.id);
    EXPECT_FALSE(mediaModel->isVideoProviderConfigured());
    EXPECT_FALSE(mediaModel->isAudioProviderConfigured());

    media->keys->saveAPIKey("sk-media", "openai");
    mediaModel->refreshProviderConfigFlags();
    settle();
    EXPECT_TRUE(mediaModel->isVideoProviderConfigured());
    EXPECT_TRUE(mediaModel->isAudioProviderConfigured());

    media->keys->saveAPIKey("", "openai");
    mediaModel->refreshProviderConfigFlags();
    settle();
    EXPECT_TRUE(mediaModel->isVideoProviderConfigured());
    EXPECT_TRUE(mediaModel->isAudioProviderConfigured());

    media->keys->failReads = true;
    mediaModel->refreshProviderConfigFlags();
    settle();
    EXPECT_FALSE(mediaModel->isVideoProviderConfigured());
    EXPECT_FALSE(mediaModel->isAudioProviderConfigured());

    media->keys->failReads = false;
    mediaModel->refreshProviderConfigFlags();
    settle();
    auto withoutService = mediaDependencies();
    withoutService.media = nullptr;
    SelectedConcept bareSelection;
    auto bare = std::make_unique<ConceptMediaModel>(bareSelection, withoutService);
    bare->refreshProviderConfigFlags();
    bareSelection.load(shownNode.id);
    settle();
    EXPECT_FALSE(bare->isVideoProviderConfigured());
    EXPECT_TRUE(mediaModel->isVideoProviderConfigured());

    auto withoutProviders = mediaDependencies();
    withoutProviders.videoProvider = nullptr;
    withoutProviders.audioProvider = nullptr;
    SelectedConcept unprovidedSelection;
    auto unprovided = std::make_unique<ConceptMediaModel>(unprovidedSelection, withoutProviders);
    unprovidedSelection.load(shownNode.id);
    settle();
    EXPECT_FALSE(unprovided->isVideoProviderConfigured());
    EXPECT_FALSE(unprovided->isAudioProviderConfigured());
}

}  // namespace
}  // namespace kelvra::test
