#pragma once

// A one-connection TCP server on 127.0.0.1 for byte-exact HTTP cases that a full HTTP server
// library would smooth over: a line terminator split across two writes, a truncated chunked body,
// a silent server, a reply that is not HTTP, and watching the client hang up.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kelvra::test {

class RawConnection {
public:
    explicit RawConnection(int fd) : fd_(fd) {}
    // Reads one request: the head and a body of Content-Length bytes. Returns what was read.
    std::string readRequest();
    // False once the client has gone away.
    bool write(std::string_view bytes);
    // Whether the client closes the connection within `limit` (bytes it sends meanwhile are dropped).
    bool waitForClose(std::chrono::milliseconds limit);

private:
    int fd_;
};

class RawServer {
public:
    using Script = std::function<void(RawConnection&)>;

    // Listens at once; accepts one connection and runs `script` on it in a thread of its own.
    explicit RawServer(Script script);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // A port on 127.0.0.1 where nothing listens (connections are refused).
    static int refusedPort();

private:
    int listenFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace kelvra::test
