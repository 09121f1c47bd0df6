/*
 * Builds a complete publishing model for a test, joined to a fake server, a scripted provider and
 * an in-memory store, and offers helpers that drive it and wait for its signals. A test adds a
 * board, queues provider replies or server answers, opens the sheet and perhaps publishes, then
 * checks the model's state, the server's recorded requests and the log. The provider and the log
 * lock their records, because pool workers write them while the test thread reads. The use cases
 * borrow the clock and reach some members through the fixture itself, so the fixture has to
 * outlive the work on its pool.
 */
#pragma once

// The export model's publishing half over a real in-memory store, the real backend client talking
// to the fake backend on 127.0.0.1 (signed in as a seller with payouts on), a scripted AI
// provider, an in-memory key store, a fake poster generator, a thread-safe log and media folders
// in the test's own home.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QtTest/QTest>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "data/backend/backend_api_client.h"
#include "data/backend/backend_course_publishing.h"
#include "data/backend/curl_backend_transport.h"
#include "data/services/workspace/export_course_source.h"
#include "domain/repositories/ai_provider.h"
#include "domain/usecases/course_poster_use_case.h"
#include "domain/usecases/publish_course_use_case.h"
#include "export/export_fixture.h"
#include "presentation/viewmodels/publishing/course_publishing_model.h"
#include "support/fake_backend_server.h"
#include "support/in_memory_key_store.h"
#include "support/manual_timers.h"
#include "support/task_waits.h"

namespace kelvra::test {

// Answers drafts from a queue (an empty queue: an empty reply; a reply "!throw": an error) and
// records every request; it notes how many drafts ran at the same time.
class DraftingProvider final : public AIProvider {
public:
    // What validateAPIKey() answers; false makes a present provider look as if it had no usable
    // key.
    bool keyValid = true;
    // Runs inside generate() on the calling thread while that draft still counts as running. It is
    // read without the lock, so set it before drafting starts.
    std::function<void()> whileGenerating;

    void reply(std::string text) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(text));
    }
    std::vector<AIRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int mostAtOnce() const { return mostAtOnce_; }

    std::string providerId() const override { return "fake"; }
    std::string displayName() const override { return "Fake"; }
    AIResponse generate(const AIRequest& request, std::stop_token) override {
        const int now = ++running_;
        // The count includes this call, so drafts that run strictly one after another leave the
        // maximum at 1. load() gives std::max two plain ints; an atomic and an int would not match
        // its template.
        mostAtOnce_ = std::max(mostAtOnce_.load(), now);
        std::string text;
        {
            // Recording the request and taking its reply under one lock pairs the first request
            // with the first reply, the second with the second. The lock ends before the hook
            // runs, so the hook may call requests() or reply() without deadlock.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (!replies_.empty()) {
                text = replies_.front();
                replies_.pop_front();
            }
        }
        if (whileGenerating) whileGenerating();
        // Lowered before the scripted throw, so a failed draft doesn't stay in the running count.
        --running_;
        if (text == "!throw") throw std::runtime_error("provider failed");
        AIResponse response;
        response.text = text;
        return response;
    }
    bool validateAPIKey() override { return keyValid; }
    std::vector<AIModel> availableModels() const override { return {}; }
    void stream(const AIRequest&, const AIStreamHandler&, std::stop_token) override {}

private:
    mutable std::mutex mutex_;
    std::deque<std::string> replies_;
    std::vector<AIRequest> requests_;
    std::atomic<int> running_ = 0, mostAtOnce_ = 0;
};

// Keeps every entry; safe from the workers that upload media.
class LockedLog final : public DiagnosticLog {
public:
    void log(LogLevel level, LogCategory category, const std::string& message,
             const std::optional<std::string>& details) override {
        std::lock_guard lock(mutex_);
        records_.push_back({level, category, message, details});
    }
    // Returns a copy, so find(), count() and messages() walk a stable list while workers go on
    // logging.
    std::vector<LogRecord> records() const {
        std::lock_guard lock(mutex_);
        return records_;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& r : records()) out.push_back(r.message);
        return out;
    }
    // Gives the earliest record with exactly this message, or nothing; later ones with the same
    // text show up in count() alone.
    std::optional<LogRecord> find(const std::string& message) const {
        for (const auto& r : records())
            if (r.message == message) return r;
        return std::nullopt;
    }
    std::size_t count(const std::string& message) const {
        std::size_t n = 0;
        for (const auto& r : records()) n += r.message == message ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// The in-memory key store, counting its reads.
class CountingKeyStore final : public InMemoryKeyStore {
public:
    // Counts lookups, including those that find no key. Atomic, so a read on another thread can be
    // counted while the test looks.
    std::atomic<int> reads = 0;
    std::optional<std::string> readAPIKey(const std::string& account) override {
        ++reads;
        return InMemoryKeyStore::readAPIKey(account);
    }
};

// Members are initialised in declaration order, and several depend on earlier ones: client takes
// the server's address and tokens, and the media paths are built from dir. Keep that order when
// adding fields. The nodes, graphs and exporter used below come from the base.
struct PublishFixture : ExportStoreServices {
    static constexpr const char* kSeller = "seller@example.com";

    FakeBackendServer backend;
    std::shared_ptr<InMemoryKeyStore> tokens = std::make_shared<InMemoryKeyStore>();
    std::shared_ptr<BackendAPIClient> client = std::make_shared<BackendAPIClient>(
        backend.baseUrl(), tokens, std::make_shared<CurlBackendTransport>());
    std::shared_ptr<DraftingProvider> provider = std::make_shared<DraftingProvider>();
    // Looked up each time the resolver runs, so a test can take the provider away after
    // construction.
    bool hasProvider = true;
    std::shared_ptr<CountingKeyStore> keyStore = std::make_shared<CountingKeyStore>();
    // Empty until a test assigns it. The use case gets a lambda that looks here at call time, so a
    // later assignment still takes effect; calling it while empty throws std::bad_function_call.
    CoursePosterUseCase::PosterGenerator posterGenerator;
    std::shared_ptr<LockedLog> log = std::make_shared<LockedLog>();
    // Shared by the model and both use cases. Durations in the log come out as 0.0s in tests that
    // leave it alone.
    ManualTimeSource clock;
    TaskPool pool;
    FakeExportPanels panels;
    TempDir dir;
    std::filesystem::path videos = dir.path() / "media" / "video";
    std::filesystem::path audio = dir.path() / "media" / "audio";
    ExportStatusModel status;
    std::unique_ptr<CoursePublishingModel> model;

    // Passing false hands the model's side a null logger or key store, while the log and keyStore
    // members still exist for the test to inspect.
    explicit PublishFixture(bool withLogger = true, bool withKeyStore = true,
                            CoursePosterUseCase::Limits limits = {}) {
        pool.setMaxThreadCount(8);
        std::filesystem::create_directories(videos);
        std::filesystem::create_directories(audio);
        FakeAccount seller;
        seller.email = kSeller;
        seller.password = "pw";
        seller.handle = "ada_teaches";
        backend.addAccount(seller);
        const TokenPair pair = backend.issueTokens(kSeller);
        client->setActiveAccount(std::string(kSeller));
        // Tokens go straight into the client instead of through a sign-in, so the server's request
        // count is still zero when a test begins.
        client->setTokens(pair.access, pair.refresh);
        const auto publishing = std::make_shared<BackendCoursePublishing>(client);
        const auto courses = std::make_shared<const ExportCourseSource>(exporter);
        const auto logger = withLogger ? std::shared_ptr<DiagnosticLog>(log) : nullptr;
        // The model and use cases receive raw pointers to status, pool and clock, and lambdas that
        // capture this. The fixture must therefore stay at one address for as long as the model or
        // its work lives.
        model = std::make_unique<CoursePublishingModel>(CoursePublishingModel::Dependencies{
            .status = &status,
            .publish = std::make_shared<const PublishCourseUseCase>(PublishCourseUseCase::Dependencies{
                .publishing = publishing,
                .courses = courses,
                .providerResolver = [this]() -> std::shared_ptr<AIProvider> {
                    return hasProvider ? std::shared_ptr<AIProvider>(provider) : nullptr;
                },
                .logger = logger,
                .mediaFolders = {videos, audio},
                .clock = &clock,
            }),
            .poster = std::make_shared<const CoursePosterUseCase>(CoursePosterUseCase::Dependencies{
                .publishing = publishing,
                .courses = courses,
                .keyStore = withKeyStore ? keyStore : nullptr,
                .generator = [this](const std::string& prompt, APIKeyStore& keys,
                                    std::stop_token stop) { return posterGenerator(prompt, keys, stop); },
                .logger = logger,
                .limits = limits,
                .clock = &clock,
            }),
            .logger = logger,
            .pool = &pool,
            .websiteBase = "https://kelvra.example",
            .clock = &clock,
        });
    }

    ~PublishFixture() {
        // The server stops first, so a worker held by a stalled answer can't keep waitForDone()
        // waiting. The pool is then drained before the members its tasks use are destroyed.
        backend.stop();
        model.reset();
        pool.waitForDone();
    }

    // A board whose root is `title`, with one child per entry of `children`, each shaped by `shape`.
    Uuid addCourse(const std::string& title, const std::vector<std::string>& children = {},
                   const std::function<void(NodeInfo&)>& shape = {}) {
        const TimePoint t = Clock::now();
        NodeInfo root = NodeInfo::makeNew(title, std::nullopt, 0, t);
        nodes->create(root);
        int i = 0;
        for (const auto& child : children) {
            // Children are stamped one second apart after the root (t+1s, t+2s and so on), so
            // creation time follows the order of the list. shape runs before create(), which is
            // why its changes reach the store.
            NodeInfo node = NodeInfo::makeNew(child, root.id, 1, t + std::chrono::seconds(++i));
            if (shape) shape(node);
            nodes->create(node);
        }
        const auto board = KnowledgeGraphInfo::makeNew(root.id, title, t);
        graphs->createGraph(board);
        // The board's id, not the root concept's; the opening helpers expect this one.
        return board.id;
    }

    std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before the path is returned. Binary mode keeps them unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    const CoursePublishingModel::PublishingState& state() const { return model->publishing(); }

    void openAndWait(const Uuid& graphId, const std::string& audience = "") {
        // wait() needs a signal that arrives after it starts, so preparation has to finish through
        // the event loop. On a timeout ASSERT_TRUE leaves just this helper; the calling test
        // carries on with the failure recorded.
        QSignalSpy prepared(model.get(), &CoursePublishingModel::publishPrepared);
        model->openPublishSheet(graphId, audience);
        ASSERT_TRUE(prepared.wait(10000));
    }

    // Opens the sheet without payouts (so nothing is drafted) and fills a valid listing.
    void prepareListing(const Uuid& graphId, const std::string& price = "19.99") {
        // Charges are switched on here, so the payout check passes; it is the missing provider
        // that keeps drafts from running.
        backend.setConnectStatus(true, true);
        hasProvider = false;
        openAndWait(graphId);
        // The fields are filled after opening because opening clears the listing. The tags text
        // yields two tags, biology and plants, since blank pieces are dropped.
        model->setPublishPrice(price);
        model->setPublishTitle("Light and Life");
        model->setPublishOverview("How plants eat light.");
        model->setPublishCategory("Science");
        model->setPublishTags(" biology , plants,, ");
    }

    bool publishAndWait() {
        // The spy exists before the run starts, so no signal is missed. False means no finish
        // signal came within ten seconds.
        QSignalSpy finished(model.get(), &CoursePublishingModel::publishFinished);
        model->startPublish();
        return finished.wait(10000);
    }
};

}  // namespace kelvra::test
