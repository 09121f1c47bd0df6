#include "support/fake_http_server.h"

#include <chrono>
#include <stdexcept>

namespace kelvra::test {

FakeHttpServer::FakeHttpServer() = default;

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Wait (bounded) until the accept loop runs.
    for (int i = 0; i < 2000 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server_.is_running()) throw std::runtime_error("fake server did not start");
}

void FakeHttpServer::stop() {
    if (thread_.joinable()) {
        server_.stop();
        thread_.join();
    }
}

std::string FakeHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

}  // namespace kelvra::test
