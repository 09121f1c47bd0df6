#pragma once

#include "data/networking/http_transport.h"

namespace kelvra {

// HTTPTransport over libcurl. Holds no state between calls: every request runs on the calling
// thread with a transfer of its own, so one instance serves concurrent requests.
//
//  - Only http and https are spoken; redirects are followed only as far as the request allows,
//    and only to http and https (otherwise a 3xx reply is a result like any other status).
//    Proxy settings come from the usual environment variables.
//  - The request's `timeout` is an idle time-out: it fails with HTTPClientError::timedOut when
//    no byte has moved for that long (waiting for the connection included); its `timeLimit`
//    bounds the whole transfer.
//  - A stop request wakes the transfer at once; the connection is closed and CancellationError
//    thrown.
class CurlTransport final : public HTTPTransport {
public:
    CurlTransport();

    HTTPReply send(const HTTPRequest& request, std::stop_token stop = {}) override;
    void sendStream(const HTTPRequest& request, const HTTPLineHandler& onLine, std::stop_token stop) override;
    HTTPReply sendToSink(const HTTPRequest& request, const HTTPBodySink& sink, std::stop_token stop) override;
};

}  // namespace kelvra
