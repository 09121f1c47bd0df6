#include "data/services/media_files/video_orphan_sweep.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <unordered_map>
#include <utility>

#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/repositories/node_repository.h"
#include "shared/files.h"
#include "shared/strings.h"
#include "shared/task.h"

namespace kelvra {
namespace fs = std::filesystem;

namespace {

// One entry of the folder as listed, with what lstat told of it.
struct Listed {
    std::string name;
    bool dated = false;  // false: its date could not be read
    bool ownRegularFile = false;
    TimePoint modified;
};

TimePoint timeOf(const struct timespec& ts) {
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(ts.tv_sec) +
                                                                     std::chrono::nanoseconds(ts.tv_nsec)));
}

bool hasVideoExtension(const std::string& name) {
    return strings::equalsIgnoringAsciiCase(fs::path(name).extension().string(), ".mp4");
}

// `p` without a trailing separator, so that its text compares with a parent_path().
fs::path withoutTrailingSeparator(fs::path p) {
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// A folder that is there (made 0700 when missing), is this user's own and can be written.
bool isWritableOwnFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return files::isOwnDirectory(folder) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// Whether the user's Trash and its "files" and "info" folders are there, or could be made, and
// take files. Qt is asked to move a file only then: when it cannot establish a Trash it uses the
// working folder in its place.
bool userTrashIsUsable() {
    const fs::path data =
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
            .toStdString();
    if (data.empty() || !data.is_absolute()) return false;
    const fs::path trash = data / "Trash";
    return isWritableOwnFolder(trash) && isWritableOwnFolder(trash / "files") &&
           isWritableOwnFolder(trash / "info");
}

// Closes a listing.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

VideoOrphanSweep::VideoOrphanSweep(fs::path videoCacheDirectory, ReferenceFunction fetchReferencedVideoPaths,
                                   std::shared_ptr<DiagnosticLog> log, const TimeSource* clock)
    : folder_(withoutTrailingSeparator(std::move(videoCacheDirectory))),
      fetchReferences_(std::move(fetchReferencedVideoPaths)),
      log_(std::move(log)),
      clock_(clock ? clock : &SystemTimeSource::shared()) {}

std::unordered_set<std::string> VideoOrphanSweep::referencedNames(
    const std::unordered_set<std::string>& paths) const {
    // A reference names a file of this folder when its parent is the folder, compared as
    // normalised text; a parent that differs in text (the data folder reached through a link,
    // say) is resolved once and compared as the real folder.
    std::unordered_set<std::string> names;
    std::unordered_map<std::string, bool> isThisFolder;
    const std::string folderText = folder_.string();
    std::error_code ec;
    const fs::path realFolder = fs::canonical(folder_, ec);
    const bool realFolderKnown = !ec;
    for (const auto& text : paths) {
        const fs::path path = fs::path(text).lexically_normal();
        std::string name = path.filename().string();
        if (name.empty()) continue;
        std::string parent = path.parent_path().string();
        if (parent != folderText) {
            auto [it, fresh] = isThisFolder.try_emplace(std::move(parent), false);
            if (fresh && realFolderKnown) {
                const fs::path realParent = fs::canonical(path.parent_path(), ec);
                it->second = !ec && realParent == realFolder;
            }
            if (!it->second) continue;
        }
        names.insert(std::move(name));
    }
    return names;
}

int VideoOrphanSweep::sweep(std::chrono::duration<double> gracePeriod) {
    return sweep(gracePeriod, std::nullopt).handled;
}

VideoOrphanSweep::Outcome VideoOrphanSweep::sweep(std::chrono::duration<double> gracePeriod,
                                                  std::optional<TimePoint> keepChangedBefore) {
    std::lock_guard lock(running_);
    Outcome outcome;
    const TimePoint t0 = clock_->now();

    // 1. The listing, with each entry's date. Only a real folder of this user is swept.
    if (!files::isOwnDirectory(folder_)) return outcome;
    const int folderFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) return outcome;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folderFd));
    if (!dir) {
        ::close(folderFd);
        return outcome;
    }
    std::vector<Listed> listing;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        Listed listed;
        listed.name = name;
        struct stat st {};
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            listed.dated = true;
            listed.modified = timeOf(st.st_mtim);
            listed.ownRegularFile = S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        }
        listing.push_back(std::move(listed));
    }

    // 2. The references, read once.
    std::unordered_set<std::string> referenced;
    try {
        referenced = referencedNames(fetchReferences_());
    } catch (const std::exception& e) {
        // An incomplete reference set could name a file as an orphan that a concept still uses.
        if (log_)
            log_->log(LogLevel::warning, LogCategory::app,
                      "The video sweep moved nothing: the references are incomplete", std::string(e.what()));
        return outcome;
    }

    // 3. The orphans, in the listing's order.
    outcome.swept = true;
    const auto grace = std::chrono::duration_cast<TimePoint::duration>(gracePeriod);
    std::optional<bool> trashUsable;
    for (const Listed& entry : listing) {
        if (!hasVideoExtension(entry.name)) continue;
        if (referenced.contains(entry.name)) continue;
        if (!entry.dated || t0 - entry.modified < grace) continue;
        // Folders, links and other users' files are no videos this program wrote.
        if (!entry.ownRegularFile) continue;
        // A video not clearly newer than a set-aside library may be one of that library's.
        if (keepChangedBefore && entry.modified - kSetAsideMargin <= *keepChangedBefore) {
            ++outcome.keptAsEarlier;
            continue;
        }
        ++outcome.handled;
        const fs::path path = folder_ / entry.name;
        if (!trashUsable) trashUsable = userTrashIsUsable();
        if (*trashUsable && QFile::moveToTrash(QFile::decodeName(QByteArray(path.c_str())))) continue;
        // No Trash to be had (none on this desktop, or it cannot be written): deleted at once.
        ::unlinkat(folderFd, entry.name.c_str(), 0);
    }
    return outcome;
}

std::unordered_set<std::string> VideoOrphanSweep::referencedVideoPaths(
    const std::vector<std::string>& addresses) {
    std::unordered_set<std::string> paths;
    for (const std::string& address : addresses) {
        if (auto path = FileMediaCleanupService::localPath(address))
            paths.insert(path->lexically_normal().string());
    }
    return paths;
}

VideoOrphanSweep::ReferenceFunction VideoOrphanSweep::nodeReferences(std::shared_ptr<NodeRepository> nodes) {
    return [nodes = std::move(nodes)] {
        std::vector<std::string> addresses;
        try {
            addresses = nodes->fetchVideoAddresses();
        } catch (const std::exception& e) {
            throw IncompleteReferences(std::string("the concepts could not be read: ") + e.what());
        }
        return referencedVideoPaths(addresses);
    };
}

int VideoOrphanSweep::sweepAtLaunch(const fs::path& videoFolder, std::shared_ptr<NodeRepository> nodes,
                                    std::shared_ptr<DiagnosticLog> log, std::ostream& out,
                                    const std::optional<EarlierLibrary>& earlier) {
    VideoOrphanSweep sweep(videoFolder, nodeReferences(std::move(nodes)), log);
    const Outcome outcome =
        sweep.sweep(kLaunchGracePeriod, earlier ? std::optional(earlier->setAside) : std::nullopt);
    if (earlier && outcome.swept && log)
        log->log(LogLevel::info, LogCategory::app,
                 "The video sweep kept the videos from before the set-aside library",
                 earlier->file.string() + " (set aside " + formatIso8601(earlier->setAside) +
                     "): " + std::to_string(outcome.keptAsEarlier) + " unreferenced video(s) kept");
    if (outcome.handled >= 1)
        out << "[SH.7] video sweep trashed " << outcome.handled << " orphaned file(s)" << std::endl;
    return outcome.handled;
}

}  // namespace kelvra
