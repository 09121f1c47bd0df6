/*
 * Checks three small rules with fixed inputs: which price row a model name selects and what its
 * tokens cost, how alike two titles are, and how soon a node may be expanded again. The first two
 * are mostly tables of cases; the throttle instead reads a time variable that the test moves by
 * hand.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "domain/generation/expansion_throttle.h"
#include "domain/generation/model_pricing.h"
#include "domain/generation/title_normalizer.h"

using namespace kelvra;
using namespace std::chrono_literals;

// Matching ignores case, starts at the beginning of the name and prefers the more specific row:
// "gpt-4o-mini-2024-07-18" also begins with "gpt-4o" but must select the mini row.
TEST(ModelPricing, PrefixTable) {
    struct Case {
        const char* model;
        std::optional<std::string> row;
    } cases[] = {
        {"gpt-4o-mini-2024-07-18", "gpt-4o-mini"},
        {"GPT-4.1-Mini", "gpt-4.1-mini"},
        {"gpt-4.1", "gpt-4.1"},
        {"gpt-4.1-2025-04-14", "gpt-4.1"},
        {"gpt-4.1-nano", "gpt-4.1-nano"},
        {"gpt-4o", "gpt-4o"},
        {"GPT-4O-2024-08-06", "gpt-4o"},
        {"o4-mini", "o4-mini"},
        {"o3-mini-high", "o3-mini"},
        {"o3", std::nullopt},
        {"o1", std::nullopt},
        {"", std::nullopt},
        {"my-gpt-4o", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        auto row = ModelPricing::pricing(c.model);
        // Has to stop the test on a mismatch, because *c.row below is only valid when both sides
        // have a value.
        ASSERT_EQ(row.has_value(), c.row.has_value());
        if (row) {
            EXPECT_EQ(row->modelPrefix, *c.row);
        }
    }
    ASSERT_EQ(ModelPricing::knownModels().size(), 7u);
}

// A model without a price row costs zero and is not an error.
TEST(ModelPricing, Cost) {
    EXPECT_NEAR(ModelPricing::cost("gpt-4o-mini-2024-07-18", 1000, 500), 0.00045, 1e-12);
    EXPECT_NEAR(ModelPricing::cost("gpt-4o", 2000, 1000), 0.005 + 0.01, 1e-12);
    EXPECT_EQ(ModelPricing::cost("o1", 1000, 1000), 0.0);
    EXPECT_EQ(ModelPricing::cost("", 1000, 1000), 0.0);
    EXPECT_EQ(ModelPricing::cost("gpt-4o", 0, 0), 0.0);
}

// Similarity is 1 minus the edit distance divided by the longer length in characters; "Cell" and
// "cell" differ in 1 of 4, giving 0.75. Two empty titles count as equal, which avoids dividing by
// zero.
TEST(TitleNormalizer, SimilarityTable) {
    struct Case {
        const char* a;
        const char* b;
        double similarity;
        long long distance;
    } cases[] = {
        {"", "", 1.0, 0},
        {"", "abc", 0.0, 3},
        {"abc", "", 0.0, 3},
        {"kitten", "sitting", 1.0 - 3.0 / 7.0, 3},
        {"same", "same", 1.0, 0},
        {"Cell", "cell", 0.75, 1},
        // Composed "é" against "e" + combining accent: the same character.
        {"caf\xC3\xA9", "cafe\xCC\x81", 1.0, 0},
        // One emoji with a skin-tone modifier is one character.
        {"a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "ab", 0.5, 1},
        {"Zellkern", "Zellk\xC3\xB6rper", 1.0 - 4.0 / 10.0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_NEAR(TitleNormalizer::similarity(c.a, c.b), c.similarity, 1e-12);
        EXPECT_EQ(TitleNormalizer::levenshtein(c.a, c.b), c.distance);
    }
    EXPECT_LT(TitleNormalizer::similarity("kitten", "sitting"), 0.6);
}

TEST(TitleNormalizer, InvalidUtf8DoesNotCrash) {
    std::string bad("\xff\xfe\xfd", 3);
    double s = TitleNormalizer::similarity(bad, "abc");
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_GE(s, 0.0);
    EXPECT_LE(s, 1.0);
}

TEST(ExpansionThrottle, Pacing) {
    TimePoint t = fromReferenceSeconds(700000000.0);
    // The lambda captures t by reference, so changing t moves the throttle's clock.
    ExpansionThrottle throttle([&] { return t; });
    Uuid a = Uuid::random(), b = Uuid::random();

    EXPECT_TRUE(throttle.canExpand(a)) << "first expansion after start";
    throttle.recordExpansion(a);

    t += 300ms;
    EXPECT_FALSE(throttle.canExpand(b)) << "another node 0.3 s later";
    t += 200ms;
    EXPECT_TRUE(throttle.canExpand(b)) << "exactly 0.5 s later: the refusal above pushed nothing back";
    EXPECT_FALSE(throttle.canExpand(a)) << "the same node 0.5 s later";
    t += 500ms;
    EXPECT_FALSE(throttle.canExpand(a)) << "the same node 1.0 s later";
    t += 1000ms;
    EXPECT_TRUE(throttle.canExpand(a)) << "the same node exactly 2.0 s later";

    // Node a has served its own 2 s by now, so the refusal below can only come from the 0.5 s
    // shared by all nodes.
    throttle.recordExpansion(b);
    EXPECT_FALSE(throttle.canExpand(a)) << "any expansion holds back every node for 0.5 s";
    EXPECT_EQ(throttle.lastExpansionAt().size(), 2u);
    EXPECT_EQ(throttle.lastAnyExpansionAt(), t);
}

TEST(ExpansionThrottle, ClockGoingBackwardsRefuses) {
    TimePoint t = fromReferenceSeconds(700000000.0);
    ExpansionThrottle throttle([&] { return t; });
    Uuid a = Uuid::random();
    throttle.recordExpansion(a);
    // Elapsed time becomes -10 s, which is below the shared 0.5 s, so even a node never expanded
    // is refused.
    t -= 10s;
    EXPECT_FALSE(throttle.canExpand(Uuid::random()));
}
