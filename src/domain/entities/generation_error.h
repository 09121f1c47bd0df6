#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra {

// The one error of every AI generation: providers, the HTTP transport, prompt building,
// validation and the generation use cases throw it. `what()` is the text the user sees
// (`userMessage()`); `description()` is the diagnostic form for the log (case name and payload).
class GenerationError : public std::exception {
public:
    enum class Kind {
        invalidAPIKey,
        rateLimited,
        networkError,
        malformedResponse,
        tooFewChildren,
        duplicateTitles,
        tooFewQuizQuestions,
        suspiciousOutput,
        unsupported,
        modelNotAvailable,
        unknown,
        timeout,
        emptyTitle,
        contextTooLarge,
        quotaExceeded,
    };

    // Longest payload text (in user-perceived characters) that a user message quotes; longer
    // payloads (an HTML error page, a huge reply body) are clipped there with an ellipsis. The
    // diagnostic description keeps the payload whole.
    static constexpr std::size_t kUserPayloadLimit = 300;

    // `provider`: the display name of the provider whose key is missing or refused ("OpenAI").
    static GenerationError invalidAPIKey(std::string provider);
    // `retryAfter`: seconds the service asked to wait, when it said so.
    static GenerationError rateLimited(std::optional<double> retryAfter);
    // `description` is the transport's own words, kept for the log; the user sees `plainReason`
    // (a short sentence without the period) when one is given, else the description.
    static GenerationError networkError(std::string description, std::string plainReason = {});
    // `details` is for the log only; the user sees a fixed text.
    static GenerationError malformedResponse(std::string details);
    static GenerationError tooFewChildren(std::int64_t count);
    static GenerationError duplicateTitles(std::vector<std::string> titles);
    static GenerationError tooFewQuizQuestions(std::int64_t count);
    // `details` is for the log only.
    static GenerationError suspiciousOutput(std::string details);
    // `reason` is a complete sentence shown unchanged.
    static GenerationError unsupported(std::string reason);
    static GenerationError modelNotAvailable(std::string model);
    static GenerationError unknown(std::string description);
    static GenerationError timeout();
    static GenerationError emptyTitle();
    static GenerationError contextTooLarge();
    static GenerationError quotaExceeded();

    Kind kind() const { return kind_; }
    // The case name as text ("invalidAPIKey", "rateLimited", …).
    std::string_view caseName() const;

    // The text payload of the case: the provider of invalidAPIKey, the description of
    // networkError and unknown, the details of malformedResponse and suspiciousOutput, the reason
    // of unsupported, the model of modelNotAvailable; empty for the other cases.
    const std::string& payloadText() const { return text_; }
    const std::string& provider() const { return text_; }
    const std::string& details() const { return text_; }
    const std::string& reason() const { return text_; }
    const std::string& model() const { return text_; }
    const std::optional<double>& retryAfter() const { return retryAfter_; }
    // tooFewChildren and tooFewQuizQuestions; 0 otherwise.
    std::int64_t count() const { return count_; }
    const std::vector<std::string>& titles() const { return titles_; }

    // The text the user sees.
    const std::string& userMessage() const { return userMessage_; }
    const char* what() const noexcept override { return userMessage_.c_str(); }
    // Diagnostic form for the log: the case name with its payload, e.g.
    // `malformedResponse(details: "HTTP 400: …")`, `rateLimited(retryAfter: nil)`, `timeout`.
    std::string description() const;

    // Only rateLimited, networkError and timeout are transient (worth retrying).
    bool isTransient() const;

    // Same case and equal payloads (a missing retryAfter equals only a missing one).
    bool operator==(const GenerationError& other) const;

private:
    explicit GenerationError(Kind kind);
    void finish();

    Kind kind_;
    std::string text_;
    std::optional<double> retryAfter_;
    std::int64_t count_ = 0;
    std::vector<std::string> titles_;
    std::string plainReason_;  // networkError: what the user is told in place of the description
    std::string userMessage_;
};

}  // namespace kelvra
