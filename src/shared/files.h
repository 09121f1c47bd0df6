#pragma once

// File helpers: XDG locations, private working folders and atomic writes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvra::files {

// The application's identifier; names its folders under the XDG locations.
inline constexpr std::string_view kBundleIdentifier = "com.ostravell.kelvra";

// $XDG_DATA_HOME (else ~/.local/share), $XDG_CONFIG_HOME (else ~/.config),
// $XDG_CACHE_HOME (else ~/.cache), $TMPDIR (else /tmp). Relative values are ignored, as the
// XDG rules say.
std::filesystem::path dataHome();
std::filesystem::path configHome();
std::filesystem::path cacheHome();
std::filesystem::path tempDirectory();

// Creates `dir` (and its parents) when missing. Throws std::filesystem::filesystem_error.
void ensureDirectory(const std::filesystem::path& dir);

// Why ensurePrivateDirectory could not have its folder: which of its steps failed, beside the
// system's own what() and code() (for a log).
class FolderError : public std::filesystem::filesystem_error {
public:
    enum class Problem {
        cannotCreate,   // it, or a folder on the way to it, could not be made
        cannotInspect,  // what has its name could not be looked at
        notAFolder,     // a file (or anything else but a link) has its name
        link,           // a link has its name
        anotherUsers,   // a folder of another user
        cannotProtect,  // it could not be narrowed to this user
    };
    FolderError(Problem problem, const std::string& what, const std::filesystem::path& path,
                std::error_code code)
        : std::filesystem::filesystem_error(what, path, code), problem_(problem) {}
    Problem problem() const noexcept { return problem_; }

private:
    Problem problem_;
};

// A folder only this user may enter: created with mode 0700 when missing; an existing one must
// be a real folder (not a link) owned by this user, and is narrowed to 0700. Throws FolderError
// when that cannot be had.
void ensurePrivateDirectory(const std::filesystem::path& dir);

// Whether `dir` is a real folder (not a link to one) that belongs to this user.
bool isOwnDirectory(const std::filesystem::path& dir);

// Writes `data` to `path` atomically: a temporary file beside it, flushed to disk, then renamed
// over the target, and the folder flushed. Readers see the old or the new content, never a
// mix. Throws std::filesystem::filesystem_error on failure (the target is then untouched).
void writeAtomically(const std::filesystem::path& path, std::string_view data, unsigned mode = 0644);

// Takes one piece of a file's content after another.
using ContentSink = std::function<void(std::string_view piece)>;
// As writeAtomically, with the content handed over in pieces by `produce` (to the sink it is
// given) and written out as it comes, so that it need never be held whole. When `produce` throws,
// nothing of the write is left and its exception passes on.
void writeAtomicallyStreamed(const std::filesystem::path& path,
                             const std::function<void(const ContentSink&)>& produce, unsigned mode = 0644);

// As writeAtomicallyStreamed, into a new file of `dir` that never replaces one: the content is put
// in place under the first of the names nameAt(0), nameAt(1), … that nothing has at that moment
// (a name another writer takes meanwhile is passed over), and that path is returned. Throws
// std::filesystem::filesystem_error (EEXIST) when the first `attempts` names are all taken.
std::filesystem::path writeAtomicallyStreamedToNewFile(const std::filesystem::path& dir,
                                                       const std::function<std::string(int)>& nameAt,
                                                       const std::function<void(const ContentSink&)>& produce,
                                                       unsigned mode = 0644, int attempts = 1000);

// The whole content of a file; nothing when it cannot be read. `maxBytes` bounds what is read
// (a longer file reads as nothing).
std::optional<std::string> readAll(const std::filesystem::path& path, std::size_t maxBytes = std::size_t(1)
                                                                                             << 31);

// Why readDocument could not read a file; what() says it in a sentence for the user.
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole content of a file the user chose to open: only a regular file (a link to one counts)
// of at most `maxBytes` bytes. A folder, a device, a FIFO (never waited on), a longer file or one
// that cannot be opened or read throws ReadError with the reason.
std::string readDocument(const std::filesystem::path& path, std::size_t maxBytes);

// A file the user chose to open, read piece by piece: opening it checks what readDocument checks,
// and a read that would pass `maxBytes` (a file that grew since) throws ReadError as readDocument
// does; so does a failing read.
class DocumentFile {
public:
    DocumentFile(const std::filesystem::path& path, std::size_t maxBytes);
    ~DocumentFile();
    DocumentFile(const DocumentFile&) = delete;
    DocumentFile& operator=(const DocumentFile&) = delete;

    // The file's length when it was opened.
    std::uint64_t size() const { return size_; }
    // The bytes read so far.
    std::uint64_t consumed() const { return consumed_; }
    // Fills at most `capacity` bytes of `buffer`; how many, 0 at the end of the file.
    std::size_t read(char* buffer, std::size_t capacity);

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::size_t maxBytes_;
    std::uint64_t size_ = 0;
    std::uint64_t consumed_ = 0;
};

// Readings of the document at `path`, each new one from its start over a DocumentFile of its own
// (at most `maxBytes`): a reading fills at most `capacity` bytes of `buffer` and answers how many,
// 0 at the end. A folder, a FIFO or a device with the document's name fails when a reading opens.
std::function<std::function<std::size_t(char* buffer, std::size_t capacity)>()> documentReadings(
    const std::filesystem::path& path, std::size_t maxBytes);

// At most the first `maxBytes` bytes of a file (all of a shorter one); nothing when it cannot be
// read.
std::optional<std::string> readPrefix(const std::filesystem::path& path, std::size_t maxBytes);

// The "file://" address of an absolute path, each of its names percent-encoded on its own.
std::string fileURL(const std::filesystem::path& path);

// Appends `data` to a file (created with mode 0600 when missing) and returns whether it all
// reached the file.
bool append(const std::filesystem::path& path, std::string_view data);

}  // namespace kelvra::files
