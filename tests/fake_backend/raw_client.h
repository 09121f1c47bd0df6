#pragma once

// A loopback HTTP client that sends exactly the bytes it is given, for tests that need the
// request on the wire to the byte (header case and order, escapes, several requests on one
// connection, a body that stops half-way).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::test {

struct RawAnswer {
    int status = 0;
    std::string head;  // status line and headers
    std::string body;  // de-chunked when the answer was chunked
};

class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // errno of a failed connect, 0 after a successful one.
    int connectError() const { return connectError_; }

    bool send(std::string_view bytes);
    // One whole answer framed by Content-Length or chunked encoding; nothing when the
    // connection ends first or nothing comes within the limit.
    std::optional<RawAnswer> readAnswer(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Whatever arrives until the server closes (or the limit passes, or `max` bytes came).
    std::string readUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(10),
                                std::size_t max = std::string::npos);
    // Whether the server has closed the connection (reads and drops what is still pending).
    bool closedByServer(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void close();

private:
    bool fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    int connectError_ = 0;
    std::string buffer_;
};

// "GET /path HTTP/1.1" with a Host header, optional extra header lines and body.
std::string rawRequest(std::string_view method, std::string_view target, std::string_view extraHeaders = "",
                       std::string_view body = "");

}  // namespace kelvra::test
