/*
 * Carries the exchange and JSON checks that the endpoint groups build on. sendDirect sends a
 * request and turns its status into a body or a BackendError, while the readers below check the
 * shape of a decoded answer and throw JsonDecodeError on a mismatch. They hand out references or
 * pointers into the parent value, so the parent must outlive whatever they return.
 */
#include "data/backend/endpoint_support.h"

#include <utility>

#include "domain/entities/backend_error.h"

namespace kelvra::endpoint {

BackendTransfer transfer(std::stop_token stop, std::size_t maxAnswerBytes) {
    BackendTransfer out;
    out.stop = std::move(stop);
    out.maxAnswerBytes = maxAnswerBytes;
    return out;
}

std::string sendDirect(BackendAPIClient& client, const BackendPath& path, std::string_view method,
                       std::optional<std::string> body, std::stop_token stop, const BackendQuery& query,
                       const std::vector<std::string>& secrets) {
    HTTPReply reply = client.sendTransport(client.makeRequest(path, method, std::move(body), query),
                                           transfer(std::move(stop)));
    const int status = reply.response.statusCode;
    // Both ends of the range count as success, so a 204 returns its body, even an empty one, while
    // a 304 falls through to the server error.
    if (status >= 200 && status <= 299) return std::move(reply.body);
    if (status == 429) throw BackendError::rateLimited(BackendJSON::errorMessage(reply.body, secrets));
    throw BackendError::server(status, BackendJSON::errorMessage(reply.body, secrets));
}

void requireObject(const SortedJson& value) {
    if (!value.is_object()) throw JsonDecodeError("the answer is not a JSON object");
}

const SortedJson& requiredObject(const SortedJson& parent, std::string_view key) {
    // A missing member and an explicit null are reported alike; only a present value of another
    // type gets the "wrong type" text.
    const SortedJson* v = json::member(parent, key);
    if (!v || v->is_null()) throw JsonDecodeError("missing value for key \"" + std::string(key) + "\"");
    if (!v->is_object()) throw JsonDecodeError("wrong type for key \"" + std::string(key) + "\"");
    return *v;
}

const SortedJson& requiredArray(const SortedJson& parent, std::string_view key) {
    const SortedJson* v = json::member(parent, key);
    if (!v || v->is_null()) throw JsonDecodeError("missing value for key \"" + std::string(key) + "\"");
    if (!v->is_array()) throw JsonDecodeError("wrong type for key \"" + std::string(key) + "\"");
    return *v;
}

const SortedJson* optionalObject(const SortedJson& parent, std::string_view key) {
    const SortedJson* v = json::member(parent, key);
    if (!v || v->is_null()) return nullptr;
    if (!v->is_object()) throw JsonDecodeError("wrong type for key \"" + std::string(key) + "\"");
    return v;
}

}  // namespace kelvra::endpoint
