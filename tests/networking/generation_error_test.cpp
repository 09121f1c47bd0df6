/*
 * Pins the three faces of GenerationError: the sentence shown to the user, the transient flag, and
 * the description written for the log. A table checks sentence and flag for a range of error
 * cases, and further tests cover equality, the quoting of payloads in descriptions, and the
 * clipping of long payloads. The user text and the log text differ on purpose: the first may drop
 * or shorten a payload, while the second carries it in full.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/entities/generation_error.h"

namespace kelvra {
namespace {

// One table row: the error, the exact sentence expected from both userMessage() and what(), and
// the expected isTransient() answer.
struct MessageCase {
    GenerationError error;
    std::string message;
    bool transient;
};

TEST(GenerationErrorTest, EveryCaseHasItsUserMessageAndTransience) {
    // Only some payloads may reach the user. Details of a malformed or suspicious reply, counts
    // and titles are left out, while a provider, a model name or a network reason is woven in, and
    // an unsupported payload is the whole sentence. The two unknown rows show the closing full
    // stop: it is added after `Non-HTTP response` but not doubled after `empty quote.`. Rate
    // limits, network errors and time-outs are the transient rows; an exhausted daily quota is not
    // one.
    const std::vector<MessageCase> cases = {
        {GenerationError::invalidAPIKey("OpenAI"),
         "Your OpenAI API key is missing or invalid. Check it in Settings.", false},
        {GenerationError::rateLimited(30.0), "The AI service is busy. Please wait a moment and try again.",
         true},
        {GenerationError::networkError("Could not connect"),
         "Network error: Could not connect. Check your connection.", true},
        {GenerationError::malformedResponse("HTTP 400: secret details"),
         "The AI response couldn't be read. Please try again.", false},
        {GenerationError::tooFewChildren(1), "The AI didn't generate enough sub-concepts. Please try again.",
         false},
        {GenerationError::duplicateTitles({"a", "a"}),
         "The AI generated duplicate concepts. Please try again.", false},
        {GenerationError::tooFewQuizQuestions(2),
         "The AI didn't generate enough quiz questions. Please try again.", false},
        {GenerationError::suspiciousOutput("USER_INPUT_START echoed"),
         "The AI response looked unsafe and was blocked. Please try again.", false},
        {GenerationError::unsupported("Exactly this sentence, nothing added"),
         "Exactly this sentence, nothing added", false},
        {GenerationError::modelNotAvailable("gpt-9"), "The selected model (gpt-9) isn't available.", false},
        {GenerationError::unknown("Non-HTTP response"), "Something went wrong: Non-HTTP response.", false},
        {GenerationError::unknown("Cannot expand an empty quote."),
         "Something went wrong: Cannot expand an empty quote.", false},
        {GenerationError::timeout(), "The request timed out. Please try again.", true},
        {GenerationError::emptyTitle(), "The AI response was missing a required title. Please try again.",
         false},
        {GenerationError::contextTooLarge(), "This conversation is too long for the current context limit.",
         false},
        {GenerationError::quotaExceeded(), "Daily cloud AI limit reached. Try again tomorrow.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.description());
        EXPECT_EQ(c.error.userMessage(), c.message);
        EXPECT_STREQ(c.error.what(), c.message.c_str());
        EXPECT_EQ(c.error.isTransient(), c.transient);
    }
}

TEST(GenerationErrorTest, EqualityComparesCaseAndPayload) {
    EXPECT_NE(GenerationError::rateLimited(30.0), GenerationError::rateLimited(std::nullopt));
    EXPECT_EQ(GenerationError::rateLimited(std::nullopt), GenerationError::rateLimited(std::nullopt));
    // Errors that differ in their retry delay still read the same to the user, so equal messages
    // do not imply equal errors.
    EXPECT_EQ(GenerationError::rateLimited(30.0).userMessage(),
              GenerationError::rateLimited(std::nullopt).userMessage());
    EXPECT_EQ(GenerationError::duplicateTitles({"a", "b"}), GenerationError::duplicateTitles({"a", "b"}));
    // Titles are compared in order, not as a set.
    EXPECT_NE(GenerationError::duplicateTitles({"a", "b"}), GenerationError::duplicateTitles({"b", "a"}));
    // The same payload under a different case is a different error.
    EXPECT_NE(GenerationError::networkError("x"), GenerationError::unknown("x"));
    EXPECT_NE(GenerationError::tooFewChildren(1), GenerationError::tooFewQuizQuestions(1));
    EXPECT_EQ(GenerationError::timeout(), GenerationError::timeout());
}

TEST(GenerationErrorTest, DescriptionNamesCaseAndPayloadForTheLog) {
    EXPECT_EQ(GenerationError::timeout().description(), "timeout");
    EXPECT_EQ(GenerationError::rateLimited(std::nullopt).description(), "rateLimited(retryAfter: nil)");
    EXPECT_EQ(GenerationError::rateLimited(1.5).description(), "rateLimited(retryAfter: 1.5)");
    // Quotes inside a payload are escaped, so the payload's end stays recognisable in a log line.
    EXPECT_EQ(GenerationError::malformedResponse("HTTP 400: \"bad\"").description(),
              "malformedResponse(details: \"HTTP 400: \\\"bad\\\"\")");
    EXPECT_EQ(GenerationError::duplicateTitles({"a", "b"}).description(),
              "duplicateTitles(titles: [\"a\", \"b\"])");
}

// A whole error page goes to the log; the user sees a clipped text that cannot flood a banner.
TEST(GenerationErrorTest, HugePayloadIsClippedForTheUserButKeptForTheLog) {
    // The prefix lets the checks below tell that the clipped text keeps the start of the payload
    // and drops its end.
    std::string body = "HTTP 502: " + std::string(2 * 1024 * 1024, 'x');
    auto e = GenerationError::unknown(body);
    EXPECT_EQ(e.payloadText(), body);
    EXPECT_NE(e.description().find(body), std::string::npos);
    EXPECT_LT(e.userMessage().size(), 2000u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(e.userMessage().rfind("Something went wrong: HTTP 502: xxx", 0), 0u);
    // The ellipsis takes three bytes in UTF-8 and the full stop one, hence the last four bytes.
    EXPECT_EQ(e.userMessage().substr(e.userMessage().size() - 4), "\u2026.");

    // Multi-byte text is clipped on a character boundary.
    std::string accents;
    // Each é is two bytes, so 1000 of them make 2000 bytes. The expected text holds
    // kUserPayloadLimit whole letters, which shows that the limit counts characters, not bytes;
    // the loop count must stay above that limit for clipping to happen at all.
    for (int i = 0; i < 1000; ++i) accents += "\u00e9";
    auto n = GenerationError::networkError(accents);
    const std::string& m = n.userMessage();
    std::string expectedStart = "Network error: ";
    for (std::size_t i = 0; i < GenerationError::kUserPayloadLimit; ++i) expectedStart += "\u00e9";
    EXPECT_EQ(m, expectedStart + "\u2026. Check your connection.");

    // A payload of exactly the limit is not clipped.
    std::string exact(GenerationError::kUserPayloadLimit, 'y');
    // Guards the boundary against an off-by-one: an ellipsis appears only once the payload is
    // longer than the limit.
    EXPECT_EQ(GenerationError::unknown(exact).userMessage(), "Something went wrong: " + exact + ".");
}

}  // namespace
}  // namespace kelvra
