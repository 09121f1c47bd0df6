#include "shared/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "shared/strings.h"

namespace fs = std::filesystem;

namespace kelvra::files {

namespace {

// The most bytes of the target's name a temporary name borrows: with the dot and the suffix it
// stays well below the 255 bytes a name may have.
constexpr std::size_t kMaxTemporaryStem = 200;

fs::path fromEnv(const char* name, const char* homeRelative) {
    if (const char* v = std::getenv(name); v && *v && v[0] == '/') return fs::path(v);
    const char* home = std::getenv("HOME");
    if (!home || !*home) home = "/";
    return fs::path(home) / homeRelative;
}

[[noreturn]] void fail(const std::string& what, const fs::path& p, int err) {
    throw fs::filesystem_error(what, p, std::error_code(err, std::generic_category()));
}

[[noreturn]] void refuse(FolderError::Problem problem, const std::string& what, const fs::path& p, int err) {
    throw FolderError(problem, what, p, std::error_code(err, std::generic_category()));
}

bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

fs::path dataHome() {
    return fromEnv("XDG_DATA_HOME", ".local/share");
}
fs::path configHome() {
    return fromEnv("XDG_CONFIG_HOME", ".config");
}
fs::path cacheHome() {
    return fromEnv("XDG_CACHE_HOME", ".cache");
}

fs::path tempDirectory() {
    if (const char* v = std::getenv("TMPDIR"); v && *v && v[0] == '/') return fs::path(v);
    return fs::path("/tmp");
}

void ensureDirectory(const fs::path& dir) {
    fs::create_directories(dir);
}

void ensurePrivateDirectory(const fs::path& dir) {
    using Problem = FolderError::Problem;
    // Folders missing on the way are made private as well; existing ones are left as they are.
    if (dir.has_parent_path() && !fs::exists(dir.parent_path())) {
        fs::path partial;
        for (const auto& part : dir.parent_path()) {
            partial /= part;
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
                refuse(Problem::cannotCreate, "cannot create folder", partial, errno);
        }
    }
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        refuse(Problem::cannotCreate, "cannot create folder", dir, errno);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) refuse(Problem::cannotInspect, "cannot inspect folder", dir, errno);
    if (!S_ISDIR(st.st_mode))
        refuse(S_ISLNK(st.st_mode) ? Problem::link : Problem::notAFolder, "not a folder", dir, ENOTDIR);
    if (st.st_uid != ::geteuid()) refuse(Problem::anotherUsers, "folder belongs to another user", dir, EPERM);
    if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0)
        refuse(Problem::cannotProtect, "cannot protect folder", dir, errno);
}

bool isOwnDirectory(const fs::path& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";

// The process id of a temporary name this helper makes (".<name>.tmp-<pid>-<number>"); nothing
// for any other name.
std::optional<pid_t> temporaryOwner(std::string_view name) {
    if (name.size() < 2 || name[0] != '.') return std::nullopt;
    const auto mark = name.rfind(kTemporaryMark);
    if (mark == std::string_view::npos || mark == 0) return std::nullopt;
    const std::string_view rest = name.substr(mark + kTemporaryMark.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return std::nullopt;
    const auto digits = [](std::string_view t) {
        return !t.empty() && t.size() <= 19 &&
               std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1))) return std::nullopt;
    const long long pid = std::stoll(std::string(rest.substr(0, dash)));
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Removes the temporaries that writers which no longer run left in `dir` (a writer killed between
// creating its temporary and renaming it). Only regular files of this user with this helper's
// names go, and only when their process is gone. Best effort: never fails.
void removeStaleTemporaries(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    const pid_t self = ::getpid();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const std::string name = it->path().filename().string();
        const auto owner = temporaryOwner(name);
        if (!owner || *owner == self) continue;
        if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours to ask
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        ::unlink(it->path().c_str());
    }
}

void syncFolder(const fs::path& dir) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// The most bytes a streamed write gathers before it writes them out.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;

// The temporary a write is made in: unnamed (O_TMPFILE) where the file system has unnamed files
// and /proc can name one, so a writer killed while writing leaves nothing behind; else a file of
// the temporary name. Either way it is named `name` only for the moment before the rename.
class Temporary {
public:
    Temporary(const fs::path& dir, fs::path name, unsigned mode) : name_(std::move(name)) {
        if (::access("/proc/self/fd", X_OK) == 0)
            fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd_ < 0) {
            fd_ = ::open(name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (fd_ < 0) fail("cannot create temporary file", name_, errno);
            named_ = true;
        }
    }
    // A temporary not renamed over its target goes.
    ~Temporary() {
        if (fd_ >= 0) ::close(fd_);
        if (named_) ::unlink(name_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int fd() const { return fd_; }
    // Flushed to disk, named and closed; throws as writeAtomically, naming `target`.
    void finish(const fs::path& target) {
        if (::fsync(fd_) != 0) fail("cannot write file", target, errno);
        if (!named_) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name_.c_str(), AT_SYMLINK_FOLLOW) != 0)
                fail("cannot write file", target, errno);
            named_ = true;
        }
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0) fail("cannot write file", target, errno);
    }
    // Renamed over `target`, which it now is.
    void replace(const fs::path& target) {
        if (::rename(name_.c_str(), target.c_str()) != 0) fail("cannot replace file", target, errno);
        named_ = false;
    }
    // Given `target`'s name when no file, folder or link has it: it then is `target`. False when the
    // name is taken; throws as writeAtomically when it cannot be named.
    bool placeAsNew(const fs::path& target) {
        if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            named_ = false;
            return true;
        }
        if (errno == EEXIST) return false;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) fail("cannot write file", target, errno);
        // A file system without the renaming that never replaces: a second name, which a taken
        // name refuses in the same way; the temporary name goes with this object.
        if (::link(name_.c_str(), target.c_str()) == 0) return true;
        if (errno == EEXIST) return false;
        fail("cannot write file", target, errno);
    }

private:
    fs::path name_;
    int fd_ = -1;
    bool named_ = false;  // a file of the temporary name is there, and is this one
};

}  // namespace

void writeAtomically(const fs::path& path, std::string_view data, unsigned mode) {
    writeAtomicallyStreamed(
        path, [data](const ContentSink& sink) { sink(data); }, mode);
}

namespace {

// The temporary a write to `target` in `dir` is made in.
Temporary temporaryFor(const fs::path& dir, const fs::path& target, unsigned mode) {
    removeStaleTemporaries(dir);
    std::random_device rd;
    std::string suffix =
        std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(rd());
    // The temporary name is kept within the file system's 255 bytes, whatever the target's length.
    const std::string name = target.filename().string().substr(0, kMaxTemporaryStem);
    return Temporary(dir, dir / ("." + name + suffix), mode);
}

// Writes what `produce` hands over to the temporary, then flushes and names it; failures name
// `target`.
void fill(Temporary& temp, const fs::path& target, const std::function<void(const ContentSink&)>& produce) {
    std::string buffer;
    const auto writeOut = [&](std::string_view bytes) {
        if (!writeAll(temp.fd(), bytes)) fail("cannot write file", target, errno);
    };
    produce([&](std::string_view piece) {
        if (buffer.size() + piece.size() <= kWriteBuffer) {
            buffer.append(piece);
            return;
        }
        writeOut(buffer);
        buffer.clear();
        if (piece.size() < kWriteBuffer) {
            buffer.append(piece);
        } else {
            writeOut(piece);
        }
    });
    writeOut(buffer);
    temp.finish(target);
}

}  // namespace

void writeAtomicallyStreamed(const fs::path& path, const std::function<void(const ContentSink&)>& produce,
                             unsigned mode) {
    fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    Temporary temp = temporaryFor(dir, path, mode);
    fill(temp, path, produce);
    temp.replace(path);
    syncFolder(dir);
}

fs::path writeAtomicallyStreamedToNewFile(const fs::path& dir, const std::function<std::string(int)>& nameAt,
                                          const std::function<void(const ContentSink&)>& produce,
                                          unsigned mode, int attempts) {
    const fs::path first = dir / nameAt(0);
    Temporary temp = temporaryFor(dir, first, mode);
    fill(temp, first, produce);
    for (int i = 0; i < attempts; ++i) {
        const fs::path target = i == 0 ? first : dir / nameAt(i);
        if (temp.placeAsNew(target)) {
            syncFolder(dir);
            return target;
        }
    }
    fail("no free name for file", first, EEXIST);
}

namespace {

// A descriptor of the file for reading when it is a regular file (a link to one counts); -1
// otherwise. Opened without waiting, so a FIFO with no writer cannot hold the caller.
int openRegularFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Up to `limit` bytes from the descriptor, which it closes; nothing on a read error.
std::optional<std::string> readUpTo(int fd, std::size_t limit) {
    std::string out;
    char buffer[65536];
    while (out.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - out.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<std::string> readAll(const fs::path& path, std::size_t maxBytes) {
    const int fd = openRegularFile(path);
    if (fd < 0) return std::nullopt;
    // One byte past the cap tells a file that is too long, without reading the rest of it.
    const std::size_t limit = maxBytes == std::numeric_limits<std::size_t>::max() ? maxBytes : maxBytes + 1;
    auto out = readUpTo(fd, limit);
    if (out && out->size() > maxBytes) return std::nullopt;
    return out;
}

namespace {

ReadError tooLarge(const fs::path& path, std::size_t maxBytes) {
    return ReadError("The file \"" + path.filename().string() + "\" is larger than " +
                     std::to_string(maxBytes / (1024 * 1024)) + " MB.");
}

// The file opened for reading (blocking), after the checks of readDocument; its length in `size`.
int openDocument(const fs::path& path, std::size_t maxBytes, std::uint64_t& size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        throw ReadError("The file \"" + path.filename().string() + "\" could not be opened (" +
                        std::generic_category().message(err) + ").");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw ReadError("The file \"" + path.filename().string() + "\" could not be read (" +
                        std::generic_category().message(err) + ").");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw ReadError(S_ISDIR(st.st_mode) ? "\"" + path.filename().string() + "\" is a folder, not a file."
                                            : "\"" + path.filename().string() + "\" is not a regular file.");
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        throw tooLarge(path, maxBytes);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size = static_cast<std::uint64_t>(st.st_size);
    return fd;
}

}  // namespace

std::string readDocument(const fs::path& path, std::size_t maxBytes) {
    std::uint64_t size = 0;
    const int fd = openDocument(path, maxBytes, size);
    // One byte past the cap catches a file that grew after the check.
    auto out = readUpTo(fd, maxBytes + 1);
    if (!out) throw ReadError("The file \"" + path.filename().string() + "\" could not be read.");
    if (out->size() > maxBytes) throw tooLarge(path, maxBytes);
    return std::move(*out);
}

DocumentFile::DocumentFile(const fs::path& path, std::size_t maxBytes)
    : path_(path), fd_(openDocument(path, maxBytes, size_)), maxBytes_(maxBytes) {}

DocumentFile::~DocumentFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t DocumentFile::read(char* buffer, std::size_t capacity) {
    while (true) {
        // One byte past the cap catches a file that grew after it was opened.
        const std::uint64_t room = maxBytes_ + std::uint64_t{1} - consumed_;
        const ssize_t n =
            ::read(fd_, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, room)));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw ReadError("The file \"" + path_.filename().string() + "\" could not be read.");
        }
        consumed_ += static_cast<std::uint64_t>(n);
        if (consumed_ > maxBytes_) throw tooLarge(path_, maxBytes_);
        return static_cast<std::size_t>(n);
    }
}

std::function<std::function<std::size_t(char*, std::size_t)>()> documentReadings(const fs::path& path,
                                                                                 std::size_t maxBytes) {
    return [path, maxBytes] {
        auto file = std::make_shared<DocumentFile>(path, maxBytes);
        return std::function<std::size_t(char*, std::size_t)>(
            [file](char* buffer, std::size_t capacity) { return file->read(buffer, capacity); });
    };
}

std::optional<std::string> readPrefix(const fs::path& path, std::size_t maxBytes) {
    const int fd = openRegularFile(path);
    if (fd < 0) return std::nullopt;
    return readUpTo(fd, maxBytes);
}

std::string fileURL(const fs::path& path) {
    std::string out = "file://";
    for (const fs::path& name : path.relative_path()) {
        out.push_back('/');
        out += strings::percentEncodedPathSegment(name.native());
    }
    if (out.size() == 7) out.push_back('/');
    return out;
}

bool append(const fs::path& path, std::string_view data) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, data);
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace kelvra::files
