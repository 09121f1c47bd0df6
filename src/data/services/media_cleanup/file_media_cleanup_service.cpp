#include "data/services/media_cleanup/file_media_cleanup_service.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include "data/media/media_folders.h"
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

// root/.held/<id>, created when asked.
Fd openHoldFolder(const fs::path& root, const Uuid& id, bool create) {
    Fd rootFd(::open(root.c_str(), kFolderFlags));
    if (!rootFd.valid()) return Fd();
    const std::string held(FileMediaCleanupService::kHoldFolderName);
    if (create) ::mkdirat(rootFd.get(), held.c_str(), 0700);
    Fd heldFd(::openat(rootFd.get(), held.c_str(), kFolderFlags));
    if (!heldFd.valid()) return Fd();
    const std::string name = id.toString();
    if (create) ::mkdirat(heldFd.get(), name.c_str(), 0700);
    return Fd(::openat(heldFd.get(), name.c_str(), kFolderFlags));
}

// Removes root/.held/<id> once it is empty.
void removeHoldFolder(const fs::path& root, const Uuid& id) {
    Fd rootFd(::open(root.c_str(), kFolderFlags));
    if (!rootFd.valid()) return;
    const std::string held(FileMediaCleanupService::kHoldFolderName);
    Fd heldFd(::openat(rootFd.get(), held.c_str(), kFolderFlags));
    if (!heldFd.valid()) return;
    ::unlinkat(heldFd.get(), id.toString().c_str(), AT_REMOVEDIR);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string heldName(std::size_t index) {
    return std::to_string(index);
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
    constexpr std::string_view scheme = "file://";
    if (address.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = address[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) return std::nullopt;
    }
    std::string_view rest = address.substr(scheme.size());
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.remove_prefix(slash);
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

std::optional<FileMediaCleanupService::Location> FileMediaCleanupService::locate(
    std::string_view address) const {
    const auto local = localPath(address);
    if (!local || !local->is_absolute()) return std::nullopt;
    const fs::path path = local->lexically_normal();
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;

    std::error_code ec;
    const fs::path parent = fs::canonical(path.parent_path(), ec);
    if (ec) return std::nullopt;
    for (const auto& folder : folders_) {
        if (!isOwnFolder(folder)) continue;
        const fs::path root = fs::canonical(folder, ec);
        if (ec) continue;
        const fs::path relative = parent.lexically_relative(root);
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

void FileMediaCleanupService::removeAt(const Location& location) {
    Fd dir = openFolder(location.root, location.folders);
    if (!dir.valid()) return;
    if (isRegularFileAt(dir.get(), location.name)) ::unlinkat(dir.get(), location.name.c_str(), 0);
}

void FileMediaCleanupService::deleteMedia(const std::vector<NodeInfo>& nodes) {
    for (const auto& node : nodes) {
        for (const auto* address : {&node.videoTutorialURL, &node.audioNarrationURL}) {
            if (!*address) continue;
            if (auto location = locate(**address)) removeAt(*location);
        }
    }
}

MediaHold FileMediaCleanupService::holdMedia(const std::vector<NodeInfo>& nodes) {
    MediaHold hold{Uuid::random(), {}};
    std::vector<HeldFile> held;
    for (const auto& node : nodes) {
        for (const auto* address : {&node.videoTutorialURL, &node.audioNarrationURL}) {
            if (!*address) continue;
            auto location = locate(**address);
            if (!location) continue;
            bool repeated = false;
            for (const auto& h : held) repeated = repeated || h.original == *location;
            if (repeated) continue;

            Fd dir = openFolder(location->root, location->folders);
            if (!dir.valid() || !isRegularFileAt(dir.get(), location->name)) continue;
            HeldFile file{*location, **address, false};
            Fd holdDir = openHoldFolder(location->root, hold.id, true);
            if (holdDir.valid()) {
                file.moved = ::renameat(dir.get(), location->name.c_str(), holdDir.get(),
                                        heldName(held.size()).c_str()) == 0;
            }
            hold.addresses.push_back(file.address);
            held.push_back(std::move(file));
        }
    }
    if (!held.empty()) {
        std::lock_guard lock(mutex_);
        holds_[hold.id] = std::move(held);
    }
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

void FileMediaCleanupService::restoreMedia(const MediaHold& hold) {
    std::vector<HeldFile> held = takeHold(hold.id);
    if (held.empty()) return;
    std::set<fs::path> roots;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const HeldFile& file = held[i];
        roots.insert(file.original.root);
        if (!file.moved) continue;
        Fd holdDir = openHoldFolder(file.original.root, hold.id, false);
        if (!holdDir.valid()) continue;
        Fd dir = openFolder(file.original.root, file.original.folders);
        const std::string name = heldName(i);
        // Never over a file that took the place meanwhile. When the place is taken or its folder
        // is gone, the file is kept in its media folder (under a free name) or, failing that, in
        // the hold folder: an undo never loses it.
        if (dir.valid() && ::renameat2(holdDir.get(), name.c_str(), dir.get(), file.original.name.c_str(),
                                       RENAME_NOREPLACE) == 0)
            continue;
        Fd rootFd(::open(file.original.root.c_str(), kFolderFlags));
        if (rootFd.valid()) keepInRoot(holdDir.get(), name, rootFd.get(), file.original.name);
    }
    for (const auto& root : roots) removeHoldFolder(root, hold.id);
}

void FileMediaCleanupService::releaseMedia(const MediaHold& hold) {
    std::vector<HeldFile> held = takeHold(hold.id);
    if (held.empty()) return;
    std::set<fs::path> roots;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const HeldFile& file = held[i];
        roots.insert(file.original.root);
        if (!file.moved) {
            removeAt(file.original);
            continue;
        }
        Fd holdDir = openHoldFolder(file.original.root, hold.id, false);
        if (holdDir.valid()) ::unlinkat(holdDir.get(), heldName(i).c_str(), 0);
    }
    for (const auto& root : roots) removeHoldFolder(root, hold.id);
}

void FileMediaCleanupService::purgeHeldMedia() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    for (const auto& folder : folders_) {
        if (!isOwnFolder(folder)) continue;
        const fs::path root = fs::canonical(folder, ec);
        if (ec) continue;
        const fs::path held = root / std::string(kHoldFolderName);
        // A link in place of the hold folder is removed as a link; its target stays.
        fs::remove_all(held, ec);
    }
    holds_.clear();
}

}  // namespace kelvra
