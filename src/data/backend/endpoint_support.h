#pragma once

// What the endpoint groups of the backend client share: the limits of one exchange, the request
// without "Authorization" judged by its status, and the strict readers of records and lists.
// Included by their .cpp files only (it pulls in the full JSON library).

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "data/backend/backend_api_client.h"
#include "shared/json_read.h"

namespace kelvra::endpoint {

BackendTransfer transfer(std::stop_token stop, std::size_t maxAnswerBytes = BackendJSON::kMaxAnswerBytes);

// A request of its own without "Authorization", judged by its status alone: the body of a 2xx
// answer; 429 → rateLimited(text); any other status → server(status, text). A 401 is an ordinary
// failure here: nothing is refreshed or repeated. The text is scrubbed of `secrets` (a password
// the body carries) as BackendJSON::errorMessage does.
std::string sendDirect(BackendAPIClient& client, const BackendPath& path, std::string_view method,
                       std::optional<std::string> body, std::stop_token stop, const BackendQuery& query = {},
                       const std::vector<std::string>& secrets = {});

// JsonDecodeError unless the value is a JSON object.
void requireObject(const SortedJson& value);
// The member `key`, which must be a JSON object.
const SortedJson& requiredObject(const SortedJson& parent, std::string_view key);
// The member `key`, which must be a JSON array.
const SortedJson& requiredArray(const SortedJson& parent, std::string_view key);
// The member `key` when it is a JSON object; nothing when missing or null; another type throws.
const SortedJson* optionalObject(const SortedJson& parent, std::string_view key);

// A list of records: absent when missing or null; any element that fails fails the whole list.
template <class T, class Read>
std::optional<std::vector<T>> optionalList(const SortedJson& parent, std::string_view key, Read read) {
    const SortedJson* v = json::member(parent, key);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_array()) throw JsonDecodeError("wrong type for key \"" + std::string(key) + "\"");
    std::vector<T> out;
    out.reserve(v->size());
    for (const SortedJson& element : *v) {
        requireObject(element);
        out.push_back(read(element));
    }
    return out;
}

}  // namespace kelvra::endpoint
