#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "data/networking/curl_transport.h"
#include "domain/entities/generation_error.h"
#include "raw_server.h"
#include "shared/task.h"
#include "support/fake_http_server.h"

namespace kelvra {
namespace {

using Lines = std::vector<std::string>;

// A line handler that keeps every line and reads on.
HTTPLineHandler collectInto(Lines& lines) {
    return [&lines](std::string_view l) {
        lines.emplace_back(l);
        return StreamControl::proceed;
    };
}
// A line handler that reads on without looking.
StreamControl ignoreLine(std::string_view) {
    return StreamControl::proceed;
}

HTTPRequest postTo(const std::string& url) {
    HTTPRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = "{}";
    request.timeout = std::chrono::seconds(10);
    return request;
}

class CurlTransportTest : public ::testing::Test {
protected:
    void serve(int status, std::string body, test::HttpHeaders headers = {}) {
        headers.push_back({"Content-Type", "text/plain"});
        server_.route("POST", "/x", [=, this](test::HttpExchange& ex) {
            lastBody_ = ex.request().body;
            ex.respond(status, body, headers);
        });
        server_.start();
    }
    std::string url() const { return server_.baseUrl() + "/x"; }

    test::FakeHttpServer server_;
    std::string lastBody_;
    CurlTransport transport_;
};

TEST_F(CurlTransportTest, SendReturnsEveryStatusAsAResult) {
    serve(503, "busy", {{"Retry-After", "7"}});
    HTTPReply reply = transport_.send(postTo(url()));
    EXPECT_EQ(reply.response.statusCode, 503);
    EXPECT_EQ(reply.body, "busy");
    EXPECT_EQ(reply.response.header("retry-after"), "7");
    EXPECT_EQ(reply.response.header("X-Missing"), std::nullopt);
    EXPECT_EQ(lastBody_, "{}");
}

TEST_F(CurlTransportTest, StreamHandsOnLinesWithoutBlankOnes) {
    serve(200, "a\r\n\r\nb\r\n");
    Lines lines;
    transport_.sendStream(postTo(url()), collectInto(lines), {});
    EXPECT_EQ(lines, (Lines{"a", "b"}));
}

TEST_F(CurlTransportTest, StreamWithEmptyBodyEndsNormally) {
    serve(200, "");
    Lines lines;
    transport_.sendStream(postTo(url()), collectInto(lines), {});
    EXPECT_TRUE(lines.empty());
}

TEST_F(CurlTransportTest, StreamedErrorStatusCollectsTheBodyLines) {
    serve(500, "a\r\n\r\nb", {{"Retry-After", "3"}});
    Lines lines;
    try {
        transport_.sendStream(postTo(url()), collectInto(lines), {});
        FAIL() << "expected HTTPStreamingError";
    } catch (const HTTPStreamingError& e) {
        EXPECT_EQ(e, HTTPStreamingError(500, "a\nb\n", "3"));
    }
    EXPECT_TRUE(lines.empty());
}

// Requests one after another go out on one kept connection, whole, streamed or to a sink; a
// transfer that was stopped does not hand its connection on.
TEST_F(CurlTransportTest, FinishedTransfersKeepTheirConnectionForTheNext) {
    serve(200, "a\nb\n");
    Lines lines;
    transport_.sendStream(postTo(url()), collectInto(lines), {});
    EXPECT_EQ(transport_.send(postTo(url())).body, "a\nb\n");
    transport_.sendStream(postTo(url()), collectInto(lines), {});
    HTTPBodySink sink = [](std::string_view) {};
    transport_.sendToSink(postTo(url()), sink, {});
    EXPECT_EQ(server_.connectionCount(), 1u);
    // A handler that stops at the end marker of a stream (the rest of the reply is short and
    // already on its way) keeps the connection too.
    lines.clear();
    transport_.sendStream(postTo(url()),
                          [&](std::string_view line) {
                              lines.emplace_back(line);
                              return StreamControl::stop;
                          },
                          {});
    EXPECT_EQ(lines, (Lines{"a"}));
    transport_.send(postTo(url()));
    EXPECT_EQ(server_.connectionCount(), 1u);
    // Another transport keeps connections of its own.
    CurlTransport other;
    other.send(postTo(url()));
    EXPECT_EQ(server_.connectionCount(), 2u);
}

// A handler that stops early in a long reply ends its connection at once (the rest is not read
// to keep it); the next request opens another, and nothing is reported as failed.
TEST_F(CurlTransportTest, StoppingEarlyInALongReplyGivesItsConnectionUp) {
    std::string body;
    while (body.size() < 4 * 1024 * 1024) body += std::string(99, 'x') + "\n";
    serve(200, body);
    int seen = 0;
    transport_.sendStream(postTo(url()),
                          [&](std::string_view) {
                              ++seen;
                              return StreamControl::stop;
                          },
                          {});
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(transport_.send(postTo(url())).body.size(), body.size());
    EXPECT_EQ(server_.connectionCount(), 2u);
}

TEST(CurlTransportRawTest, NotModifiedIsAStreamingErrorToo) {
    test::RawServer server([](test::RawConnection& c) {
        c.readRequest();
        c.write("HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n\r\n");
        c.waitForClose(std::chrono::seconds(5));
    });
    CurlTransport transport;
    try {
        transport.sendStream(postTo(server.baseUrl() + "/x"), ignoreLine, {});
        FAIL() << "expected HTTPStreamingError";
    } catch (const HTTPStreamingError& e) {
        EXPECT_EQ(e, HTTPStreamingError(304, "", std::nullopt));
    }
}

// The error body of a misbehaving server is read only up to the cap: memory stays bounded, the
// kept part is whole lines, and the call returns promptly.
TEST_F(CurlTransportTest, HugeErrorBodyIsCappedForBothOperations) {
    std::string line(99, 'x');
    std::string body;
    while (body.size() < 5 * 1024 * 1024) body += line + "\n";
    serve(500, body);

    HTTPReply reply = transport_.send(postTo(url()));
    EXPECT_EQ(reply.response.statusCode, 500);
    EXPECT_LE(reply.body.size(), HTTPStreamingError::kMaxErrorBodyBytes + 100);
    EXPECT_GE(reply.body.size(), HTTPStreamingError::kMaxErrorBodyBytes);
    EXPECT_EQ(reply.body.substr(0, 200), body.substr(0, 200));

    try {
        transport_.sendStream(postTo(url()), ignoreLine, {});
        FAIL() << "expected HTTPStreamingError";
    } catch (const HTTPStreamingError& e) {
        EXPECT_EQ(e.statusCode, 500);
        EXPECT_LE(e.body.size(), HTTPStreamingError::kMaxErrorBodyBytes + 100);
        EXPECT_EQ(e.body.substr(0, 200), body.substr(0, 200));
    }
}

// A request may set its own cap on a 2xx body, above or below the usual one.
TEST_F(CurlTransportTest, ARequestsOwnReplyCapHolds) {
    serve(200, std::string(2000, 'b'));
    HTTPRequest request = postTo(url());
    request.maxReplyBytes = 1999;
    EXPECT_THROW(transport_.send(request), GenerationError);
    request.maxReplyBytes = 2000;
    EXPECT_EQ(transport_.send(request).body.size(), 2000u);
}

// A reply that keeps trickling never trips the idle time-out, but the request's time limit ends it.
TEST(CurlTransportRawTest, TimeLimitEndsAReplyThatNeverStops) {
    test::RawServer server([](test::RawConnection& c) {
        c.readRequest();
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        while (!c.waitForClose(std::chrono::milliseconds(20)))
            if (!c.write("2\r\na\n\r\n")) break;
    });
    CurlTransport transport;
    HTTPRequest request = postTo(server.baseUrl() + "/x");
    request.timeLimit = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    try {
        transport.send(request);
        FAIL() << "expected a time-out";
    } catch (const HTTPClientError& e) {
        EXPECT_EQ(e.code(), HTTPClientError::Code::timedOut);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// An error reply that is one endless line: the client stops reading at the cap and hangs up,
// long before the server runs out of data.
TEST(CurlTransportRawTest, EndlessErrorLineIsCutOffAtTheCap) {
    std::promise<std::size_t> sentBytes;
    auto sent = sentBytes.get_future();
    test::RawServer server([&](test::RawConnection& c) {
        c.readRequest();
        c.write("HTTP/1.1 502 Bad Gateway\r\nTransfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        std::size_t total = 0;
        while (total < 64u * 1024 * 1024 && c.write(chunk)) total += 0x10000;
        sentBytes.set_value(total);
    });
    CurlTransport transport;
    try {
        transport.sendStream(postTo(server.baseUrl() + "/x"), ignoreLine, {});
        FAIL() << "expected HTTPStreamingError";
    } catch (const HTTPStreamingError& e) {
        EXPECT_EQ(e.statusCode, 502);
        EXPECT_LE(e.body.size(), HTTPStreamingError::kMaxErrorBodyBytes + 100);
        EXPECT_EQ(e.body.substr(0, 100), std::string(100, 'x'));
    }
    EXPECT_LT(sent.get(), 32u * 1024 * 1024);
}

// A CR LF pair split across two network writes is one terminator, and the line before it reaches
// the consumer before the server sends the rest.
TEST(CurlTransportRawTest, CarriageReturnLineFeedSplitAcrossWrites) {
    std::promise<void> firstLineSeen;
    auto seen = firstLineSeen.get_future();
    test::RawServer server([&](test::RawConnection& c) {
        c.readRequest();
        c.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n");
        c.write("2\r\na\r\r\n");
        seen.wait_for(std::chrono::seconds(5));
        c.write("6\r\n\nb\r\n\xff\r\n");
        c.write("0\r\n\r\n");
        c.waitForClose(std::chrono::seconds(5));
    });
    CurlTransport transport;
    Lines lines;
    transport.sendStream(postTo(server.baseUrl() + "/x"),
                         [&](std::string_view l) {
                             lines.emplace_back(l);
                             if (lines.size() == 1) firstLineSeen.set_value();
                             return StreamControl::proceed;
                         },
                         {});
    EXPECT_EQ(lines, (Lines{"a", "b", "\xEF\xBF\xBD"}));
}

TEST(CurlTransportRawTest, TruncatedChunkedBodyIsAConnectionFailure) {
    test::RawServer server([](test::RawConnection& c) {
        c.readRequest();
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\na\n\r\n20\r\nonly part");
    });
    CurlTransport transport;
    Lines lines;
    try {
        transport.sendStream(postTo(server.baseUrl() + "/x"), collectInto(lines), {});
        FAIL() << "expected HTTPClientError";
    } catch (const HTTPClientError& e) {
        EXPECT_EQ(e.code(), HTTPClientError::Code::networkConnectionLost) << e.what();
    }
    EXPECT_EQ(lines, (Lines{"a"}));
}

TEST(CurlTransportRawTest, ReplyThatIsNotHttp) {
    test::RawServer server([](test::RawConnection& c) {
        c.readRequest();
        c.write("hello there, this is no HTTP\n");
    });
    CurlTransport transport;
    try {
        transport.send(postTo(server.baseUrl() + "/x"));
        FAIL() << "expected GenerationError";
    } catch (const GenerationError& e) {
        EXPECT_EQ(e, GenerationError::unknown("Non-HTTP response"));
    }
}

TEST(CurlTransportRawTest, RefusedPortIsACannotConnectFailure) {
    CurlTransport transport;
    try {
        transport.send(postTo("http://127.0.0.1:" + std::to_string(test::RawServer::refusedPort()) + "/x"));
        FAIL() << "expected HTTPClientError";
    } catch (const HTTPClientError& e) {
        EXPECT_EQ(e.code(), HTTPClientError::Code::cannotConnectToHost) << e.what();
    }
}

TEST(CurlTransportRawTest, OnlyHttpUrlsAreFetched) {
    CurlTransport transport;
    try {
        transport.send(postTo("file:///etc/passwd"));
        FAIL() << "expected HTTPClientError";
    } catch (const HTTPClientError& e) {
        EXPECT_EQ(e.code(), HTTPClientError::Code::unsupportedURL) << e.what();
    }
}

// Stopping mid-stream aborts at once: the server sees the connection closed within a second.
TEST(CurlTransportRawTest, StopClosesTheConnectionPromptly) {
    std::promise<bool> closedInTime;
    auto closed = closedInTime.get_future();
    test::RawServer server([&](test::RawConnection& c) {
        c.readRequest();
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\na\n\r\n");
        closedInTime.set_value(c.waitForClose(std::chrono::seconds(1)));
    });
    CurlTransport transport;
    std::stop_source stopper;
    std::promise<void> firstLine;
    auto first = firstLine.get_future();
    std::exception_ptr outcome;
    std::jthread worker([&] {
        try {
            transport.sendStream(
                postTo(server.baseUrl() + "/x"),
                [&](std::string_view) {
                    firstLine.set_value();
                    return StreamControl::proceed;
                },
                stopper.get_token());
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    ASSERT_EQ(first.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    stopper.request_stop();
    EXPECT_TRUE(closed.get());
    worker.join();
    ASSERT_TRUE(outcome);
    EXPECT_THROW(std::rethrow_exception(outcome), CancellationError);
}

// A handler that has what it needs answers stop: the call returns normally, no later line (not
// even one from the same network read) is handed on, and the connection is closed at once.
TEST(CurlTransportRawTest, LineHandlerAnsweringStopEndsTheTransfer) {
    std::promise<bool> closedInTime;
    auto closed = closedInTime.get_future();
    test::RawServer server([&](test::RawConnection& c) {
        c.readRequest();
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\na\nb\nc\n\r\n");
        closedInTime.set_value(c.waitForClose(std::chrono::seconds(1)));
    });
    CurlTransport transport;
    Lines lines;
    EXPECT_NO_THROW(transport.sendStream(postTo(server.baseUrl() + "/x"),
                                         [&](std::string_view l) {
                                             lines.emplace_back(l);
                                             return lines.size() == 2 ? StreamControl::stop
                                                                      : StreamControl::proceed;
                                         },
                                         {}));
    EXPECT_EQ(lines, (Lines{"a", "b"}));
    EXPECT_TRUE(closed.get());
}

TEST(CurlTransportRawTest, ExceptionFromTheLineHandlerAbortsAndPropagates) {
    test::RawServer server([](test::RawConnection& c) {
        c.readRequest();
        c.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\na\nb\n\r\n");
        c.waitForClose(std::chrono::seconds(5));
    });
    CurlTransport transport;
    int calls = 0;
    EXPECT_THROW(transport.sendStream(postTo(server.baseUrl() + "/x"),
                                      [&](std::string_view) -> StreamControl {
                                          ++calls;
                                          throw std::out_of_range("enough");
                                      },
                                      {}),
                 std::out_of_range);
    EXPECT_EQ(calls, 1);
}

// A 2xx body handed to a sink instead of being kept.
TEST(CurlTransportBoundsTest, ASinkReceivesA2xxBodyAndAnErrorBodyIsKept) {
    test::FakeHttpServer server;
    server.route("GET", "/ok", [](test::HttpExchange& ex) { ex.respond(200, std::string(300000, 'v')); });
    server.route("GET", "/gone", [](test::HttpExchange& ex) { ex.respond(404, "no such video"); });
    server.route("GET", "/fail", [](test::HttpExchange& ex) { ex.respond(200, "abc"); });
    server.start();
    CurlTransport transport;
    HTTPRequest request;

    std::string received;
    request.url = server.baseUrl() + "/ok";
    HTTPReply reply =
        transport.sendToSink(request, [&](std::string_view bytes) { received.append(bytes); }, {});
    EXPECT_EQ(reply.response.statusCode, 200);
    EXPECT_TRUE(reply.body.empty());
    EXPECT_EQ(received, std::string(300000, 'v'));

    received.clear();
    request.url = server.baseUrl() + "/gone";
    reply = transport.sendToSink(request, [&](std::string_view bytes) { received.append(bytes); }, {});
    EXPECT_EQ(reply.response.statusCode, 404);
    EXPECT_EQ(reply.body, "no such video");
    EXPECT_TRUE(received.empty());

    request.url = server.baseUrl() + "/fail";
    EXPECT_THROW(
        transport.sendToSink(request, [](std::string_view) { throw std::runtime_error("disk full"); }, {}),
        std::runtime_error);
}

// Redirects are followed only when the request allows them, and never to a scheme other than
// http and https.
TEST(CurlTransportBoundsTest, RedirectsAreFollowedOnlyWhenAskedAndOnlyToTheWeb) {
    test::FakeHttpServer server;
    server.route("GET", "/moved", [](test::HttpExchange& ex) {
        ex.respond(302, "", {{"Location", "/target"}});
    });
    server.route("GET", "/to-file", [](test::HttpExchange& ex) {
        ex.respond(302, "", {{"Location", "file:///etc/passwd"}});
    });
    server.route("GET", "/target", [](test::HttpExchange& ex) { ex.respond(200, "arrived"); });
    server.start();
    CurlTransport transport;
    HTTPRequest request;
    request.url = server.baseUrl() + "/moved";

    EXPECT_EQ(transport.send(request).response.statusCode, 302);
    request.maxRedirects = 3;
    HTTPReply reply = transport.send(request);
    EXPECT_EQ(reply.response.statusCode, 200);
    EXPECT_EQ(reply.body, "arrived");

    // Refused before anything is read (the transport calls it a reply it cannot speak).
    request.url = server.baseUrl() + "/to-file";
    EXPECT_THROW(transport.send(request), std::exception);
    EXPECT_EQ(server.requestCount(), 4u);
}

}  // namespace
}  // namespace kelvra
