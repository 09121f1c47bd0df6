// The request half of BackendAPIClient: building requests, the exchange with the transport and
// the mapping of answers to results and errors.

#include "data/backend/backend_api_client.h"

#include <algorithm>

#include "domain/entities/backend_error.h"
#include "shared/task.h"

namespace kelvra {

namespace {

// Turns a path, a method and an optional JSON body into an HTTP request, sends it through the
// transport and maps the reply to an answer or a thrown BackendError. send and sendRaw are thin
// fronts over exchange, which attaches the access token and, on a 401, refreshes it and tries once
// more. They differ in the raw flag: with it, a 409 or 429 comes back as an answer with its error
// text instead of being thrown. The account slots are taken once per call, so the refresh and both
// attempts work on the same account.
bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

}  // namespace

// Without a body no Content-Type is set; an empty string still counts as a body and gets one.
HTTPRequest BackendAPIClient::makeRequest(const BackendPath& path, std::string_view method,
                                          std::optional<std::string> body, const BackendQuery& query) const {
    HTTPRequest request;
    request.url = base_.url(path, query);
    request.method = std::string(method);
    request.timeout = kDefaultTimeout;
    if (body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = std::move(*body);
    }
    return request;
}

// Only the transport's two own failures are translated here; any other exception passes through
// unchanged.
HTTPReply BackendAPIClient::sendTransport(const HTTPRequest& request, const BackendTransfer& transfer) {
    try {
        // The overall limit is never shorter than the request's time-out: a transfer limit of 30 s
        // with a time-out of 60 s gives 60 s. The request is const, so the limit goes onto a copy.
        if (!request.timeLimit) {
            HTTPRequest limited = request;
            limited.timeLimit = std::max(transfer.timeLimit, request.timeout);
            return transport_->send(limited, transfer.maxAnswerBytes, transfer.stop);
        }
        return transport_->send(request, transfer.maxAnswerBytes, transfer.stop);
    } catch (const HTTPClientError&) {
        throw BackendError::network();
    } catch (const AnswerTooLargeError&) {
        throw BackendError::decoding();
    }
}

// The token is returned beside the request because exchange needs it twice: to drop it when it is
// refused, and to scrub it from error texts. It stays empty for an unauthenticated request.
BackendAPIClient::AuthorizedRequest BackendAPIClient::buildAuthorized(
    const AccountSlots& account, const BackendPath& path, std::string_view method,
    const std::optional<std::string>& body, bool authenticated, const BackendQuery& query,
    const BackendTransfer& transfer) {
    AuthorizedRequest out{makeRequest(path, method, body, query), {}};
    if (authenticated) {
        auto token = readToken(account, Slot::access);
        // With no usable access token the refresh happens before sending, which spares a first
        // attempt that could only be refused.
        out.token = token && !token->empty() ? *token : refreshedAccessToken(account, transfer);
        out.request.headers.emplace_back("Authorization", "Bearer " + out.token);
    }
    return out;
}

// The body is held by const reference and copied into each request, since the second attempt has
// to send it again.
HTTPReply BackendAPIClient::exchange(const AccountSlots& account, const BackendPath& path,
                                     std::string_view method, const std::optional<std::string>& body,
                                     bool authenticated, const BackendQuery& query,
                                     std::optional<std::chrono::milliseconds> timeout,
                                     const BackendTransfer& transfer, bool raw, std::string* errorText) {
    std::vector<std::string> secrets;
    // True means the reply goes back to the caller as it is. The lambda sees secrets by reference,
    // so each token must be pushed before the reply it was sent with is judged.
    auto answered = [&](const HTTPReply& reply) {
        const int status = reply.response.statusCode;
        if (isSuccess(status)) return true;
        if (!raw || (status != 409 && status != 429)) return false;
        if (errorText) *errorText = errorMessage(reply.body, secrets);
        return true;
    };

    if (authenticated && !readToken(account, Slot::access) && !readToken(account, Slot::refresh))
        throw BackendError::unauthenticated();

    AuthorizedRequest first = buildAuthorized(account, path, method, body, authenticated, query, transfer);
    // Must come before sendTransport, which derives the overall limit from this time-out.
    if (timeout) first.request.timeout = *timeout;
    HTTPReply reply = sendTransport(first.request, transfer);
    secrets.push_back(first.token);
    int status = reply.response.statusCode;
    if (answered(reply)) return reply;

    if (status == 401 && authenticated) {
        // The access token expired or was revoked: one refresh, one more attempt (with the
        // default time-out), never a third.
        dropRejectedAccess(account, first.token);
        const std::string fresh = refreshedAccessToken(account, transfer);
        secrets.push_back(fresh);
        HTTPRequest second = makeRequest(path, method, body, query);
        second.headers.emplace_back("Authorization", "Bearer " + fresh);
        reply = sendTransport(second, transfer);
        status = reply.response.statusCode;
        if (answered(reply)) return reply;
        if (status == 401 || status == 403) {
            // Refused with the token just refreshed: the session is over, unless the account's
            // tokens were replaced meanwhile.
            endRefusedSession(account, [this, &account, &fresh] {
                // Holding no access token for the account also counts as unchanged; only a
                // different token makes this false.
                auto it = accessByAccount_.find(account.key);
                return it == accessByAccount_.end() || it->second == fresh;
            });
            throw BackendError::unauthenticated();
        }
        // A server failure or a rate limit is not the end of the session: the tokens stay.
        throw BackendError::server(status, errorMessage(reply.body, secrets));
    }
    if (status == 429 && !raw) throw BackendError::rateLimited(errorMessage(reply.body, secrets));
    // A 403 on the first attempt ends here as a plain server error and leaves the tokens alone; it
    // ends the session only when it follows a refresh.
    throw BackendError::server(status, errorMessage(reply.body, secrets));
}

std::string BackendAPIClient::send(const BackendPath& path, std::string_view method,
                                   std::optional<std::string> body, bool authenticated,
                                   const BackendQuery& query,
                                   std::optional<std::chrono::milliseconds> timeout,
                                   const BackendTransfer& transfer) {
    return exchange(activeSlots(), path, method, body, authenticated, query, timeout, transfer, false,
                    nullptr)
        .body;
}

BackendRawAnswer BackendAPIClient::sendRaw(const BackendPath& path, std::string_view method,
                                           std::optional<std::string> body, bool authenticated,
                                           const BackendQuery& query, const BackendTransfer& transfer) {
    std::string errorText;
    // exchange fills errorText only for a 409 or 429, so it stays empty for a 2xx answer.
    HTTPReply reply = exchange(activeSlots(), path, method, body, authenticated, query, std::nullopt,
                               transfer, true, &errorText);
    return {std::move(reply.body), reply.response.statusCode, std::move(errorText)};
}

}  // namespace kelvra
