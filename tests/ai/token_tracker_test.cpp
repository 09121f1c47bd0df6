/*
 * Records responses in a TokenTracker and checks prices, session totals and all-time totals.
 * Session figures come from the tracker's own entries, all-time figures from the repository if
 * there is one, so the tests cover a working store, a failing one and none.
 */
#include <gtest/gtest.h>

#include "domain/generation/token_tracker.h"
#include "fakes.h"

using namespace kelvra;
using namespace std::chrono_literals;

namespace {

AIResponse response(const std::string& model, std::int64_t in, std::int64_t out) {
    return AIResponse{"text", in, out, model, FinishReason::complete};
}

}  // namespace

TEST(TokenTracker, RecordsPricesAndTotals) {
    auto repo = std::make_shared<test::MemoryUsageRepository>();
    ManualTimeSource clock;
    TokenTracker tracker(repo, clock);
    EXPECT_FALSE(tracker.lastEntry().has_value());

    tracker.record("openai", response("gpt-4o-mini-2024-07-18", 1000, 500), "generation");
    // The hand-driven clock makes the gap between the first two entries exactly five seconds.
    clock.advance(5s);
    tracker.record("openai", response("o1", 300, 200), "generation");
    // The price follows the model, not the provider: gpt-4o is charged here under another provider
    // id. The session total is thus 0.00045 + 0 + 0.015 = 0.01545.
    tracker.record("apple-pcc", response("gpt-4o", 2000, 1000), "generation");

    auto entries = tracker.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NEAR(entries[0].costUsd, 0.00045, 1e-12);
    EXPECT_EQ(entries[1].costUsd, 0.0) << "a model without a price costs nothing but is recorded";
    EXPECT_EQ(entries[0].providerId, "openai");
    EXPECT_EQ(entries[0].model, "gpt-4o-mini-2024-07-18");
    EXPECT_EQ(entries[0].requestType, "generation");
    EXPECT_EQ(entries[1].timestamp - entries[0].timestamp, 5s);
    EXPECT_NE(entries[0].id, entries[1].id);
    EXPECT_EQ(tracker.lastEntry(), entries[2]);
    EXPECT_EQ(repo->rows, entries);

    auto totals = tracker.sessionTotals();
    EXPECT_EQ(totals.count, 3);
    EXPECT_EQ(totals.inputTokens, 3300);
    EXPECT_EQ(totals.outputTokens, 1700);
    EXPECT_NEAR(totals.costUsd, 0.00045 + 0.015, 1e-12);
    EXPECT_EQ(tracker.allTimeTotals(), repo->allTimeTotals());

    tracker.resetAll();
    EXPECT_EQ(tracker.sessionTotals(), TokenTotals{});
    EXPECT_FALSE(tracker.lastEntry().has_value());
    EXPECT_TRUE(repo->rows.empty());
}

TEST(TokenTracker, StoreFailuresStayInside) {
    auto repo = std::make_shared<test::MemoryUsageRepository>();
    repo->failing = true;
    TokenTracker tracker(repo);
    EXPECT_NO_THROW(tracker.record("openai", response("gpt-4o", 10, 10), "generation"));
    EXPECT_EQ(tracker.entries().size(), 1u) << "the record stays in memory";
    // The entry held in memory does not stand in for a store that fails; the totals are zero.
    EXPECT_EQ(tracker.allTimeTotals(), TokenTotals{}) << "an unreadable store shows no usage";
    EXPECT_NO_THROW(tracker.resetAll());
    EXPECT_TRUE(tracker.entries().empty());
}

TEST(TokenTracker, WithoutRepositoryKeepsMemoryOnly) {
    TokenTracker tracker(nullptr);
    tracker.record("openai", response("gpt-4.1", 1000, 1000), "generation");
    EXPECT_NEAR(tracker.sessionCostUsd(), 0.01, 1e-12);
    // With no repository at all, the all-time figures come from memory instead, so the one record
    // is counted.
    EXPECT_EQ(tracker.allTimeTotals().count, 1);
    tracker.resetAll();
    EXPECT_EQ(tracker.sessionTotals().count, 0);
}
