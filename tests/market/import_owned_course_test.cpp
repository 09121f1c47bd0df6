// Importing a bought course as boards of the buyer's own, over the real market endpoints against
// the fake backend and the real import and export services on an in-memory store: the download,
// the import, the purchased mark, and each failure with its text.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/backend/backend_api_client.h"
#include "data/backend/curl_backend_transport.h"
#include "data/backend/market_endpoints.h"
#include "domain/usecases/import_owned_course_use_case.h"
#include "export/export_fixture.h"
#include "shared/json.h"
#include "support/fake_backend_server.h"
#include "support/in_memory_key_store.h"
#include "support/market_seed.h"

namespace kelvra::test {
namespace {

using CourseImport = ImportOwnedCourseUseCase::Outcome;

// The base class supplies the importer, the exporter, the graphs and the nodes. Bases are
// constructed before members, so the use case below can take them in its initializer.
class ImportOwnedCourseTest : public ::testing::Test, public ExportStoreServices {
public:
    // The people are seeded first, so the buyer exists when a token pair is issued for them. The
    // client then gets its active account before the tokens.
    ImportOwnedCourseTest() {
        addMarketPeople(backend);
        const TokenPair pair = backend.issueTokens(kMarketBuyer);
        client->setActiveAccount(std::string(kMarketBuyer));
        client->setTokens(pair.access, pair.refresh);
    }

    // A course by the author that the buyer owns.
    std::string ownCourse(const std::string& title, const std::string& payload = goldenWorkspacePayload()) {
        // Nothing here checks the payload, so a test can pass junk. The course is published and
        // the licence active, which leaves the payload as the reason an import of it fails.
        FakeCourse c;
        c.ownerEmail = kMarketAuthor;
        c.title = title;
        c.payload = payload;
        c.status = "published";
        const std::string id = backend.addCourse(c);
        backend.grantLicense({.email = kMarketBuyer, .courseId = id, .status = "active"});
        return id;
    }

    CourseImport import(const std::string& courseId) { return useCase.run(courseId, {}); }

    // Members are initialized in the order they are declared and each feeds a later one: the
    // backend's address goes to the client, the client to the market, the market and the log to
    // the use case. Moving one up would hand on something not yet built.
    FakeBackendServer backend;
    std::shared_ptr<BackendAPIClient> client = std::make_shared<BackendAPIClient>(
        backend.baseUrl(), std::make_shared<InMemoryKeyStore>(), std::make_shared<CurlBackendTransport>());
    std::shared_ptr<CourseMarketAPI> market = std::make_shared<MarketEndpoints>(client);
    std::shared_ptr<MemoryLog> log = std::make_shared<MemoryLog>();
    ImportOwnedCourseUseCase useCase{
        {.market = market, .importer = importer, .exporter = exporter, .logger = log}};
};

TEST_F(ImportOwnedCourseTest, ACourseBecomesPurchasedBoards) {
    const std::string id = ownCourse("Photosynthesis");
    const CourseImport outcome = import(id);
    EXPECT_FALSE(outcome.message);
    ASSERT_TRUE(outcome.imported);
    EXPECT_EQ(outcome.imported->mapsImported, 1);
    EXPECT_EQ(outcome.imported->nodesImported, 2);
    ASSERT_EQ(outcome.imported->importedGraphIds.size(), 1u);
    const auto board = graphs->fetchGraph(outcome.imported->importedGraphIds[0]);
    ASSERT_TRUE(board);
    EXPECT_TRUE(board->isPurchasedCourse);
    // Counted before the second run below, which downloads the same course again and would raise
    // the number to 2.
    EXPECT_EQ(backend.requests("GET", "/api/courses/" + id + "/payload").size(), 1u);
    EXPECT_TRUE(log->records.empty());

    // Without the export service the boards are imported, unmarked.
    const ImportOwnedCourseUseCase unmarked(
        {.market = market, .importer = importer, .exporter = nullptr, .logger = log});
    const CourseImport plain = unmarked.run(id, {});
    ASSERT_TRUE(plain.imported);
    EXPECT_FALSE(graphs->fetchGraph(plain.imported->importedGraphIds[0])->isPurchasedCourse);
}

TEST_F(ImportOwnedCourseTest, FailuresSayWhatWentWrong) {
    struct Row {
        const char* name;
        std::string courseId;
        const char* message;
    };
    const std::string notWorkspace = ownCourse("Junk", "{\"hello\": 1}");
    // These 400,000 balanced brackets are valid by the JSON grammar, so it is the depth of 200,000
    // that gets them refused.
    const std::string deep = ownCourse("Deep", std::string(200000, '[') + std::string(200000, ']'));
    // 50u << 20 is 50 × 1,048,576 = 52,428,800 characters, and a run of "x" is not JSON.
    const std::string big = ownCourse("Big", std::string(50u << 20, 'x'));
    const std::vector<Row> table{
        {"unknown course", "missing-course", "Couldn't download the course. Try again."},
        {"an id that would climb the path", "..", "Couldn't download the course. Try again."},
        {"not a workspace", notWorkspace, "Couldn't import the board."},
        {"nested past the limit", deep, "Couldn't import the board."},
        {"50 MB of junk", big, "Couldn't import the board."},
    };
    // Taken once and compared after the loop, so a row that left a partly imported board behind
    // would show as a higher count.
    const std::size_t before = boardCount();
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // The log is shared by the rows. Without this, the count of one record per failure would
        // include those of earlier rows.
        log->records.clear();
        const CourseImport outcome = import(row.courseId);
        EXPECT_FALSE(outcome.imported);
        EXPECT_EQ(outcome.message, row.message);
        // The user reads a general sentence; the log keeps which course failed and why.
        if (std::string(row.message) == ImportOwnedCourseUseCase::kImportFailed) {
            // Rows that fail at the download never get here, so this test does not settle what
            // they log.
            ASSERT_EQ(log->records.size(), 1u);
            EXPECT_EQ(log->records[0].level, LogLevel::error);
            EXPECT_EQ(log->records[0].message, "Owned course import failed");
            ASSERT_TRUE(log->records[0].details);
            // For an id of "c1" the details start with "Course c1: ", 11 characters. The size
            // check below asks for more than that, so a reason has to follow the prefix.
            EXPECT_TRUE(log->records[0].details->starts_with("Course " + row.courseId + ": "))
                << *log->records[0].details;
            EXPECT_GT(log->records[0].details->size(), ("Course " + row.courseId + ": ").size());
        }
    }
    EXPECT_EQ(boardCount(), before);

    // Signed out of the market: nothing can be downloaded.
    const ImportOwnedCourseUseCase offline(
        {.market = nullptr, .importer = importer, .exporter = exporter, .logger = log});
    // The course is one the buyer owns, so the null market is what stops the download.
    EXPECT_EQ(offline.run(notWorkspace, {}).message, "Couldn't download the course. Try again.");

    // An id holding "/" travels as one segment.
    import("a/b");
    // The outcome is ignored because only the request's path matters here. An unescaped slash
    // would have split the id into two path segments.
    EXPECT_EQ(backend.requests("GET", "/api/courses/a%2Fb/payload").size(), 1u);
}

TEST_F(ImportOwnedCourseTest, AVideoLinkOutsideTheMediaFoldersIsNeitherKeptNorDeletedWithTheBoard) {
    TempDir outside;
    const auto precious = outside.path() / "holiday.mp4";
    // The temporary stream is destroyed at the end of this statement, so the file is written and
    // closed before the import runs.
    std::ofstream(precious) << "not yours";
    SortedJson doc = SortedJson::parse(goldenWorkspacePayload());
    doc["maps"][0]["root"]["videoTutorialURL"] = "file://" + precious.string();
    const CourseImport outcome = import(ownCourse("Photosynthesis", doc.dump()));
    ASSERT_TRUE(outcome.imported);
    const Uuid id = outcome.imported->importedGraphIds.at(0);
    const auto board = graphs->fetchGraph(id);
    ASSERT_TRUE(board);
    const auto root = nodes->fetch(*board->rootNodeId);
    ASSERT_TRUE(root);
    // The link has to be dropped at import. One that stayed on the node would lead the board's
    // deletion to a file outside the app's folders.
    EXPECT_FALSE(root->videoTutorialURL);
    deleteBoard->execute(id);
    EXPECT_TRUE(std::filesystem::exists(precious));
}

}  // namespace
}  // namespace kelvra::test
