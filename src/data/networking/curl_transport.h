#pragma once

#include <memory>

#include "data/networking/http_transport.h"

namespace kelvra {

// HTTPTransport over libcurl. Every request runs on the calling thread with a transfer of its own,
// so one instance serves concurrent requests; the instance keeps the connections of finished
// transfers for the next ones (HTTP/2 where the server offers it).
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
    ~CurlTransport() override;

    HTTPReply send(const HTTPRequest& request, std::stop_token stop = {}) override;
    void sendStream(const HTTPRequest& request, const HTTPLineHandler& onLine, std::stop_token stop) override;
    HTTPReply sendToSink(const HTTPRequest& request, const HTTPBodySink& sink, std::stop_token stop) override;

    struct Pool;

private:
    std::unique_ptr<Pool> pool_;
};

}  // namespace kelvra
