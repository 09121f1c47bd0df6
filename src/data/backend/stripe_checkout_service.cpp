/*
 * Starts a guest checkout: posts the person's details to the backend, reads a payment page address
 * from the answer and hands it to the opener. It works on the raw reply, so statuses are mapped to
 * BackendError before the body is decoded. The address must pass isBrowsable, which relies on
 * libcurl's URL parser, before it is opened or returned.
 */
#include "data/backend/stripe_checkout_service.h"

#include <curl/curl.h>

#include <optional>
#include <utility>

#include "data/backend/backend_api_client.h"
#include "data/backend/endpoint_support.h"
#include "data/networking/networking.h"
#include "domain/entities/backend_error.h"
#include "domain/repositories/url_opener.h"
#include "shared/json.h"
#include "shared/json_read.h"
#include "shared/strings.h"

namespace kelvra {

namespace {

struct ParsedUrl {
    std::string scheme;
    std::string host;
};

// The scheme (lower-cased) and host of an absolute address; nothing when it is not one.
std::optional<ParsedUrl> parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // The cast matters: where char is signed, byte 0xC3 would be -61 and count as a control
    // character. Refusing NUL also keeps c_str() below from cutting the text short.
    for (const char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    CURLU* url = curl_url();
    if (!url) return std::nullopt;
    std::optional<ParsedUrl> out;
    const std::string copy(text);
    // The flag lets schemes unknown to libcurl parse, leaving the decision to isBrowsable.
    if (curl_url_set(url, CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme &&
            curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && *host)
            out = ParsedUrl{strings::asciiLowercased(scheme), host};
        // Both strings belong to the caller and were copied into out; curl_free accepts null when
        // a step above failed.
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(url);
    return out;
}

}  // namespace

StripeCheckoutService::StripeCheckoutService(std::shared_ptr<BackendAPIClient> client,
                                             std::shared_ptr<UrlOpener> opener)
    : client_(std::move(client)), opener_(std::move(opener)) {}

bool StripeCheckoutService::isBrowsable(std::string_view url, const BackendBaseURL& base) {
    const auto target = parse(url);
    if (!target) return false;
    if (target->scheme == "https") return true;
    if (target->scheme != "http") return false;
    const auto backend = parse(base.text());
    // The loopback test is on the backend's host, not the target's: http pages pass only while the
    // backend itself is local.
    return backend && base.usable() && Networking::isLoopbackHost(backend->host);
}

std::string StripeCheckoutService::openGuestCheckout(const std::string& firstName, const std::string& surname,
                                                     const std::string& email, std::stop_token stop) {
    Json body = Json::object();
    body["plan"] = "free";
    body["email"] = email;
    body["firstName"] = firstName;
    body["surname"] = surname;
    std::string encoded = BackendJSON::encodeExact(body);

    HTTPReply reply =
        client_->sendTransport(client_->makeRequest("api/stripe/checkout/guest", "POST", std::move(encoded)),
                               endpoint::transfer(std::move(stop)));
    const int status = reply.response.statusCode;
    // 409 and 429 come before the range check, which would otherwise turn them into plain server
    // errors.
    if (status == 409) throw BackendError::alreadyRegistered();
    if (status == 429) throw BackendError::rateLimited(BackendAPIClient::errorMessage(reply.body));
    if (status < 200 || status > 299)
        throw BackendError::server(status, BackendAPIClient::errorMessage(reply.body));

    const SortedJson answer = BackendJSON::decode(reply.body);
    endpoint::requireObject(answer);
    std::string url = json::required<std::string>(answer, "url");
    if (!isBrowsable(url, client_->baseURL())) throw BackendError::decoding();
    // Without an opener nothing is opened, but the address is still returned.
    if (opener_) opener_->open(url);
    return url;
}

}  // namespace kelvra
