/*
 * Runs the image cache over a temporary folder and against a local server that counts requests, so
 * a test can tell whether bytes came from memory, from a file or from a download. Request counts,
 * file names, access times and the memory total are checked after each step. Size limits are set
 * to a few bytes, which makes each eviction predictable by adding up lengths. Tests that depend on
 * file age set access times by hand instead of waiting. Further tests cover trimming, a folder
 * that cannot be used, parallel requests and the default location.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "data/images/image_cache.h"
#include "shared/files.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"

namespace fs = std::filesystem;

namespace kelvra {
namespace {

using test::FakeHttpServer;
using test::HttpExchange;

// An unreadable file gives a marker text, so a comparison fails with a clear message instead of an
// exception.
std::string readFile(const fs::path& p) {
    return files::readAll(p).value_or("<missing>");
}

// Sets a file's access time to `seconds` after the epoch.
void setAccessed(const fs::path& p, long seconds) {
    // UTIME_OMIT leaves the modification time as it is, so only the access time changes. The
    // ASSERT returns from this helper alone; the calling test carries on after a failure.
    const struct timespec times[2] = {{seconds, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

// Sorted because a directory is listed in no particular order, and the tests compare whole lists.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A cache over a folder of the test's own, downloading from a fake server that counts requests.
class ImageCacheTest : public ::testing::Test {
protected:
    // The body names the requested image, so a mix-up between two sources would be visible.
    // "missing.png" gets a 404 with an HTML page, to show how the cache treats error answers.
    ImageCacheTest() {
        server_.route("GET", "/img/{name}", [this](HttpExchange& ex) {
            const std::string name = ex.request().param("name");
            if (name == "missing.png") {
                ex.respond(404, "<html>not found</html>", {{"Content-Type", "text/html"}});
                return;
            }
            ex.respond(200, "bytes of " + name, {{"Content-Type", "image/png"}});
        });
        server_.start();
    }

    // Calling this twice gives two caches over the same folder, which is how a test imitates a new
    // run of the program. The fetcher is left empty and remote sources are still downloaded.
    ImageCache makeCache(std::int64_t maxBytes = 1000, std::int64_t memoryLimit = 1000) {
        return ImageCache({.directory = dir_.path() / "Images",
                           .maxBytes = maxBytes,
                           .memoryLimitBytes = memoryLimit,
                           .fetcher = {}});
    }
    ImageSource remote(const std::string& name) {
        return ImageSource::remote(server_.baseUrl() + "/img/" + name);
    }
    fs::path folder() const { return dir_.path() / "Images"; }

    FakeHttpServer server_;
    test::TempDir dir_;
};

// An address is hashed for a remote source, the content for an inline one. The MIME type has no
// part in the key, so the same bytes under two types give one key and one file.
TEST_F(ImageCacheTest, KeysAreTheSha256OfTheAddressOrOfTheBytes) {
    EXPECT_EQ(ImageCache::cacheKey(ImageSource::remote("https://example.com/cat.png")),
              "89f18b17905ce590a4bc6105cf89117b5fd294b67bd1702849aaf446ec1abbd8");
    const std::string key = "0f4636c78f65d3639ece5a064b5ae753e3408614a14fb18ab4d7540d2c248543";
    EXPECT_EQ(ImageCache::cacheKey(ImageSource::data("\x89PNG", "image/png")), key);
    EXPECT_EQ(ImageCache::cacheKey(ImageSource::data("\x89PNG", "image/webp")), key);

    // Inline bytes come back unchanged and land in "<key>.bin"; another MIME type shares it.
    ImageCache cache = makeCache();
    EXPECT_EQ(cache.data(ImageSource::data("\x89PNG", "image/png")), "\x89PNG");
    EXPECT_EQ(cache.data(ImageSource::data("\x89PNG", "image/jpeg")), "\x89PNG");
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{key + ".bin"});
    EXPECT_EQ(readFile(folder() / (key + ".bin")), "\x89PNG");
    // The same 4 bytes were stored twice but are counted once.
    EXPECT_EQ(cache.memoryBytes(), 4);
    // Inline sources must not touch the network.
    EXPECT_EQ(server_.connectionCount(), 0u);
}

TEST_F(ImageCacheTest, RemoteBytesComeFromMemoryThenFromTheFileThenFromTheServer) {
    const ImageSource cat = remote("cat.png");
    {
        // The inner block ends this cache's life, so its memory is gone and only the folder is
        // left for the next one.
        ImageCache cache = makeCache();
        EXPECT_EQ(cache.data(cat), "bytes of cat.png");
        EXPECT_EQ(cache.data(cat), "bytes of cat.png");
        EXPECT_EQ(server_.requestCount(), 1u);
        EXPECT_EQ(readFile(cache.fileFor(ImageCache::cacheKey(cat))), "bytes of cat.png");
    }
    // A new run reads the file and keeps the bytes in memory again.
    ImageCache cache = makeCache();
    const fs::path file = cache.fileFor(ImageCache::cacheKey(cat));
    // Puts the access time far into the past, so that any update made by the read below can be
    // told from the old value.
    setAccessed(file, 1000);
    EXPECT_EQ(cache.data(cat), "bytes of cat.png");
    EXPECT_EQ(server_.requestCount(), 1u);
    EXPECT_TRUE(cache.inMemory(ImageCache::cacheKey(cat)));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_GT(st.st_atim.tv_sec, 1000) << "a disk hit marks the file as just used";

    // Once the file is gone and the memory emptied, the server is asked again.
    cache.clear();
    EXPECT_TRUE(namesIn(folder()).empty());
    EXPECT_EQ(cache.data(cat), "bytes of cat.png");
    // The second request proves that clear() emptied both tiers; a leftover in either one would
    // have kept the count at 1.
    EXPECT_EQ(server_.requestCount(), 2u);
}

// An HTTP error is still an answer, so its body is returned and stored like an image. A connection
// that fails gives nullopt and leaves no trace in the folder or in memory, so a later call can try
// again.
TEST_F(ImageCacheTest, ErrorPagesAreBytesButFailedDownloadsStoreNothing) {
    ImageCache cache = makeCache();
    EXPECT_EQ(cache.data(remote("missing.png")), "<html>not found</html>");
    EXPECT_TRUE(fs::exists(cache.fileFor(ImageCache::cacheKey(remote("missing.png")))));

    test::ClosedPort closed;
    const ImageSource unreachable = ImageSource::remote(closed.baseUrl() + "/a.png");
    EXPECT_EQ(cache.data(unreachable), std::nullopt);
    EXPECT_FALSE(fs::exists(cache.fileFor(ImageCache::cacheKey(unreachable))));
    EXPECT_FALSE(cache.inMemory(ImageCache::cacheKey(unreachable)));
}

TEST_F(ImageCacheTest, InlineBytesAreReadBackFromTheFileOnceEvictedFromMemory) {
    // Memory holds 10 bytes and each image has 8, so only one fits at a time, while the folder has
    // room for both.
    ImageCache cache = makeCache(1000, 10);
    const ImageSource a = ImageSource::data("aaaaaaaa", "image/png");
    const ImageSource b = ImageSource::data("bbbbbbbb", "image/png");
    cache.data(a);
    cache.data(b);  // 16 bytes > 10: a leaves memory
    EXPECT_FALSE(cache.inMemory(ImageCache::cacheKey(a)));
    // The next request for a is answered from its file (changed here to tell it apart).
    files::writeAtomically(cache.fileFor(ImageCache::cacheKey(a)), "from file");
    // Even for inline bytes the stored file wins over the bytes passed in: the result is the
    // changed text, not "aaaaaaaa".
    EXPECT_EQ(cache.data(a), "from file");
}

TEST_F(ImageCacheTest, MemoryTierKeepsUpToItsLimitLeastRecentlyUsedFirst) {
    // The limit is 100 bytes: 50 + 30 + 20 fills it exactly. Reading a again moves it to the
    // front, so one more byte (101) pushes out b and leaves 101 - 30 = 71.
    ImageCache cache = makeCache(100000, 100);
    auto key = [](const std::string& bytes) { return ImageCache::cacheKey(ImageSource::data(bytes, "")); };
    const std::string a(50, 'a'), b(30, 'b'), c(20, 'c'), d(1, 'd');
    cache.data(ImageSource::data(a, ""));
    cache.data(ImageSource::data(b, ""));
    cache.data(ImageSource::data(c, ""));
    EXPECT_EQ(cache.memoryBytes(), 100) << "a total equal to the limit stays";
    cache.data(ImageSource::data(a, ""));  // a becomes the most recent
    cache.data(ImageSource::data(d, ""));  // one byte over: b, the least recent, goes
    EXPECT_FALSE(cache.inMemory(key(b)));
    EXPECT_TRUE(cache.inMemory(key(a)) && cache.inMemory(key(c)) && cache.inMemory(key(d)));
    EXPECT_EQ(cache.memoryBytes(), 71);

    // An entry larger than the limit pushes out everything older, then itself; it is still
    // returned and stays on disk.
    const std::string huge(101, 'h');
    // 71 + 101 = 172 bytes. Dropping c, a and d in turn leaves 101, still one over the limit, so
    // the new entry goes as well and the total ends at 0.
    EXPECT_EQ(cache.data(ImageSource::data(huge, "")), huge);
    EXPECT_EQ(cache.memoryBytes(), 0);
    EXPECT_FALSE(cache.inMemory(key(huge)));
    EXPECT_EQ(readFile(cache.fileFor(key(huge))), huge);
}

TEST_F(ImageCacheTest, FolderKeepsUpToItsLimitOldestAccessFirst) {
    // The folder limit is 30 bytes, while memory has room for everything, so only the file tier
    // evicts here.
    ImageCache cache = makeCache(30, 1000);
    // The cache has stored nothing yet, so the test makes the folder itself before placing files
    // in it.
    fs::create_directories(folder());
    // Three files of 10 bytes with known access times; another name and extension take part.
    files::writeAtomically(folder() / "old.bin", std::string(10, 'o'));
    files::writeAtomically(folder() / "middle.txt", std::string(10, 'm'));
    setAccessed(folder() / "old.bin", 100);
    setAccessed(folder() / "middle.txt", 200);
    // A hidden file takes no part in eviction.
    files::writeAtomically(folder() / ".hidden", std::string(500, 'x'));

    const ImageSource fresh = ImageSource::data(std::string(10, 'f'), "image/png");
    cache.data(fresh);  // 30 bytes: exactly the limit, nothing goes
    // Four names: the two older files, the new one and ".hidden". Had the 500 hidden bytes been
    // counted, this store would already have evicted something.
    EXPECT_EQ(namesIn(folder()).size(), 4u);

    // A single byte over the limit is enough. Removing "old.bin" brings 31 down to 21, so
    // "middle.txt" can stay.
    const ImageSource more = ImageSource::data("1", "image/png");
    cache.data(more);  // 31 bytes: the oldest file goes
    EXPECT_FALSE(fs::exists(folder() / "old.bin"));
    EXPECT_TRUE(fs::exists(folder() / "middle.txt"));
    EXPECT_TRUE(fs::exists(folder() / ".hidden"));

    // clear() takes every entry, hidden ones and folders too; the folder itself stays.
    fs::create_directories(folder() / "sub");
    // Unlike eviction, which goes by size and skips hidden files, this empties the folder whatever
    // is in it.
    cache.clear();
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_TRUE(namesIn(folder()).empty());
}

// The limit is 15 bytes, with 20 in the folder once the new image is stored. The dangling link is
// removed first but counts as 0 bytes, so the total stays at 20 until "a.bin" goes too and leaves
// 10.
TEST_F(ImageCacheTest, UnreadableEntriesCountAsOldestAndEmpty) {
    ImageCache cache = makeCache(15, 1000);
    fs::create_directories(folder());
    files::writeAtomically(folder() / "a.bin", std::string(10, 'a'));
    setAccessed(folder() / "a.bin", 100);
    fs::create_symlink(folder() / "nowhere", folder() / "dangling.bin");  // no size, no time
    cache.data(ImageSource::data(std::string(10, 'n'), ""));              // 20 > 15
    // Asks for the link itself: exists() follows links and would report false even if the dangling
    // one were still there.
    EXPECT_FALSE(fs::is_symlink(folder() / "dangling.bin")) << "the oldest entry goes first";
    EXPECT_FALSE(fs::exists(folder() / "a.bin")) << "removing a 0-byte entry frees nothing";
}

// A fraction and what should remain. Images are listed in `filesLeft` by their letter, other files
// by their name, in sorted order.
struct TrimCase {
    const char* name;
    double fraction;
    std::int64_t memoryAtMost;
    std::vector<std::string> filesLeft;
};
// Lets the test framework show a case by its name.
void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageCacheTrim : public ImageCacheTest, public ::testing::WithParamInterface<TrimCase> {};

// Both limits are 100 bytes, so the fraction gives the target directly: 0.5 allows 50 bytes, and a
// and b, the oldest, have to go from both tiers.
TEST_P(ImageCacheTrim, ShrinksBothTiersToTheFraction) {
    const TrimCase& c = GetParam();
    ImageCache cache = makeCache(100, 100);
    // Four inline images of 25 bytes, stored in order (memory full at 100, folder at 100).
    std::vector<std::string> keys;
    for (char ch : {'a', 'b', 'c', 'd'}) {
        const ImageSource s = ImageSource::data(std::string(25, ch), "");
        cache.data(s);
        keys.push_back(ImageCache::cacheKey(s));
        // Access times follow the letters ('a' gives 197, 'd' gives 200), so the age of the files
        // matches the order in which memory received them.
        setAccessed(cache.fileFor(keys.back()), 100 + ch);
    }
    fs::create_directories(folder());
    // A file of 0 bytes that is also the newest: by the time eviction would reach it the total is
    // already 0, so it survives even a fraction of zero.
    files::writeAtomically(folder() / "empty.bin", "");
    setAccessed(folder() / "empty.bin", 1000);  // the newest

    cache.trim(c.fraction);
    EXPECT_LE(cache.memoryBytes(), c.memoryAtMost);
    std::vector<std::string> left;
    for (const auto& name : namesIn(folder())) {
        // Turns "<key>.bin" back into the image's letter by its position in `keys`: position 0 is
        // 'a', position 2 is 'c'. A name that matches no key is kept as it is.
        const auto it =
            std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return name == k + ".bin"; });
        left.push_back(it == keys.end() ? name
                                        : std::string(1, static_cast<char>('a' + (it - keys.begin()))));
    }
    // The names were sorted by hash, so the letters need sorting again before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, c.filesLeft);
    // The memory total is the sum of what memory still holds.
    std::int64_t held = 0;
    for (const auto& k : keys) held += cache.inMemory(k) ? 25 : 0;
    EXPECT_EQ(cache.memoryBytes(), held);
}

// Fractions outside 0 to 1 are brought to the nearer end: -3 acts as 0 and 7 as 1. With 0.26 the
// target is 26 bytes, enough for one image of 25.
INSTANTIATE_TEST_SUITE_P(
    Fractions, ImageCacheTrim,
    ::testing::Values(TrimCase{"half", 0.5, 50, {"c", "d", "empty.bin"}},
                      TrimCase{"zero_keeps_only_empty_files", 0.0, 0, {"empty.bin"}},
                      TrimCase{"negative_counts_as_zero", -3.0, 0, {"empty.bin"}},
                      TrimCase{"above_one_counts_as_one", 7.0, 100, {"a", "b", "c", "d", "empty.bin"}},
                      TrimCase{"truncated_toward_zero", 0.26, 26, {"d", "empty.bin"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImageCacheTest, UnusableFolderStillReturnsBytes) {
    // A file stands where the folder should be: nothing can be read, written or listed.
    files::writeAtomically(dir_.path() / "blocker", "not a folder");
    // The memory limit of 0 rules out the other tier too, so nothing can be kept anywhere and the
    // bytes must still be handed back.
    ImageCache cache({.directory = dir_.path() / "blocker" / "Images",
                      .maxBytes = 1000,
                      .memoryLimitBytes = 0,
                      .fetcher = {}});
    EXPECT_EQ(cache.data(ImageSource::data("inline", "image/png")), "inline");
    EXPECT_EQ(cache.data(remote("a.png")), "bytes of a.png");
    EXPECT_EQ(cache.data(remote("a.png")), "bytes of a.png");
    EXPECT_EQ(server_.requestCount(), 2u) << "nothing kept: every remote request downloads";
    // Neither call may throw when the folder cannot be listed.
    cache.trim(0.5);
    cache.clear();
}

// Eight threads ask five times each for one image, so 40 correct results are expected. How many
// downloads took place is left open; what counts is that the bytes agree.
TEST_F(ImageCacheTest, ConcurrentRequestsForOneSourceAgree) {
    ImageCache cache = makeCache(100000, 100000);
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int k = 0; k < 5; ++k)
                if (cache.data(remote("shared.png")) == "bytes of shared.png") ++good;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), 40);
    // Several threads may store the same key, but its size must enter the total once, or eviction
    // would later work with a wrong sum.
    EXPECT_EQ(cache.memoryBytes(), static_cast<std::int64_t>(std::string("bytes of shared.png").size()));
    // One file only, so no partly written or temporary file was left beside it.
    EXPECT_EQ(namesIn(folder()).size(), 1u);
}

TEST(ImageCacheFolder, DefaultFolderIsPrivateUnderTheCacheHome) {
    test::ScopedXdgHome home;
    EXPECT_EQ(ImageCache::defaultDirectory(), home.cacheHome() / "com.ostravell.kelvra" / "Images");
    // A cache made with no options uses the default folder, which must exist by now for the check
    // below.
    ImageCache cache;
    struct stat st {};
    ASSERT_EQ(::stat(cache.directory().c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: full access for the owner,
    // none for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // With no cache folder named, a folder of this user's own in the temporary folder.
    ::unsetenv("XDG_CACHE_HOME");
    ::unsetenv("HOME");
    // The user id in the name keeps users apart, since the temporary folder may be shared.
    const fs::path own = home.tmp() / ("com.ostravell.kelvra-" + std::to_string(::geteuid()));
    EXPECT_EQ(ImageCache::defaultDirectory(), own / "Images");
    // Asking for the default folder has already created this parent, and it must be closed to
    // others just like the one above.
    ASSERT_EQ(::stat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace kelvra
