#pragma once

// A local HTTP server for tests that stand in for outside services. It listens on 127.0.0.1 at
// a free port and serves handlers registered on the underlying cpp-httplib server:
//
//   kelvra::test::FakeHttpServer server;
//   server.http().Post("/v1/chat/completions", [](const httplib::Request& req, httplib::Response& res) {...});
//   server.start();
//   client.setBaseUrl(server.baseUrl() + "/v1");
//
// Handlers run on the server's threads. Streamed answers use res.set_chunked_content_provider;
// a provider whose sink.write(...) fails has lost its client (the test can observe that).

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

namespace kelvra::test {

class FakeHttpServer {
public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    httplib::Server& http() { return server_; }

    // Binds a free port on 127.0.0.1 and starts serving; returns once the server accepts.
    void start();
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = -1;
};

}  // namespace kelvra::test
