#include "data/images/image_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "data/digest/sha256.h"
#include "shared/files.h"
#include "shared/task.h"

namespace fs = std::filesystem;

namespace kelvra {

namespace {

bool environmentNamesCacheFolder() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    return (cache && cache[0] == '/') || (home && *home);
}

}  // namespace

struct ImageCache::DiskEntry {
    fs::path file;
    std::string key;
    std::int64_t size = 0;        // 0 when it cannot be read
    struct timespec accessed {};  // zero (the distant past) when it cannot be read
};

namespace {

// The folder's entries (not recursively, hidden ones left out), oldest access first; equal times
// keep the listing order. Empty when the folder cannot be listed.
template <class Entry>
std::vector<Entry> contentsByAccessDate(const fs::path& directory) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) return entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name[0] == '.') continue;
        Entry entry;
        entry.file = path;
        entry.key = path.stem().string();
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            entry.size = static_cast<std::int64_t>(st.st_size);
            entry.accessed = st.st_atim;
        }
        entries.push_back(std::move(entry));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.accessed.tv_sec != b.accessed.tv_sec) return a.accessed.tv_sec < b.accessed.tv_sec;
        return a.accessed.tv_nsec < b.accessed.tv_nsec;
    });
    return entries;
}

// Marks a file as just used: its access time becomes now, which is what disk eviction orders by.
void touchDisk(const fs::path& file) {
    const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);  // a failure only leaves the order as it was
}

}  // namespace

ImageCache::ImageCache(ImageCacheOptions options)
    : directory_(options.directory ? *options.directory : defaultDirectory()),
      maxBytes_(options.maxBytes),
      memoryLimitBytes_(options.memoryLimitBytes),
      fetcher_(options.fetcher ? std::move(options.fetcher) : makeImageFetcher()) {
    try {
        files::ensurePrivateDirectory(directory_);
    } catch (const fs::filesystem_error&) {
        // An unusable folder only costs the disk tier: reads and writes fail silently.
    }
}

fs::path ImageCache::defaultDirectory() {
    if (environmentNamesCacheFolder()) return files::cacheHome() / files::kBundleIdentifier / "Images";
    const std::string own = std::string(files::kBundleIdentifier) + "-" + std::to_string(::geteuid());
    fs::path folder = files::tempDirectory() / own;
    try {
        files::ensurePrivateDirectory(folder);  // refuses a folder someone else made or a link
    } catch (const fs::filesystem_error&) {
        // The cache then works from memory only; the folder below cannot be made.
    }
    return folder / "Images";
}

std::string ImageCache::cacheKey(const ImageSource& source) {
    return digest::sha256Hex(source.isRemote() ? source.url : source.bytes);
}

std::optional<std::string> ImageCache::data(const ImageSource& source, std::stop_token stop) {
    const std::string key = cacheKey(source);
    const fs::path file = fileFor(key);
    {
        std::lock_guard lock(mutex_);
        if (auto it = memory_.find(key); it != memory_.end()) {
            touchMemory(key);
            return it->second.bytes;
        }
        if (auto bytes =
                files::readAll(file, static_cast<std::size_t>(std::max<std::int64_t>(maxBytes_, 0)))) {
            storeMemory(key, *bytes);
            touchDisk(file);
            return bytes;
        }
    }
    std::string bytes;
    if (source.isRemote()) {
        try {
            bytes = fetcher_(source.url, stop);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            return std::nullopt;  // a failed download stores nothing; the next request tries again
        }
    } else {
        bytes = source.bytes;
    }
    std::lock_guard lock(mutex_);
    try {
        files::writeAtomically(file, bytes, 0600);
    } catch (const fs::filesystem_error&) {
        // The bytes are still returned and kept in memory.
    }
    storeMemory(key, bytes);
    evictDisk(maxBytes_);
    return bytes;
}

void ImageCache::storeMemory(const std::string& key, const std::string& bytes) {
    if (auto it = memory_.find(key); it != memory_.end()) {
        memoryBytes_ +=
            static_cast<std::int64_t>(bytes.size()) - static_cast<std::int64_t>(it->second.bytes.size());
        it->second.bytes = bytes;
        touchMemory(key);
    } else {
        memoryOrder_.push_back(key);
        memory_.emplace(key, MemoryEntry{bytes, std::prev(memoryOrder_.end())});
        memoryBytes_ += static_cast<std::int64_t>(bytes.size());
    }
    evictMemory(memoryLimitBytes_);
}

void ImageCache::touchMemory(const std::string& key) {
    auto it = memory_.find(key);
    if (it == memory_.end()) return;
    memoryOrder_.splice(memoryOrder_.end(), memoryOrder_, it->second.position);
}

void ImageCache::dropMemory(const std::string& key) {
    auto it = memory_.find(key);
    if (it == memory_.end()) return;
    memoryBytes_ -= static_cast<std::int64_t>(it->second.bytes.size());
    memoryOrder_.erase(it->second.position);
    memory_.erase(it);
}

void ImageCache::evictMemory(std::int64_t limit) {
    while (memoryBytes_ > limit && !memoryOrder_.empty()) dropMemory(memoryOrder_.front());
}

void ImageCache::evictDisk(std::int64_t limit) {
    const auto entries = contentsByAccessDate<DiskEntry>(directory_);
    std::int64_t total = 0;
    for (const auto& e : entries) total += e.size;
    for (const auto& e : entries) {
        if (total <= limit) break;
        std::error_code ec;
        fs::remove(e.file, ec);  // counted as gone even when the removal failed
        dropMemory(e.key);
        total -= e.size;
    }
}

void ImageCache::clear() {
    std::lock_guard lock(mutex_);
    memory_.clear();
    memoryOrder_.clear();
    memoryBytes_ = 0;
    std::error_code ec;
    fs::directory_iterator it(directory_, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code removeError;
        fs::remove_all(it->path(), removeError);  // each failure leaves that entry; the rest go on
    }
}

void ImageCache::trim(double fraction) {
    if (std::isnan(fraction)) return;  // no fraction: nothing to shrink to
    fraction = std::clamp(fraction, 0.0, 1.0);
    std::lock_guard lock(mutex_);
    evictMemory(static_cast<std::int64_t>(fraction * static_cast<double>(memoryLimitBytes_)));
    evictDisk(static_cast<std::int64_t>(fraction * static_cast<double>(maxBytes_)));
}

std::int64_t ImageCache::memoryBytes() const {
    std::lock_guard lock(mutex_);
    return memoryBytes_;
}

bool ImageCache::inMemory(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return memory_.count(key) != 0;
}

}  // namespace kelvra
