#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <vector>

#include "data/networking/curl_transport.h"
#include "data/services/media_files/audio_remote_cache.h"
#include "shared/files.h"
#include "support/fake_http_server.h"

namespace kelvra::test {
namespace fs = std::filesystem;
namespace {

TEST(AudioRemoteCacheNameTest, NamesAreTheAddressInFileSafeBase64WithItsExtension) {
    struct Row {
        std::string address;
        std::string name;
    };
    const std::vector<Row> rows = {
        {"https://example.com/a.mp3", "aHR0cHM6Ly9leGFtcGxlLmNvbS9hLm1wMw==.mp3"},
        {"https://example.com/voice", "aHR0cHM6Ly9leGFtcGxlLmNvbS92b2ljZQ==.mp3"},
        {"https://cdn.example.com/n/a.WAV?x=1#t", "aHR0cHM6Ly9jZG4uZXhhbXBsZS5jb20vbi9hLldBVj94PTEjdA==.WAV"},
        {"https://example.com/a.b/c", "aHR0cHM6Ly9leGFtcGxlLmNvbS9hLmIvYw==.mp3"},
        // "+" and "/" of the Base64 text, and an extension only the query seems to have.
        {"https://ex.com/??~.ogg", "aHR0cHM6Ly9leC5jb20vPz9-Lm9nZw==.mp3"},
        {"https://ex.com/?>?~", "aHR0cHM6Ly9leC5jb20vPz4_fg==.mp3"},
        // An extension that is no plain one could lead out of the folder once decoded.
        {"https://example.com/a.m%2Fp3", "aHR0cHM6Ly9leGFtcGxlLmNvbS9hLm0lMkZwMw==.mp3"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(AudioRemoteCache::cacheFileName(row.address), row.name) << row.address;

    // Past the longest name a file may have, the name is the address's SHA-256.
    const std::string longAddress = "https://example.com/" + std::string(276, 'a') + ".m4a";
    ASSERT_EQ(longAddress.size(), 300u);
    const std::string hashed = AudioRemoteCache::cacheFileName(longAddress);
    EXPECT_EQ(hashed.size(), 64u + 4u);
    EXPECT_TRUE(hashed.ends_with(".m4a")) << hashed;
    EXPECT_EQ(hashed.find_first_not_of("0123456789abcdef"), 64u) << hashed;
    EXPECT_NE(AudioRemoteCache::cacheFileName(longAddress + "b"), hashed);

    EXPECT_EQ(AudioRemoteCache::cacheFilePath("https://example.com/a.mp3"),
              files::dataHome() / "com.ostravell.kelvra" / "media" / "audio-cache" /
                  "aHR0cHM6Ly9leGFtcGxlLmNvbS9hLm1wMw==.mp3");
}

// A server of narration whose answer the test sets per path.
class AudioRemoteCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.setFallback([this](HttpExchange& ex) {
            std::lock_guard lock(mutex_);
            ex.respond(status_, body_, {{"Content-Type", "audio/mpeg"}});
        });
        server_.start();
    }
    void answer(int status, std::string body) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
    }
    std::optional<fs::path> copyOf(const std::string& address) {
        return AudioRemoteCache::cachedLocalCopy(address, transport_);
    }
    std::string at(const std::string& path) const { return server_.baseUrl() + path; }
    std::vector<fs::path> cachedFiles() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(AudioRemoteCache::cacheDirectory(), ec))
            out.push_back(e.path());
        return out;
    }

    FakeHttpServer server_;
    CurlTransport transport_;
    std::mutex mutex_;
    int status_ = 200;
    std::string body_ = "ID3 narration";
};

TEST_F(AudioRemoteCacheTest, ADownloadedCopyIsKeptAndUsedWithoutAskingAgain) {
    const auto first = copyOf(at("/n/voice.mp3"));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, AudioRemoteCache::cacheFilePath(at("/n/voice.mp3")));
    EXPECT_EQ(files::readAll(*first), "ID3 narration");
    struct stat st {};
    ASSERT_EQ(::stat(first->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    answer(200, "changed");
    EXPECT_EQ(copyOf(at("/n/voice.mp3")), first);
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_EQ(files::readAll(*first), "ID3 narration") << "a copy is never refreshed";

    // Another query is another address.
    const auto other = copyOf(at("/n/voice.mp3?take=2"));
    ASSERT_TRUE(other);
    EXPECT_NE(*other, *first);
    EXPECT_EQ(files::readAll(*other), "changed");
    EXPECT_EQ(cachedFiles().size(), 2u);
}

// An error page or an empty body is no narration: nothing is stored, and the next call asks again.
TEST_F(AudioRemoteCacheTest, ErrorPagesAndEmptyBodiesAreNotStored) {
    struct Row {
        int status;
        std::string body;
    };
    for (const Row& row :
         {Row{404, "<html>not found</html>"}, Row{500, "oops"}, Row{302, ""}, Row{200, ""}}) {
        answer(row.status, row.body);
        EXPECT_EQ(copyOf(at("/n/voice.mp3")), std::nullopt) << row.status;
        EXPECT_TRUE(cachedFiles().empty()) << row.status;
    }
    EXPECT_EQ(server_.requestCount(), 4u);
    answer(200, "ID3 at last");
    const auto copy = copyOf(at("/n/voice.mp3"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(files::readAll(*copy), "ID3 at last");
}

TEST_F(AudioRemoteCacheTest, OnlyWebAddressesAreFetchedAndLongOnesAreStoredUnderTheirHash) {
    for (const std::string address :
         {"ftp://127.0.0.1/n.mp3", "file:///etc/passwd", "FILE:///etc/hosts", "", "voice.mp3"})
        EXPECT_EQ(copyOf(address), std::nullopt) << address;
    EXPECT_EQ(server_.requestCount(), 0u);

    const std::string path300 = "/" + std::string(300 - at("/").size() - 4, 'a') + ".mp3";
    ASSERT_EQ(at(path300).size(), 300u);
    const auto copy = copyOf(at(path300));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->filename().string().size(), 64u + 4u);
    EXPECT_EQ(files::readAll(*copy), "ID3 narration");

    // An address of 10 KB: handled either way, and never under a name too long for the disk.
    const auto huge = copyOf(at("/" + std::string(10 * 1024, 'q')));
    if (huge) {
        EXPECT_LE(huge->filename().string().size(), 255u);
    }
}

// Narration that has moved is fetched where it went, over up to five redirects; a longer chain,
// or a redirect to another scheme, stores nothing. The copy is named after the address asked for.
TEST_F(AudioRemoteCacheTest, RedirectsAreFollowedUpToFive) {
    server_.route("GET", "/hop/{n}", [this](HttpExchange& ex) {
        const int n = std::stoi(ex.request().param("n"));
        ex.respond(302, "", {{"Location", n > 0 ? at("/hop/" + std::to_string(n - 1)) : at("/n/voice.mp3")}});
    });
    server_.route("GET", "/elsewhere", [](HttpExchange& ex) {
        ex.respond(301, "", {{"Location", "ftp://127.0.0.1/n.mp3"}});
    });
    struct Row {
        std::string path;
        bool stored;
    };
    const std::vector<Row> rows = {
        {"/hop/0", true}, {"/hop/4", true}, {"/hop/5", false}, {"/elsewhere", false}};
    for (const Row& row : rows) {
        const auto copy = copyOf(at(row.path));
        EXPECT_EQ(copy.has_value(), row.stored) << row.path;
        if (copy) {
            EXPECT_EQ(*copy, AudioRemoteCache::cacheFilePath(at(row.path)));
            EXPECT_EQ(files::readAll(*copy), "ID3 narration");
        } else {
            EXPECT_FALSE(fs::exists(AudioRemoteCache::cacheFilePath(at(row.path)))) << row.path;
        }
    }
}

// No server to be reached, and a body past the cap: no copy. A long narration below the cap (and
// above what other replies may have) is kept whole.
TEST_F(AudioRemoteCacheTest, FailedAndOversizedDownloadsLeaveNothing) {
    ClosedPort closed;
    EXPECT_EQ(copyOf(closed.baseUrl() + "/n.mp3"), std::nullopt);
    answer(200, std::string(AudioRemoteCache::kMaxDownloadBytes + 1, 'x'));
    EXPECT_EQ(copyOf(at("/n/big.mp3")), std::nullopt);
    EXPECT_TRUE(cachedFiles().empty());

    answer(200, std::string(std::size_t(20) << 20, 'y'));
    const auto copy = copyOf(at("/n/long.mp3"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(fs::file_size(*copy), std::size_t(20) << 20);
}

}  // namespace
}  // namespace kelvra::test
