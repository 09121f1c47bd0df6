// Uploading a picked document as a hosted book through the real client against the fake
// backend, as the sheet's model shows it: the phases on the way, the book and the library it
// leaves, a reset, and every failure's text. The upload's steps are tested with its use case.

#include <gtest/gtest.h>

// Before any Qt header: the fixture has a member named like a Qt keyword.
#include "support/book_upload_backend.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <fstream>

#include "support/task_waits.h"
#include "support/temp_home.h"
#include "teach_me/owned_teach_me.h"

namespace kelvra::test {
namespace {

using Kind = TeachMePhase::Kind;

// Each test starts with fresh models from the constructor and may replace them with
// own(makeModels()) to start again against the same backend.
class TeachMeUploadTest : public ::testing::Test, public BookUploadBackend, public OwnedTeachMe {
public:
    TeachMeUploadTest() { own(makeModels()); }
    // Runs before `folder` and the backend base are destroyed, so no upload is still reading a
    // file or sending a batch when they go.
    ~TeachMeUploadTest() override {
        vm->reset();
        settle();
    }

    // Sets just what an upload needs. No use case, board store or canvas refresh is given, so
    // these models are not for teaching.
    TeachMeModels makeModels() {
        TeachMeDependencies d;
        d.knowledge = knowledge;
        d.upload = makeUpload();
        return makeTeachMeModels(std::move(d));
    }

    // Picks a file (written when `content` is given) and runs the upload to its end.
    void upload(const std::string& fileName, std::optional<std::string> content = std::nullopt) {
        const auto path = folder.path() / fileName;
        // The stream is a temporary, closed at the end of the statement, so the content is on disk
        // before the upload starts. Without content no file is created.
        if (content) std::ofstream(path, std::ios::binary) << *content;
        vm->setPickedFilePath(path.string());
        uploadModel->startUploadFlow();
        // A failed ASSERT leaves this helper only; the calling test goes on to its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isUploading(); }, 20000));
    }

    TempDir folder;
};

// 200 chunks make three full batches of 64 and a rest of 8. The total shown is what was sent plus
// one more batch: 64 of 128 is 0.5, 128 of 192 is two thirds, 192 of 256 is 0.75. The last 8 give
// no progress phase, so uploadedChunks stays at 192 while the estimate takes 200 from the book
// read back.
TEST_F(TeachMeUploadTest, ProgressAfterEveryFullBatch) {
    chunkCount = 200;
    vm->setPerRunDepth(7);
    std::vector<TeachMePhase> phases;
    // Declared after `phases`, so the connection ends first. The destructor's reset changes the
    // phase again, when the vector is already gone.
    QObject context;
    QObject::connect(vm.get(), &TeachMeViewModel::phaseChanged, &context,
                     [&] { phases.push_back(vm->phase()); });
    upload("Botany.txt");
    ASSERT_EQ(phases.size(), 5u);
    EXPECT_EQ(phases[0], TeachMePhase::uploading(0, 0, 0));
    EXPECT_EQ(phases[1], TeachMePhase::uploading(0.5, 64, 128));
    EXPECT_EQ(phases[2], TeachMePhase::uploading(128.0 / 192.0, 128, 192));
    EXPECT_EQ(phases[3], TeachMePhase::uploading(0.75, 192, 256));
    EXPECT_EQ(phases[4], TeachMePhase::configure());
    EXPECT_EQ(uploadModel->uploadedChunks(), 192);
    EXPECT_EQ(uploadModel->chunkEstimate(), 200);
    EXPECT_EQ(vm->perRunDepth(), 2) << "a finished upload sets the depth back to 2";
    ASSERT_TRUE(vm->draft());
    EXPECT_EQ(vm->draft()->status, "active") << "the book read back";
    EXPECT_EQ(uploadModel->chunkEstimate(), vm->draft()->chunksUploaded);
}

// The list is not read again at the end: its entry still says "draft" while the book read back
// says "active".
TEST_F(TeachMeUploadTest, AContinuedDraftShowsTheLibraryReadAtTheStart) {
    addDraft("Botany", 100);
    chunkCount = 130;
    ASSERT_TRUE(vm->myBooks().empty());
    upload("Botany.txt");
    EXPECT_EQ(vm->phase(), TeachMePhase::configure());
    ASSERT_EQ(vm->myBooks().size(), 1u);
    EXPECT_EQ(vm->myBooks()[0].status, "draft");
    ASSERT_TRUE(vm->draft());
    EXPECT_EQ(vm->draft()->title, "Botany");
    EXPECT_EQ(vm->draft()->status, "active");
    EXPECT_EQ(uploadModel->chunkEstimate(), 130);
}

// With 70 chunks the first batch is a full one of 64, and three errors are needed to fail it. With
// 10 chunks the only batch is the last one, and a single error ends the upload.
TEST_F(TeachMeUploadTest, ABatchThatFailsForGoodSaysTheChunksAreKept) {
    struct Row {
        const char* name;
        int chunks;
        std::size_t failures;
    };
    const std::vector<Row> rows = {
        {"a batch failing three times", 70, 3},
        {"the last batch failing once", 10, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chunkCount = row.chunks;
        backend.script("POST", "/api/books/{id}/chunks", Answer::error(500, "Busy"), row.failures);
        own(makeModels());
        upload(std::string(row.name) + ".txt");
        EXPECT_EQ(
            vm->phase(),
            TeachMePhase::failed("Busy Already-uploaded chunks are kept — retry the SAME file to continue."));
    }
}

TEST_F(TeachMeUploadTest, ActivationAndReadingTheBookBack) {
    chunkCount = 3;
    // The request itself succeeds here; the `activated` flag alone turns the finished upload into
    // a failure.
    backend.script("POST", "/api/books/{id}/chunks",
                   Answer::json(200, R"({"chunksUploaded":3,"activated":false})"));
    upload("Botany.txt");
    EXPECT_EQ(vm->phase(),
              TeachMePhase::failed("Upload finished but the book didn't activate. Retry from My Library."));

    // Activated, but the book cannot be read back: configure with the draft as it was.
    own(makeModels());
    // A failed read-back does not fail the upload. The draft from the start is kept, so its status
    // is still "draft" and the estimate is 0.
    backend.script("GET", "/api/books/{id}", Answer::error(500, "down"));
    upload("Zoology.txt");
    EXPECT_EQ(vm->phase(), TeachMePhase::configure());
    ASSERT_TRUE(vm->draft());
    EXPECT_EQ(vm->draft()->title, "Zoology");
    EXPECT_EQ(vm->draft()->status, "draft");
    EXPECT_EQ(uploadModel->chunkEstimate(), 0);
}

TEST_F(TeachMeUploadTest, StartFailures) {
    uploadModel->startUploadFlow();
    EXPECT_EQ(vm->phase(), TeachMePhase::failed("Pick a document first."));

    struct Row {
        const char* name;
        Answer answer;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"refused", Answer::error(422, "Title taken"), "Title taken"},
        {"rate limited", Answer::rateLimited("Slow"), "Too many requests — wait a moment and retry."},
        {"unreadable answer", Answer::json(200, R"({"book":{"id":5}})"), "Couldn't start the upload: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chunkCount = 3;
        backend.script("POST", "/api/books", row.answer);
        own(makeModels());
        upload("Botany.txt");
        ASSERT_TRUE(vm->phase().is(Kind::failed));
        // rfind with position 0 tests for a prefix. The row with the unreadable answer needs this,
        // as it gives only the start of its message.
        EXPECT_EQ(vm->phase().message.rfind(row.message, 0), 0u) << vm->phase().message;
    }
}

TEST_F(TeachMeUploadTest, AResetSendsNoLastBatchAndChangesNothingAfterwards) {
    chunkCount = 100;
    // After 70 chunks, 64 have gone out and 6 are waiting. The reset must not send those 6 as a
    // last batch, so one batch is all the backend sees.
    holdAfter = 70;  // one full batch, then the reading waits
    vm->setPickedFilePath((folder.path() / "Botany.txt").string());
    uploadModel->startUploadFlow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploadModel->uploadedChunks() == 64; }, 20000));
    vm->reset();
    EXPECT_EQ(vm->phase(), TeachMePhase::pickSource());
    EXPECT_FALSE(vm->isUploading());
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.stopSeen(); }, 10000)) << "the reading is stopped";
    // Gives the cancelled upload time to end, so a late change of the phase would show in the next
    // check.
    settle();
    EXPECT_EQ(vm->phase(), TeachMePhase::pickSource());
    EXPECT_EQ(batches(), (std::vector<Batch>{{0, 64, false}}));
}

TEST_F(TeachMeUploadTest, ADocumentThatCannotBeReadSaysSo) {
    chunkCount = -1;
    upload("missing.pdf");
    EXPECT_EQ(vm->phase(), TeachMePhase::failed("Couldn't read this document."));

    const auto fifo = folder.path() / "pipe.txt";
    // Opening a pipe without a writer for reading can block for good, so the upload has to refuse
    // it without waiting on it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string name : {"pipe.txt", "fake.pdf", "fake.rtf"}) {
        own(makeModels());
        // The pipe gets no content, because opening it for writing would block this thread until a
        // reader came.
        upload(name, name == "pipe.txt" ? std::nullopt : std::optional<std::string>("not this kind"));
        EXPECT_EQ(vm->phase(), TeachMePhase::failed("Couldn't read this document.")) << name;
    }
}

}  // namespace
}  // namespace kelvra::test
