#pragma once

// The one store of image bytes in front of the downloader: a memory tier bounded by bytes and
// emptied least recently used first, and a folder of one file per image bounded by bytes and
// emptied least recently accessed first. Failures inside are silent: with an unusable folder
// every remote request downloads again and every inline request still returns its bytes.

#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "data/images/image_fetcher.h"
#include "domain/repositories/image_store.h"

namespace kelvra {

struct ImageCacheOptions {
    // Used as given (nothing appended); none: defaultDirectory().
    std::optional<std::filesystem::path> directory;
    std::int64_t maxBytes = 104'857'600;         // the folder
    std::int64_t memoryLimitBytes = 33'554'432;  // the memory tier
    // Downloads a remote address; none: makeImageFetcher() with its default limits.
    ImageFetcher fetcher;
};

class ImageCache final : public ImageStore {
public:
    explicit ImageCache(ImageCacheOptions options = {});

    // Memory, then the file, then a download (remote) or the inline bytes (data); a miss writes
    // the file and both tiers, then brings the folder under its limit. Nothing when the
    // download failed; then nothing is stored.
    std::optional<std::string> data(const ImageSource& source, std::stop_token stop = {}) override;
    // Empties the memory tier and removes every entry of the folder (hidden ones too).
    void clear() override;
    // Shrinks the memory tier to at most `fraction` of its limit and the folder likewise.
    void trim(double fraction) override;

    // 64 lower-case hexadecimal digits of the SHA-256 of the address's UTF-8 (remote) or of the
    // bytes themselves (data: the MIME type takes no part).
    static std::string cacheKey(const ImageSource& source);
    // "Images" in "com.ostravell.kelvra" in $XDG_CACHE_HOME (or ~/.cache). With neither set, a
    // folder of this user's own in the temporary folder ("com.ostravell.kelvra-<uid>", 0700).
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path fileFor(const std::string& key) const { return directory_ / (key + ".bin"); }
    // The memory tier, for tests and the memory indicator.
    std::int64_t memoryBytes() const;
    bool inMemory(const std::string& key) const;

private:
    struct MemoryEntry {
        std::string bytes;
        std::list<std::string>::iterator position;
    };
    struct DiskEntry;

    void storeMemory(const std::string& key, const std::string& bytes);
    void touchMemory(const std::string& key);
    void dropMemory(const std::string& key);
    void evictMemory(std::int64_t limit);
    void evictDisk(std::int64_t limit);

    const std::filesystem::path directory_;
    const std::int64_t maxBytes_;
    const std::int64_t memoryLimitBytes_;
    const ImageFetcher fetcher_;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, MemoryEntry> memory_;
    std::list<std::string> memoryOrder_;  // least recently used first
    std::int64_t memoryBytes_ = 0;
};

}  // namespace kelvra
