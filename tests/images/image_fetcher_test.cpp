/*
 * Downloads images from a local server whose routes each bring out one behaviour: fixed sizes,
 * chunked bodies, redirects and an answer that never comes. The tests check which addresses are
 * accepted, how redirects and size caps are applied, and how time limits and stop requests end a
 * download. Connection and request counts show that a refused address was never contacted. Data
 * URLs are decoded without a server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "data/images/image_cache.h"
#include "data/images/image_fetcher.h"
#include "shared/task.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"

namespace kelvra {
namespace {

using test::FakeHttpServer;
using test::HttpExchange;

class ImageFetcherTest : public ::testing::Test {
protected:
    ImageFetcherTest() {
        server_.route("GET", "/a.png", [](HttpExchange& ex) { ex.respond(200, "png bytes"); });
        // The size is taken from the path, and the body is sent in one piece with a known length.
        server_.route("GET", "/sized/{n}", [](HttpExchange& ex) {
            ex.respond(200, std::string(std::stoul(ex.request().param("n")), 'x'));
        });
        // Sends the same kind of body in pieces of up to 1000 bytes with no length announced, so
        // the fetcher learns its size only by reading. A failed write means the client has hung
        // up, and the handler stops.
        server_.route("GET", "/chunked/{n}", [](HttpExchange& ex) {
            ex.beginChunked(200);
            std::size_t left = std::stoul(ex.request().param("n"));
            while (left > 0) {
                const std::size_t piece = std::min<std::size_t>(left, 1000);
                if (!ex.writeChunk(std::string(piece, 'c'))) return;
                left -= piece;
            }
            ex.endChunked();
        });
        // The target comes from the "to" parameter, so one route serves both permitted and refused
        // redirects.
        server_.route("GET", "/redirect", [](HttpExchange& ex) {
            ex.respond(302, "", {{"Location", ex.request().queryValue("to").value_or("/a.png")}});
        });
        // Never answers. It waits until the client leaves, for at most 20 seconds, so only a
        // timeout or a stop ends the download early.
        server_.route("GET", "/hold",
                      [](HttpExchange& ex) { ex.waitForClientGone(std::chrono::seconds(20)); });
        server_.start();
    }

    std::string url(const std::string& path) const { return server_.baseUrl() + path; }

    FakeHttpServer server_;
};

TEST_F(ImageFetcherTest, OnlyHttpAndHttpsAddressesAreRequested) {
    const std::string hostPort = "127.0.0.1:" + std::to_string(server_.port());
    // Apart from the file address and the incomplete ones, these point at the running server, so
    // an attempt to contact it would show up in the connection count.
    for (const std::string& refused : std::vector<std::string>{
             "file:///etc/passwd", "ftp://" + hostPort + "/a.png", "gopher://" + hostPort + "/",
             "dict://" + hostPort + "/", "//" + hostPort + "/a.png", "a.png", ""}) {
        EXPECT_THROW(fetchImageBytes(refused, {}), ImageFetchError) << refused;
    }
    EXPECT_EQ(server_.connectionCount(), 0u);
    // The scheme is compared without regard to case.
    EXPECT_EQ(fetchImageBytes("HTTP://" + hostPort + "/a.png", {}), "png bytes");
}

TEST_F(ImageFetcherTest, RedirectsAreFollowedOnlyToHttp) {
    EXPECT_EQ(fetchImageBytes(url("/redirect?to=/a.png"), {}), "png bytes");
    EXPECT_EQ(server_.requestCount(), 2u);

    const std::string hostPort = "127.0.0.1:" + std::to_string(server_.port());
    for (const std::string& target : {std::string("file:///etc/passwd"), "ftp://" + hostPort + "/a.png"}) {
        // The redirecting request itself makes one connection. The ftp target is this same server,
        // so following it would add a second.
        const std::size_t before = server_.connectionCount();
        EXPECT_THROW(fetchImageBytes(url("/redirect?to=" + target), {}), ImageFetchError) << target;
        EXPECT_EQ(server_.connectionCount(), before + 1) << "no second connection for " << target;
    }

    // A loop of redirects ends at the limit.
    server_.route("GET", "/loop", [](HttpExchange& ex) { ex.respond(302, "", {{"Location", "/loop"}}); });
    // The route redirects to itself, so without a limit this call would not come to an end.
    EXPECT_THROW(fetchImageBytes(url("/loop"), {}, {.maxRedirects = 3}), ImageFetchError);
}

// The cap is inclusive: 5000 bytes pass and 5001 do not. The chunked body of 50000 passes the cap
// with its sixth piece, long before it ends.
TEST_F(ImageFetcherTest, BodiesOverTheCapGiveNothing) {
    const ImageFetchLimits limits{.maxBytes = 5000};
    EXPECT_EQ(fetchImageBytes(url("/sized/5000"), {}, limits).size(), 5000u);
    EXPECT_THROW(fetchImageBytes(url("/sized/5001"), {}, limits), ImageFetchError);  // told by its length
    EXPECT_EQ(fetchImageBytes(url("/chunked/5000"), {}, limits).size(), 5000u);
    EXPECT_THROW(fetchImageBytes(url("/chunked/50000"), {}, limits), ImageFetchError);  // found while reading

    // Through the cache: nothing is returned and nothing is stored.
    test::TempDir dir;
    // The cache gets a fetcher with the same cap, and the fetch error reaches its caller as
    // nullopt.
    ImageCache cache({.directory = dir.path(),
                      .maxBytes = 100000,
                      .memoryLimitBytes = 100000,
                      .fetcher = makeImageFetcher(limits)});
    EXPECT_EQ(cache.data(ImageSource::remote(url("/chunked/50000"))), std::nullopt);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(cache.memoryBytes(), 0);
}

TEST_F(ImageFetcherTest, SlowAnswersTimeOutAndStopsCancel) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(fetchImageBytes(url("/hold"), {}, {.totalTimeout = std::chrono::milliseconds(300)}),
                 ImageFetchError);
    // The route would hold for 20 seconds, so ending within 5 shows that the 300 ms limit was
    // applied.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    std::stop_source stop;
    std::thread stopper([&] {
        // The timed-out download above was request 1, so waiting for 2 makes the stop arrive while
        // the second one is in progress.
        server_.waitForRequests(2);
        stop.request_stop();
    });
    // A stop is reported by its own error type, so callers can tell it from a failed download.
    EXPECT_THROW(fetchImageBytes(url("/hold"), stop.get_token()), CancellationError);
    stopper.join();
}

// Covers the decoder first, then the same addresses through the fetcher, which reports as an error
// what the decoder returns as nullopt.
TEST(DataUrls, DecodedInProcess) {
    EXPECT_EQ(decodeDataUrl("data:image/png;base64,iVBORw=="), std::string("\x89PNG", 4));
    // The scheme and the base64 mark may be in capitals, and percent escapes are undone before
    // base64 is read: "%3D%3D" becomes "==".
    EXPECT_EQ(decodeDataUrl("DATA:image/png;BASE64,iVBORw%3D%3D"), std::string("\x89PNG", 4));
    EXPECT_EQ(decodeDataUrl("data:,a%20b"), "a b");
    // Refused in turn: incomplete padding, no comma before the data, an invalid percent escape,
    // and an address that is not a data URL.
    EXPECT_EQ(decodeDataUrl("data:image/png;base64,iVBORw="), std::nullopt);
    EXPECT_EQ(decodeDataUrl("data:image/png;base64"), std::nullopt);
    EXPECT_EQ(decodeDataUrl("data:,%zz"), std::nullopt);
    EXPECT_EQ(decodeDataUrl("https://h/a.png"), std::nullopt);

    EXPECT_EQ(fetchImageBytes("data:image/gif;base64,R0lGOA==", {}), "GIF8");
    EXPECT_THROW(fetchImageBytes("data:image/gif;base64,R0lGOA=", {}), ImageFetchError);
    // The cap also applies to inline data: "toolong" has 7 bytes and 3 are allowed.
    EXPECT_THROW(fetchImageBytes("data:,toolong", {}, {.maxBytes = 3}), ImageFetchError);
}

}  // namespace
}  // namespace kelvra
