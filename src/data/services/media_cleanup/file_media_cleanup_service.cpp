#include "data/services/media_cleanup/file_media_cleanup_service.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "data/media/media_folders.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/repositories/node_repository.h"
#include "shared/files.h"

namespace kelvra {
namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Owns one open descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_;
};

// The folder reached from `root` through `folders`, never following a link on the way.
Fd openFolder(const fs::path& root, const std::vector<std::string>& folders) {
    Fd fd(::open(root.c_str(), kFolderFlags));
    for (const auto& name : folders) {
        if (!fd.valid()) break;
        fd = Fd(::openat(fd.get(), name.c_str(), kFolderFlags));
    }
    return fd;
}

bool isRegularFileAt(int dirFd, const std::string& name) {
    struct stat st {};
    return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// root/.held/<id>, created when asked. A folder made here is flushed into the folder that holds
// it, so that the journal written into it is found after a crash of the whole system too.
Fd openHoldFolder(const fs::path& root, const Uuid& id, bool create) {
    Fd rootFd(::open(root.c_str(), kFolderFlags));
    if (!rootFd.valid()) return Fd();
    const std::string held(FileMediaCleanupService::kHoldFolderName);
    if (create && ::mkdirat(rootFd.get(), held.c_str(), 0700) == 0) ::fsync(rootFd.get());
    Fd heldFd(::openat(rootFd.get(), held.c_str(), kFolderFlags));
    if (!heldFd.valid()) return Fd();
    const std::string name = id.toString();
    if (create && ::mkdirat(heldFd.get(), name.c_str(), 0700) == 0) ::fsync(heldFd.get());
    return Fd(::openat(heldFd.get(), name.c_str(), kFolderFlags));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The names in a folder, "." and ".." left out; none when it cannot be listed.
std::vector<std::string> namesIn(int dirFd) {
    std::vector<std::string> names;
    // A descriptor of its own: the listing moves its position.
    const int listFd = ::openat(dirFd, ".", kFolderFlags);
    if (listFd < 0) return names;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// ---- the journal of a hold folder ---------------------------------------------------------------
//
//   kelvra held media 1
//   <index> <place>        one line per file of the hold in this media folder
//   end <number of lines>
//
// <place> is the file's path below its media folder, "/" between the folders and the name, with
// every byte up to the space, DEL and "%" written as "%XX". The journal is written whole under a
// temporary name, flushed and renamed into place before any file of the hold moves; it goes last
// when the hold is put back or released.

constexpr const char* kJournalName = "journal";
constexpr const char* kJournalTemporaryName = "journal.tmp";
constexpr std::string_view kJournalFirstLine = "kelvra held media 1";
constexpr std::string_view kJournalLastLinePrefix = "end ";
// A longer file is no journal of a hold.
constexpr std::size_t kMaxJournalBytes = std::size_t(16) << 20;
// The most folders a place read from a journal may go down.
constexpr std::size_t kMaxPlaceParts = 64;
constexpr std::size_t kMaxNameBytes = 255;

// A file's place in its media folder: its folders, then its name.
using Place = std::vector<std::string>;
// The places of the files of a hold in one media folder, by the index that names each held file.
using Journal = std::map<std::size_t, Place>;

bool isJournalFile(std::string_view name) {
    return name == kJournalName || name == kJournalTemporaryName;
}

std::string encodePlace(const Place& place) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < place.size(); ++i) {
        if (i > 0) out += '/';
        for (const char ch : place[i]) {
            const auto c = static_cast<unsigned char>(ch);
            if (c <= 0x20 || c == 0x7f || c == '%') {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// The place a journal word names; none when the word is malformed or the place is not a file
// below a media folder (an empty part, ".", "..", the hold folder itself, an overlong name).
std::optional<Place> decodePlace(std::string_view word) {
    std::string text;
    for (std::size_t i = 0; i < word.size(); ++i) {
        auto c = static_cast<unsigned char>(word[i]);
        if (c == '%') {
            if (i + 2 >= word.size()) return std::nullopt;
            const int hi = hexValue(word[i + 1]);
            const int lo = hexValue(word[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = static_cast<unsigned char>(hi * 16 + lo);
            if (c == 0) return std::nullopt;
            i += 2;
        } else if (c <= 0x20 || c == 0x7f) {
            return std::nullopt;
        }
        text += static_cast<char>(c);
    }
    Place place;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || part.size() > kMaxNameBytes) return std::nullopt;
        place.push_back(std::move(part));
        if (place.size() > kMaxPlaceParts) return std::nullopt;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (place.front() == FileMediaCleanupService::kHoldFolderName) return std::nullopt;
    return place;
}

// The index a held file is named by ("0", "1", …); none for any other name.
std::optional<std::size_t> indexOf(std::string_view name) {
    if (name.empty() || name.size() > 9 || (name.size() > 1 && name.front() == '0')) return std::nullopt;
    std::size_t value = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

std::string journalText(const Journal& journal) {
    std::string text(kJournalFirstLine);
    text += '\n';
    for (const auto& [index, place] : journal) {
        text += std::to_string(index);
        text += ' ';
        text += encodePlace(place);
        text += '\n';
    }
    text += kJournalLastLinePrefix;
    text += std::to_string(journal.size());
    text += '\n';
    return text;
}

// The journal a text holds; none unless it reads whole: its first line, each line of a file
// (no index twice, every place below the media folder) and its last line with their number.
std::optional<Journal> parseJournal(std::string_view text) {
    if (text.empty() || text.back() != '\n') return std::nullopt;
    text.remove_suffix(1);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (lines.size() < 2 || lines.front() != kJournalFirstLine) return std::nullopt;
    Journal journal;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        const auto index = indexOf(line.substr(0, space));
        auto place = decodePlace(line.substr(space + 1));
        if (!index || !place || journal.contains(*index)) return std::nullopt;
        journal.emplace(*index, std::move(*place));
    }
    const std::string_view last = lines.back();
    if (!last.starts_with(kJournalLastLinePrefix)) return std::nullopt;
    const auto count = indexOf(last.substr(kJournalLastLinePrefix.size()));
    if (!count || *count != journal.size()) return std::nullopt;
    return journal;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the journal into the hold folder whole or not at all: under a temporary name, flushed,
// renamed into place and the folder flushed. False when any step failed (nothing is left then).
bool writeJournal(int holdFd, const std::string& text) {
    Fd file(
        ::openat(holdFd, kJournalTemporaryName, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return false;
    const bool written = writeAll(file.get(), text) && ::fsync(file.get()) == 0;
    file = Fd();
    if (!written || ::renameat(holdFd, kJournalTemporaryName, holdFd, kJournalName) != 0) {
        ::unlinkat(holdFd, kJournalTemporaryName, 0);
        return false;
    }
    if (::fsync(holdFd) != 0) {
        ::unlinkat(holdFd, kJournalName, 0);
        return false;
    }
    return true;
}

// The journal of a hold folder; none when it is missing, no regular file, too long, unreadable or
// damaged.
std::optional<Journal> readJournal(int holdFd) {
    Fd file(::openat(holdFd, kJournalName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > kMaxJournalBytes)
        return std::nullopt;
    std::string text;
    char buffer[65536];
    while (true) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxJournalBytes) return std::nullopt;
    }
    return parseJournal(text);
}

// Removes the hold folder root/.held/<name> once nothing but its journal is left in it. The
// journal goes last: a run that ends before has left the places of the files still held.
void finishHoldFolder(const fs::path& root, const std::string& name) {
    Fd heldFd = openFolder(root, {std::string(FileMediaCleanupService::kHoldFolderName)});
    if (!heldFd.valid()) return;
    Fd holdFd(::openat(heldFd.get(), name.c_str(), kFolderFlags));
    if (!holdFd.valid()) return;
    for (const auto& entry : namesIn(holdFd.get()))
        if (!isJournalFile(entry)) return;
    ::unlinkat(holdFd.get(), kJournalTemporaryName, 0);
    ::unlinkat(holdFd.get(), kJournalName, 0);
    ::unlinkat(heldFd.get(), name.c_str(), AT_REMOVEDIR);
}

std::string heldName(std::size_t index) {
    return std::to_string(index);
}

// Why an entry of the hold folders that is not a folder, or is a link, cannot be a hold.
std::string whyNotAHold(mode_t mode) {
    return S_ISLNK(mode) ? "a link" : "not a folder";
}

// A media folder is used only when it and the folder holding it are real folders (no links)
// that belong to this user.
bool isOwnFolder(const fs::path& folder) {
    return files::isOwnDirectory(folder) && files::isOwnDirectory(folder.parent_path());
}

// Moves a held file into `rootFd` under its own name, or under "<stem> (n)<extension>" when that
// is taken; false when no name could be had.
bool keepInRoot(int holdFd, const std::string& held, int rootFd, const std::string& name) {
    const fs::path original(name);
    const std::string stem = original.stem().string();
    const std::string extension = original.extension().string();
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? name : stem + " (" + std::to_string(n) + ")" + extension;
        if (::renameat2(holdFd, held.c_str(), rootFd, candidate.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

FileMediaCleanupService::FileMediaCleanupService(std::vector<fs::path> mediaFolders)
    : folders_(std::move(mediaFolders)) {}

std::vector<fs::path> FileMediaCleanupService::standardMediaFolders() {
    return {media::mediaFolderPath(media::MediaFolder::video),
            media::mediaFolderPath(media::MediaFolder::audio)};
}

std::optional<fs::path> FileMediaCleanupService::localPath(std::string_view address) {
    // No byte of a path can be a zero.
    if (address.find('\0') != std::string_view::npos) return std::nullopt;
    // A bare absolute path is played as the file it names, as it stands: nothing in it is an
    // escape, a query or a fragment.
    if (address.starts_with('/')) return fs::path(address);
    constexpr std::string_view scheme = "file:";
    if (address.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = address[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) return std::nullopt;
    }
    std::string_view rest = address.substr(scheme.size());
    if (rest.starts_with("//")) {
        // "file://<host>/path": this computer's files only, with no host or "localhost".
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    } else if (!rest.starts_with('/')) {
        // "file:/path" names the path without a host part; "file:name" names no absolute path.
        return std::nullopt;
    }
    // A query or fragment is no part of a file's path.
    rest = rest.substr(0, rest.find_first_of("?#"));

    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            if (i + 2 >= rest.size()) return std::nullopt;
            const int hi = hexValue(rest[i + 1]);
            const int lo = hexValue(rest[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            const char c = static_cast<char>(hi * 16 + lo);
            if (c == '\0') return std::nullopt;
            path.push_back(c);
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    return fs::path(path);
}

class FileMediaCleanupService::Locator {
public:
    explicit Locator(const std::vector<fs::path>& folders) {
        for (const auto& folder : folders) {
            if (!isOwnFolder(folder)) continue;
            std::error_code ec;
            fs::path root = fs::canonical(folder, ec);
            if (!ec) roots_.push_back(std::move(root));
        }
    }

    std::optional<Location> operator()(std::string_view address) {
        const auto local = localPath(address);
        if (!local || !local->is_absolute()) return std::nullopt;
        const fs::path path = local->lexically_normal();
        const std::string name = path.filename().string();
        if (name.empty() || name == "." || name == "..") return std::nullopt;

        const std::optional<fs::path>& parent = realFolder(path.parent_path());
        if (!parent) return std::nullopt;
        for (const auto& root : roots_) {
            const fs::path relative = parent->lexically_relative(root);
            if (relative.empty()) continue;
            Location location{root, {}, name};
            bool inside = true;
            for (const auto& part : relative) {
                const std::string piece = part.string();
                if (piece == ".") continue;
                if (piece == ".." || piece.empty()) {
                    inside = false;
                    break;
                }
                location.folders.push_back(piece);
            }
            if (!inside) continue;
            // Files already set aside are reached through their hold only.
            if (!location.folders.empty() && location.folders.front() == kHoldFolderName) continue;
            return location;
        }
        return std::nullopt;
    }

private:
    // The real path of a folder, looked up once.
    const std::optional<fs::path>& realFolder(const fs::path& folder) {
        auto [it, fresh] = folders_.try_emplace(folder.native());
        if (fresh) {
            std::error_code ec;
            fs::path real = fs::canonical(folder, ec);
            if (!ec) it->second = std::move(real);
        }
        return it->second;
    }

    std::vector<fs::path> roots_;
    std::unordered_map<std::string, std::optional<fs::path>> folders_;
};

std::set<FileMediaCleanupService::Location> FileMediaCleanupService::placesOf(
    Locator& locate, const std::vector<std::string>& addresses, const std::set<std::string>& names) {
    std::set<Location> places;
    if (names.empty()) return places;
    for (const auto& address : addresses) {
        const auto local = localPath(address);
        if (!local || !names.contains(local->lexically_normal().filename().string())) continue;
        if (auto location = locate(address)) places.insert(std::move(*location));
    }
    return places;
}

void FileMediaCleanupService::removeAt(const Location& location) {
    Fd dir = openFolder(location.root, location.folders);
    if (!dir.valid()) return;
    if (isRegularFileAt(dir.get(), location.name)) ::unlinkat(dir.get(), location.name.c_str(), 0);
}

void FileMediaCleanupService::deleteMedia(const std::vector<NodeInfo>& nodes,
                                          const std::vector<std::string>& stored) {
    Locator locate(folders_);
    std::set<Location> removed;
    std::set<std::string> names;
    for (const auto& node : nodes) {
        for (const auto* address : {&node.videoTutorialURL, &node.audioNarrationURL}) {
            if (!*address) continue;
            if (auto location = locate(**address)) {
                names.insert(location->name);
                removed.insert(std::move(*location));
            }
        }
    }
    const std::set<Location> kept = placesOf(locate, stored, names);
    for (const auto& location : removed)
        if (!kept.contains(location)) removeAt(location);
}

MediaHold FileMediaCleanupService::holdMedia(const std::vector<NodeInfo>& nodes,
                                             const std::vector<std::string>& stored) {
    MediaHold hold{Uuid::random(), {}};
    Locator locate(folders_);
    // The files in the order their nodes name them, each once.
    std::vector<std::pair<Location, const std::string*>> named;
    std::set<Location> seen;
    std::set<std::string> names;
    for (const auto& node : nodes) {
        for (const auto* address : {&node.videoTutorialURL, &node.audioNarrationURL}) {
            if (!*address) continue;
            auto location = locate(**address);
            if (!location || !seen.insert(*location).second) continue;
            names.insert(location->name);
            named.emplace_back(std::move(*location), &**address);
        }
    }
    // A file a concept outside the deletion points at stays where it is.
    const std::set<Location> kept = placesOf(locate, stored, names);
    std::vector<HeldFile> held;
    for (auto& [location, address] : named) {
        if (kept.contains(location)) continue;
        Fd dir = openFolder(location.root, location.folders);
        if (!dir.valid() || !isRegularFileAt(dir.get(), location.name)) continue;
        held.push_back(HeldFile{std::move(location), *address, false});
    }
    if (held.empty()) return hold;
    {
        // Known before its folder is made: a start's recovery in this run never takes it.
        std::lock_guard lock(mutex_);
        holds_[hold.id];
    }
    // Media folder by media folder: the journal of the places first, then the files. Where the
    // journal cannot be written the files stay at their places.
    std::map<fs::path, Journal> journals;
    for (std::size_t i = 0; i < held.size(); ++i) {
        Place place = held[i].original.folders;
        place.push_back(held[i].original.name);
        journals[held[i].original.root].emplace(i, std::move(place));
    }
    for (const auto& [root, journal] : journals) {
        Fd holdDir = openHoldFolder(root, hold.id, true);
        if (!holdDir.valid()) continue;
        if (!writeJournal(holdDir.get(), journalText(journal))) {
            holdDir = Fd();
            finishHoldFolder(root, hold.id.toString());
            continue;
        }
        for (const auto& [i, place] : journal) {
            HeldFile& file = held[i];
            Fd dir = openFolder(root, file.original.folders);
            file.moved = dir.valid() && ::renameat(dir.get(), file.original.name.c_str(), holdDir.get(),
                                                   heldName(i).c_str()) == 0;
        }
    }
    for (const auto& file : held) hold.addresses.push_back(file.address);
    std::lock_guard lock(mutex_);
    holds_[hold.id] = std::move(held);
    return hold;
}

std::vector<FileMediaCleanupService::HeldFile> FileMediaCleanupService::takeHold(const Uuid& id) {
    std::lock_guard lock(mutex_);
    auto it = holds_.find(id);
    if (it == holds_.end()) return {};
    std::vector<HeldFile> held = std::move(it->second);
    holds_.erase(it);
    return held;
}

bool FileMediaCleanupService::putBack(const Uuid& id, std::size_t index, const HeldFile& file) {
    Fd holdDir = openHoldFolder(file.original.root, id, false);
    if (!holdDir.valid()) return false;
    Fd dir = openFolder(file.original.root, file.original.folders);
    const std::string name = heldName(index);
    // Never over a file that took the place meanwhile. When the place is taken or its folder is
    // gone, the file is kept in its media folder (under a free name) or, failing that, in the
    // hold folder: it is never lost.
    if (dir.valid() && ::renameat2(holdDir.get(), name.c_str(), dir.get(), file.original.name.c_str(),
                                   RENAME_NOREPLACE) == 0)
        return true;
    Fd rootFd(::open(file.original.root.c_str(), kFolderFlags));
    return rootFd.valid() && keepInRoot(holdDir.get(), name, rootFd.get(), file.original.name);
}

void FileMediaCleanupService::restoreMedia(const MediaHold& hold) {
    std::vector<HeldFile> held = takeHold(hold.id);
    if (held.empty()) return;
    std::set<fs::path> roots;
    for (std::size_t i = 0; i < held.size(); ++i) {
        roots.insert(held[i].original.root);
        if (held[i].moved) putBack(hold.id, i, held[i]);
    }
    for (const auto& root : roots) finishHoldFolder(root, hold.id.toString());
}

void FileMediaCleanupService::releaseMedia(const MediaHold& hold, const std::vector<std::string>& stored) {
    std::vector<HeldFile> held = takeHold(hold.id);
    if (held.empty()) return;
    std::set<std::string> names;
    for (const auto& file : held) names.insert(file.original.name);
    // A concept stored since the hold points at these: they go back instead.
    Locator locate(folders_);
    const std::set<Location> kept = placesOf(locate, stored, names);
    std::set<fs::path> roots;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const HeldFile& file = held[i];
        roots.insert(file.original.root);
        if (kept.contains(file.original)) {
            if (file.moved) putBack(hold.id, i, file);
            continue;
        }
        if (!file.moved) {
            removeAt(file.original);
            continue;
        }
        Fd holdDir = openHoldFolder(file.original.root, hold.id, false);
        if (holdDir.valid()) ::unlinkat(holdDir.get(), heldName(i).c_str(), 0);
    }
    for (const auto& root : roots) finishHoldFolder(root, hold.id.toString());
}

FileMediaCleanupService::HeldMediaRecovery FileMediaCleanupService::recoverHeldMedia(NodeRepository& nodes,
                                                                                     StoreAtStart store) {
    HeldMediaRecovery report;
    // 1. The hold folders in the media folders.
    struct Found {
        fs::path root;
        std::string name;  // the hold's identifier as its folder spells it
        Uuid id;
        std::optional<Journal> journal;
    };
    std::vector<Found> found;
    const auto leave = [&](fs::path path, std::string why) {
        report.leftAsItIs.push_back({std::move(path), std::move(why)});
    };
    const std::string holdsName(kHoldFolderName);
    for (const auto& folder : folders_) {
        if (!isOwnFolder(folder)) continue;
        std::error_code ec;
        const fs::path root = fs::canonical(folder, ec);
        if (ec) continue;
        Fd heldFd = openFolder(root, {holdsName});
        if (!heldFd.valid()) {
            // None is the usual case; anything else in its place is told, never followed.
            Fd rootFd(::open(root.c_str(), kFolderFlags));
            struct stat st {};
            if (rootFd.valid() && ::fstatat(rootFd.get(), holdsName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                leave(root / holdsName, whyNotAHold(st.st_mode));
            continue;
        }
        for (const auto& name : namesIn(heldFd.get())) {
            struct stat st {};
            if (::fstatat(heldFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const auto id = Uuid::parse(name);
            if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || !id) {
                leave(root / holdsName / name,
                      id ? whyNotAHold(st.st_mode) : "not named by a hold's identifier");
                continue;
            }
            found.push_back({root, name, *id, std::nullopt});
        }
    }
    {
        // Listed before this run's holds are looked at: a hold of this run is known before its
        // folder is made, so none that was listed is missed here.
        std::lock_guard lock(mutex_);
        std::erase_if(found, [&](const Found& f) { return holds_.contains(f.id); });
    }
    if (found.empty()) return report;
    if (store == StoreAtStart::unreadable) {
        report.leftHeld = "the library could not be opened";
        return report;
    }

    // 2. Their journals, and the names of the files they name.
    std::set<std::string> names;
    for (auto& hold : found) {
        Fd holdFd = openFolder(hold.root, {std::string(kHoldFolderName), hold.name});
        if (holdFd.valid()) hold.journal = readJournal(holdFd.get());
        if (!hold.journal) continue;
        for (const auto& [index, place] : *hold.journal) names.insert(place.back());
    }

    // 3. The places the stored concepts point at, read once: only the addresses whose file name
    // one of the journals names are resolved.
    std::optional<std::set<Location>> referenced;
    if (store == StoreAtStart::opened) {
        std::vector<std::string> addresses;
        try {
            addresses = nodes.fetchMediaAddresses();
        } catch (const std::exception& e) {
            report.leftHeld = std::string("the concepts' media addresses could not be read: ") + e.what();
            return report;
        } catch (...) {
            report.leftHeld = "the concepts' media addresses could not be read";
            return report;
        }
        Locator locate(folders_);
        referenced = placesOf(locate, addresses, names);
    }

    // 4. Each held file back, kept or removed; then its folder goes.
    for (const auto& hold : found) {
        const fs::path holdPath = hold.root / holdsName / hold.name;
        Fd rootFd(::open(hold.root.c_str(), kFolderFlags));
        Fd holdFd = openFolder(hold.root, {holdsName, hold.name});
        if (!rootFd.valid() || !holdFd.valid()) {
            leave(holdPath, "could not be opened");
            continue;
        }
        for (const auto& name : namesIn(holdFd.get())) {
            if (isJournalFile(name)) continue;
            struct stat st {};
            if (::fstatat(holdFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // No hold makes links: one is removed as a link, never followed to its target.
            if (S_ISLNK(st.st_mode)) {
                ::unlinkat(holdFd.get(), name.c_str(), 0);
                continue;
            }
            // Anything else that is no file stays, and the hold folder with it.
            if (!S_ISREG(st.st_mode)) {
                leave(holdPath / name, S_ISDIR(st.st_mode) ? "a folder" : "not a regular file");
                continue;
            }
            const auto index = indexOf(name);
            const Place* place = nullptr;
            if (hold.journal && index) {
                if (auto it = hold.journal->find(*index); it != hold.journal->end()) place = &it->second;
            }
            if (!place) {
                // Where it came from is not known: kept in its media folder, under a name that
                // says which hold it comes from.
                const std::string kept = std::string(kUnknownOriginPrefix) + hold.name + "-" + name;
                if (keepInRoot(holdFd.get(), name, rootFd.get(), kept)) {
                    ++report.ofUnknownOrigin;
                } else {
                    leave(holdPath / name, "could not be moved into its media folder");
                }
                continue;
            }
            const Location original{hold.root, Place(place->begin(), place->end() - 1), place->back()};
            if (referenced && !referenced->contains(original)) {
                if (::unlinkat(holdFd.get(), name.c_str(), 0) == 0) {
                    ++report.removed;
                } else {
                    leave(holdPath / name, "could not be removed");
                }
                continue;
            }
            Fd dir = openFolder(hold.root, original.folders);
            if (dir.valid() && ::renameat2(holdFd.get(), name.c_str(), dir.get(), original.name.c_str(),
                                           RENAME_NOREPLACE) == 0) {
                ++report.putBack;
            } else if (keepInRoot(holdFd.get(), name, rootFd.get(), original.name)) {
                ++report.keptBeside;
            } else {
                leave(holdPath / name, "could not be moved back into its media folder");
            }
        }
        holdFd = Fd();
        finishHoldFolder(hold.root, hold.name);
    }
    return report;
}

void logHeldMediaRecovery(DiagnosticLog& log, const FileMediaCleanupService::HeldMediaRecovery& recovery) {
    if (recovery.leftHeld)
        log.log(LogLevel::warning, LogCategory::app,
                "Media files held by an earlier run were left for a later start", *recovery.leftHeld);
    if (recovery.ofUnknownOrigin > 0)
        log.log(LogLevel::warning, LogCategory::app,
                "Media files held by an earlier run, of unknown origin, were kept in the media folders",
                std::to_string(recovery.ofUnknownOrigin) + " file(s) named \"" +
                    std::string(FileMediaCleanupService::kUnknownOriginPrefix) + "<hold>-<n>\"");
    if (!recovery.leftAsItIs.empty()) {
        // Named as they are, but for the bytes that would break the log's line.
        std::string details;
        constexpr std::size_t kNamed = 20;
        for (std::size_t i = 0; i < recovery.leftAsItIs.size() && i < kNamed; ++i) {
            const auto& entry = recovery.leftAsItIs[i];
            if (i > 0) details += "; ";
            for (const char c : entry.path.string())
                details += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
            details += " (" + entry.why + ")";
        }
        if (recovery.leftAsItIs.size() > kNamed)
            details += "; and " + std::to_string(recovery.leftAsItIs.size() - kNamed) + " more";
        log.log(LogLevel::warning, LogCategory::app, "Entries of the held media files were left as they are",
                details);
    }
    if (recovery.putBack + recovery.keptBeside + recovery.removed > 0)
        log.log(LogLevel::info, LogCategory::app,
                "Media files held by an earlier run were put back or removed",
                std::to_string(recovery.putBack) + " put back, " + std::to_string(recovery.keptBeside) +
                    " kept under a free name beside a file that took their place, " +
                    std::to_string(recovery.removed) + " removed");
}

}  // namespace kelvra
