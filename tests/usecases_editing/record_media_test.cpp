#include "domain/usecases/record_media_use_case.h"
#include "editing_fixture.h"

namespace kelvra::test::editing {
namespace {

class RecordMediaTest : public EditingFixture {
protected:
    RecordMediaUseCase recorder{nodes};
    NodeInfo stored(const Uuid& id) { return storeNodes->fetch(id).value(); }
};

// Each change writes only its own fields: what another flow wrote meanwhile stays, and the
// update time is left alone.
TEST_F(RecordMediaTest, AChangeWritesOnlyItsOwnFields) {
    NodeInfo node = add("Cells");
    node.audioStatus = MediaStatus::ready;
    node.audioNarrationURL = "file:///a.mp3";
    storeNodes->update(node);
    const TimePoint updated = stored(node.id).updatedAt;

    recorder.recordVideoJob(node.id, "job-4");
    recorder.record(node.id, MediaPatch::videoStatus(MediaStatus::processing));
    NodeInfo after = stored(node.id);
    EXPECT_EQ(after.videoStatus, MediaStatus::processing);
    EXPECT_EQ(after.videoJobID, "job-4");
    EXPECT_EQ(after.audioStatus, MediaStatus::ready);
    EXPECT_EQ(after.audioNarrationURL, "file:///a.mp3");
    EXPECT_EQ(after.updatedAt, updated);

    VideoComposeOptions options;
    options.duration = VideoDuration::eightSeconds;
    recorder.record(node.id, MediaPatch::videoResult("file:///v.mp4", options));
    after = stored(node.id);
    EXPECT_EQ(after.videoStatus, MediaStatus::ready);
    EXPECT_EQ(after.videoTutorialURL, "file:///v.mp4");
    EXPECT_EQ(after.videoComposeOptions, options);
    EXPECT_FALSE(after.videoJobID);  // a finished video has no job left
    EXPECT_EQ(after.audioNarrationURL, "file:///a.mp3");
}

// A concept that is not stored (deleted while its media was made) is not brought back, and
// nothing throws.
TEST_F(RecordMediaTest, AConceptNoLongerStoredStaysGone) {
    const NodeInfo node = add("Cells");
    storeNodes->deleteNode(node.id);
    EXPECT_NO_THROW(recorder.record(node.id, MediaPatch::audioResult("file:///a.mp3")));
    EXPECT_NO_THROW(recorder.recordVideoJob(node.id, "job-1"));
    EXPECT_FALSE(storeNodes->fetch(node.id));
}

}  // namespace
}  // namespace kelvra::test::editing
