#pragma once

// The coders every conversation with the web backend shares. Answers are outside text: they are
// read within the size and depth limits of json::parseBoundedJson, into the sorted JSON type, and
// their members with the strict readers of shared/json_read.h (required = present, not null and
// of the right type; optional = missing or null; a wrong type fails the whole answer; an int64
// refuses 4.5 and "5"; a double takes an integer). Keys are the field names, unconverted.
//
// A failure to decode is the decoder's own error (JsonDecodeError), not BackendError::decoding:
// endpoint operations decide what it means.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/date_time.h"
#include "shared/json.h"

namespace kelvra {

struct BackendJSON {
    BackendJSON() = delete;

    // The byte cap of a decoded answer (and of an answer read at all, unless a request asks
    // for another one).
    static constexpr std::size_t kMaxAnswerBytes = 16u << 20;

    // One JSON document. Throws JsonDecodeError for invalid JSON (invalid UTF-8 included), text
    // over kMaxAnswerBytes or nesting deeper than the shared depth limit.
    static SortedJson decode(std::string_view data);
    // Compact text of a request body, members in the order added, no spaces.
    static std::string encode(const Json& value);
    // The same for a body that carries the caller's text (a password, an about text): a string
    // that is not valid UTF-8 is never altered on its way out; it throws
    // BackendError::invalidRequest and nothing is sent.
    static std::string encodeExact(const Json& value);

    // A date member: a string in BackendDate's form. A missing, null or non-string value throws
    // JsonDecodeError; a string that does not parse throws BackendError::decoding.
    static TimePoint requiredDate(const SortedJson& object, std::string_view key);
    // The same; missing or null give nothing.
    static std::optional<TimePoint> optionalDate(const SortedJson& object, std::string_view key);

    // The "error" text of a failed answer's body; empty when the body is not a JSON object or its
    // "error" is missing, null or not a string. A server may echo the request in it, so the text
    // comes back scrubbed: each of `secrets` (the tokens or password the call sent; empty ones
    // are skipped), as written and as a JSON string would write it, and whatever the secret
    // scrubber's patterns catch, become "[REDACTED]". Never fails.
    static std::string errorMessage(std::string_view data, const std::vector<std::string>& secrets = {});
};

}  // namespace kelvra
