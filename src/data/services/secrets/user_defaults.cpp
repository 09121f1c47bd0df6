#include "data/services/secrets/user_defaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <set>

#include <cerrno>
#include <ctime>
#include <mutex>

#include "shared/files.h"
#include "shared/json_read.h"

namespace kelvra {

namespace {

namespace fs = std::filesystem;

// One lock for every database of the process: writes are read-modify-write cycles of a whole
// file, so two writers must never interleave. Other processes are kept out by a lock file.
std::mutex& documentMutex() {
    static std::mutex m;
    return m;
}

// Preferences are small; a larger file is not ours and reads as empty.
constexpr std::size_t kMaxDocumentBytes = std::size_t(16) << 20;

struct Document {
    Json json = Json::object();
    // There is a file, and it is not a readable JSON object (an empty file counts as missing).
    bool damaged = false;
};

Document readDocument(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::symlink_status(file, ec);
    if (!fs::exists(status)) return {};
    if (fs::is_regular_file(status) && fs::file_size(file, ec) == 0 && !ec) return {};
    auto text = files::readAll(file, kMaxDocumentBytes);
    auto doc = text ? json::parse(*text) : std::nullopt;
    if (!doc || !doc->is_object()) return {Json::object(), true};
    return {*std::move(doc), false};
}

// The exclusive lock of the database across processes, on a lock file beside it; released
// when it goes out of scope. Without a lock file (an unwritable folder) the write goes on
// unlocked and fails on its own.
class ProcessLock {
public:
    explicit ProcessLock(const fs::path& file) {
        const fs::path lockFile = fs::path(file).concat(".lock");
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~ProcessLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

private:
    int fd_ = -1;
};

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

// Moves a damaged file to an unused "preferences.broken-<time>.json" beside it, so the write
// that follows does not destroy what may still be saved by hand.
void setAside(const fs::path& file) {
    const std::string stem = file.stem().string();
    const std::string extension = file.extension().string();
    const std::string stamp = utcStamp();
    for (int n = 1; n < 1000; ++n) {
        const fs::path target = file.parent_path() / (stem + ".broken-" + stamp +
                                                      (n > 1 ? "-" + std::to_string(n) : "") + extension);
        std::error_code ec;
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        fs::rename(file, target, ec);
        return;  // a failed move leaves the file; the write replaces it as before
    }
}

// Temporary copies of the document that a write killed midway left behind. Only called under
// the process lock: no other writer has one open.
void removeStaleCopies(const fs::path& file) {
    const std::string prefix = "." + file.filename().string() + ".tmp-";
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind(prefix, 0) != 0) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);  // one left behind costs only space
    }
}

// Reads, changes and writes the document under both locks; `change` answers whether it changed
// anything (nothing is written otherwise).
// The databases wiped in this run; only used under the document lock.
std::set<fs::path>& refusedFiles() {
    static std::set<fs::path> files;
    return files;
}

template <class Change>
void update(const fs::path& file, Change change) {
    std::lock_guard lock(documentMutex());
    if (refusedFiles().count(file)) return;  // the preferences were wiped: nothing is written back
    try {
        files::ensurePrivateDirectory(file.parent_path());
    } catch (const std::exception&) {
        return;  // no folder of ours: the write is dropped, as every failed write is
    }
    ProcessLock processLock(file);
    Document doc = readDocument(file);
    if (!change(doc.json)) return;
    if (doc.damaged) setAside(file);
    removeStaleCopies(file);
    try {
        // Compact: a document of deep values cannot grow by its indentation.
        files::writeAtomically(file, json::dumpCompact(doc.json) + "\n", 0600);
    } catch (const std::exception&) {
        // Preferences never report failures: the earlier document stays as it was.
    }
}

}  // namespace

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path UserDefaults::standardFile() {
    return files::configHome() / std::string(files::kBundleIdentifier) / "preferences.json";
}

UserDefaults UserDefaults::standard() {
    return UserDefaults(standardFile());
}

std::optional<Json> UserDefaults::value(const std::string& key) const {
    Document doc;
    {
        std::lock_guard lock(documentMutex());
        doc = readDocument(file_);
    }
    auto it = doc.json.find(key);
    if (it == doc.json.end()) return std::nullopt;
    return *it;
}

void UserDefaults::setValue(const std::string& key, const Json& value) {
    update(file_, [&](Json& doc) {
        // A value already stored is not written again: each write replaces the whole file and
        // waits for the disk, and the start sets several values to what they already are.
        if (const auto it = doc.find(key); it != doc.end() && *it == value) return false;
        doc[key] = value;
        return true;
    });
}

void UserDefaults::wipeAndRefuseWrites() const {
    std::lock_guard lock(documentMutex());
    refusedFiles().insert(file_);
    std::error_code ignored;  // a file that is not there is as good as removed
    fs::remove(file_, ignored);
    removeStaleCopies(file_);
    fs::remove(fs::path(file_).concat(".lock"), ignored);
}

bool UserDefaults::writesRefused() const {
    std::lock_guard lock(documentMutex());
    return refusedFiles().count(file_) > 0;
}

void UserDefaults::removeValue(const std::string& key) {
    update(file_, [&](Json& doc) { return doc.erase(key) > 0; });
}

bool UserDefaults::flag(const std::string& key) const {
    const auto stored = value(key);
    return stored && stored->is_boolean() && stored->get<bool>();
}

void UserDefaults::setFlag(const std::string& key) {
    setValue(key, Json(true));
}

}  // namespace kelvra
