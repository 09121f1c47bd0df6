#include "data/backend/backend_json.h"

#include "data/backend/backend_date.h"
#include "domain/entities/backend_error.h"
#include "domain/utilities/secret_scrubber.h"
#include "shared/json_read.h"

namespace kelvra {

// Reads answers into size-limited JSON, writes request bodies and extracts error texts with their
// secrets removed. errorMessage builds on decode but swallows its JsonDecodeError, so a malformed
// error body gives an empty text and does not hide the failure being reported. The date readers
// take the member as a string first and then hand it to BackendDate, which is why a wrong type and
// an unreadable date fail with different errors.
SortedJson BackendJSON::decode(std::string_view data) {
    json::JsonLimits limits;
    limits.maxBytes = kMaxAnswerBytes;
    auto value = json::parseBoundedJson(data, limits);
    if (!value) throw JsonDecodeError("the answer is not one JSON document within the size and depth limits");
    return std::move(*value);
}

std::string BackendJSON::encode(const Json& value) {
    return json::dumpCompact(value);
}

std::string BackendJSON::encodeExact(const Json& value) {
    try {
        // The strict handler makes dump throw on invalid UTF-8 instead of replacing or dropping
        // bytes.
        return value.dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const nlohmann::json::type_error&) {
        // Translated once here: a body that cannot be written as it is makes the request invalid.
        throw BackendError::invalidRequest();
    }
}

TimePoint BackendJSON::requiredDate(const SortedJson& object, std::string_view key) {
    return BackendDate::parse(json::required<std::string>(object, key));
}

std::optional<TimePoint> BackendJSON::optionalDate(const SortedJson& object, std::string_view key) {
    auto text = json::optionalStrict<std::string>(object, key);
    if (!text) return std::nullopt;
    return BackendDate::parse(*text);
}

namespace {

void replaceEvery(std::string& text, std::string_view what) {
    // An empty text is found at every position, so the loop below would insert replacements
    // without end.
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
        text.replace(at, what.size(), SecretScrubber::kReplacement);
        // Continues behind the replacement, or a secret such as "RED" would be found again inside
        // "[REDACTED]" forever.
        at += SecretScrubber::kReplacement.size();
    }
}

}  // namespace

std::string BackendJSON::errorMessage(std::string_view data, const std::vector<std::string>& secrets) {
    std::string text;
    try {
        SortedJson body = decode(data);
        if (!body.is_object()) return {};
        text = json::optionalStrict<std::string>(body, "error").value_or("");
    } catch (const JsonDecodeError&) {
        return {};  // not an error body: the caller has no server text to show
    }
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        replaceEvery(text, secret);
        // An echo of the request's JSON text holds the secret with its escapes.
        const std::string escaped = json::dumpCompact(Json(secret));
        // Strips the quotes dumpCompact adds: the secret a"b is written in 6 characters, of which
        // the middle 4, a\"b, are searched for.
        if (escaped.size() > 2) replaceEvery(text, std::string_view(escaped).substr(1, escaped.size() - 2));
    }
    return SecretScrubber::scrub(text);
}

}  // namespace kelvra
