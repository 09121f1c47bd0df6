// One board of 2,000 concepts whose course document is above 4 MB: the course export (every
// concept through a media resolver, as publishing with media does), then the publish, which takes
// the chunked route, against the fake backend on loopback whose piece and assemble routes only
// count bytes. Beside it, a plain JSON dump of the same concepts. Counters: the document's size
// and the number of pieces sent.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "data/backend/backend_api_client.h"
#include "data/backend/curl_backend_transport.h"
#include "data/backend/publish_endpoints.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/services/workspace/export_service.h"
#include "shared/json.h"
#include "shared/json_read.h"
#include "support/bench_store.h"
#include "support/fake_backend_server.h"
#include "support/in_memory_key_store.h"

namespace kelvra::bench {
namespace {

struct CourseStore {
    TempStore store;
    std::shared_ptr<SqliteGraphRepository> graphs = std::make_shared<SqliteGraphRepository>(store.controller);
    std::shared_ptr<SqliteNodeRepository> nodes = std::make_shared<SqliteNodeRepository>(store.controller);
    ExportService exporter{
        graphs, nodes, std::make_shared<SqliteChatRepository>(store.controller),
        std::make_shared<SqliteNoteRepository>(store.controller),
        ExportService::Options{.loadSettings = {}, .clock = {}, .trace = [](std::string_view) {}}};
    Uuid graphId;
    std::vector<NodeInfo> concepts;

    CourseStore() {
        // 600 bytes of the generator's content and about 1,800 more per concept.
        const std::string more(1800, 'x');
        concepts = makeBushyBoard(0, boardStart(),
                                  [&](NodeInfo& n, int) { n.content = n.content.value_or("") + more; });
        for (const auto& n : concepts) nodes->create(n);
        const auto board = KnowledgeGraphInfo::makeNew(concepts.front().id, "Course", boardStart());
        graphs->createGraph(board);
        graphId = board.id;
    }
};

struct CountingBackend {
    test::FakeBackendServer backend;
    std::size_t pieces = 0;
    std::shared_ptr<test::InMemoryKeyStore> keys = std::make_shared<test::InMemoryKeyStore>();
    std::shared_ptr<BackendAPIClient> client;

    CountingBackend() {
        backend.addRoute("POST", "/api/courses/upload/chunk",
                         [this](const test::HttpRequest&, const std::optional<std::string>&) {
                             ++pieces;
                             return test::Answer::json(200, R"({"ok":true})");
                         });
        backend.addRoute("POST", "/api/courses/upload/assemble",
                         [](const test::HttpRequest&, const std::optional<std::string>&) {
                             return test::Answer::json(
                                 200, R"({"course":{"id":"c1","status":"pending_review"},"updated":false})");
                         });
        test::FakeAccount seller;
        seller.email = "seller@example.com";
        seller.password = "pw";
        backend.addAccount(seller);
        const auto tokens = backend.issueTokens(seller.email);
        client = std::make_shared<BackendAPIClient>(backend.baseUrl(), keys,
                                                    std::make_shared<CurlBackendTransport>());
        client->setActiveAccount(seller.email);
        client->setTokens(tokens.access, tokens.refresh);
    }
};

// The course document, every concept passed through a resolver that keeps it as it is.
std::string exportCourse(const CourseStore& course) {
    return course.exporter.exportCourseJSON(course.graphId, true, [](const NodeInfo& n) { return n; });
}

void BM_CourseExport(benchmark::State& state) {
    CourseStore course;
    std::size_t bytes = 0;
    for (auto _ : state) bytes = exportCourse(course).size();
    state.counters["document_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_CourseExport)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Export and chunked publish together, as one publish run does on its worker.
void BM_CourseExportAndChunkedPublish(benchmark::State& state) {
    CourseStore course;
    CountingBackend server;
    PublishEndpoints endpoints(server.client);
    CourseListing listing;
    listing.title = "Course";
    listing.priceCents = 1999;
    listing.sourceBoardUUID = course.graphId.toString();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string document = exportCourse(course);
        bytes = document.size();
        const PublishResult result = endpoints.publishCourse(listing, document);
        if (!result.courseId) state.SkipWithError("the publish failed");
    }
    state.counters["document_MB"] = double(bytes) / 1e6;
    state.counters["pieces_per_run"] = double(server.pieces) / double(state.iterations());
    if (bytes <= PublishEndpoints::kSingleRequestBoardBytes)
        state.SkipWithError("the document is not above 4 MB");
}
BENCHMARK(BM_CourseExportAndChunkedPublish)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The same concepts written as a plain JSON array, for comparison.
void BM_PlainJSONDump(benchmark::State& state) {
    CourseStore course;
    std::size_t bytes = 0;
    for (auto _ : state) {
        Json all = Json::array();
        for (const auto& n : course.concepts)
            all.push_back(
                Json{{"id", n.id.toString()}, {"title", n.title}, {"content", n.content.value_or("")}});
        bytes = all.dump().size();
    }
    state.counters["document_MB"] = double(bytes) / 1e6;
}
BENCHMARK(BM_PlainJSONDump)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace kelvra::bench
BENCHMARK_MAIN();
