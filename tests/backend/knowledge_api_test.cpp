// The hosted-book client against the fake backend: what each request carries, how each answer
// is read, and how failures and the archived state reach the caller.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/backend/backend_knowledge_api.h"
#include "shared/json_read.h"
#include "support/backend_fixture.h"

namespace kelvra::test {
namespace {

// Drives BackendKnowledgeAPI through a signed-in client and compares both directions: the requests
// the fake backend or the transport recorded, and the value or exception the caller gets. Most
// tests loop over a table, scripting an answer for a route, making one call and matching the
// result against an optional whose empty state stands for a throw. Calls that find no scripted
// answer waiting reach the fake's own routes, which work on the books added to it, so scripts have
// to be set before the call they are meant for. The label test at the end needs no backend.
class KnowledgeAPITest : public BackendClientTest {
protected:
    // Signing in as kAnn here matters twice: requests carry a token, and the books made by addBook
    // belong to the account that asks for them.
    KnowledgeAPITest() { signIn(kAnn); }

    // The deleter does nothing because the fixture keeps ownership of the client. The returned
    // object must therefore not outlive the test, and a normal shared_ptr here would delete the
    // client a second time.
    BackendKnowledgeAPI books() {
        return BackendKnowledgeAPI(std::shared_ptr<BackendAPIClient>(client.get(), [](BackendAPIClient*) {}));
    }

    // Puts the book straight into the fake, so no request is logged and a test can start from any
    // status without going through an upload. Returns the id under which the backend stored it.
    std::string addBook(std::string status, std::vector<FakePassage> passages = {}) {
        FakeBook book;
        book.ownerEmail = kAnn;
        book.title = "Botany";
        book.status = std::move(status);
        book.passages = std::move(passages);
        return backend.addBook(book);
    }

    // The body of the only request sent to `path`, as JSON.
    Json onlyBody(std::string_view method, std::string_view path) {
        const auto sent = backend.requests(method, path);
        // EXPECT does not stop the helper, so the empty case needs its own return below before
        // front() is used. A body that does not parse becomes a default Json, which then fails the
        // caller's comparison.
        EXPECT_EQ(sent.size(), 1u) << path;
        if (sent.empty()) return {};
        return json::parse(sent.front().body).value_or(Json());
    }

    static constexpr const char* kAnn = "ann@x.io";
};

TEST_F(KnowledgeAPITest, UploadsABookAndQueriesIt) {
    BackendKnowledgeAPI api = books();

    const KnowledgeAPI::Book draft = api.createDraft("Botany", std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(onlyBody("POST", "/api/books"), (Json{{"title", "Botany"}}))
        << "only the title when nothing else is given";
    EXPECT_EQ(draft.title, "Botany");
    EXPECT_EQ(draft.status, "draft");
    EXPECT_EQ(draft.chunksUploaded, 0);

    // The second argument is the position of the first chunk in the whole book. Two chunks from 0
    // bring the count to 2, so the next call starts at 2 and its single chunk makes 3. The final
    // flag on that call is what turns the draft active.
    const auto first = api.uploadChunks(draft.id, 0, {"Roots hold.", "Leaves feed."}, "botany.md", false);
    const auto last = api.uploadChunks(draft.id, 2, {"Seeds travel."}, "botany.md", true);
    EXPECT_EQ(first, (KnowledgeAPI::ChunkUploadAnswer{2, false}));
    EXPECT_EQ(last, (KnowledgeAPI::ChunkUploadAnswer{3, true}));
    const auto uploads = backend.requests("POST", "/api/books/" + draft.id + "/chunks");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(
        json::parse(uploads[1].body).value_or(Json()),
        (Json{{"start", 2}, {"chunks", {"Seeds travel."}}, {"fileName", "botany.md"}, {"isFinal", true}}));

    // Read back from the backend, because the draft returned by createDraft is a snapshot that the
    // uploads do not update.
    const KnowledgeAPI::Book live = api.getBook(draft.id);
    EXPECT_EQ(live.status, "active");
    EXPECT_EQ(live.chunksUploaded, 3);

    const auto library = api.myBooks();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].id, draft.id);
    EXPECT_EQ(library[0].role, "owner");
    EXPECT_EQ(library[0].lifecycleLabel(), "Live");

    // Three chunks are stored and topK is 2, so two passages come back. The fake hands out the
    // first ones in upload order with falling scores and does not search, which is why the seeds
    // passage is absent from the expected answer.
    const auto outcome = api.query(draft.id, "How do seeds travel?", 2);
    EXPECT_EQ(onlyBody("POST", "/api/books/" + draft.id + "/query"),
              (Json{{"question", "How do seeds travel?"}, {"topK", 2}}));
    EXPECT_EQ(outcome,
              KnowledgeAPI::QueryOutcome::withPassages({{"Roots hold.", 0.9, 0}, {"Leaves feed.", 0.85, 1}}));

    // Walks the transport's log instead of one route's, so a call added to this test is checked
    // for its token as well.
    for (const auto& request : transport->sent()) {
        EXPECT_NE(request.headers.end(),
                  std::find_if(request.headers.begin(), request.headers.end(),
                               [](const auto& h) { return h.first == "Authorization"; }))
            << request.url << " is authenticated";
    }
}

TEST_F(KnowledgeAPITest, CreateDraftSendsTheOptionalKeysGiven) {
    // The third argument stays empty between two given ones. It has to leave no key at all in the
    // body, not a null, and must not shift the value after it.
    books().createDraft("Botany", std::string("Ada"), std::nullopt, std::string("Science"));
    EXPECT_EQ(onlyBody("POST", "/api/books"),
              (Json{{"title", "Botany"}, {"authorName", "Ada"}, {"category", "Science"}}));
}

TEST_F(KnowledgeAPITest, ReadsBookAnswersStrictly) {
    // A stored book supplies the id for the path, while the scripted bodies speak of "b-1". A
    // match with the expected book thus proves that the fields come from the answer.
    const std::string id = addBook("active");
    const std::string path = "/api/books/{id}";
    struct Row {
        const char* name;
        std::string body;
        std::optional<KnowledgeAPI::Book> book;  // none: a decoding error
    };
    KnowledgeAPI::Book full{"b-1",     "botany", "Botany", "Ada", "Plants", "https://c/1.png",
                            "Science", "active", 4};
    // A missing chunksUploaded stays nullopt and is not turned into 0, so a caller can tell an
    // unknown count from an empty book.
    KnowledgeAPI::Book bare{"b-1",        std::nullopt, "Botany", std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, "draft",  std::nullopt};
    // The rows separate three cases: an unknown key is ignored, an optional field may be null or
    // missing, and a present field of the wrong type fails the whole book even when it is
    // optional. Text "4" is not converted to the number 4.
    const std::vector<Row> rows = {
        {"every field",
         R"({"book":{"id":"b-1","slug":"botany","title":"Botany","authorName":"Ada","blurb":"Plants",)"
         R"("coverUrl":"https://c/1.png","category":"Science","status":"active","chunksUploaded":4,"extra":1}})",
         full},
        {"optional fields null or missing",
         R"({"book":{"id":"b-1","title":"Botany","status":"draft","slug":null}})", bare},
        {"no status", R"({"book":{"id":"b-1","title":"Botany"}})", std::nullopt},
        {"status null", R"({"book":{"id":"b-1","title":"Botany","status":null}})", std::nullopt},
        {"count as text", R"({"book":{"id":"b-1","title":"Botany","status":"draft","chunksUploaded":"4"}})",
         std::nullopt},
        {"optional of the wrong type", R"({"book":{"id":"b-1","title":"Botany","status":"draft","slug":7}})",
         std::nullopt},
        {"no book", R"({"id":"b-1","title":"Botany","status":"draft"})", std::nullopt},
        {"not JSON", "<html>Bad gateway</html>", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("GET", path, Answer::json(200, row.body));
        // Stays empty when getBook throws, so the comparison with row.book also covers the failing
        // rows.
        std::optional<KnowledgeAPI::Book> got;
        EXPECT_EQ(outcomeOf([&] { got = books().getBook(id); }).decodeError, !row.book.has_value());
        EXPECT_EQ(got, row.book);
    }
}

TEST_F(KnowledgeAPITest, ReadsUploadAnswers) {
    const std::string id = addBook("draft");
    struct Row {
        const char* name;
        std::string body;
        std::optional<KnowledgeAPI::ChunkUploadAnswer> answer;  // none: a decoding error
    };
    // Only the count is required. A missing or null activated reads as false, but a value of
    // another type is an error and not a false.
    const std::vector<Row> rows = {
        {"without activated", R"({"chunksUploaded":12})", KnowledgeAPI::ChunkUploadAnswer{12, false}},
        {"activated null", R"({"chunksUploaded":12,"activated":null})",
         KnowledgeAPI::ChunkUploadAnswer{12, false}},
        {"activated", R"({"chunksUploaded":40,"activated":true})", KnowledgeAPI::ChunkUploadAnswer{40, true}},
        {"no count", R"({"activated":true})", std::nullopt},
        {"activated as text", R"({"chunksUploaded":12,"activated":"yes"})", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("POST", "/api/books/{id}/chunks", Answer::json(200, row.body));
        std::optional<KnowledgeAPI::ChunkUploadAnswer> got;
        // The final flag is true in each row, yet the first two expect activated to be false: the
        // client reports what the backend answered and does not infer activation from its own
        // request.
        EXPECT_EQ(outcomeOf([&] { got = books().uploadChunks(id, 0, {"a"}, "f.txt", true); }).decodeError,
                  !row.answer.has_value());
        EXPECT_EQ(got, row.answer);
    }
}

TEST_F(KnowledgeAPITest, MyBooksFailsWholeOnOneBadBook) {
    struct Row {
        const char* name;
        std::string body;
        std::optional<std::size_t> count;  // none: a decoding error
    };
    const std::string good = R"({"id":"b-1","title":"A","status":"active","role":"owner","daysToArchive":3})";
    // The count is optional so that an empty library, 0, stays distinct from a failed read. In the
    // failing rows with a list the first book is good, which shows that the readable part is not
    // returned on its own.
    const std::vector<Row> rows = {
        {"empty list", R"({"books":[]})", 0},
        {"two books",
         R"({"books":[)" + good + R"(,{"id":"b-2","title":"B","status":"archived","role":"reader"}]})", 2},
        {"a book without role", R"({"books":[)" + good + R"(,{"id":"b-2","title":"B","status":"active"}]})",
         std::nullopt},
        {"a book that is not an object", R"({"books":[)" + good + R"(,"b-2"]})", std::nullopt},
        {"no list", R"({})", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("GET", "/api/me/books", Answer::json(200, row.body));
        std::optional<std::size_t> got;
        EXPECT_EQ(outcomeOf([&] { got = books().myBooks().size(); }).decodeError, !row.count.has_value());
        EXPECT_EQ(got, row.count);
    }
    // The loop looked at sizes only. This reads one element's fields: daysToArchive is taken from
    // the body, and lastUse, which the body lacks, stays nullopt.
    backend.script("GET", "/api/me/books", Answer::json(200, R"({"books":[)" + good + "]}"));
    const auto library = books().myBooks();
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0].daysToArchive, 3);
    EXPECT_EQ(library[0].lastUse, std::nullopt);
}

TEST_F(KnowledgeAPITest, RestoreIsFalseOnlyWhenTheBackendSaysSo) {
    const std::string id = addBook("archived");
    struct Row {
        const char* name;
        Answer answer;
        std::optional<bool> restored;  // none: it throws
    };
    // An explicit false is the single answer that means not restored. Null, a missing key, an
    // unreadable body and an empty one count as success because the status was 2xx; a failing
    // status throws.
    const std::vector<Row> rows = {
        {"ok false", Answer::json(200, R"({"ok":false})"), false},
        {"ok true", Answer::json(200, R"({"ok":true})"), true},
        {"ok null", Answer::json(200, R"({"ok":null})"), true},
        {"empty object", Answer::json(200, "{}"), true},
        {"not JSON", Answer::notJson(), true},
        {"empty body", Answer::emptySuccess(), true},
        {"server error", Answer::error(500, "Index rebuild failed"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        backend.script("POST", "/api/books/{id}/restore", row.answer);
        std::optional<BackendError> error;
        std::optional<bool> restored;
        // Catches BackendError alone, so an exception of another type, such as a decoding error
        // from the unreadable body, would escape and fail the test.
        try {
            restored = books().restore(id);
        } catch (const BackendError& e) {
            error = e;
        }
        EXPECT_EQ(restored, row.restored);
        // The condition tests whether the optional holds a value, not the value itself. The "ok
        // false" row holds false and so still expects no error.
        EXPECT_EQ(error, row.restored ? std::nullopt
                                      : std::optional(BackendError::server(500, "Index rebuild failed")));
    }
    // The scripted answers are used up by the loop, so this call reaches the fake's route and
    // really changes the book's status.
    EXPECT_TRUE(books().restore(id)) << "the route's own answer";
    EXPECT_EQ(backend.book(id)->status, "active");

    const auto sent = backend.requests("POST", "/api/books/" + id + "/restore");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().body, "{}");
    // Restoring gets a timeout of five minutes, 300000 ms. Looking at back() works because the
    // restore above is the last request sent; a client call added in between would break this
    // check.
    EXPECT_EQ(transport->sent().back().timeout, std::chrono::milliseconds(300000));
}

TEST_F(KnowledgeAPITest, QueryOutcomes) {
    // The scores 0.2, 0.9, 0.5 are in no sorted order, and neither are the indexes, so a client
    // that reordered the passages would be noticed.
    const std::string id = addBook("active", {{"third", 0.2, 7}, {"first", 0.9, 2}, {"second", 0.5, 4}});
    using QO = KnowledgeAPI::QueryOutcome;
    struct Row {
        const char* name;
        std::optional<Answer> answer;  // none: the route's own
        std::optional<QO> outcome;     // none: it throws `error`, or fails to decode when no error is given
        std::optional<BackendError> error;
    };
    // A 409 is an ordinary result here, the archived outcome, while 429 and 500 throw with the
    // backend's text. An empty list is also a result and must not be confused with a missing
    // passages key, which fails to decode. The integer score 1 is accepted as 1.0.
    const std::vector<Row> rows = {
        {"passages in the backend's order",
         std::nullopt,
         QO::withPassages({{"third", 0.2, 7}, {"first", 0.9, 2}, {"second", 0.5, 4}}),
         {}},
        {"an empty list", Answer::json(200, R"({"passages":[]})"), QO::withPassages({}), {}},
        {"409", Answer::conflict("This book is archived"), QO::archived(), {}},
        {"another 2xx reads as 200",
         Answer::json(201, R"({"passages":[{"text":"t","score":1,"index":0}]})"),
         QO::withPassages({{"t", 1.0, 0}}),
         {}},
        {"429", Answer::rateLimited("Slow down"), std::nullopt, BackendError::rateLimited("Slow down")},
        {"500", Answer::error(500, "boom"), std::nullopt, BackendError::server(500, "boom")},
        {"a passage without a score",
         Answer::json(200, R"({"passages":[{"text":"t","index":0}]})"),
         std::nullopt,
         {}},
        {"no passages key", Answer::json(200, R"({"results":[]})"), std::nullopt, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without a script the fake answers from its stored passages; topK is 6 and three are
        // stored, so all three return.
        if (row.answer) backend.script("POST", "/api/books/{id}/query", *row.answer);
        std::optional<QO> got;
        const Outcome outcome = outcomeOf([&] { got = books().query(id, "Why?", 6); });
        EXPECT_EQ(got, row.outcome);
        EXPECT_EQ(outcome.backend, row.error);
        // A row with neither an outcome nor an error expects a decoding failure, which spares the
        // table a fourth column.
        EXPECT_EQ(outcome.decodeError, !row.outcome && !row.error);
    }

    // Changes the stored book behind the client's back, to show that the scripted 409 above
    // matches what the route does for an archived book.
    backend.setBookStatus(id, "archived");
    EXPECT_EQ(books().query(id, "Why?", 6), QO::archived()) << "the route's own 409";
}

TEST_F(KnowledgeAPITest, BookIdsAreOnePathSegment) {
    FakeBook odd;
    odd.id = "a/../b";
    odd.ownerEmail = kAnn;
    odd.title = "Odd";
    odd.status = "active";
    backend.addBook(odd);

    EXPECT_EQ(books().getBook("a/../b").title, "Odd") << "the whole id reaches the backend as one segment";
    // Both slashes are escaped, so "a/../b" travels as "a%2F..%2Fb". Left raw, the dots could be
    // resolved as a path and lead to book "b".
    EXPECT_EQ(backend.requests("GET", "/api/books/a%2F..%2Fb").size(), 1u);

    const std::size_t before = backend.requestCount();
    // Escaping cannot help with these ids: dots have no reserved meaning to escape, and an empty
    // id leaves no segment at all. They are refused before sending instead.
    for (const std::string id : {"", ".", ".."}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(backendErrorOf([&] { books().query(id, "q", 6); }), BackendError::invalidRequest());
        EXPECT_EQ(backendErrorOf([&] { books().restore(id); }), BackendError::invalidRequest());
    }
    EXPECT_EQ(backend.requestCount(), before) << "nothing is sent for an id that would name another resource";
}

TEST_F(KnowledgeAPITest, TextThatIsNotUTF8IsRefusedUnsent) {
    const std::string id = addBook("active");
    const std::size_t before = backend.requestCount();
    // The byte 0xff occurs in no valid UTF-8 text, so the question cannot be written as JSON. The
    // caller gets an error instead of a silently altered question.
    EXPECT_EQ(backendErrorOf([&] { books().query(id, "bad \xff byte", 6); }), BackendError::invalidRequest());
    EXPECT_EQ(backend.requestCount(), before);
}

TEST(MyBookLabel, NamesEachStatus) {
    // Matching is exact and case-sensitive: "active" becomes "Live" but "Active" stays as it is. A
    // status without a label of its own is shown with each word capitalised and the rest lowered,
    // so "IN REVIEW" gives "In Review". This has to work beyond ASCII, as the accented first
    // letter shows, and an empty status stays empty.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"active", "Live"},
        {"draft", "Half uploaded"},
        {"archived", "Archived"},
        {"hidden", "Hidden"},
        {"revoked", "Revoked"},
        {"Active", "Active"},
        {"in review", "In Review"},
        {"IN REVIEW", "In Review"},
        {"ébauche finale", "Ébauche Finale"},
        {"", ""},
    };
    for (const auto& [status, label] : rows) {
        KnowledgeAPI::MyBook book;
        book.status = status;
        EXPECT_EQ(book.lifecycleLabel(), label) << status;
    }
}

}  // namespace
}  // namespace kelvra::test
