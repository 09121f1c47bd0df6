/*
 * Turns calls about hosted books into backend requests and reads the JSON answers into the
 * repository's types. A method builds a path and, for writes, a JSON body, sends it through the
 * shared client, then decodes the answer and passes it to the small readers at the top, which copy
 * fields out one by one and throw on the first bad one. Two methods bend this: restore turns an
 * unreadable answer into success, and query uses sendRaw because a conflict is an ordinary outcome
 * there. The only state is the client pointer, so the calls need no particular order here.
 */
#include "data/backend/backend_knowledge_api.h"

#include <utility>

#include "data/backend/backend_api_client.h"
#include "data/backend/endpoint_support.h"
#include "domain/entities/backend_error.h"
#include "shared/json_read.h"

namespace kelvra {

namespace {

using endpoint::requiredArray;
using endpoint::requireObject;
using json::optionalStrict;
using json::required;

// ---- reading answers (strict: see the class comment)

const SortedJson& requiredMember(const SortedJson& parent, std::string_view key) {
    // Treats an explicit null like an absent key. The result refers into the parent's tree, so the
    // parent must outlive its use; bookAnswer keeps the decoded answer in a local until the fields
    // are copied.
    const SortedJson* v = json::member(parent, key);
    if (!v || v->is_null()) throw JsonDecodeError("missing value for key \"" + std::string(key) + "\"");
    return *v;
}

// The fields of a Book (also the first fields of a MyBook), in their order.
void readBookFields(const SortedJson& v, KnowledgeAPI::Book& b) {
    // Checked before any member is looked up, so a list element such as 5 or "x" fails here. A
    // throw further down leaves b half filled, which does no harm because both callers drop it.
    requireObject(v);
    b.id = required<std::string>(v, "id");
    b.slug = optionalStrict<std::string>(v, "slug");
    b.title = required<std::string>(v, "title");
    b.authorName = optionalStrict<std::string>(v, "authorName");
    b.blurb = optionalStrict<std::string>(v, "blurb");
    b.coverUrl = optionalStrict<std::string>(v, "coverUrl");
    b.category = optionalStrict<std::string>(v, "category");
    b.status = required<std::string>(v, "status");
    b.chunksUploaded = optionalStrict<std::int64_t>(v, "chunksUploaded");
}

KnowledgeAPI::Book bookFrom(const SortedJson& v) {
    KnowledgeAPI::Book b;
    readBookFields(v, b);
    return b;
}

KnowledgeAPI::MyBook myBookFrom(const SortedJson& v) {
    KnowledgeAPI::MyBook b;
    readBookFields(v, b);
    // Required here although a plain Book has no such field: an entry that would pass bookFrom
    // still fails the whole myBooks call without it.
    b.role = required<std::string>(v, "role");
    b.lastUse = optionalStrict<std::string>(v, "lastUse");
    b.daysToArchive = optionalStrict<std::int64_t>(v, "daysToArchive");
    return b;
}

// An answer {"book": Book}.
KnowledgeAPI::Book bookAnswer(const std::string& data) {
    const SortedJson answer = BackendJSON::decode(data);
    requireObject(answer);
    return bookFrom(requiredMember(answer, "book"));
}

KnowledgeAPI::RetrievedPassage passageFrom(const SortedJson& v) {
    requireObject(v);
    KnowledgeAPI::RetrievedPassage p;
    p.text = required<std::string>(v, "text");
    p.score = required<double>(v, "score");
    p.index = required<std::int64_t>(v, "index");
    return p;
}

BackendPath bookPath(const std::string& bookId) {
    return BackendPath("api/books").withId(bookId);
}

// Both the kind and the status must match, so a 409 carried by an error of another kind is not
// taken for a conflict.
bool isConflict(const BackendError& e) {
    return e.kind() == BackendError::Kind::server && e.status() == 409;
}

}  // namespace

BackendKnowledgeAPI::BackendKnowledgeAPI(std::shared_ptr<BackendAPIClient> client)
    : client_(std::move(client)) {}

KnowledgeAPI::Book BackendKnowledgeAPI::createDraft(const std::string& title,
                                                    const std::optional<std::string>& authorName,
                                                    const std::optional<std::string>& blurb,
                                                    const std::optional<std::string>& category,
                                                    std::stop_token stop) {
    Json body = Json::object();
    body["title"] = title;
    // An absent optional leaves its key out of the body instead of sending null, while a present
    // but empty string is still sent as "".
    if (authorName) body["authorName"] = *authorName;
    if (blurb) body["blurb"] = *blurb;
    if (category) body["category"] = *category;
    const std::string answer = client_->send("api/books", "POST", BackendJSON::encodeExact(body), true, {},
                                             std::nullopt, endpoint::transfer(std::move(stop)));
    return bookAnswer(answer);
}

KnowledgeAPI::ChunkUploadAnswer BackendKnowledgeAPI::uploadChunks(const std::string& bookId,
                                                                  std::int64_t start,
                                                                  const std::vector<std::string>& chunks,
                                                                  const std::string& fileName, bool isFinal,
                                                                  std::stop_token stop) {
    Json body = Json::object();
    body["start"] = start;
    body["chunks"] = chunks;
    body["fileName"] = fileName;
    body["isFinal"] = isFinal;
    const std::string data =
        client_->send(bookPath(bookId).then("chunks"), "POST", BackendJSON::encodeExact(body), true, {},
                      std::nullopt, endpoint::transfer(std::move(stop)));
    const SortedJson answer = BackendJSON::decode(data);
    requireObject(answer);
    ChunkUploadAnswer out;
    out.chunksUploaded = required<std::int64_t>(answer, "chunksUploaded");
    // A missing flag reads as false, so an upload counts as activating the book only when the
    // answer says so. A flag of the wrong type still throws.
    out.activated = optionalStrict<bool>(answer, "activated").value_or(false);
    return out;
}

KnowledgeAPI::Book BackendKnowledgeAPI::getBook(const std::string& id, std::stop_token stop) {
    const std::string answer = client_->send(bookPath(id), "GET", std::nullopt, true, {}, std::nullopt,
                                             endpoint::transfer(std::move(stop)));
    return bookAnswer(answer);
}

bool BackendKnowledgeAPI::restore(const std::string& bookId, std::stop_token stop) {
    // Sent outside the try below, so a failed request reaches the caller and only trouble with
    // reading the answer is forgiven. This is the one call here that replaces the client's default
    // time-out.
    const std::string data = client_->send(bookPath(bookId).then("restore"), "POST", std::string("{}"), true,
                                           {}, kRestoreTimeout, endpoint::transfer(std::move(stop)));
    try {
        const SortedJson answer = BackendJSON::decode(data);
        requireObject(answer);
        // {"ok": false} gives false and {} gives true. {"ok": "no"} has the wrong type, throws,
        // and ends up as true in the handler.
        return optionalStrict<bool>(answer, "ok").value_or(true);
    } catch (const JsonDecodeError&) {
        return true;  // the request succeeded; only an explicit "ok": false means the book stays archived
    }
}

std::vector<KnowledgeAPI::MyBook> BackendKnowledgeAPI::myBooks(std::stop_token stop) {
    const std::string data = client_->send("api/me/books", "GET", std::nullopt, true, {}, std::nullopt,
                                           endpoint::transfer(std::move(stop)));
    const SortedJson answer = BackendJSON::decode(data);
    requireObject(answer);
    // A reference into answer, which therefore has to stay alive until the loop has copied the
    // elements.
    const SortedJson& list = requiredArray(answer, "books");
    std::vector<MyBook> books;
    books.reserve(list.size());
    for (const SortedJson& element : list) books.push_back(myBookFrom(element));
    return books;
}

KnowledgeAPI::QueryOutcome BackendKnowledgeAPI::query(const std::string& bookId, const std::string& question,
                                                      std::int64_t topK, std::stop_token stop) {
    Json body = Json::object();
    body["question"] = question;
    body["topK"] = topK;
    std::string encoded = BackendJSON::encodeExact(body);
    BackendRawAnswer answer;
    try {
        // With sendRaw a 409 can arrive either as a returned status or as a thrown server error.
        // The handler covers the thrown form and the check after it the returned one; other errors
        // pass through unchanged.
        answer = client_->sendRaw(bookPath(bookId).then("query"), "POST", std::move(encoded), true, {},
                                  endpoint::transfer(std::move(stop)));
    } catch (const BackendError& e) {
        if (isConflict(e)) return QueryOutcome::archived();
        throw;
    }
    // Both statuses are dealt with before decoding, because such an answer need not hold
    // "passages" and would otherwise surface as a JsonDecodeError.
    if (answer.status == 409) return QueryOutcome::archived();
    if (answer.status == 429) throw BackendError::rateLimited(answer.errorText);

    const SortedJson decoded = BackendJSON::decode(answer.data);
    requireObject(decoded);
    const SortedJson& list = requiredArray(decoded, "passages");
    std::vector<RetrievedPassage> passages;
    passages.reserve(list.size());
    for (const SortedJson& element : list) passages.push_back(passageFrom(element));
    // An empty list still takes this way out, so "nothing found" stays distinct from the archived
    // outcome.
    return QueryOutcome::withPassages(std::move(passages));
}

}  // namespace kelvra
