/*
 * Talks HTTP to a loopback port over a bare socket, with the request bytes under the caller's
 * control. Text built by rawRequest goes out through send, and readAnswer cuts one response from
 * the front of buffer_, leaving later bytes for the next call. fill is what adds to that buffer,
 * while closedByServer reads the socket directly and throws the data away, so answers still wanted
 * must be read before it. Each waiting method turns its limit into one deadline for all its reads.
 */
#include "raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>

namespace kelvra::test {

RawClient::RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved before the close, which may overwrite errno.
        connectError_ = errno;
        ::close(fd_);
        fd_ = -1;
    }
}

RawClient::~RawClient() {
    close();
}

void RawClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool RawClient::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and end the test process.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool RawClient::fill(std::chrono::steady_clock::time_point deadline) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait forever. Less than a millisecond left rounds down to
    // 0 and counts as expired.
    if (left.count() <= 0 || fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[64 * 1024];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<RawAnswer> RawClient::readAnswer(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t headEnd;
    while ((headEnd = buffer_.find("\r\n\r\n")) == std::string::npos)
        if (!fill(deadline)) return std::nullopt;
    RawAnswer answer;
    answer.head = buffer_.substr(0, headEnd);
    // "HTTP/1.1 " is 9 characters long, so the number starts at offset 9.
    answer.status = std::atoi(answer.head.c_str() + 9);
    buffer_.erase(0, headEnd + 4);
    // name must be given in lower case, as it is looked up in a lowered copy. The value is cut
    // from the original head at the same offsets, so its own case survives.
    auto headerValue = [&](std::string_view name) -> std::optional<std::string> {
        std::string lowered;
        for (char c : answer.head) lowered += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto at = lowered.find("\r\n" + std::string(name) + ":");
        if (at == std::string::npos) return std::nullopt;
        auto start = at + 2 + name.size() + 1;
        auto end = answer.head.find("\r\n", start);
        std::string value = answer.head.substr(start, end - start);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        return value;
    };
    if (headerValue("transfer-encoding").value_or("").find("chunked") != std::string::npos) {
        for (;;) {
            std::size_t lineEnd;
            while ((lineEnd = buffer_.find("\r\n")) == std::string::npos)
                if (!fill(deadline)) return std::nullopt;
            std::size_t size = 0;
            std::from_chars(buffer_.data(), buffer_.data() + lineEnd, size, 16);
            // Waits for the size line, its CRLF, the data and the closing CRLF. For
            // "5\r\nhello\r\n" lineEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed.
            while (buffer_.size() < lineEnd + 2 + size + 2)
                if (!fill(deadline)) return std::nullopt;
            answer.body.append(buffer_, lineEnd + 2, size);
            buffer_.erase(0, lineEnd + 2 + size + 2);
            if (size == 0) return answer;
        }
    }
    const std::size_t length =
        std::strtoull(headerValue("content-length").value_or("0").c_str(), nullptr, 10);
    while (buffer_.size() < length)
        if (!fill(deadline)) return std::nullopt;
    answer.body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return answer;
}

// max is a point to stop reading, not a cut: the last fill can add up to 64 KiB beyond it.
std::string RawClient::readUntilClosed(std::chrono::milliseconds limit, std::size_t max) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (buffer_.size() < max && fill(deadline)) {
    }
    std::string out = std::move(buffer_);
    buffer_.clear();
    return out;
}

bool RawClient::closedByServer(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // poll ignores a negative descriptor, so without a connection this waits out the limit and
        // returns false.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[64 * 1024];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return true;
    }
}

// Each line in extraHeaders must bring its own CRLF, because the next header or the blank line
// follows directly.
std::string rawRequest(std::string_view method, std::string_view target, std::string_view extraHeaders,
                       std::string_view body) {
    std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    text += extraHeaders;
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    text += "\r\n";
    text += body;
    return text;
}

}  // namespace kelvra::test
