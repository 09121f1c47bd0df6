#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "data/backend/backend_transport.h"

namespace kelvra {

// BackendTransport over libcurl that keeps its connections: each exchange borrows an idle
// transfer slot (a curl multi handle with its connection cache and one easy handle), so
// sequential requests to one host run over one kept-alive connection, and concurrent ones each
// get a slot of their own. Slots beyond `maxIdleSlots` are released when they come back.
//
//  - Only http and https are spoken; redirects are not followed (a 3xx is an answer like any
//    other), so no header ever travels to a host the request was not made for.
//  - The request's `timeout` is an idle limit: the connection must be made within it, and the
//    exchange fails once fewer than one byte a second moved for that long (an upload or a slow
//    answer that keeps moving is never cut off by it); its `timeLimit`, when set, ends the
//    whole exchange, however steadily data trickles.
//  - curl adds none of its own "Accept" or "Expect" headers, nor a form content type.
//  - A stop request wakes the exchange at once; its connection is closed.
class CurlBackendTransport final : public BackendTransport {
public:
    explicit CurlBackendTransport(std::size_t maxIdleSlots = 8);
    ~CurlBackendTransport() override;
    CurlBackendTransport(const CurlBackendTransport&) = delete;
    CurlBackendTransport& operator=(const CurlBackendTransport&) = delete;

    HTTPReply send(const HTTPRequest& request, std::size_t maxAnswerBytes, std::stop_token stop) override;

private:
    struct Slot;
    std::unique_ptr<Slot> borrow();
    void giveBack(std::unique_ptr<Slot> slot);

    const std::size_t maxIdleSlots_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> idle_;
};

}  // namespace kelvra
