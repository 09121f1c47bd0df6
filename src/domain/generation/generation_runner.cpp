/*
 * Prepares a request with skills, streams it with retries and logs failures, all driven by the
 * collaborators the runner holds. A use case calls augmented() first, passes the result to
 * consume(), and calls logFailure() itself when that throws, since consume() logs nothing. Each
 * attempt in consume() keeps its own text and flags, and the stream handler fills them while the
 * provider is running.
 */
#include "domain/generation/generation_runner.h"

#include <cmath>
#include <unordered_set>

#include "domain/entities/generation_error.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Pairs each start() with one end() on every way out of a scope, exceptions included. It holds a
// plain pointer, so the counter must outlive it; null counts nothing.
class ActivityScope {
public:
    explicit ActivityScope(GenerationActivity* activity) : activity_(activity) {
        if (activity_) activity_->start();
    }
    ~ActivityScope() {
        if (activity_) activity_->end();
    }
    ActivityScope(const ActivityScope&) = delete;
    ActivityScope& operator=(const ActivityScope&) = delete;

private:
    GenerationActivity* activity_;
};

}  // namespace

std::chrono::nanoseconds RetryStrategy::delayAfter(std::int64_t attempt) const {
    // With the defaults, attempts 0, 1, 2 and 3 give 1, 2, 4 and 4 seconds, the last capped from
    // 8.
    double seconds = std::min(maxDelay, baseDelay * std::pow(2.0, static_cast<double>(attempt)));
    // Settings that make no sense (negative, not a number) wait nothing rather than misbehave.
    if (!(seconds > 0) || !std::isfinite(seconds)) return std::chrono::nanoseconds(0);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

std::string_view GenerationRunner::displayName(GenerationMode mode) {
    switch (mode) {
        case GenerationMode::root:
            return "Root Generation";
        case GenerationMode::expansion:
            return "Node Expansion";
        case GenerationMode::chat:
            return "Chat";
        case GenerationMode::quote:
            return "Quote Expansion";
        case GenerationMode::quiz:
            return "Quiz Generation";
        case GenerationMode::teachRoot:
            return "Teach Me (Root)";
        case GenerationMode::teachExpansion:
            return "Teach Me (Expansion)";
    }
    // Reached only by a value outside the cases above.
    return "Generation";
}

AIRequest GenerationRunner::augmented(
    const AIRequest& request, const std::vector<Skill>& extraSkills,
    const std::function<void(std::vector<std::string>)>& onSkillsUsed) const {
    std::vector<const Skill*> picked;
    std::unordered_set<std::string> seen;
    for (const auto& skill : extraSkills) {
        // The first skill of a name wins. The pointers refer into extraSkills, which must stay
        // unchanged until the bodies are joined.
        if (seen.insert(skill.name).second) picked.push_back(&skill);
    }
    if (onSkillsUsed) {
        std::vector<std::string> names;
        names.reserve(picked.size());
        for (const Skill* s : picked) names.push_back(s->name);
        onSkillsUsed(std::move(names));
    }
    if (picked.empty()) return request;

    std::string joined;
    for (std::size_t i = 0; i < picked.size(); ++i) {
        if (i > 0) joined += "\n\n---\n\n";
        joined += picked[i]->body;
    }
    AIRequest out = request;
    out.systemPrompt += "\n\n# Skills\n\n";
    // The budget covers the bodies and the separators between them but not the heading, and the
    // cut can fall in the middle of a skill.
    out.systemPrompt += text::graphemePrefix(joined, kSkillsBudget);
    return out;
}

std::string GenerationRunner::consume(const AIRequest& request, AIProvider& provider,
                                      const std::function<void(const std::string&)>& onDelta,
                                      std::stop_token stop) const {
    ActivityScope scope(activity.get());
    const std::string providerId = provider.providerId();
    for (std::int64_t attempt = 0;; ++attempt) {
        // Declared inside the loop so that a retry starts from empty text.
        std::string text;
        bool pieceArrived = false;
        bool completed = false;
        // Reading stops at the completion: whatever the provider might send after it is ignored.
        auto handler = [&](const AIStreamEvent& event) {
            if (completed) return StreamControl::stop;
            if (event.isDelta()) {
                text += event.deltaText();
                if (!event.deltaText().empty()) pieceArrived = true;
                // Pieces "Hel" and "lo" arrive here as "Hel" and then "Hello", so a caller
                // replaces what it shows instead of appending.
                if (onDelta) onDelta(text);
                return StreamControl::proceed;
            }
            const AIResponse& response = event.response();
            // A full text in the completion replaces the collected pieces; an empty one leaves
            // them as the reply.
            if (!response.text.empty()) text = response.text;
            if (onDelta) onDelta(text);
            if (tokenTracker) tokenTracker->record(providerId, response, "generation");
            completed = true;
            return StreamControl::stop;
        };
        try {
            provider.stream(request, handler, stop);
            return text;
        } catch (const GenerationError& error) {
            // A reply that has completed is kept even if the provider fails afterwards.
            if (completed) return text;
            // Once a non-empty piece has arrived, a retry would restart text the caller has
            // already received, so the error goes out instead. With maxAttempts 4, failures of
            // attempts 0 to 2 may retry and attempt 3 rethrows.
            bool retry = error.isTransient() && !pieceArrived && attempt + 1 < retryStrategy.maxAttempts;
            if (!retry) throw;
            throwIfCancelled(stop);
            time->sleepFor(retryStrategy.delayAfter(attempt), stop);
        }
    }
}

void GenerationRunner::logFailure(GenerationMode mode, const std::exception& error) const {
    if (!logger) return;
    try {
        std::string message = "AI " + std::string(displayName(mode)) + " failed";
        std::string details;
        if (const auto* generation = dynamic_cast<const GenerationError*>(&error)) {
            details = generation->description();
        } else {
            details = error.what();
        }
        logger->log(LogLevel::error, LogCategory::ai, message, details);
    } catch (...) {
        // Logging never fails a caller.
    }
}

}  // namespace kelvra
