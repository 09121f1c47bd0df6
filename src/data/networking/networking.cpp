#include "data/networking/networking.h"

#include <charconv>

#include "data/networking/http_transport.h"

namespace kelvra {

std::optional<GenerationError> Networking::makeError(int status, const std::string& body,
                                                     const std::string& provider,
                                                     const std::optional<std::string>& retryAfterHeader) {
    if (status >= 200 && status <= 299) return std::nullopt;
    switch (status) {
        case 401:
        case 403:
            return GenerationError::invalidAPIKey(provider);
        case 429:
            return GenerationError::rateLimited(retryAfterHeader ? parseRetryAfter(*retryAfterHeader)
                                                                 : std::nullopt);
        case 400:
        case 404:
        case 422:
            return GenerationError::malformedResponse("HTTP " + std::to_string(status) + ": " + body);
        default:
            return GenerationError::unknown("HTTP " + std::to_string(status) + ": " + body);
    }
}

GenerationError Networking::mapTransportError(const std::exception& error) {
    if (const auto* client = dynamic_cast<const HTTPClientError*>(&error)) {
        if (client->code() == HTTPClientError::Code::timedOut) return GenerationError::timeout();
        return GenerationError::networkError(client->what());
    }
    return GenerationError::unknown(error.what());
}

GenerationError Networking::mapTransportError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return mapTransportError(e);
    } catch (...) {
        return GenerationError::unknown("Unknown error");
    }
}

std::optional<double> Networking::parseRetryAfter(std::string_view value) {
    // Grammar: [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
    std::size_t i = 0;
    const std::size_t n = value.size();
    auto isDigit = [&](std::size_t k) { return k < n && value[k] >= '0' && value[k] <= '9'; };
    bool negative = false;
    if (i < n && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    const std::size_t numberStart = i;
    std::size_t intDigits = 0, fracDigits = 0;
    while (isDigit(i)) ++i, ++intDigits;
    if (i < n && value[i] == '.') {
        ++i;
        while (isDigit(i)) ++i, ++fracDigits;
    }
    if (intDigits + fracDigits == 0) return std::nullopt;
    if (i < n && (value[i] == 'e' || value[i] == 'E')) {
        ++i;
        if (i < n && (value[i] == '+' || value[i] == '-')) ++i;
        if (!isDigit(i)) return std::nullopt;
        while (isDigit(i)) ++i;
    }
    if (i != n) return std::nullopt;
    double result = 0;
    auto [end, ec] = std::from_chars(value.data() + numberStart, value.data() + n, result);
    if (end != value.data() + n) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::nullopt;
    return negative ? -result : result;
}

}  // namespace kelvra
