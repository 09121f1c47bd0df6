// The account's data export as the Privacy tab saves it: re-serialising 20 MB of JSON (goal under
// one second), and the longest gap between two turns of the GUI thread's event loop while the
// tab's model fetches a 20 MB export from the fake backend and reformats it (goal under 16 ms).
// And the consultant inbox's detail poll: comparing two equal review details of 1,000 comments
// (goal under 0.2 ms; it runs on the GUI thread at every poll).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>

#include "data/backend/account_endpoints.h"
#include "data/backend/backend_api_client.h"
#include "data/backend/curl_backend_transport.h"
#include "domain/entities/expert_review.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/viewmodels/accounts/privacy_settings_view_model.h"
#include "support/fake_backend_server.h"
#include "support/in_memory_key_store.h"
#include "support/qt_bench_main.h"

namespace {

using namespace kelvra;

// Appends whole posts until the text reaches `bytes`, so the result overshoots by less than one
// post and the closing brace. `bytes` must exceed the length of the opening text, so that at least
// one post is added for the closing step below to work on.
std::string exportOf(std::size_t bytes) {
    std::string out = R"({"profile":{"email":"ann@x.io","name":"Ann"},"posts":[)";
    std::size_t i = 0;
    while (out.size() < bytes) {
        const std::string n = std::to_string(i++);
        out +=
            R"({"title":"Why does ice float?","body":"Because its crystal lattice is less dense.","likes":)" +
            n + R"(,"id":"p)" + n + R"("},)";
    }
    // Each post ends in a comma, and JSON allows none before a closing bracket, so the last comma
    // is overwritten: `"id":"p0"},` becomes `"id":"p0"}]`.
    out.back() = ']';
    out += "}";
    return out;
}

// Signed in, always; the export needs nothing else of the accounts.
class SignedIn final : public AccountService {
public:
    bool isLoggedIn() const override { return true; }
    // Reports success at once, on the caller's own stack, and changes nothing; an empty callback
    // is accepted.
    void deleteAccount(DeleteDone done) override {
        if (done) done(std::nullopt);
    }
    const std::vector<Account>& accounts() const override { return accounts_; }
    const std::optional<std::string>& activeEmail() const override { return email_; }
    std::optional<Account> activeAccount() const override { return std::nullopt; }
    void switchAccount(std::string, Done) override {}
    void logout(Done) override {}
    void logoutAccount(std::string, Done) override {}
    void logoutAll(Done) override {}

private:
    // Kept as members because accounts() and activeEmail() return references, which must stay
    // valid after the call.
    std::vector<Account> accounts_;
    std::optional<std::string> email_ = "ann@x.io";
};

// Calls the reformatting directly on this thread, with no network, pool or event loop, so the
// figure is the cost of that step alone.
void BM_ReformatExport20MB(benchmark::State& state) {
    const std::string body = exportOf(20u << 20);
    for (auto _ : state) {
        std::string out = PrivacySettingsViewModel::reformatted(body);
        benchmark::DoNotOptimize(out);
    }
    // The rate counts the bytes read, 20,971,520 (20 << 20) or slightly more an iteration, not the
    // size of the reformatted text.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReformatExport20MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 1 ms timer on this thread's event loop notes how long ago it last fired. Work that holds the
// thread delays the next tick, so a 12 ms block shows as a gap of about 12 ms. The benchmark's own
// time is the whole download; the counters carry the gaps.
void BM_GuiThreadDuringA20MBDownload(benchmark::State& state) {
    test::FakeBackendServer backend;
    test::FakeAccount ann;
    ann.email = "ann@x.io";
    ann.password = "pw";
    backend.addAccount(ann);
    const test::TokenPair tokens = backend.issueTokens(ann.email);
    auto client =
        std::make_shared<BackendAPIClient>(backend.baseUrl(), std::make_shared<test::InMemoryKeyStore>(),
                                           std::make_shared<CurlBackendTransport>());
    client->setActiveAccount(ann.email);
    client->setTokens(tokens.access, tokens.refresh);
    const std::string body = exportOf(20u << 20);
    SignedIn accounts;
    // Outlives each model that is handed a pointer to it. Its destructor waits for tasks still
    // running.
    QThreadPool pool;
    // Kept across the iterations, so one slow turn in any download decides the result.
    double worstGapMs = 0;
    for (auto _ : state) {
        backend.script("GET", "/api/me/export", test::Answer::raw(200, body, "application/json"));
        PrivacySettingsViewModel model({.accounts = accounts,
                                        .accountAPI = std::make_shared<AccountEndpoints>(client),
                                        .log = nullptr,
                                        .websiteBase = backend.baseUrl(),
                                        .today = [] { return std::string("2025-03-07"); },
                                        .pool = &pool});
        QElapsedTimer sinceLastTurn;
        // Started before download(), so whatever that call does on this thread before returning
        // counts towards the first gap.
        sinceLastTurn.start();
        QTimer tick;
        tick.setInterval(1);
        // The lambda refers to locals declared before the timer. The timer is destroyed first, so
        // it cannot fire into a dead clock.
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worstGapMs = std::max(worstGapMs, sinceLastTurn.nsecsElapsed() / 1e6);
            sinceLastTurn.restart();
        });
        tick.start();
        // Tells a finished download from one that ended early: a failed export would also end the
        // wait below, and would report a flatteringly short gap.
        bool chosen = false;
        model.download([&](const std::string&) {
            chosen = true;
            return std::optional<std::string>();  // cancelled: nothing written
        });
        while (model.isDownloading()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (!chosen) state.SkipWithError("the export never reached the save panel");
    }
    state.counters["worst_gui_gap_ms"] = worstGapMs;
    // The same event loop with nothing to do for one second: the machine's own noise floor.
    double idleGapMs = 0;
    {
        // One clock bounds the measurement at a second, the other restarts at each tick. This runs
        // after the timed loop, so the second is not in the benchmark's time.
        QElapsedTimer sinceLastTurn, total;
        sinceLastTurn.start();
        total.start();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            idleGapMs = std::max(idleGapMs, sinceLastTurn.nsecsElapsed() / 1e6);
            sinceLastTurn.restart();
        });
        tick.start();
        while (total.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    // Read the download's gap against this one: a gap that the idle loop shows as well comes from
    // the machine, not from the model.
    state.counters["worst_idle_gap_ms"] = idleGapMs;
}
BENCHMARK(BM_GuiThreadDuringA20MBDownload)->Unit(benchmark::kMillisecond)->Iterations(3);

// Equal values are the costly case, as no difference lets the comparison stop early.
void BM_CompareEqualReviewDetails(benchmark::State& state) {
    ReviewDetail detail;
    detail.request.id = "req-1";
    detail.request.conceptTitle = "Plate tectonics";
    detail.request.status = "completed";
    detail.review = ReviewDetail::ReviewCard{"rev-1", 4, "Solid work.", "2025-01-01T12:00:00.000Z"};
    // The list is optional and must be made before `->` may reach into it.
    detail.comments.emplace();
    for (int i = 0; i < 1000; ++i)
        detail.comments->push_back({"c" + std::to_string(i),
                                    "A comment of some ordinary length, number " + std::to_string(i),
                                    "2025-01-01T12:00:00.000Z", "Ann Lee", i % 2 == 0});
    // A separate object made once before the loop, so copying is not timed.
    const ReviewDetail copy = detail;
    for (auto _ : state) {
        bool same = detail == copy;
        benchmark::DoNotOptimize(same);
    }
}
BENCHMARK(BM_CompareEqualReviewDetails)->Unit(benchmark::kMicrosecond);

}  // namespace

KELVRA_WIDGETS_BENCHMARK_MAIN();
