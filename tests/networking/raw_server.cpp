/*
 * Runs a scripted TCP peer on loopback, using blocking sockets and a timeout on waits for input.
 * The constructor binds and listens before it starts the thread, so a client can connect as soon
 * as the object exists. The thread takes one connection, lends it to the script and closes it when
 * the script returns; the connection object itself never closes its descriptor.
 */
#include "raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace kelvra::test {

namespace {

int bindLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind failed");
    }
    // Port 0 let the kernel choose, so the number has to be read back, in network byte order.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

std::string RawConnection::readRequest() {
    std::string data;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    for (;;) {
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                auto pos = data.find("Content-Length:");
                if (pos == std::string::npos) pos = data.find("content-length:");
                std::size_t length =
                    pos == std::string::npos || pos > headEnd ? 0 : std::stoul(data.substr(pos + 15));
                // With the blank line at index 50 and a Content-Length of 5, wanted is 50 + 4 + 5
                // = 59 bytes. A length found past the head belongs to the body and counts as 0.
                wanted = headEnd + 4 + length;
            }
        }
        if (headEnd != std::string::npos && data.size() >= wanted) return data;
        pollfd p{fd_, POLLIN, 0};
        // The 5 seconds apply to each wait, not to the whole request.
        if (::poll(&p, 1, 5000) <= 0) return data;
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

bool RawConnection::write(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawConnection::waitForClose(std::chrono::milliseconds limit) {
    // A fixed deadline keeps a client that goes on sending from extending the limit.
    auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r == 0) return false;
        if (r < 0) return true;
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
    }
}

RawServer::RawServer(Script script) {
    listenFd_ = bindLoopback(port_);
    if (::listen(listenFd_, 4) != 0) throw std::runtime_error("listen failed");
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        RawConnection connection(fd);
        script(connection);
        ::close(fd);
    });
}

RawServer::~RawServer() {
    // Joining first keeps the listening descriptor open while the thread may still poll it. This
    // blocks until the script ends, or about 10 seconds if nobody connects.
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
}

int RawServer::refusedPort() {
    int port = 0;
    int fd = bindLoopback(port);
    ::close(fd);
    return port;
}

}  // namespace kelvra::test
