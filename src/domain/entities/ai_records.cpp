/*
 * Converts the AI call records to JSON and back. The encoders copy fields into an object under
 * their own names and write enums through toString. The decoders reject anything that is not an
 * object, read each member through the json:: readers and map enum names back through the
 * ...FromString functions. Each name is therefore spelled in two functions that must agree, and
 * each key in an encoder and its decoder. A stream event reuses the response functions for its
 * nested payload.
 */
#include "domain/entities/ai_records.h"

#include "shared/json_read.h"

namespace kelvra {

std::string_view toString(ResponseFormat format) {
    switch (format) {
        case ResponseFormat::json:
            return "json";
        case ResponseFormat::text:
            return "text";
    }
    // Reached only when the value matches no enumerator, for example after a cast. The switch has
    // no default, so compilers can warn when a new case is not handled.
    return "text";
}

// The match is exact and case-sensitive: "json" is accepted, "JSON" gives nullopt. A new case
// needs its name here as well as in toString, or encoded records no longer decode.
std::optional<ResponseFormat> responseFormatFromString(std::string_view name) {
    if (name == "json") return ResponseFormat::json;
    if (name == "text") return ResponseFormat::text;
    return std::nullopt;
}

std::string_view toString(FinishReason reason) {
    switch (reason) {
        case FinishReason::complete:
            return "complete";
        case FinishReason::tokenLimit:
            return "tokenLimit";
        case FinishReason::error:
            return "error";
    }
    return "complete";
}

std::optional<FinishReason> finishReasonFromString(std::string_view name) {
    if (name == "complete") return FinishReason::complete;
    if (name == "tokenLimit") return FinishReason::tokenLimit;
    if (name == "error") return FinishReason::error;
    return std::nullopt;
}

Json toJson(const AIRequest& request) {
    Json j = Json::object();
    j["systemPrompt"] = request.systemPrompt;
    j["userPrompt"] = request.userPrompt;
    j["maxTokens"] = request.maxTokens;
    j["temperature"] = request.temperature;
    j["model"] = request.model;
    j["responseFormat"] = std::string(toString(request.responseFormat));
    return j;
}

Json toJson(const AIResponse& response) {
    Json j = Json::object();
    j["text"] = response.text;
    j["inputTokens"] = response.inputTokens;
    j["outputTokens"] = response.outputTokens;
    j["model"] = response.model;
    j["finishReason"] = std::string(toString(response.finishReason));
    return j;
}

// The outer key alone tells the kind of event, so there is no separate type member.
// aiStreamEventFromJson chooses its branch by the same key and expects the same "_0" wrapper.
Json toJson(const AIStreamEvent& event) {
    Json payload = Json::object();
    Json j = Json::object();
    if (event.isDelta()) {
        payload["_0"] = event.deltaText();
        j["delta"] = std::move(payload);
    } else {
        payload["_0"] = toJson(event.response());
        j["complete"] = std::move(payload);
    }
    return j;
}

Json toJson(const AIModel& model) {
    Json j = Json::object();
    j["id"] = model.id;
    j["displayName"] = model.displayName;
    j["providerId"] = model.providerId;
    if (model.contextWindowTokens) j["contextWindowTokens"] = *model.contextWindowTokens;
    return j;
}

namespace {

// Runs before any member is looked up, so an array or a number fails with a message naming the
// record, such as "AIRequest is not a JSON object".
void requireObject(const Json& json, const char* what) {
    if (!json.is_object()) throw JsonDecodeError(std::string(what) + " is not a JSON object");
}

// An unknown name is an error, never a silent fallback to text: "xml" throws with the message
// unknown responseFormat "xml".
ResponseFormat readResponseFormat(const Json& json) {
    auto name = json::required<std::string>(json, "responseFormat");
    auto value = responseFormatFromString(name);
    if (!value) throw JsonDecodeError("unknown responseFormat \"" + name + "\"");
    return *value;
}

FinishReason readFinishReason(const Json& json) {
    auto name = json::required<std::string>(json, "finishReason");
    auto value = finishReasonFromString(name);
    if (!value) throw JsonDecodeError("unknown finishReason \"" + name + "\"");
    return *value;
}

}  // namespace

// Any reader may throw half way; the local record is then dropped, so the caller never receives a
// partly filled request.
AIRequest aiRequestFromJson(const Json& json) {
    requireObject(json, "AIRequest");
    AIRequest r;
    r.systemPrompt = json::required<std::string>(json, "systemPrompt");
    r.userPrompt = json::required<std::string>(json, "userPrompt");
    r.maxTokens = json::required<std::int64_t>(json, "maxTokens");
    r.temperature = json::required<double>(json, "temperature");
    r.model = json::required<std::string>(json, "model");
    r.responseFormat = readResponseFormat(json);
    return r;
}

AIResponse aiResponseFromJson(const Json& json) {
    requireObject(json, "AIResponse");
    AIResponse r;
    r.text = json::required<std::string>(json, "text");
    r.inputTokens = json::required<std::int64_t>(json, "inputTokens");
    r.outputTokens = json::required<std::int64_t>(json, "outputTokens");
    r.model = json::required<std::string>(json, "model");
    r.finishReason = readFinishReason(json);
    return r;
}

AIStreamEvent aiStreamEventFromJson(const Json& json) {
    requireObject(json, "AIStreamEvent");
    const Json* delta = json::member(json, "delta");
    const Json* complete = json::member(json, "complete");
    // Comparing the two null tests rejects both bad shapes: with neither key it is false == false,
    // with both it is true == true. Past this line exactly one pointer is set, which is why
    // `complete` is dereferenced below without its own check.
    if ((delta != nullptr) == (complete != nullptr))
        throw JsonDecodeError("AIStreamEvent needs exactly one of \"delta\" and \"complete\"");
    if (delta) {
        // The value must be the wrapper object, so {"delta": "Hi"} throws while {"delta": {"_0":
        // "Hi"}} decodes to the piece "Hi".
        requireObject(*delta, "delta");
        return AIStreamEvent::delta(json::required<std::string>(*delta, "_0"));
    }
    requireObject(*complete, "complete");
    const Json* payload = json::member(*complete, "_0");
    // The lookup reports a missing key as a null pointer, so it is turned into an error before the
    // dereference. Whether the payload is an object is left to aiResponseFromJson.
    if (!payload) throw JsonDecodeError("missing value for key \"_0\"");
    return AIStreamEvent::complete(aiResponseFromJson(*payload));
}

AIModel aiModelFromJson(const Json& json) {
    requireObject(json, "AIModel");
    AIModel m;
    m.id = json::required<std::string>(json, "id");
    m.displayName = json::required<std::string>(json, "displayName");
    m.providerId = json::required<std::string>(json, "providerId");
    m.contextWindowTokens = json::optionalStrict<std::int64_t>(json, "contextWindowTokens");
    return m;
}

}  // namespace kelvra
