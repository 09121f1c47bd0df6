/*
 * Drives a generation run end to end: skill texts added to the prompt, a provider's event stream
 * gathered into one reply, transient errors retried after waits, and usage, activity and failures
 * noted on the side. RunnerFixture joins a runner to a manual clock, and scripted provider
 * attempts decide what each call yields. A run that waits blocks its thread, so consumeWithBackoff
 * puts it on a worker while the calling thread moves the clock. The reply or exception comes back
 * in an Outcome, which errorAs turns into a typed error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "data/services/diagnostics/diagnostic_logger.h"
#include "domain/entities/generation_error.h"
#include "domain/generation/generation_runner.h"
#include "domain/generation/skill_name_collector.h"
#include "fakes.h"
#include "shared/text.h"

using namespace kelvra;
using namespace std::chrono_literals;
using Attempt = test::ScriptedProvider::Attempt;

namespace {

AIStreamEvent delta(const std::string& s) {
    return AIStreamEvent::delta(s);
}
AIStreamEvent complete(const std::string& text, const std::string& model = "gpt-4o-mini") {
    return AIStreamEvent::complete(AIResponse{text, 1000, 500, model, FinishReason::complete});
}
// The error is captured by copy and thrown as its static type E, so a handler for E matches and
// the same attempt can throw again when it is replayed.
template <class E>
std::function<void()> fails(E error) {
    return [error] { throw error; };
}

// The runner is given the address of clock, so a copied or moved fixture would leave it pointing
// at the old one. Clock is declared before runner and therefore destroyed after it.
struct RunnerFixture {
    ManualTimeSource clock;
    // No repository is passed; the tests read the recorded usage back through entries().
    std::shared_ptr<TokenTracker> tracker = std::make_shared<TokenTracker>(nullptr);
    std::shared_ptr<GenerationActivity> activity = std::make_shared<GenerationActivity>();
    std::shared_ptr<DiagnosticLogger> logger = std::make_shared<DiagnosticLogger>(std::filesystem::path());
    GenerationRunner runner;

    RunnerFixture() {
        runner.tokenTracker = tracker;
        runner.activity = activity;
        runner.logger = logger;
        runner.time = &clock;
    }
};

// Runs consume on a worker thread, answering each back-off wait by moving the clock, and returns
// the reply or the error it ended with.
struct Outcome {
    // Stays empty when consume throws, because the assignment is never reached; a null error means
    // the run succeeded.
    std::string text;
    std::exception_ptr error;
};
Outcome consumeWithBackoff(RunnerFixture& f, AIProvider& provider, std::vector<std::string>* deltas = nullptr,
                           std::stop_source* stopSource = nullptr) {
    Outcome outcome;
    std::stop_source local;
    // With no source from the caller, the run gets a token that nobody stops.
    std::stop_source& source = stopSource ? *stopSource : local;
    std::atomic<bool> done{false};
    // Declared after outcome, source and done, so its destructor joins the thread before the
    // objects it refers to go away.
    std::jthread worker([&] {
        try {
            outcome.text = f.runner.consume(
                AIRequest{}, provider,
                [&](const std::string& s) {
                    // Runs on the worker thread. The caller may read the vector once this function
                    // has returned, because the worker has been joined by then.
                    if (deltas) deltas->push_back(s);
                },
                source.get_token());
        } catch (...) {
            // An exception leaving a thread function would end the process, so it is stored and
            // carried to the caller instead.
            outcome.error = std::current_exception();
        }
        // Must come last: the calling thread reads outcome as soon as it sees true, which is
        // before the join, so this atomic store is what makes the written text or error visible to
        // it.
        done = true;
    });
    // Each wait is answered once: the clock moves by exactly the requested time.
    std::size_t answered = 0;
    while (!done) {
        // The time limit lets the loop look at done again; a run that finishes without another
        // back-off would otherwise leave this thread waiting for a sleeper that never comes.
        if (!f.clock.waitForSleepers(1, 20ms)) continue;
        auto sleeps = f.clock.requestedSleeps();
        // requestedSleeps keeps the whole history, so answered is the index of the next open wait.
        // After the first wait of 1 s is answered both numbers are 1, and nothing moves until the
        // second wait makes the size 2. Without this check a sleeper slow to wake could have its
        // wait answered twice.
        if (sleeps.size() > answered) {
            f.clock.advance(sleeps[answered]);
            ++answered;
        } else {
            // The last wait has been answered but the worker may not have woken yet, so give it a
            // chance to run.
            std::this_thread::yield();
        }
    }
    return outcome;
}

// Returns a copy of the stored error if it is an E. A missing error or one of another type marks
// the test as failed and also throws, so the caller never goes on with an invented value. A type
// derived from E matches too and is sliced to E.
template <class E>
E errorAs(const Outcome& o) {
    try {
        if (o.error) std::rethrow_exception(o.error);
    } catch (const E& e) {
        return e;
    } catch (...) {
        ADD_FAILURE() << "another error type";
        throw;
    }
    ADD_FAILURE() << "no error";
    throw std::logic_error("no error");
}

Skill skill(const std::string& name, const std::string& body) {
    return Skill{name, "", std::nullopt, body};
}

}  // namespace

// Skills are told apart by name and the first one wins: the third skill is also called A, so
// "Other A" appears neither in the prompt nor in the reported names. The callback gets the whole
// list in one call.
TEST(GenerationRunner, AugmentedAppendsSkillsOnce) {
    GenerationRunner runner;
    AIRequest request{"System.", "User.", 100, 0.7, "m", ResponseFormat::json};

    std::vector<std::string> reported;
    int calls = 0;
    auto out = runner.augmented(request, {skill("A", "Body A"), skill("B", "Body B"), skill("A", "Other A")},
                                [&](std::vector<std::string> names) {
                                    reported = std::move(names);
                                    ++calls;
                                });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(out.systemPrompt, "System.\n\n# Skills\n\nBody A\n\n---\n\nBody B");
    AIRequest rest = out;
    // With the original prompt put back, a single comparison covers the remaining fields.
    rest.systemPrompt = request.systemPrompt;
    EXPECT_EQ(rest, request) << "every other field is copied unchanged";

    SkillNameCollector collector;
    // The old name is there so that an empty result proves the callback ran, not merely that the
    // collector started out empty.
    collector.set({"stale"});
    EXPECT_EQ(runner.augmented(request, {}, [&](auto names) { collector.set(std::move(names)); }), request);
    EXPECT_TRUE(collector.names().empty()) << "called with an empty list when nothing was picked";
    // The callback may be left out.
    EXPECT_EQ(runner.augmented(request, {}), request);
}

// The limit counts user-visible characters, not bytes or code points, and applies to what follows
// the heading. The accented body is 3000 characters but 6000 code points and 9000 bytes, so
// counting in either of those units would cut inside it.
TEST(GenerationRunner, AugmentedCutsTheSectionAt4000Characters) {
    GenerationRunner runner;
    AIRequest request{"S", "U", 1, 0, "", ResponseFormat::text};
    // "é" written as e + combining accent: two code points, three bytes, one character.
    std::string accented;
    for (int i = 0; i < 3000; ++i) accented += "e\xCC\x81";
    std::vector<std::string> reported;
    auto out = runner.augmented(
        request, {skill("Long", accented), skill("Second", std::string(2000, 'x')), skill("Beyond", "tail")},
        [&](auto names) { reported = std::move(names); });
    const std::string prefix = "S\n\n# Skills\n\n";
    // The substr below is only meaningful if the prompt starts with this prefix; rfind from
    // position 0 checks just that place.
    ASSERT_EQ(out.systemPrompt.rfind(prefix, 0), 0u);
    std::string section = out.systemPrompt.substr(prefix.size());
    EXPECT_EQ(text::graphemeCount(section), 4000u);
    // The separator takes 7 characters, so 4000 - 3000 - 7 = 993 of the 2000 x's remain and the
    // third skill is cut off entirely.
    EXPECT_EQ(section, accented + "\n\n---\n\n" + std::string(4000 - 3000 - 7, 'x'));
    EXPECT_EQ(reported, (std::vector<std::string>{"Long", "Second", "Beyond"}))
        << "skills cut away still count as used";

    // A section of exactly 4000 characters is kept whole.
    auto exact = runner.augmented(request, {skill("X", std::string(4000, 'y'))});
    EXPECT_EQ(exact.systemPrompt, prefix + std::string(4000, 'y'));
}

// The callback receives the text gathered so far, not the single pieces: "Hel", then "Hello", then
// "Hello" again for the completion. The completion's own text is empty, so the gathered deltas
// stand as the reply.
TEST(GenerationRunner, ConsumeHandsOnTheWholeTextAndRecordsOnce) {
    RunnerFixture f;
    test::ScriptedProvider provider({{{delta("Hel"), delta("lo"), complete(""), delta("late")}}}, "openai");
    std::vector<std::string> seen;
    auto out = consumeWithBackoff(f, provider, &seen);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.text, "Hello");
    EXPECT_EQ(seen, (std::vector<std::string>{"Hel", "Hello", "Hello"}));
    EXPECT_EQ(provider.eventsDelivered, 2) << "reading stops at the completion";
    auto entries = f.tracker->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].requestType, "generation");
    EXPECT_EQ(entries[0].providerId, "openai");
    // The complete helper reports 1000 input and 500 output tokens for gpt-4o-mini, which gives
    // 0.00045; the tolerance allows for floating-point rounding.
    EXPECT_NEAR(entries[0].costUsd, 0.00045, 1e-12);
}

// Usage is recorded only when a completion arrives, since that event carries the token counts. A
// stream that simply ends still succeeds with whatever it delivered, even if that is nothing.
TEST(GenerationRunner, StreamEndings) {
    struct Case {
        const char* label;
        std::vector<AIStreamEvent> events;
        std::string text;
        std::size_t recorded;
    } cases[] = {
        {"completion text replaces the deltas", {delta("par"), complete("Whole text")}, "Whole text", 1},
        {"no completion: the deltas, nothing recorded", {delta("a"), delta("b")}, "ab", 0},
        {"empty stream", {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunnerFixture f;
        test::ScriptedProvider provider({{c.events}});
        auto out = consumeWithBackoff(f, provider);
        ASSERT_FALSE(out.error);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(f.tracker->entries().size(), c.recorded);
    }
}

// One scripted attempt serves all four calls. There are three waits for four calls because the
// last failure is passed on at once, and the 30.0 carried by the error does not change the 1, 2
// and 4 second waits.
TEST(GenerationRunner, TransientFailuresRetryWithDoublingWaits) {
    RunnerFixture f;
    test::ScriptedProvider provider({{{}, fails(GenerationError::rateLimited(30.0))}});
    auto out = consumeWithBackoff(f, provider);
    auto e = errorAs<GenerationError>(out);
    EXPECT_EQ(e, GenerationError::rateLimited(30.0));
    EXPECT_EQ(provider.calls(), 4u);
    EXPECT_EQ(f.clock.requestedSleeps(), (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s}));
    EXPECT_TRUE(f.tracker->entries().empty());
}

// A retry needs two things: a timeout, rate limit or network error, and no non-empty piece handed
// on yet. Once the listener has seen "Hal", a new attempt would start the text over, so the error
// is passed on.
TEST(GenerationRunner, RetryTable) {
    struct Case {
        const char* label;
        std::vector<Attempt> attempts;
        std::size_t calls;
        // Compared exactly, so an empty list also proves that no back-off was begun.
        std::vector<std::chrono::nanoseconds> sleeps;
        std::optional<GenerationError::Kind> error;  // nothing: success
    } cases[] = {
        {"timeout then success",
         {{{}, fails(GenerationError::timeout())}, {{delta("ok"), complete("")}}},
         2,
         {1s},
         std::nullopt},
        {"network error, an empty piece does not count as output",
         {{{delta("")}, fails(GenerationError::networkError("reset"))}, {{complete("fine")}}},
         2,
         {1s},
         std::nullopt},
        {"network error after a piece is not retried",
         {{{delta("Hal")}, fails(GenerationError::networkError("reset"))}},
         1,
         {},
         GenerationError::Kind::networkError},
        {"malformed response is not retried",
         {{{}, fails(GenerationError::malformedResponse("bad"))}},
         1,
         {},
         GenerationError::Kind::malformedResponse},
        {"invalid key is not retried",
         {{{}, fails(GenerationError::invalidAPIKey("OpenAI"))}},
         1,
         {},
         GenerationError::Kind::invalidAPIKey},
        {"three transient failures then success",
         {{{}, fails(GenerationError::rateLimited(std::nullopt))},
          {{}, fails(GenerationError::timeout())},
          {{}, fails(GenerationError::networkError("x"))},
          {{complete("last")}}},
         4,
         {1s, 2s, 4s},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RunnerFixture f;
        test::ScriptedProvider provider(c.attempts);
        auto out = consumeWithBackoff(f, provider);
        EXPECT_EQ(provider.calls(), c.calls);
        EXPECT_EQ(f.clock.requestedSleeps(), c.sleeps);
        if (c.error) {
            EXPECT_EQ(errorAs<GenerationError>(out).kind(), *c.error);
        } else {
            EXPECT_FALSE(out.error);
        }
    }
}

// After the failed attempt the pieces build up from nothing: "A", "AB", and "AB" once more at the
// completion.
TEST(GenerationRunner, RetriedAttemptStartsTheTextAfresh) {
    RunnerFixture f;
    test::ScriptedProvider provider(
        {{{}, fails(GenerationError::timeout())}, {{delta("A"), delta("B"), complete("")}}});
    std::vector<std::string> seen;
    auto out = consumeWithBackoff(f, provider, &seen);
    EXPECT_EQ(out.text, "AB");
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "AB", "AB"}));
}

// An error that is not a GenerationError leaves after one call with its type and message intact.
TEST(GenerationRunner, OtherErrorsPassUnchanged) {
    RunnerFixture f;
    test::ScriptedProvider provider({{{}, fails(std::runtime_error("boom"))}});
    auto out = consumeWithBackoff(f, provider);
    EXPECT_STREQ(errorAs<std::runtime_error>(out).what(), "boom");
    EXPECT_EQ(provider.calls(), 1u);
}

// Uses its own thread because consumeWithBackoff would answer the wait. The clock never moves
// here, so only the stop request can end the sleep.
TEST(GenerationRunner, CancellationDuringBackoff) {
    RunnerFixture f;
    test::ScriptedProvider provider({{{}, fails(GenerationError::rateLimited(std::nullopt))}});
    std::stop_source stop;
    Outcome outcome;
    std::jthread worker([&] {
        try {
            f.runner.consume(AIRequest{}, provider, {}, stop.get_token());
        } catch (...) {
            outcome.error = std::current_exception();
        }
    });
    // Stopping before the worker sleeps would test a different moment, so wait until it is inside
    // the back-off.
    ASSERT_TRUE(f.clock.waitForSleepers(1));
    stop.request_stop();
    // Joining first makes the stored error, the call count and the activity count safe to read
    // from this thread.
    worker.join();
    errorAs<CancellationError>(outcome);
    EXPECT_EQ(provider.calls(), 1u);
    EXPECT_EQ(f.activity->currentCount(), 0);
}

TEST(GenerationRunner, CancelledRequestReportedAsNetworkErrorIsNotRetried) {
    RunnerFixture f;
    std::stop_source stop;
    test::ScriptedProvider provider({{{}, fails(GenerationError::networkError("cancelled"))}});
    // The stop is requested inside the attempt, before its scripted error is thrown, so the runner
    // sees a normally retryable network error with an already stopped token and must report
    // cancellation.
    provider.beforeEvents = [&](const std::stop_token&) { stop.request_stop(); };
    Outcome outcome;
    try {
        f.runner.consume(AIRequest{}, provider, {}, stop.get_token());
    } catch (...) {
        outcome.error = std::current_exception();
    }
    errorAs<CancellationError>(outcome);
    EXPECT_TRUE(f.clock.requestedSleeps().empty());
    EXPECT_EQ(provider.calls(), 1u);
}

TEST(GenerationRunner, ActivityCountsRunningGenerations) {
    RunnerFixture f;
    f.activity->start();  // another generation already running
    // Stays at -1 if the hook never runs, which the check for 2 would catch.
    std::int64_t during = -1;
    test::ScriptedProvider ok({{{delta("x")}}});
    ok.beforeEvents = [&](const std::stop_token&) { during = f.activity->currentCount(); };
    consumeWithBackoff(f, ok);
    EXPECT_EQ(during, 2);
    EXPECT_EQ(f.activity->currentCount(), 1);

    test::ScriptedProvider failing({{{}, fails(GenerationError::invalidAPIKey("OpenAI"))}});
    auto out = consumeWithBackoff(f, failing);
    EXPECT_TRUE(out.error);
    EXPECT_EQ(f.activity->currentCount(), 1) << "restored after a failure";

    // The first call balances the start() made above; the second is one too many.
    f.activity->end();
    f.activity->end();
    EXPECT_EQ(f.activity->currentCount(), 0) << "never below zero";
    EXPECT_FALSE(f.activity->isActive());
}

// The message is built as "AI", the mode's display name and "failed". Details come from
// description() for a GenerationError and from what() for other exceptions.
TEST(GenerationRunner, LogFailure) {
    RunnerFixture f;
    f.runner.logFailure(GenerationMode::quote, GenerationError::malformedResponse("Empty explanation"));
    f.runner.logFailure(GenerationMode::chat, std::runtime_error("store offline"));
    auto entries = f.logger->entries();
    ASSERT_EQ(entries.size(), 2u);
    // Newest first.
    EXPECT_EQ(entries[1].message, "AI Quote Expansion failed");
    EXPECT_EQ(entries[1].level, LogLevel::error);
    EXPECT_EQ(entries[1].category, LogCategory::ai);
    EXPECT_EQ(entries[1].details, GenerationError::malformedResponse("Empty explanation").description());
    EXPECT_EQ(entries[0].message, "AI Chat failed");
    EXPECT_EQ(entries[0].details, std::optional<std::string>("store offline"));

    // A runner without a logger must accept the call too.
    GenerationRunner silent;
    EXPECT_NO_THROW(silent.logFailure(GenerationMode::root, GenerationError::timeout()));
}

// These names also end up in log messages, such as "AI Chat failed", so renaming one changes the
// log text as well.
TEST(GenerationRunner, DisplayNames) {
    std::pair<GenerationMode, const char*> table[] = {
        {GenerationMode::root, "Root Generation"},
        {GenerationMode::expansion, "Node Expansion"},
        {GenerationMode::chat, "Chat"},
        {GenerationMode::quote, "Quote Expansion"},
        {GenerationMode::quiz, "Quiz Generation"},
        {GenerationMode::teachRoot, "Teach Me (Root)"},
        {GenerationMode::teachExpansion, "Teach Me (Expansion)"},
    };
    for (auto [mode, name] : table) EXPECT_EQ(GenerationRunner::displayName(mode), name);
}

// The delay is the base doubled once per earlier failure and capped: index 2 gives 1 * 4 = 4 s,
// and index 5 would give 32 s but stays at 4 s.
TEST(RetryStrategy, Delays) {
    RetryStrategy standard;
    EXPECT_EQ(standard, (RetryStrategy{4, 1.0, 4.0}));
    EXPECT_EQ(standard.delayAfter(0), 1s);
    EXPECT_EQ(standard.delayAfter(1), 2s);
    EXPECT_EQ(standard.delayAfter(2), 4s);
    EXPECT_EQ(standard.delayAfter(5), 4s);
    // Comparisons with NaN are false, so a careless clamp lets it through to the duration
    // conversion. Only the range is fixed here, not the exact value.
    RetryStrategy odd{4, std::nan(""), 4.0};
    EXPECT_GE(odd.delayAfter(0), 0s);
    EXPECT_LE(odd.delayAfter(0), 4s);
    // -1 doubled is -2, which is raised to zero.
    RetryStrategy negative{4, -1.0, 4.0};
    EXPECT_EQ(negative.delayAfter(1), 0s);
}
