// The courses a buyer owns and what they do with them, over the real backend client against the
// fake backend and a real in-memory store: importing a course as boards, the sheet's lists, the
// imported mark, the buyer's review with its draft rules, and the review prompt's flags in the
// real preference file.

#include <gtest/gtest.h>
#include <QPointer>
#include <QSignalSpy>
#include <QThreadPool>

#include <fstream>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include "data/backend/backend_api_client.h"
#include "data/backend/backend_knowledge_api.h"
#include "data/backend/curl_backend_transport.h"
#include "data/backend/market_endpoints.h"
#include "data/services/secrets/user_defaults.h"
#include "domain/entities/backend_error.h"
#include "domain/usecases/import_owned_course_use_case.h"
#include "export/export_fixture.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/platform_button.h"
#include "presentation/viewmodels/market/my_courses_view_model.h"
#include "presentation/viewmodels/market/owned_course_import_model.h"
#include "presentation/views/components/star_button.h"
#include "presentation/views/market/my_courses_view.h"
#include "shared/json.h"
#include "support/fake_backend_server.h"
#include "support/in_memory_key_store.h"
#include "support/market_seed.h"
#include "support/png_grab.h"
#include "support/slow_build.h"
#include "support/task_waits.h"

namespace kelvra::test {
namespace {

constexpr const char* kBuyer = kMarketBuyer;
constexpr const char* kAuthor = kMarketAuthor;

// Sets up a signed-in buyer, an import model and, once open() is called, the sheet's view model.
// Imports write to the base class's store and the view model reads its purchased titles from that
// same store, so a finished import shows up in the marks without any faking.
class MyCoursesTest : public ::testing::Test, public ExportStoreServices {
public:
    // The import model is made here and not in a member initializer, after the client has its
    // account and tokens. It keeps the address of the fixture's pool and a callback on the
    // fixture, so it must not outlive either.
    MyCoursesTest() {
        addMarketPeople(backend);
        const TokenPair pair = backend.issueTokens(kBuyer);
        client->setActiveAccount(std::string(kBuyer));
        client->setTokens(pair.access, pair.refresh);
        exports = std::make_unique<OwnedCourseImportModel>(OwnedCourseImportModel::Dependencies{
            .useCase = std::make_shared<const ImportOwnedCourseUseCase>(
                ImportOwnedCourseUseCase::Dependencies{.market = std::make_shared<MarketEndpoints>(client),
                                                       .importer = importer,
                                                       .exporter = exporter,
                                                       .logger = nullptr}),
            .onWorkspaceChanged = [this] { ++workspaceChanges; },
            .pool = &pool,
        });
    }
    // The order matters. The server stops first, then the view model and the import model go, and
    // the pool is waited for last. All this runs in the destructor's body, while the client, the
    // store and the other members still exist for a task that is finishing.
    ~MyCoursesTest() override {
        backend.stop();
        delete model.data();
        exports.reset();
        pool.waitForDone();
    }

    // A course by the author that the buyer owns.
    std::string ownCourse(const std::string& title, const std::string& payload = goldenWorkspacePayload(),
                          const std::string& status = "active") {
        // The status argument belongs to the licence, not the course: the course stays published
        // even when the buyer's licence is revoked or refunded.
        FakeCourse c;
        c.ownerEmail = kAuthor;
        c.title = title;
        c.payload = payload;
        c.status = "published";
        const std::string id = backend.addCourse(c);
        backend.grantLicense({.email = kBuyer, .courseId = id, .status = status});
        return id;
    }

    // Turns the callback into a return value by running the event loop until the result arrives.
    // After a timeout the test has already failed, and the empty result returned has neither board
    // nor message, just like a course without maps.
    OwnedCourseImportModel::CourseImportResult importNow(const std::string& courseId) {
        std::optional<OwnedCourseImportModel::CourseImportResult> got;
        exports->importOwnedCourse(courseId,
                                   [&](OwnedCourseImportModel::CourseImportResult r) { got = std::move(r); });
        EXPECT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, scaledWait(20000)));
        return got.value_or(OwnedCourseImportModel::CourseImportResult{});
    }

    // Replaces the view model but does not load it. Deleting through an empty QPointer deletes
    // null, which does nothing, so the first call needs no special case.
    MyCoursesViewModel& open() {
        delete model.data();
        // The server calls come from the real dependencies. Everything after this line that
        // reaches outside the view model is replaced by the fixture's store, import model,
        // preference file or counters.
        auto deps = MyCoursesViewModel::backendDependencies(std::make_shared<MarketEndpoints>(client),
                                                            std::make_shared<BackendKnowledgeAPI>(client));
        // The titles are read from the store at each call, so a board imported after the sheet was
        // opened is counted the next time the view model asks.
        deps.purchasedBoardTitles = [this] {
            std::vector<std::string> titles;
            for (const auto& g : graphs->fetchAllGraphs())
                if (g.isPurchasedCourse) titles.push_back(g.title);
            return titles;
        };
        // The import runs in the fixture's import model, and this callback captures the fixture,
        // not the view model. That is what lets an import finish after the view model has been
        // deleted.
        deps.importCourse = [this](const std::string& id, MyCoursesViewModel::ImportDone done) {
            exports->importOwnedCourse(id, [done](OwnedCourseImportModel::CourseImportResult r) {
                done({.graphId = r.graphId, .message = r.message});
            });
        };
        deps.openBoard = [this](const Uuid& id) { opened.push_back(id); };
        deps.showAuthor = [this](const std::string& handle) { authors.push_back(handle); };
        deps.logIn = [this] { ++logIns; };
        // The flags go to the real preference file, so they outlive a view model: a second open()
        // in the same test still sees what the first one stored.
        deps.readFlag = [](const std::string& key) { return UserDefaults::standard().flag(key); };
        deps.storeFlag = [](const std::string& key) { UserDefaults::standard().setFlag(key); };
        deps.pool = &pool;
        model = new MyCoursesViewModel(std::move(deps));
        return *model;
    }
    // ASSERT_TRUE needs a void function, and when it fails it leaves only this helper, not the
    // calling test. Courses and books load separately, so both have to be finished before a list
    // is read.
    void loadAndWait() {
        model->load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loading() && !model->booksLoading(); }, 20000));
    }

    // The client is built from the server's address, so the server has to be declared before it.
    // Being declared first, it is also destroyed after the client.
    FakeBackendServer backend;
    TaskPool pool;
    std::shared_ptr<BackendAPIClient> client = std::make_shared<BackendAPIClient>(
        backend.baseUrl(), std::make_shared<InMemoryKeyStore>(), std::make_shared<CurlBackendTransport>());
    std::unique_ptr<OwnedCourseImportModel> exports;
    int workspaceChanges = 0;
    // Becomes null by itself when the view model is deleted, so a test may delete it midway and
    // the destructor can still delete through it.
    QPointer<MyCoursesViewModel> model;
    std::vector<Uuid> opened;
    std::vector<std::string> authors;
    int logIns = 0;
};

// ---- importing (its steps are tested with its use case)

TEST_F(MyCoursesTest, ImportingACourseMakesPurchasedBoardsAndSetsTheSummary) {
    const std::string id = ownCourse("Photosynthesis");
    const auto result = importNow(id);
    ASSERT_TRUE(result.graphId);
    EXPECT_FALSE(result.message);
    const auto board = graphs->fetchGraph(*result.graphId);
    ASSERT_TRUE(board);
    EXPECT_TRUE(board->isPurchasedCourse);
    // The callback ran once for the whole import, not once for each of the two nodes.
    EXPECT_EQ(workspaceChanges, 1);
    // The number of concepts is the number of nodes in the golden payload.
    EXPECT_EQ(exports->lastSummary(), "Imported course (2 concepts).");
}

TEST_F(MyCoursesTest, ImportFailuresSayWhatWentWrong) {
    struct Row {
        const char* name;
        std::string courseId;
        const char* message;
    };
    const std::string notWorkspace = ownCourse("Junk", "{\"hello\": 1}");
    SortedJson emptied = SortedJson::parse(goldenWorkspacePayload());
    // Still a workspace in every other field but with no maps, so the import has nothing to refuse
    // and nothing to make.
    emptied["maps"] = SortedJson::array();
    const std::string noMaps = ownCourse("Empty", emptied.dump());
    const std::vector<Row> table{
        {"unknown course", "missing-course", "Couldn't download the course. Try again."},
        {"not a workspace", notWorkspace, "Couldn't import the board."},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        const auto result = importNow(row.courseId);
        EXPECT_FALSE(result.graphId);
        EXPECT_EQ(result.message, row.message);
    }
    // Read before the empty course is imported, so this covers the two failures: neither reports a
    // change to the workspace.
    EXPECT_EQ(workspaceChanges, 0);
    // No board and no failure: the sheet says "Couldn't import." (below).
    const auto empty = importNow(noMaps);
    EXPECT_FALSE(empty.graphId);
    EXPECT_FALSE(empty.message);
    // None of the three imports made a board, so no summary was set, not even one that says 0
    // concepts.
    EXPECT_FALSE(exports->lastSummary());
}

// ---- the sheet's model

TEST_F(MyCoursesTest, OnlyOwningNothingIsAnEmptyListAFailureOrNoSessionSaysSo) {
    using Problem = MyCoursesViewModel::CoursesProblem;
    // Each row gives what the licences route answers and whether the buyer has a session, then the
    // problem and the exact text expected. The course list is empty in every row, so only the
    // problem tells "owns nothing" from "could not find out".
    struct Row {
        const char* name;
        std::optional<Answer> answer;  // none: the route's own
        bool signedIn;
        Problem problem;
        std::string text;
    };
    const std::vector<Row> rows = {
        {"nothing owned", std::nullopt, true, Problem::none, ""},
        {"a server failure", Answer::error(500, "database is down"), true, Problem::failed,
         "Couldn't load your courses. database is down"},
        {"a server failure without a text", Answer::json(503, "{}"), true, Problem::failed,
         "Couldn't load your courses. Something went wrong. Try again."},
        {"an answer that is not JSON", Answer::notJson(), true, Problem::failed,
         "Couldn't load your courses. The server returned an unexpected response. Try again."},
        {"a licence of the wrong shape", Answer::json(200, R"({"licenses":[7]})"), true, Problem::failed,
         "Couldn't load your courses. The server returned an unexpected response. Try again."},
        {"signed out", std::nullopt, false, Problem::signedOut, MyCoursesViewModel::kSignedOutText},
    };
    // The signed-out row has to stay last: it clears the client's tokens and account, and nothing
    // in the loop signs the buyer in again.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A scripted answer serves one request and then the route answers by itself again, so a
        // row leaves nothing behind for the next one.
        if (row.answer) backend.script("GET", "/api/me/licenses", *row.answer);
        if (!row.signedIn) {
            client->setTokens("", "");
            client->setActiveAccount(std::nullopt);
        }
        open();
        // Checked before load() is called: a new view model already counts as loading, so a view
        // drawn at this moment has no reason to show the empty state.
        EXPECT_TRUE(model->loading());
        loadAndWait();
        EXPECT_TRUE(model->courses().empty());
        EXPECT_EQ(model->coursesProblem(), row.problem);
        // The text is a fixed opening followed by the reason. With "database is down" the server's
        // words are used; the 503 with "{}" brings none, so a general sentence takes their place.
        EXPECT_EQ(model->coursesFailure(), row.text);
        EXPECT_FALSE(model->reviewing());
    }
}

TEST_F(MyCoursesTest, ALoadAfterAFailureListsTheCoursesAndTheLogInIsHandedOn) {
    ownCourse("Photosynthesis");
    // This fails the first load only. The second load below gets the route's own answer with the
    // one licence.
    backend.script("GET", "/api/me/licenses", Answer::error(500, "database is down"));
    open();
    loadAndWait();
    EXPECT_EQ(model->coursesProblem(), MyCoursesViewModel::CoursesProblem::failed);
    loadAndWait();
    EXPECT_EQ(model->coursesProblem(), MyCoursesViewModel::CoursesProblem::none);
    EXPECT_TRUE(model->coursesFailure().empty());
    ASSERT_EQ(model->courses().size(), 1u);
    // A later failure keeps the courses listed and says the list is not current.
    backend.script("GET", "/api/me/licenses", Answer::closedMidBody(200, "{}", 0));
    loadAndWait();
    EXPECT_EQ(model->coursesProblem(), MyCoursesViewModel::CoursesProblem::failed);
    // The failed load replaces the problem but not the list, so the course found by the load
    // before it is still there.
    EXPECT_EQ(model->courses().size(), 1u);
    EXPECT_TRUE(model->canLogIn());
    model->logIn();
    // The view model does no logging in of its own: it calls the function it was given, which here
    // only counts.
    EXPECT_EQ(logIns, 1);
}

TEST_F(MyCoursesTest, FailingBooksLeaveAnEmptyBookList) {
    ownCourse("Photosynthesis");
    // Only the books route fails. The wait in loadAndWait() also shows that a failure ends the
    // loading of books, since it would otherwise time out.
    backend.script("GET", "/api/me/books", Answer::serverErrorPage());
    open();
    loadAndWait();
    EXPECT_EQ(model->courses().size(), 1u);
    EXPECT_TRUE(model->books().empty());
}

TEST(MyCoursesRows, CourseRowTexts) {
    // Average and count are optional and apart, so a row can have one without the other.
    auto course = [](std::optional<std::string> status, std::optional<OwnedCourse::CourseRef> ref,
                     std::optional<double> avg = std::nullopt,
                     std::optional<std::int64_t> count = std::nullopt) {
        OwnedCourse c;
        c.status = std::move(status);
        c.course = std::move(ref);
        c.avgRating = avg;
        c.reviewCount = count;
        return c;
    };
    // A handle and a title but no category or author name, which none of the texts below depend
    // on.
    const OwnedCourse::CourseRef full{
        .id = "c1", .title = "Rocks", .category = {}, .authorName = {}, .authorHandle = "ann"};
    struct Row {
        const char* name;
        OwnedCourse course;
        std::string title;
        bool revoked;
        // An empty optional means the row shows no rating or no author link at all, which differs
        // from showing an empty text.
        std::optional<std::string> rating, handle;
    };
    // A rating needs both an average and a count above zero. 4.26 with 3 reviews is rounded to one
    // decimal, "★ 4.3 (3)", and 4.0 keeps its zero. 4.5 with 0 reviews, or with no count, gives
    // nothing. A handle that is empty counts as no handle, and only the status "revoked" counts as
    // revoked.
    const std::vector<Row> table{
        {"active", course("active", full, 4.26, 3), "Rocks", false, "★ 4.3 (3)", "ann"},
        {"revoked", course("revoked", full), "Rocks", true, std::nullopt, "ann"},
        {"refunded is not revoked", course("refunded", full), "Rocks", false, std::nullopt, "ann"},
        {"no reference", course(std::nullopt, std::nullopt, 4.0, 2), "Untitled course", false, "★ 4.0 (2)",
         std::nullopt},
        {"no title, empty handle",
         course("active",
                OwnedCourse::CourseRef{
                    .id = "c2", .title = {}, .category = {}, .authorName = {}, .authorHandle = ""}),
         "Untitled course", false, std::nullopt, std::nullopt},
        {"zero reviews", course("active", full, 4.5, 0), "Rocks", false, std::nullopt, "ann"},
        {"average without count", course("active", full, 4.5), "Rocks", false, std::nullopt, "ann"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(MyCoursesViewModel::courseTitle(row.course), row.title);
        EXPECT_EQ(MyCoursesViewModel::isRevoked(row.course), row.revoked);
        EXPECT_EQ(MyCoursesViewModel::ratingText(row.course), row.rating);
        EXPECT_EQ(MyCoursesViewModel::authorHandle(row.course), row.handle);
    }
}

TEST(MyCoursesRows, ImportedMark) {
    auto titled = [](std::optional<std::string> title) {
        OwnedCourse c;
        c.course = OwnedCourse::CourseRef{
            .id = "c", .title = std::move(title), .category = {}, .authorName = {}, .authorHandle = {}};
        return c;
    };
    // The titles of purchased boards in the store. Some carry the suffix " (Imported)", once or
    // twice, so the match has to allow for it without going too far.
    const std::vector<std::string> purchased{"Rocks", "Rivers (Imported)", "Glaciers (Imported) (Imported)"};
    struct Row {
        std::optional<std::string> title;
        bool imported;
    };
    // A course counts as imported when its exact title, or its title with one " (Imported)" added,
    // is among the boards. "Rivers" matches through "Rivers (Imported)". "Glaciers" would need the
    // suffix twice and does not match, while "Glaciers (Imported)" needs it once and does. Case
    // counts, so "rocks" is not "Rocks", and an empty or absent title matches nothing.
    const std::vector<Row> table{{"Rocks", true},       {"Rivers", true},    {"Rivers (Imported)", true},
                                 {"rocks", false},      {"Ice", false},      {"", false},
                                 {std::nullopt, false}, {"Glaciers", false}, {"Glaciers (Imported)", true}};
    for (const auto& row : table)
        EXPECT_EQ(MyCoursesViewModel::isImported(titled(row.title), purchased), row.imported)
            << row.title.value_or("<none>");
    // Here the licence has no course reference at all, so there is not even a title to compare.
    EXPECT_FALSE(MyCoursesViewModel::isImported(OwnedCourse{}, purchased));
}

TEST(MyCoursesRows, BookRows) {
    auto book = [](std::string status, std::optional<std::int64_t> chunks) {
        KnowledgeAPI::MyBook b;
        b.status = std::move(status);
        b.chunksUploaded = chunks;
        return b;
    };
    // An absent count reads as 0, while a negative one is printed as it came: the hint neither
    // clamps nor rejects it. A book that is not a draft gets no hint.
    EXPECT_EQ(MyCoursesViewModel::draftHint(book("draft", std::nullopt)),
              "Half uploaded (0 chunks) — Teach Me with the SAME file to finish.");
    EXPECT_EQ(MyCoursesViewModel::draftHint(book("draft", -3)),
              "Half uploaded (-3 chunks) — Teach Me with the SAME file to finish.");
    EXPECT_EQ(MyCoursesViewModel::draftHint(book("active", 4)), std::nullopt);
    // Teaching is refused by status alone, for drafts and revoked books. The number of chunks is
    // the same 2 in all four cases, so it cannot be what decides, and an archived book can still
    // be taught.
    EXPECT_FALSE(MyCoursesViewModel::canTeach(book("draft", 2)));
    EXPECT_FALSE(MyCoursesViewModel::canTeach(book("revoked", 2)));
    EXPECT_TRUE(MyCoursesViewModel::canTeach(book("active", 2)));
    EXPECT_TRUE(MyCoursesViewModel::canTeach(book("archived", 2)));
}

TEST_F(MyCoursesTest, ImportFromTheSheetOpensTheBoardAndClosesOrShowsTheFailure) {
    ownCourse("Photosynthesis");
    ownCourse("Junk", "{}");
    open();
    loadAndWait();
    model->closeReview();  // the prompt's
    // The courses come in the order their licences were granted, so index 0 is the good course and
    // index 1 the junk one.
    ASSERT_EQ(model->courses().size(), 2u);
    EXPECT_EQ(model->importedMarks(), (std::vector<bool>{false, false}));
    int closes = 0;
    // The failing course goes first. It shows that a failure leaves the sheet open with a message
    // and that another import can start afterwards.
    model->importCourse(model->courses()[1], [&] { ++closes; });
    EXPECT_TRUE(model->importing());
    // Asked about the other course, not the one being imported: a running import blocks them all.
    EXPECT_FALSE(model->canImport(model->courses()[0])) << "one import at a time";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->importing(); }, 20000));
    EXPECT_EQ(model->message(), "Couldn't import the board.");
    EXPECT_EQ(closes, 0);
    model->importCourse(model->courses()[0], [&] { ++closes; });
    // Waits for the close and not for importing() to end, because the close is the last thing a
    // successful import does for the sheet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closes == 1; }, 20000));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(graphs->fetchGraph(opened[0])->isPurchasedCourse);
    // The marks line up with courses() by index. They changed without another load(), so the
    // import itself made the view model read the purchased titles again.
    EXPECT_EQ(model->importedMarks(), (std::vector<bool>{true, false}));
}

TEST_F(MyCoursesTest, ClosingTheSheetMidImportStillOpensTheBoard) {
    ownCourse("Photosynthesis");
    open();
    loadAndWait();
    // Holds the download open on the server, which gives the test a moment that is surely in the
    // middle of an import.
    backend.script("GET", "/api/courses/{id}/payload", Answer::stalled());
    model->importCourse(model->courses()[0], [] {});
    // Without this wait the view model could be deleted before the request had even left, and the
    // test would no longer be about an import under way.
    ASSERT_TRUE(backend.waitForHeld(1));
    delete model.data();
    backend.release();
    // The view model that asked is gone, so opening the board must not go through it. The import
    // model and the openBoard function both rest on the fixture.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.size() == 1; }, 20000));
}

TEST_F(MyCoursesTest, TheAuthorLinkShowsTheAuthorsHandle) {
    ownCourse("Photosynthesis");
    open();
    loadAndWait();
    model->showAuthor(model->courses()[0]);
    // What is handed on is the author's handle, not the e-mail address the course was added with.
    EXPECT_EQ(authors, std::vector<std::string>{"ann_teaches"});
}

// ---- reviews

TEST_F(MyCoursesTest, TheReviewDraftAndWhatIsSent) {
    const std::string id = ownCourse("Photosynthesis");
    open();
    loadAndWait();
    ASSERT_TRUE(model->reviewing()) << "prompted";
    // A fresh draft at every opening.
    model->setReviewStars(3);
    // Stars and text are both set before closing, so a draft that survived the close would be
    // caught by the checks after the sheet is opened again.
    model->setReviewText("x");
    model->closeReview();
    model->openReview(model->courses()[0]);
    EXPECT_EQ(model->reviewStars(), 0);
    EXPECT_EQ(model->reviewText(), "");
    EXPECT_FALSE(model->canSubmitReview());
    // Called although canSubmitReview() is false, since the button's disabled state must not be
    // the only guard. Zero stars is no rating, so nothing may be sent.
    model->submitReview();
    // A request is made in the background, so an empty list read straight away would prove
    // nothing. The pool gets to finish first.
    settle(pool);
    EXPECT_TRUE(backend.requests("POST", "/api/courses/" + id + "/review").empty());
    // 3 then 1 leaves 1.
    model->setReviewStars(3);
    model->setReviewStars(1);
    EXPECT_EQ(model->reviewStars(), 1);

    struct Row {
        const char* name;
        std::string typed;
        // An empty optional means the body must have no comment field at all, rather than an empty
        // one.
        std::optional<std::string> sentComment;
    };
    // Whitespace alone counts as no comment. Text with something in it is sent exactly as typed: "
    // Clear course \n" keeps its two leading spaces, its trailing space and its line break.
    const std::vector<Row> table{{"blank", " \n\t ", std::nullopt},
                                 {"padded", "  Clear course \n", "  Clear course \n"}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        model->openReview(model->courses()[0]);
        model->setReviewStars(4);
        model->setReviewText(row.typed);
        model->submitReview();
        // Busy is set inside submitReview() itself, before the event loop runs again, so a second
        // press right after the first finds the review already on its way.
        EXPECT_TRUE(model->reviewBusy());
        EXPECT_FALSE(model->canSubmitReview());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->reviewBusy(); }, 20000));
        EXPECT_FALSE(model->reviewing()) << "success closes";
        const auto sent = backend.requests("POST", "/api/courses/" + id + "/review");
        ASSERT_FALSE(sent.empty());
        // The server keeps the requests of earlier rows too, so the last one is this row's.
        const SortedJson body = SortedJson::parse(sent.back().body);
        EXPECT_EQ(body.at("rating"), 4);
        if (row.sentComment)
            EXPECT_EQ(body.at("comment"), *row.sentComment);
        else
            EXPECT_FALSE(body.contains("comment"));
    }
}

TEST_F(MyCoursesTest, ReviewFailuresKeepTheDraft) {
    const std::string id = ownCourse("Photosynthesis");
    open();
    loadAndWait();
    // Answers are scripted by the route's pattern, with {id} left in it, while requests are looked
    // up by the real path with the course's id.
    const std::string route = "/api/courses/{id}/review";
    struct Row {
        const char* name;
        Answer answer;
        std::string message;
    };
    // A refusal without text is described by its status, here 403. A text from the server is shown
    // word for word. A rate limit is told as a network error, so its status does not reach the
    // buyer.
    const std::vector<Row> table{
        {"refusal without text", Answer::json(403, "{}"), "Review not allowed (HTTP 403)."},
        {"server text", Answer::error(400, "Rating out of range"), "Rating out of range"},
        {"rate limit", Answer::rateLimited(), "Network error — try again."},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        backend.script("POST", route, row.answer);
        // Opens a fresh draft in each row, even though the sheet of the failed row before it is
        // still open.
        model->openReview(model->courses()[0]);
        model->setReviewStars(2);
        model->setReviewText("ok");
        model->submitReview();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->reviewBusy(); }, 20000));
        EXPECT_EQ(model->reviewMessage(), row.message);
        // Unlike a success, a failure leaves the sheet open with the stars and the text in place,
        // so the buyer can submit again without retyping.
        ASSERT_TRUE(model->reviewing());
        EXPECT_EQ(model->reviewStars(), 2);
        EXPECT_EQ(model->reviewText(), "ok");
    }
    // A course without an id sends nothing.
    const std::size_t sentBefore = backend.requests("POST", "/api/courses/" + id + "/review").size();
    // Five stars make the draft complete in every other way, which leaves the absent id as the
    // reason nothing is sent.
    model->openReview(OwnedCourse{});
    model->setReviewStars(5);
    model->submitReview();
    EXPECT_FALSE(model->reviewBusy());
    settle(pool);
    EXPECT_EQ(backend.requests("POST", "/api/courses/" + id + "/review").size(), sentBefore);
}

TEST_F(MyCoursesTest, ThePromptTakesOneEligibleCourseAtEachLoad) {
    // The revoked course is owned first, so a prompt that merely took the first course would pick
    // it. The refunded one comes next and is still eligible.
    const std::string revoked = ownCourse("Gone", goldenWorkspacePayload(), "revoked");
    const std::string first = ownCourse("First", goldenWorkspacePayload(), "refunded");
    const std::string second = ownCourse("Second");
    // Reads the flag back from the preference file under the prefix and the course's id. An absent
    // value, or one that is not a boolean, counts as not prompted.
    auto prompted = [&](const std::string& id) {
        const auto value =
            UserDefaults::standard().value(std::string(MyCoursesViewModel::kPromptKeyPrefix) + id);
        return value && value->is_boolean() && value->get<bool>();
    };
    open();
    // The flag is in the file before the sheet is asked to show.
    std::vector<bool> flagWhenShown;
    // Looks the flag up at the very moment the view model announces the review. Checking it after
    // the load would not show whether it was stored before or after the sheet was asked for.
    QObject::connect(model.data(), &MyCoursesViewModel::reviewChanged, [&] {
        if (model->reviewing() && model->reviewing()->course)
            flagWhenShown.push_back(prompted(*model->reviewing()->course->id));
    });
    loadAndWait();
    ASSERT_TRUE(model->reviewing());
    EXPECT_EQ(model->reviewing()->course->id, first);
    // One entry means the open review was announced once, and its value says the flag was already
    // stored by then.
    EXPECT_EQ(flagWhenShown, std::vector<bool>{true});
    EXPECT_FALSE(prompted(revoked));
    EXPECT_FALSE(prompted(second));
    // A load while a sheet is open prompts nothing.
    loadAndWait();
    // The second course keeps its turn: a load that cannot prompt must not mark it as prompted
    // either.
    EXPECT_EQ(model->reviewing()->course->id, first);
    EXPECT_FALSE(prompted(second));
    // Cancelled: the next load prompts the next course, then none is left.
    model->closeReview();
    loadAndWait();
    ASSERT_TRUE(model->reviewing());
    EXPECT_EQ(model->reviewing()->course->id, second);
    model->closeReview();
    loadAndWait();
    // Both eligible courses now have their flags and the revoked one never qualifies, so the third
    // load with a closed sheet finds nobody to ask about.
    EXPECT_FALSE(model->reviewing());
    EXPECT_FALSE(prompted(revoked));

    // Another account on the same computer is not asked again for these courses.
    FakeAccount other;
    other.email = "other@example.com";
    other.password = "pw";
    backend.addAccount(other);
    // The new account owns the first course, which the buyer was already asked about. The flag's
    // key holds the course's id and no account, so it counts for whoever signs in on this
    // computer.
    backend.grantLicense({.email = "other@example.com", .courseId = first, .status = "active"});
    const TokenPair pair = backend.issueTokens("other@example.com");
    client->setActiveAccount(std::string("other@example.com"));
    client->setTokens(pair.access, pair.refresh);
    open();
    loadAndWait();
    EXPECT_EQ(model->courses().size(), 1u);
    EXPECT_FALSE(model->reviewing());
}

// ---- the sheet

class MyCoursesViewTest : public MyCoursesTest {
public:
    MyCoursesViewTest() { ::setenv("KELVRA_APPEARANCE", "light", 1); }
    // The view was given a pointer to the view model, which the base class's destructor deletes. A
    // derived destructor runs before the base one, so the view goes first.
    ~MyCoursesViewTest() override { delete view.data(); }
    // Opens the view model, puts the view on it and waits for both lists. Nothing here calls
    // load(); the wait does not end too early because a new view model already counts as loading.
    void show() {
        open();
        view = new MyCoursesView(
            design, model.data(),
            MyCoursesView::Actions{
                .onTeachBook =
                    [this](const KnowledgeAPI::MyBook& b) { events.push_back("teach " + b.title); },
                .close = [this] { events.push_back("close"); },
                .openMarket = [this] { events.push_back("market"); }});
        view->show();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return model && !model->loading() && !model->booksLoading(); }, 20000));
        // Lets the view handle the events still queued after the load, so the rows and the review
        // sheet exist when the test looks for them.
        QCoreApplication::processEvents();
    }
    // Finds widgets by object name at any depth. Tests index the result as the rows' order on the
    // sheet.
    template <class T = QWidget>
    std::vector<T*> all(const char* name) const {
        auto list = view->findChildren<T*>(QString::fromLatin1(name));
        return {list.begin(), list.end()};
    }
    // Asks whether the widget would show within the view, whatever the window itself is doing. It
    // is false both for a hidden widget and for one that was never made, so a check for false
    // accepts either.
    bool visible(const char* name) const {
        auto* w = view->findChild<QWidget*>(QString::fromLatin1(name));
        return w && w->isVisibleTo(view);
    }
    // Declared before the view, which was constructed with it, so it is destroyed after it.
    DesignEnvironment design;
    QPointer<MyCoursesView> view;
    std::vector<std::string> events;
};

TEST_F(MyCoursesViewTest, NothingOwnedShowsTheEmptyStateAndTheBooksCaption) {
    show();
    EXPECT_TRUE(visible("my-courses-empty"));
    EXPECT_TRUE(visible("my-books-empty"));
    EXPECT_FALSE(visible("my-courses-failed"));
    EXPECT_FALSE(visible("my-courses-signed-out"));
    EXPECT_FALSE(visible("my-courses-message"));
    EXPECT_FALSE(visible("my-courses-spinner"));
    view->findChild<QAbstractButton*>("my-courses-open-market")->click();
    EXPECT_EQ(events, std::vector<std::string>{"market"});
    // One picture for each appearance, so two paths show that both were written.
    EXPECT_EQ(grabInBothAppearances(design, view, QStringLiteral("my-courses-empty")).paths.size(), 2u);
}

TEST_F(MyCoursesViewTest, SignedOutOffersTheLogInAndNoEmptyLists) {
    client->setTokens("", "");
    client->setActiveAccount(std::nullopt);
    show();
    EXPECT_TRUE(visible("my-courses-signed-out"));
    EXPECT_EQ(view->findChild<QLabel*>("my-courses-signed-out-text")->text(),
              QString::fromLatin1(MyCoursesViewModel::kSignedOutText));
    // Without a session nobody knows what the buyer owns, so neither list may claim to be empty
    // and nothing may be called a failure.
    for (const char* name : {"my-courses-empty", "my-books-empty", "my-courses-failed"})
        EXPECT_FALSE(visible(name)) << name;
    view->findChild<QAbstractButton*>("my-courses-log-in")->click();
    EXPECT_EQ(logIns, 1);
    EXPECT_EQ(grabInBothAppearances(design, view, QStringLiteral("my-courses-signed-out")).paths.size(), 2u);
}

TEST_F(MyCoursesViewTest, AFailedListSaysSoAndRetryListsTheCourses) {
    ownCourse("Rocks");
    backend.script("GET", "/api/me/licenses", Answer::error(500, "database is down"));
    show();
    EXPECT_TRUE(visible("my-courses-failed"));
    EXPECT_EQ(view->findChild<QLabel*>("my-courses-failed-text")->text(),
              QStringLiteral("Couldn't load your courses. database is down"));
    EXPECT_FALSE(visible("my-courses-empty"));
    EXPECT_TRUE(all("my-course-row").empty());
    view->findChild<QAbstractButton*>("my-courses-retry")->click();
    // The scripted error was used up by the first load, so the retry is answered by the route
    // itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->loading() && !model->booksLoading(); }, 20000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(visible("my-courses-failed"));
    EXPECT_EQ(all("my-course-row").size(), 1u);
}

TEST_F(MyCoursesViewTest, RowsAndTheirButtons) {
    ownCourse("Rocks");
    ownCourse("Gone", goldenWorkspacePayload(), "revoked");
    FakeBook draft;
    // The draft is added before the live book, which is why the first Teach Me button below is the
    // disabled one.
    draft.ownerEmail = kBuyer;
    draft.title = "Half a book";
    draft.status = "draft";
    backend.addBook(draft);
    FakeBook live;
    live.ownerEmail = kBuyer;
    live.title = "Geology";
    live.status = "active";
    backend.addBook(live);
    show();
    // The load prompts for a review of the first course. Closing it leaves the rows alone in the
    // pictures and under the clicks.
    if (model->reviewing()) model->closeReview();
    QCoreApplication::processEvents();
    const auto rows = all("my-course-row");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0]->findChild<QAbstractButton*>("my-course-import"));
    EXPECT_TRUE(rows[0]->findChild<QAbstractButton*>("my-course-author"));
    // The revoked course offers no import button at all, while its review button is there but
    // disabled, and a label stands for the revoked state.
    EXPECT_FALSE(rows[1]->findChild<QAbstractButton*>("my-course-import"));
    EXPECT_FALSE(rows[1]->findChild<QAbstractButton*>("my-course-review")->isEnabled());
    EXPECT_TRUE(rows[1]->findChild<QLabel*>("my-course-refunded"));
    EXPECT_EQ(grabInBothAppearances(design, view, QStringLiteral("my-courses-rows")).paths.size(), 2u);
    // The author link, then Teach Me on the live book: the book, then the close.
    rows[0]->findChild<QAbstractButton*>("my-course-author")->click();
    EXPECT_EQ(authors, std::vector<std::string>{"ann_teaches"});
    std::vector<QAbstractButton*> teach;
    for (QWidget* row : all("my-book-row"))
        teach.push_back(row->findChild<QAbstractButton*>("my-book-teach"));
    ASSERT_EQ(teach.size(), 2u);
    EXPECT_FALSE(teach[0]->isEnabled());
    teach[1]->click();
    // The order counts: the book is handed over before the sheet closes, so the receiver never has
    // to ask a closed sheet which book was meant.
    EXPECT_EQ(events, (std::vector<std::string>{"teach Geology", "close"}));
}

TEST_F(MyCoursesViewTest, TheReviewSheetWithAFailureLine) {
    ownCourse("Rocks");
    backend.script("POST", "/api/courses/{id}/review", Answer::json(403, "{}"));
    show();
    ASSERT_TRUE(view->reviewSheet()) << "prompted";
    QDialog* sheet = view->reviewSheet();
    // No star has been pressed yet, and a review without stars cannot be sent.
    EXPECT_FALSE(sheet->findChild<QAbstractButton*>("review-submit")->isEnabled());
    sheet->findChild<QAbstractButton*>("review-star-3")->click();
    sheet->findChild<QAbstractButton*>("review-star-1")->click();
    // Pressing a lower star after a higher one lowers the rating; the buttons set it and do not
    // add up.
    EXPECT_EQ(model->reviewStars(), 1);
    sheet->findChild<QAbstractButton*>("review-submit")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->reviewBusy(); }, 20000));
    EXPECT_EQ(sheet->findChild<QLabel*>("review-failure")->text(), "Review not allowed (HTTP 403).");
    // The sheet and the window it opens over are heard by their titles.
    EXPECT_EQ(sheet->accessibleName(), QStringLiteral("Review \u201CRocks\u201D"));
    EXPECT_EQ(sheet->windowTitle(), sheet->accessibleName());
    EXPECT_EQ(view->accessibleName(), QStringLiteral("My Courses & Books"));

    // A refusal of 300 characters: the sheet grows until the whole text shows above the footer.
    std::string refusal;
    while (refusal.size() < 400) refusal += "Reviews open once the course was yours for a day. ";
    // The sentence is 50 characters long, so the loop above stops after 8 of them, at 400. The
    // bounded text is what the label should hold, and asking for at least 290 characters makes
    // sure it is still long enough to force the sheet to grow.
    const std::string said = BackendError::server(422, refusal).boundedMessage();
    ASSERT_GE(said.size(), 290u);
    backend.script("POST", "/api/courses/{id}/review", Answer::error(422, refusal));
    // Measured while the short 403 line is already showing, so any growth after this comes from
    // the longer text and not from a failure line appearing.
    const int before = sheet->height();
    sheet->findChild<QAbstractButton*>("review-submit")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->reviewBusy(); }, 20000));
    QCoreApplication::processEvents();
    auto* failure = sheet->findChild<QLabel*>("review-failure");
    EXPECT_EQ(failure->text().toStdString(), said);
    EXPECT_GT(sheet->height(), before);
    // heightForWidth() gives the height the wrapped text needs at the label's present width. A
    // label lower than that would be cutting off lines.
    EXPECT_GE(failure->height(), failure->heightForWidth(failure->width())) << "not squeezed";
    // Translates the widget's corner into the sheet's coordinates first, since its own geometry is
    // relative to its parent, which need not be the sheet.
    const auto inside = [&](QWidget* w) {
        return sheet->rect().contains(QRect(w->mapTo(sheet, QPoint(0, 0)), w->size()));
    };
    EXPECT_TRUE(inside(failure));
    EXPECT_TRUE(inside(sheet->findChild<QWidget*>("review-submit")));
    EXPECT_LE(failure->geometry().bottom(), sheet->findChild<QWidget*>("review-note")->geometry().top());
    grabInBothAppearances(design, sheet, QStringLiteral("course-review-long-failure"));
    // The comment field reads at the body size, at any text scale.
    auto* comment = sheet->findChild<QPlainTextEdit*>("review-comment");
    // Ends on 1.0, so the pictures taken next are at the normal text size.
    for (const double scale : {1.5, 1.0}) {
        design.accessibility().setTextScale(scale);
        QCoreApplication::processEvents();
        EXPECT_EQ(comment->font().pointSizeF(), design.font(TypographyToken::body).pointSizeF()) << scale;
    }
    EXPECT_EQ(grabInBothAppearances(design, sheet, QStringLiteral("course-review-sheet")).paths.size(), 2u);
    sheet->findChild<QAbstractButton*>("review-cancel")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->reviewing());
}

// The stars are symbols filled up to the rating; while the review is on its way, Submit shows
// the spinner alone at its own width and cannot be pressed again.
TEST_F(MyCoursesViewTest, TheStarsFollowTheRatingAndSubmitSpinsWhileBusy) {
    ownCourse("Rocks");
    backend.script("POST", "/api/courses/{id}/review", Answer::stalled());
    show();
    ASSERT_TRUE(view->reviewSheet()) << "prompted";
    QDialog* sheet = view->reviewSheet();
    // Turns the five stars into a string such as "**...", so one comparison checks which stars are
    // filled and that they are filled from the left. A star that cannot be found counts as
    // unfilled.
    const auto filled = [&] {
        std::string marks;
        for (int i = 1; i <= 5; ++i) {
            auto* star = sheet->findChild<StarButton*>(QStringLiteral("review-star-%1").arg(i));
            marks += star && star->isFilled() ? '*' : '.';
        }
        return marks;
    };
    EXPECT_EQ(filled(), ".....");
    sheet->findChild<QAbstractButton*>("review-star-4")->click();
    EXPECT_EQ(filled(), "****.");
    sheet->findChild<QAbstractButton*>("review-star-2")->click();
    // Going from 4 down to 2 has to empty the third and fourth stars again.
    EXPECT_EQ(filled(), "**...");
    EXPECT_EQ(sheet->findChild<QAbstractButton*>("review-star-1")->accessibleName(), "1 star");
    EXPECT_EQ(sheet->findChild<QAbstractButton*>("review-star-5")->accessibleName(), "5 stars");
    grabInBothAppearances(design, sheet, QStringLiteral("course-review-stars"));

    auto* submit = sheet->findChild<PlatformButton*>("review-submit");
    // Taken while the button still has its text, because the width is compared after the text has
    // given way to the spinner.
    const int idleWidth = submit->width();
    submit->click();
    // The request is now held by the server, so the busy state lasts until release() and can be
    // looked at without a race.
    ASSERT_TRUE(backend.waitForHeld(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(submit->isBusy());
    EXPECT_TRUE(submit->text().isEmpty()) << "the spinner alone";
    EXPECT_FALSE(submit->isEnabled());
    // The visible text is empty while busy, so a screen reader depends on this name staying.
    EXPECT_EQ(submit->accessibleName(), "Submit review");
    // Makes the layout settle for the busy button first. Otherwise the width read next could be
    // the old one, and the comparison would hold for no reason.
    sheet->layout()->activate();
    EXPECT_EQ(submit->width(), idleWidth);
    grabInBothAppearances(design, sheet, QStringLiteral("course-review-busy"));
    backend.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->reviewBusy(); }, 20000));
    EXPECT_FALSE(model->reviewing()) << "accepted: the sheet closes";
}

// Titles of 10 KB that look like markup are shown as the characters they are, on one line cut
// with "…", and never push the row's buttons, the "refunded" word or the review sheet's Cancel
// out of sight, at either text scale.
TEST_F(MyCoursesViewTest, HugeTitlesWithMarkupStayPlainAndKeepTheButtonsInView) {
    // Each piece is 31 characters long, so the loop ends after 331 of them at 10,261, just over 10
    // × 1024. Tags, an entity and an image would all look different if the text were taken as
    // markup.
    QString huge;
    while (huge.size() < 10 * 1024) huge += QStringLiteral("<b>Rocks</b> &amp; <img src=x> ");
    const std::string title = huge.toStdString();
    ownCourse(title);
    // The revoked copy brings in the "refunded" label, which has to fit beside the same title.
    ownCourse(title, goldenWorkspacePayload(), "revoked");
    FakeBook book;
    book.ownerEmail = kBuyer;
    book.title = title;
    book.status = "revoked";
    backend.addBook(book);
    show();
    ASSERT_TRUE(view->reviewSheet()) << "prompted";
    for (double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        design.accessibility().setTextScale(scale);
        QCoreApplication::processEvents();
        // Applies the new text scale to the positions now, before any of them is measured.
        view->layout()->activate();
        // Being visible is part of the test: a button that was hidden to make room would otherwise
        // pass by its geometry.
        const auto inside = [](QWidget* w, QWidget* row) {
            const QRect r(w->mapTo(row, QPoint(0, 0)), w->size());
            return w->isVisibleTo(row) && row->rect().contains(r);
        };
        const auto rows = all("my-course-row");
        ASSERT_EQ(rows.size(), 2u);
        for (QWidget* row : rows) {
            EXPECT_LE(row->width(), view->width());
            auto* name = row->findChild<QWidget*>("my-course-title");
            ASSERT_TRUE(name);
            // The row shows a shortened title, but the name read aloud is the whole text.
            EXPECT_EQ(name->accessibleName(), huge) << "shown as typed, markup included";
            EXPECT_TRUE(inside(name, row));
            // The revoked row has no import button, so a button that is not found is skipped here.
            // The assertion on the first row's import button below keeps that from hiding a real
            // loss.
            for (const char* button : {"my-course-author", "my-course-review", "my-course-import"})
                if (auto* b = row->findChild<QWidget*>(button)) {
                    EXPECT_TRUE(inside(b, row)) << button;
                }
        }
        ASSERT_TRUE(rows[1]->findChild<QWidget*>("my-course-refunded"));
        EXPECT_TRUE(inside(rows[1]->findChild<QWidget*>("my-course-refunded"), rows[1]));
        ASSERT_TRUE(rows[0]->findChild<QWidget*>("my-course-import"));
        auto* bookRow = view->findChild<QWidget*>("my-book-row");
        ASSERT_TRUE(bookRow);
        EXPECT_TRUE(inside(bookRow->findChild<QWidget*>("my-book-revoked"), bookRow));
        EXPECT_TRUE(inside(bookRow->findChild<QWidget*>("my-book-teach"), bookRow));

        QDialog* sheet = view->reviewSheet();
        sheet->layout()->activate();
        EXPECT_EQ(sheet->findChild<QWidget*>("review-title")->accessibleName(),
                  QStringLiteral("Review \u201C%1\u201D").arg(huge));
        EXPECT_TRUE(inside(sheet->findChild<QWidget*>("review-cancel"), sheet));
        EXPECT_TRUE(inside(sheet->findChild<QWidget*>("review-submit"), sheet));
        // Puts the scale in the picture's name, so the second round does not overwrite the
        // pictures of the first.
        const QString suffix = scale == 1.0 ? QStringLiteral("-1.0") : QStringLiteral("-1.5");
        grabInBothAppearances(design, view, QStringLiteral("my-courses-huge-titles") + suffix);
        grabInBothAppearances(design, sheet, QStringLiteral("course-review-huge-title") + suffix);
    }
    design.accessibility().setTextScale(1.0);
}

// Ten thousand licences: the rows are made a batch at a time as the reader nears the end of
// those made, never all at once.
TEST_F(MyCoursesViewTest, TenThousandLicencesAreBuiltOnlyAsTheReaderScrolls) {
    // Every licence is revoked, and revoked courses are never prompted for, so no review sheet
    // opens over the list while it is scrolled.
    constexpr int kLicences = 10000;
    SortedJson list = SortedJson::array();
    for (int i = 0; i < kLicences; ++i)
        list.push_back(SortedJson{{"status", "revoked"},
                                  {"course", SortedJson{{"id", "c" + std::to_string(i)},
                                                        {"title", "Course " + std::to_string(i)}}}});
    const std::string body = SortedJson{{"licenses", list}}.dump();
    // The route is replaced for the whole test rather than scripted once, and the handler keeps
    // its own copy of the body.
    backend.addRoute("GET", "/api/me/licenses",
                     [body](const HttpRequest&, const std::optional<std::string>&) {
                         return Answer::raw(200, body, "application/json");
                     });
    show();
    // The view model holds all ten thousand courses from the start; only the widgets are made in
    // batches.
    ASSERT_EQ(model->courses().size(), static_cast<std::size_t>(kLicences));
    const std::size_t first = all("my-course-row").size();
    EXPECT_GT(first, 0u);
    EXPECT_LE(first, 60u) << "built on first paint";
    auto* scroll = view->findChild<QScrollArea*>("my-courses-scroll");
    ASSERT_TRUE(scroll);
    std::size_t built = first;
    for (int step = 0; step < 5; ++step) {
        scroll->widget()->layout()->activate();  // the scroll range follows the rows made so far
        QCoreApplication::processEvents();
        // Jumping to the end is what asks for the next batch, and the events processed after it
        // let that batch be built.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        const std::size_t now = all("my-course-row").size();
        EXPECT_GT(now, built) << "scrolling to the end builds more";
        // Growth is bounded at each step as well as checked to happen, so a single scroll cannot
        // build the rest of the list.
        EXPECT_LE(now - built, 60u);
        built = now;
    }
    // Follows from the limits above: at most 60 rows at first and 60 for each of 5 steps make 360,
    // well under 400 and far from 10,000.
    EXPECT_LT(built, 400u);
    const auto rows = all("my-course-row");
    // Titles are numbered from 0, so with 60 rows built the last is "Course 59". A batch that
    // skipped or repeated a course would break the match.
    EXPECT_EQ(rows.back()->findChild<QWidget*>("my-course-title")->accessibleName(),
              QStringLiteral("Course %1").arg(rows.size() - 1));
}

}  // namespace
}  // namespace kelvra::test
