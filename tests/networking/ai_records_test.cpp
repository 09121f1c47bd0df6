/*
 * Pins the JSON form of the AI records: requests, responses, models and stream events are encoded,
 * decoded back and compared by value. Exact compact strings for requests, responses and deltas fix
 * key names, key order and enum spellings, so a renamed or reordered key fails here even when the
 * round trip still works. Decoders are also fed incomplete or ambiguous objects and must throw
 * JsonDecodeError.
 */
#include <gtest/gtest.h>

#include "domain/entities/ai_records.h"
#include "shared/json_read.h"

namespace kelvra {
namespace {

AIResponse sampleResponse() {
    return AIResponse{"Hello", 12, 3, "gpt-4o", FinishReason::tokenLimit};
}

TEST(AIRecordsTest, RecordsRoundTripThroughJson) {
    AIRequest request{"sys", "user", 900, 0.7, "o3-mini", ResponseFormat::json};
    Json j = toJson(request);
    EXPECT_EQ(
        json::dumpCompact(j),
        R"({"systemPrompt":"sys","userPrompt":"user","maxTokens":900,"temperature":0.7,"model":"o3-mini","responseFormat":"json"})");
    EXPECT_EQ(aiRequestFromJson(j), request);

    AIResponse response = sampleResponse();
    EXPECT_EQ(
        json::dumpCompact(toJson(response)),
        R"({"text":"Hello","inputTokens":12,"outputTokens":3,"model":"gpt-4o","finishReason":"tokenLimit"})");
    EXPECT_EQ(aiResponseFromJson(toJson(response)), response);

    // A model gets only a round trip here, so a key renamed in both encoder and decoder would
    // still pass; the literal text parsed in the next test pins its three string keys.
    AIModel model{"gpt-4o", "GPT-4o", "openai", 128000};
    EXPECT_EQ(aiModelFromJson(toJson(model)), model);
}

TEST(AIRecordsTest, ModelWithoutContextWindowOmitsTheKey) {
    AIModel model{"m", "M", "openai", std::nullopt};
    Json j = toJson(model);
    EXPECT_FALSE(j.contains("contextWindowTokens"));
    EXPECT_EQ(aiModelFromJson(*json::parse(R"({"id":"m","displayName":"M","providerId":"openai"})")), model);
}

TEST(AIRecordsTest, StreamEventsEncodeAsOneCaseKeyWithPayloadUnderscoreZero) {
    EXPECT_EQ(json::dumpCompact(toJson(AIStreamEvent::delta("Hi"))), R"({"delta":{"_0":"Hi"}})");
    auto complete = AIStreamEvent::complete(sampleResponse());
    Json j = toJson(complete);
    // ASSERT ends the test before the nested lookups if the object holds anything but one case
    // key.
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(aiResponseFromJson(j["complete"]["_0"]), sampleResponse());
    EXPECT_EQ(aiStreamEventFromJson(j), complete);
    EXPECT_EQ(aiStreamEventFromJson(*json::parse(R"({"delta":{"_0":"Hi"}})")), AIStreamEvent::delta("Hi"));
}

TEST(AIRecordsTest, MalformedJsonFailsToDecode) {
    // Each text is well-formed JSON, so the throw has to come from the decoder: two cases at once,
    // no case, a case without `_0`, and a payload not wrapped in an object.
    const char* bad[] = {
        R"({"delta":{"_0":"a"},"complete":{"_0":{"text":"","inputTokens":0,"outputTokens":0,"model":"","finishReason":"complete"}}})",
        R"({})",
        R"({"delta":{}})",
        R"({"delta":"a"})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(aiStreamEventFromJson(*json::parse(text)), JsonDecodeError);
    }
    // Enum names are matched case-sensitively: `Complete` is not taken for `complete`.
    EXPECT_THROW(aiResponseFromJson(*json::parse(
                     R"({"text":"","inputTokens":0,"outputTokens":0,"model":"","finishReason":"Complete"})")),
                 JsonDecodeError);
    EXPECT_THROW(
        aiRequestFromJson(*json::parse(
            R"({"systemPrompt":"","userPrompt":"","maxTokens":1,"temperature":0,"model":"","responseFormat":"JSON"})")),
        JsonDecodeError);
}

TEST(AIRecordsTest, ValueEquality) {
    AIResponse a = sampleResponse();
    AIResponse b = a;
    b.finishReason = FinishReason::complete;
    EXPECT_NE(a, b);
    EXPECT_NE(AIStreamEvent::delta("a"), AIStreamEvent::delta("b"));
    EXPECT_NE(AIStreamEvent::delta(""), AIStreamEvent::complete(AIResponse{}));
}

}  // namespace
}  // namespace kelvra
