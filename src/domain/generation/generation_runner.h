#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/ai_records.h"
#include "domain/entities/enums.h"
#include "domain/generation/generation_activity.h"
#include "domain/generation/skill.h"
#include "domain/generation/token_tracker.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/repositories/generation_observer.h"
#include "shared/task.h"

namespace kelvra {

// The back-off of one consume call.
struct RetryStrategy {
    // The most stream attempts, the first included.
    std::int64_t maxAttempts = 4;
    // Seconds before the first retry; each further retry waits twice as long …
    double baseDelay = 1.0;
    // … but never more than this many seconds.
    double maxDelay = 4.0;

    friend bool operator==(const RetryStrategy&, const RetryStrategy&) = default;

    // The wait before retry number `attempt` + 1 (attempt counts from 0).
    std::chrono::nanoseconds delayAfter(std::int64_t attempt) const;
};

// The one way every streamed generation runs: appends the picked skills to the system prompt,
// consumes the provider's stream while handing the growing text to the caller, retries transient
// failures while nothing has arrived, and logs failed generations. Holds no mutable state: copies
// share their collaborators and may be used from any number of threads at once.
//
// A generation use case runs: build the request; `augmented` with the user's skills (and a fresh
// SkillNameCollector) where the mode takes skills; `consume`; validate the text; on failure
// rethrow a cancellation without logging, otherwise `logFailure` and rethrow unchanged; on
// success tell the `observer` (no cost).
struct GenerationRunner {
    RetryStrategy retryStrategy;
    // Prices and records each completion; none: nothing is recorded.
    std::shared_ptr<TokenTracker> tokenTracker;
    // Receives failure entries; none: failures are not logged.
    std::shared_ptr<DiagnosticLog> logger;
    // Counts running consume calls; none: nothing is counted.
    std::shared_ptr<GenerationActivity> activity;
    // Told by the use cases about finished generations.
    std::shared_ptr<GenerationObserver> observer;
    // Where back-off waits happen; must outlive the runner.
    TimeSource* time = &SystemTimeSource::shared();

    // The most characters (user-perceived) of the skills section of a prompt.
    static constexpr std::size_t kSkillsBudget = 4000;

    // The request with the bodies of the picked skills appended to its system prompt under a
    // "# Skills" heading (skills with a repeated name once, in order, cut to 4000 characters).
    // `onSkillsUsed`, when given, is called once with the names of the picked skills (also when
    // there are none). Never fails.
    AIRequest augmented(const AIRequest& request, const std::vector<Skill>& extraSkills,
                        const std::function<void(std::vector<std::string>)>& onSkillsUsed = {}) const;

    // Streams the generation and returns the whole reply text. `onDelta` receives the whole text
    // so far after each piece and once more at completion. Throws the provider's error unchanged
    // (rateLimited, networkError and timeout are retried first while no piece has arrived in the
    // attempt and attempts are left) or CancellationError when `stop` is requested.
    std::string consume(const AIRequest& request, AIProvider& provider,
                        const std::function<void(const std::string&)>& onDelta = {},
                        std::stop_token stop = {}) const;

    // Writes one error entry in category ai: "AI " + the mode's display name + " failed", with the
    // error's diagnostic description as details. Never fails.
    void logFailure(GenerationMode mode, const std::exception& error) const;

    // "Root Generation", "Node Expansion", "Chat", …
    static std::string_view displayName(GenerationMode mode);
};

}  // namespace kelvra
