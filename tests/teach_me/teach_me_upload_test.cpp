// Uploading a picked document as a hosted book through the real client against the fake
// backend: the batches, resuming a draft, progress, retries, activation and every failure.

#include <gtest/gtest.h>

// Before any Qt header: the fixture has a member named like a Qt keyword.
#include "support/backend_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <fstream>

#include "data/backend/backend_knowledge_api.h"
#include "data/documents/document_extractor.h"
#include "shared/json_read.h"
#include "support/gate.h"
#include "support/task_waits.h"
#include "support/temp_home.h"
#include "teach_me/owned_teach_me.h"

namespace kelvra::test {
namespace {

using Kind = TeachMePhase::Kind;
using std::chrono::milliseconds;

constexpr const char* kAnn = "ann@x.io";

// One batch as the backend received it.
struct Batch {
    std::int64_t start = 0;
    std::size_t count = 0;
    bool isFinal = false;
    friend bool operator==(const Batch&, const Batch&) = default;
};
void PrintTo(const Batch& b, std::ostream* os) {
    *os << b.start << "/" << b.count << (b.isFinal ? " final" : "");
}

class TeachMeUploadTest : public ::testing::Test, public BackendEnv, public OwnedTeachMe {
public:
    TeachMeUploadTest() {
        signIn(kAnn);
        knowledge = std::make_shared<BackendKnowledgeAPI>(
            std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
        own(makeModels());
    }
    ~TeachMeUploadTest() override {
        vm->reset();
        settle();
    }

    TeachMeModels makeModels() {
        TeachMeDependencies d;
        d.knowledge = knowledge;
        d.openChunks = [this](const std::string& path) {
            if (chunkCount < 0) return DocumentExtractor::chunks(path, 1000, 150);
            const int n = chunkCount;
            Gate* hold = holdAfter ? &gate : nullptr;
            const int holdAt = holdAfter;
            return TextStream::start([n, hold, holdAt](const TextStream::Yield& yield, std::stop_token stop) {
                for (int i = 0; i < n; ++i) {
                    if (hold && i == holdAt && !hold->pass(stop)) return;
                    yield("chunk " + std::to_string(i));
                }
            });
        };
        d.wait = [this](milliseconds duration, std::stop_token) { waits.push_back(duration); };
        return makeTeachMeModels(std::move(d));
    }

    // Picks a file (written when `content` is given) and runs the upload to its end.
    void upload(const std::string& fileName, std::optional<std::string> content = std::nullopt) {
        const auto path = folder.path() / fileName;
        if (content) std::ofstream(path, std::ios::binary) << *content;
        vm->setPickedFilePath(path.string());
        uploadModel->startUploadFlow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !vm->isUploading(); }, 20000));
    }

    std::string addDraft(const std::string& title, std::size_t chunks, std::string status = "draft") {
        FakeBook b;
        b.ownerEmail = kAnn;
        b.title = title;
        b.status = std::move(status);
        for (std::size_t i = 0; i < chunks; ++i) b.chunks.push_back("old " + std::to_string(i));
        return backend.addBook(b);
    }

    // Later checks see only the requests sent from now on.
    std::vector<LoggedRequest> allChunkRequests() {
        std::vector<LoggedRequest> out;
        for (auto& r : backend.log())
            if (r.method == "POST" && r.path.starts_with("/api/books/") && r.path.ends_with("/chunks"))
                out.push_back(r);
        return out;
    }
    void markRequests() {
        batchMark = allChunkRequests().size();
        draftMark = backend.requests("POST", "/api/books").size();
    }
    std::vector<LoggedRequest> chunkRequests() {
        auto all = allChunkRequests();
        all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(batchMark, all.size())));
        return all;
    }
    std::vector<Batch> batches() {
        std::vector<Batch> out;
        for (const auto& r : chunkRequests()) {
            const auto body = json::parse(r.body).value_or(Json::object());
            out.push_back({body.value("start", std::int64_t{-1}), body.value("chunks", Json::array()).size(),
                           body.value("isFinal", false)});
        }
        return out;
    }
    std::size_t draftsCreated() { return backend.requests("POST", "/api/books").size() - draftMark; }
    std::size_t batchMark = 0, draftMark = 0;

    TempDir folder;
    std::shared_ptr<KnowledgeAPI> knowledge;
    int chunkCount = -1;  // negative: the real reader and chunker
    int holdAfter = 0;    // when positive, the chunks stop there until `gate` opens
    Gate gate;
    std::vector<milliseconds> waits;
};

TEST_F(TeachMeUploadTest, BatchesOfSixtyFourAndTheLastOnce) {
    struct Row {
        const char* name;
        int chunks;
        std::optional<std::size_t> draftHolds;  // an unfinished draft of the same file
        std::vector<Batch> sent;
    };
    const std::vector<Row> rows = {
        {"130 chunks", 130, std::nullopt, {{0, 64, false}, {64, 64, false}, {128, 2, true}}},
        {"exactly 64", 64, std::nullopt, {{0, 64, false}, {64, 0, true}}},
        {"resume 100 of 130", 130, 100, {{100, 30, true}}},
        {"the backend holds more than the document", 130, 500, {{500, 0, true}}},
        {"no chunk at all", 0, std::nullopt, {{0, 0, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        markRequests();
        chunkCount = row.chunks;
        const std::string title = std::string("Botany ") + row.name;
        if (row.draftHolds) addDraft(title, *row.draftHolds);
        own(makeModels());
        upload(title + ".txt");
        EXPECT_EQ(batches(), row.sent);
        EXPECT_EQ(draftsCreated(), row.draftHolds ? 0u : 1u);
        EXPECT_EQ(vm->phase(), TeachMePhase::configure());
        ASSERT_TRUE(vm->draft());
        EXPECT_EQ(vm->draft()->status, "active") << "the book read back";
        EXPECT_EQ(uploadModel->chunkEstimate(), vm->draft()->chunksUploaded);
        for (const auto& r : chunkRequests())
            EXPECT_EQ(json::parse(r.body).value_or(Json::object()).value("fileName", ""), title + ".txt");
    }
    // A real file of fewer than 40 characters: one empty last batch.
    markRequests();
    chunkCount = -1;
    own(makeModels());
    upload("short.txt", "Too short to chunk.");
    EXPECT_EQ(batches(), (std::vector<Batch>{{0, 0, true}}));
    EXPECT_EQ(vm->phase(), TeachMePhase::configure());
}

TEST_F(TeachMeUploadTest, ProgressAfterEveryFullBatch) {
    chunkCount = 200;
    vm->setPerRunDepth(7);
    std::vector<TeachMePhase> phases;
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
}

TEST_F(TeachMeUploadTest, RetriesWaitTwoThenFiveSecondsAndTheLastBatchGoesOnce) {
    chunkCount = 70;
    backend.script("POST", "/api/books/{id}/chunks", Answer::error(500, "Busy"), 2);
    upload("Botany.txt");
    EXPECT_EQ(vm->phase(), TeachMePhase::configure());
    EXPECT_EQ(batches(), (std::vector<Batch>{{0, 64, false}, {0, 64, false}, {0, 64, false}, {64, 6, true}}));
    EXPECT_EQ(waits, (std::vector<milliseconds>{std::chrono::seconds(2), std::chrono::seconds(5)}));

    struct Row {
        const char* name;
        int chunks;
        std::size_t failures;
        std::size_t posts;
    };
    const std::vector<Row> rows = {
        {"a batch failing three times", 70, 3, 3},
        {"the last batch failing once", 10, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        markRequests();
        waits.clear();
        chunkCount = row.chunks;
        backend.script("POST", "/api/books/{id}/chunks", Answer::error(500, "Busy"), row.failures);
        own(makeModels());
        upload(std::string(row.name) + ".txt");
        EXPECT_EQ(
            vm->phase(),
            TeachMePhase::failed("Busy Already-uploaded chunks are kept — retry the SAME file to continue."));
        EXPECT_EQ(batches().size(), row.posts);
    }
}

TEST_F(TeachMeUploadTest, ActivationAndReadingTheBookBack) {
    chunkCount = 3;
    backend.script("POST", "/api/books/{id}/chunks",
                   Answer::json(200, R"({"chunksUploaded":3,"activated":false})"));
    upload("Botany.txt");
    EXPECT_EQ(vm->phase(),
              TeachMePhase::failed("Upload finished but the book didn't activate. Retry from My Library."));

    // Activated, but the book cannot be read back: configure with the draft as it was.
    own(makeModels());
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
        EXPECT_EQ(vm->phase().message.rfind(row.message, 0), 0u) << vm->phase().message;
    }
}

TEST_F(TeachMeUploadTest, AResetSendsNoLastBatchAndChangesNothingAfterwards) {
    chunkCount = 100;
    holdAfter = 70;  // one full batch, then the reading waits
    vm->setPickedFilePath((folder.path() / "Botany.txt").string());
    uploadModel->startUploadFlow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return uploadModel->uploadedChunks() == 64; }, 20000));
    vm->reset();
    EXPECT_EQ(vm->phase(), TeachMePhase::pickSource());
    EXPECT_FALSE(vm->isUploading());
    EXPECT_TRUE(QTest::qWaitFor([&] { return gate.stopSeen(); }, 10000)) << "the reading is stopped";
    settle();
    EXPECT_EQ(vm->phase(), TeachMePhase::pickSource());
    EXPECT_EQ(batches(), (std::vector<Batch>{{0, 64, false}}));
}

// ---- faults of the plain reading of the flow

TEST_F(TeachMeUploadTest, ADraftWhoseTitleHasADotIsContinued) {
    const std::string id = addDraft("Notes 1.2", 5);
    addDraft("Notes 1.2", 7, "active");  // a live book of the same name is not continued
    chunkCount = 10;
    upload("Notes 1.2.txt");
    EXPECT_EQ(draftsCreated(), 0u);
    EXPECT_EQ(batches(), (std::vector<Batch>{{5, 5, true}}));
    EXPECT_EQ(backend.book(id)->status, "active");

    struct Row {
        std::string file;
        std::string title;
        bool same;
    };
    const std::vector<Row> stems = {
        {"My Book (2).PDF", "My Book (2)", true},
        {"Notes 1.2.txt", "Notes 1.2", true},
        {"Ünïcode Straße.md", "ünïcode-STRASSE", false},
        {"Ünïcode Straße.md", "ÜNÏCODE straße", true},
        {"книга 1.rtf", "Книга_1", true},
        {"README", "readme", true},
    };
    for (const auto& s : stems)
        EXPECT_EQ(TeachMeUploadModel::fileStem(s.file) == TeachMeUploadModel::titleStem(s.title), s.same)
            << s.file;
    EXPECT_EQ(TeachMeUploadModel::fileStem("My Book (2).PDF"), "mybook2");
}

TEST_F(TeachMeUploadTest, StartingTheSameFileAgainContinuesTheUpload) {
    addDraft("Another book", 3, "active");  // the library is not empty before the first attempt
    chunkCount = 100;
    backend.script("POST", "/api/books/{id}/chunks", Answer::routeOwn());
    backend.script("POST", "/api/books/{id}/chunks", Answer::error(500, "Boom"));  // the last batch
    libraryModel->loadLibrary();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->myBooks().size() == 1; }));
    upload("Botany.txt");
    ASSERT_TRUE(vm->phase().is(Kind::failed));

    vm->reset();  // "Try again"
    markRequests();
    upload("Botany.txt");
    EXPECT_EQ(vm->phase(), TeachMePhase::configure());
    EXPECT_EQ(draftsCreated(), 0u) << "the draft of the first attempt is found";
    EXPECT_EQ(batches(), (std::vector<Batch>{{64, 36, true}}));
}

TEST_F(TeachMeUploadTest, ADocumentThatCannotBeReadSaysSo) {
    chunkCount = -1;
    upload("missing.pdf");
    EXPECT_EQ(vm->phase(), TeachMePhase::failed("Couldn't read this document."));

    const auto fifo = folder.path() / "pipe.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string name : {"pipe.txt", "fake.pdf", "fake.rtf"}) {
        own(makeModels());
        upload(name, name == "pipe.txt" ? std::nullopt : std::optional<std::string>("not this kind"));
        EXPECT_EQ(vm->phase(), TeachMePhase::failed("Couldn't read this document.")) << name;
    }
}

}  // namespace
}  // namespace kelvra::test
