#include "data/services/secrets/user_defaults.h"

#include <mutex>

#include "shared/files.h"
#include "shared/json_read.h"

namespace kelvra {

namespace {

// One lock for every database of the process: writes are read-modify-write cycles of a whole
// file, so two writers must never interleave.
std::mutex& documentMutex() {
    static std::mutex m;
    return m;
}

// Preferences are small; a larger file is not ours and reads as empty.
constexpr std::size_t kMaxDocumentBytes = std::size_t(16) << 20;

Json readDocument(const std::filesystem::path& file) {
    auto text = files::readAll(file, kMaxDocumentBytes);
    if (!text) return Json::object();
    auto doc = json::parse(*text);
    if (!doc || !doc->is_object()) return Json::object();
    return *std::move(doc);
}

void writeDocument(const std::filesystem::path& file, const Json& doc) {
    try {
        files::ensureDirectory(file.parent_path());
        files::writeAtomically(file, json::dumpPretty(doc) + "\n", 0600);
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
    Json doc;
    {
        std::lock_guard lock(documentMutex());
        doc = readDocument(file_);
    }
    auto it = doc.find(key);
    if (it == doc.end()) return std::nullopt;
    return *it;
}

void UserDefaults::setValue(const std::string& key, const Json& value) {
    std::lock_guard lock(documentMutex());
    Json doc = readDocument(file_);
    doc[key] = value;
    writeDocument(file_, doc);
}

void UserDefaults::removeValue(const std::string& key) {
    std::lock_guard lock(documentMutex());
    Json doc = readDocument(file_);
    if (doc.erase(key) == 0) return;
    writeDocument(file_, doc);
}

}  // namespace kelvra
