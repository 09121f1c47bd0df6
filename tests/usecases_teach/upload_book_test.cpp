// Uploading a document as a hosted book through the real client against the fake backend: the
// batches, resuming a draft, progress, retries, activation, a stop and every failure, as the
// backend receives them and as the run reports them.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <thread>

#include "domain/entities/backend_error.h"
#include "shared/task.h"
#include "support/book_upload_backend.h"
#include "support/temp_home.h"

namespace kelvra::test {
namespace {

using Kind = UploadBookUseCase::Outcome::Kind;
using Progress = UploadBookUseCase::Progress;
using std::chrono::milliseconds;

// GoogleTest builds a new fixture object for each test, so scripted answers, drafts and recordings
// don't carry over between tests. Within one test they pile up, which is why the loops call
// markRequests() before each row.
class UploadBookTest : public ::testing::Test, public BookUploadBackend {
public:
    // Runs the upload of `fileName` (written when `content` is given) to its end, with the
    // library the caller last read.
    UploadBookUseCase::Outcome upload(const std::string& fileName,
                                      std::optional<std::string> content = std::nullopt,
                                      std::vector<KnowledgeAPI::MyBook> books = {},
                                      const std::stop_token& stop = {}) {
        const auto path = folder.path() / fileName;
        // The temporary stream is destroyed at the end of this statement, so the bytes are flushed
        // and the file closed before the run starts. Without content nothing is written, and the
        // chunks come from chunkCount.
        if (content) std::ofstream(path, std::ios::binary) << *content;
        // These recordings cover the latest run only. The backend's requests and the waits are not
        // reset here; a test that uploads repeatedly has to do that itself.
        events.clear();
        progress.clear();
        libraries.clear();
        return makeUpload()->run(
            {.path = path.string(), .books = std::move(books), .chunkEstimate = chunkEstimate}, listener(),
            stop);
    }

    // The callbacks capture this and append to plain vectors without a lock, so a test that runs
    // upload() on another thread must let it end before reading them.
    UploadBookUseCase::Listener listener() {
        return {
            .library =
                [this](const std::vector<KnowledgeAPI::MyBook>& books) {
                    events.push_back("library");
                    libraries.push_back(books);
                },
            .draftCreated = [this](const KnowledgeAPI::Book& b) { events.push_back("draft " + b.title); },
            .sending =
                [this](std::int64_t estimate) { events.push_back("sending " + std::to_string(estimate)); },
            .progress =
                [this](const Progress& p) {
                    events.push_back("progress");
                    progress.push_back(p);
                    // The entry is pushed first, so the hook fires once per upload. A second call
                    // would make a hook that fulfils a promise throw. The emptiness check matters
                    // because calling an empty std::function throws too.
                    if (progress.size() == 1 && afterFirstBatch) afterFirstBatch();
                },
        };
    }

    TempDir folder;
    std::int64_t chunkEstimate = 0;
    std::vector<std::string> events;
    std::vector<Progress> progress;
    std::vector<std::vector<KnowledgeAPI::MyBook>> libraries;
    std::function<void()> afterFirstBatch;
};

// Rethrows the stored exception to test its type, so classes derived from E match as well. An
// outcome without an error, or with one of another type, gives false instead of letting an
// exception escape into the test.
template <class E>
bool endedWith(const UploadBookUseCase::Outcome& outcome) {
    try {
        if (outcome.error) std::rethrow_exception(outcome.error);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST_F(UploadBookTest, BatchesOfSixtyFourAndTheLastOnce) {
    struct Row {
        const char* name;
        int chunks;
        std::optional<std::size_t> draftHolds;  // an unfinished draft of the same file
        std::vector<Batch> sent;
    };
    // A batch reads as start, count, last. 130 chunks split into 64 + 64 + 2, and the 2 carry the
    // last flag. Exactly 64 go out as an ordinary full batch, so an empty batch must follow to
    // close the upload. A draft holding 100 starts at 100 with the remaining 30; one holding 500
    // has nothing left to receive and gets an empty last batch at 500.
    const std::vector<Row> rows = {
        {"130 chunks", 130, std::nullopt, {{0, 64, false}, {64, 64, false}, {128, 2, true}}},
        {"exactly 64", 64, std::nullopt, {{0, 64, false}, {64, 0, true}}},
        {"resume 100 of 130", 130, 100, {{100, 30, true}}},
        {"the backend holds more than the document", 130, 500, {{500, 0, true}}},
        {"no chunk at all", 0, std::nullopt, {{0, 0, true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // From here batches() and draftsCreated() count this row alone; otherwise the requests of
        // earlier rows would be compared too.
        markRequests();
        chunkCount = row.chunks;
        const std::string title = std::string("Botany ") + row.name;
        if (row.draftHolds) addDraft(title, *row.draftHolds);
        const auto outcome = upload(title + ".txt");
        EXPECT_EQ(batches(), row.sent);
        EXPECT_EQ(draftsCreated(), row.draftHolds ? 0u : 1u);
        ASSERT_EQ(outcome.kind, Kind::live);
        ASSERT_TRUE(outcome.book);
        EXPECT_EQ(outcome.book->status, "active") << "the book read back";
        EXPECT_EQ(outcome.chunksUploaded, outcome.book->chunksUploaded);
        // The requests carry the file name with its extension, while the book title has none. A
        // body that cannot be parsed becomes an empty object and shows up as a mismatch.
        for (const auto& r : chunkRequests())
            EXPECT_EQ(json::parse(r.body).value_or(Json::object()).value("fileName", ""), title + ".txt");
    }
    // A real file of fewer than 40 characters: one empty last batch.
    markRequests();
    // A negative count switches the made-up chunks off, so the 19 characters written below are
    // really read.
    chunkCount = -1;
    EXPECT_EQ(upload("short.txt", "Too short to chunk.").kind, Kind::live);
    EXPECT_EQ(batches(), (std::vector<Batch>{{0, 0, true}}));
}

TEST_F(UploadBookTest, WhatTheRunReportsOnTheWay) {
    chunkCount = 200;
    chunkEstimate = 150;
    const auto outcome = upload("Botany.txt");
    EXPECT_EQ(events, (std::vector<std::string>{"library", "draft Botany", "sending 150", "progress",
                                                "progress", "progress"}));
    // 200 chunks make three full batches and a last one of 8, which reports no progress. The
    // fraction is sent / (sent + 64): 64/128, 128/192, 192/256. The total is the larger of the
    // estimate and sent + 64, so 150 holds at first and then grows to 192 and 256.
    EXPECT_EQ(progress, (std::vector<Progress>{{64, 0.5, 150}, {128, 128.0 / 192.0, 192}, {192, 0.75, 256}}));
    EXPECT_EQ(outcome.kind, Kind::live);
    EXPECT_EQ(outcome.chunksUploaded, 200);
}

TEST_F(UploadBookTest, RetriesWaitTwoThenFiveSecondsAndTheLastBatchGoesOnce) {
    chunkCount = 70;
    // Two failures use up the first two attempts at the first batch; the third reaches the
    // backend's normal answer. The same 64 chunks are therefore posted three times before the last
    // 6.
    backend.script("POST", "/api/books/{id}/chunks", Answer::error(500, "Busy"), 2);
    EXPECT_EQ(upload("Botany.txt").kind, Kind::live);
    EXPECT_EQ(batches(), (std::vector<Batch>{{0, 64, false}, {0, 64, false}, {0, 64, false}, {64, 6, true}}));
    EXPECT_EQ(waits, (std::vector<milliseconds>{std::chrono::seconds(2), std::chrono::seconds(5)}));

    struct Row {
        const char* name;
        int chunks;
        std::size_t failures;
        std::size_t posts;
    };
    // With 70 chunks, three failures exhaust the first batch and the remaining 6 are never posted.
    // With 10 chunks the only batch is the last one, which is not repeated, so a single failure
    // ends the run. Each row consumes exactly the failures it scripts, leaving none for the next.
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
        const auto outcome = upload(std::string(row.name) + ".txt");
        EXPECT_EQ(outcome.kind, Kind::failed);
        EXPECT_TRUE(endedWith<BackendError>(outcome));
        EXPECT_EQ(batches().size(), row.posts);
    }
}

TEST_F(UploadBookTest, ActivationAndReadingTheBookBack) {
    chunkCount = 3;
    backend.script("POST", "/api/books/{id}/chunks",
                   Answer::json(200, R"({"chunksUploaded":3,"activated":false})"));
    EXPECT_EQ(upload("Botany.txt").kind, Kind::notActivated);

    // Live, but the book cannot be read back.
    backend.script("GET", "/api/books/{id}", Answer::error(500, "down"));
    // A new title keeps this run away from the unactivated Botany draft. The count of 3 must
    // survive although there is no book to take it from.
    const auto outcome = upload("Zoology.txt");
    EXPECT_EQ(outcome.kind, Kind::live);
    EXPECT_FALSE(outcome.book);
    EXPECT_EQ(outcome.chunksUploaded, 3);
}

TEST_F(UploadBookTest, ADraftThatCannotBeMadeSendsNothing) {
    struct Row {
        const char* name;
        Answer answer;
        bool backendError;
    };
    // The third answer has status 200 but lacks most of the book, so the run still ends as
    // noDraft, though with an error that is not a BackendError.
    const std::vector<Row> rows = {
        {"refused", Answer::error(422, "Title taken"), true},
        {"rate limited", Answer::rateLimited("Slow"), true},
        {"unreadable answer", Answer::json(200, R"({"book":{"id":5}})"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        markRequests();
        chunkCount = 3;
        backend.script("POST", "/api/books", row.answer);
        const auto outcome = upload("Botany.txt");
        EXPECT_EQ(outcome.kind, Kind::noDraft);
        EXPECT_EQ(endedWith<BackendError>(outcome), row.backendError);
        EXPECT_TRUE(batches().empty());
        EXPECT_EQ(events, (std::vector<std::string>{"library"}));
    }
}

TEST_F(UploadBookTest, ADocumentThatFailsHalfWaySendsNoLastBatch) {
    chunkCount = 100;
    // Reading breaks after one full batch with 6 chunks pending. Those must be dropped: sent as
    // the last batch, they would make a truncated book live.
    unreadableAfter = 70;
    const auto outcome = upload("Botany.txt");
    EXPECT_EQ(outcome.kind, Kind::unreadable);
    EXPECT_TRUE(endedWith<DocumentExtractError>(outcome));
    EXPECT_EQ(batches(), (std::vector<Batch>{{0, 64, false}}));
}

TEST_F(UploadBookTest, AStopSendsNoLastBatch) {
    chunkCount = 100;
    holdAfter = 70;  // one full batch, then the reading waits
    std::stop_source stop;
    std::promise<void> firstBatch;
    afterFirstBatch = [&] { firstBatch.set_value(); };
    auto sent = firstBatch.get_future();
    // std::launch::async is required: a deferred task would not start until run.get(), and
    // sent.wait() would block forever.
    auto run = std::async(std::launch::async,
                          [&] { return upload("Botany.txt", std::nullopt, {}, stop.get_token()); });
    // Stopping before the first batch has been reported could leave no batch at all, and the
    // expectation below would depend on timing.
    sent.wait();
    stop.request_stop();
    // Cancellation leaves run() as an exception, not as an outcome, and get() rethrows it here. It
    // also waits for the thread to end, so the checks below read settled data.
    EXPECT_THROW(run.get(), CancellationError);
    EXPECT_TRUE(gate.stopSeen()) << "the reading is stopped";
    EXPECT_EQ(batches(), (std::vector<Batch>{{0, 64, false}}));
}

// ---- finding the draft to continue

TEST_F(UploadBookTest, ADraftWhoseTitleHasADotIsContinued) {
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
    // Both stems ignore case, spaces and punctuation, so they match across "_" and "(2)". Letters
    // are lowered but not respelled: "straße" and "strasse" stay different, which is why the third
    // row expects no match.
    const std::vector<Row> stems = {
        {"My Book (2).PDF", "My Book (2)", true},
        {"Notes 1.2.txt", "Notes 1.2", true},
        {"Ünïcode Straße.md", "ünïcode-STRASSE", false},
        {"Ünïcode Straße.md", "ÜNÏCODE straße", true},
        {"книга 1.rtf", "Книга_1", true},
        {"README", "readme", true},
    };
    for (const auto& s : stems)
        EXPECT_EQ(UploadBookUseCase::fileStem(s.file) == UploadBookUseCase::titleStem(s.title), s.same)
            << s.file;
    EXPECT_EQ(UploadBookUseCase::fileStem("My Book (2).PDF"), "mybook2");
}

TEST_F(UploadBookTest, StartingTheSameFileAgainContinuesTheUpload) {
    addDraft("Another book", 3, "active");
    const auto shown = knowledge->myBooks();  // the library the caller read before the first attempt
    ASSERT_EQ(shown.size(), 1u);
    chunkCount = 100;
    // Scripted answers are used in order: the first post gets the route's normal answer and stores
    // 64 chunks, the second fails. As that is the last batch it is not retried, and the draft
    // stays at 64 of 100.
    backend.script("POST", "/api/books/{id}/chunks", Answer::routeOwn());
    backend.script("POST", "/api/books/{id}/chunks", Answer::error(500, "Boom"));  // the last batch
    EXPECT_EQ(upload("Botany.txt", std::nullopt, shown).kind, Kind::failed);

    markRequests();
    // The list passed in is still the old one without the draft, so resuming at 64 proves that the
    // run read the library again.
    EXPECT_EQ(upload("Botany.txt", std::nullopt, shown).kind, Kind::live);
    EXPECT_EQ(draftsCreated(), 0u) << "the draft of the first attempt is found";
    EXPECT_EQ(batches(), (std::vector<Batch>{{64, 36, true}}));
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(libraries[0].size(), 2u) << "the library as it is now";
}

TEST_F(UploadBookTest, ALibraryThatCannotBeReadIsLookedForInTheCallersList) {
    const std::string id = addDraft("Botany", 30);
    // This must come before the failure is scripted, or this read would receive the error instead
    // of the run's own.
    const auto shown = knowledge->myBooks();
    chunkCount = 40;
    backend.script("GET", "/api/me/books", Answer::error(500, "down"));
    EXPECT_EQ(upload("Botany.txt", std::nullopt, shown).kind, Kind::live);
    EXPECT_EQ(draftsCreated(), 0u);
    EXPECT_EQ(batches(), (std::vector<Batch>{{30, 10, true}}));
    // A failed read does not call the library listener, so the caller is not handed an old list as
    // if it were new.
    EXPECT_TRUE(libraries.empty());
    EXPECT_EQ(backend.book(id)->status, "active");
}

}  // namespace
}  // namespace kelvra::test
