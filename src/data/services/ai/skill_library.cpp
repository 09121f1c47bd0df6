/*
 * Loads skills from Markdown files below one folder and ranks them against a typed query. The
 * first count or search scans the folder and caches the parsed skills with their search forms;
 * later calls use that cache until another folder is set. One mutex guards both folder and cache
 * and stays held during the scan, so concurrent callers wait for it instead of scanning again.
 */
#include "data/services/ai/skill_library.h"

#include <algorithm>
#include <system_error>

#include "domain/generation/trimming.h"
#include "shared/files.h"
#include "shared/text.h"

namespace kelvra {

namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& p) {
    std::string name = p.filename().string();
    return !name.empty() && name.front() == '.';
}

// Accepts ".md" in any mix of cases; the size test comes first so that the indexing below stays in
// range, and ".markdown" fails it.
bool hasMarkdownExtension(const fs::path& p) {
    std::string ext = p.extension().string();
    if (ext.size() != 3 || ext[0] != '.') return false;
    return (ext[1] == 'm' || ext[1] == 'M') && (ext[2] == 'd' || ext[2] == 'D');
}

// Lower-cased and composed, so that containment compares canonically equal text equally.
std::string searchForm(std::string_view s) {
    return text::nfc(text::lowercased(s));
}

}  // namespace

SkillLibrary::SkillLibrary(std::optional<fs::path> directory) : directory_(std::move(directory)) {}

fs::path SkillLibrary::defaultDirectory() {
    fs::path dir = files::dataHome() / "Solvarine" / "Skills";
    try {
        // The application's folder holds the diagnostics too: it is this user's alone.
        files::ensurePrivateDirectory(dir);
    } catch (const std::exception&) {
        // No folder: the library lists no skills, as with any folder it cannot read.
    }
    return dir;
}

void SkillLibrary::setDirectory(std::optional<fs::path> directory) {
    std::lock_guard lock(mutex_);
    directory_ = std::move(directory);
    // The next count or search scans again; nothing is read here.
    cached_.reset();
}

std::optional<fs::path> SkillLibrary::directory() const {
    std::lock_guard lock(mutex_);
    return directory_;
}

std::vector<Skill> SkillLibrary::scan(const fs::path& directory) {
    std::vector<Skill> out;
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) return out;
    fs::recursive_directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        // A failed step ends the walk but keeps the skills found so far.
        if (ec) break;
        const fs::directory_entry& entry = *it;
        if (isHidden(entry.path())) {
            // Must happen before the iterator advances, otherwise the walk would enter the hidden
            // folder.
            if (entry.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (!hasMarkdownExtension(entry.path())) continue;
        if (!entry.is_regular_file(ec)) continue;
        auto content = files::readPrefix(entry.path(), kMaxSkillFileBytes);
        // A full-sized read may have been cut, and a split character would make the UTF-8 check
        // below reject the whole file. If the text ends in E2 82, the loop steps back over 82,
        // finds the lead byte E2 and drops both. An ASCII ending stays as it is.
        if (content && content->size() == kMaxSkillFileBytes) {
            // The cut may split the last character: a trailing character of several bytes goes whole.
            std::size_t end = content->size();
            std::size_t lead = end;
            while (lead > 0 && end - lead < 4 &&
                   (static_cast<unsigned char>((*content)[lead - 1]) & 0xC0) == 0x80)
                --lead;
            if (lead > 0 && (static_cast<unsigned char>((*content)[lead - 1]) & 0x80) != 0)
                content->resize(lead - 1);
        }
        if (!content || !text::isValidUtf8(*content)) continue;
        auto skill = Skill::parse(*content);
        if (!skill) continue;
        out.push_back(std::move(*skill));
        if (out.size() >= kMaxSkills) break;
    }
    return out;
}

// The returned reference is valid only while the lock is held, since setDirectory() discards the
// cache.
const std::vector<SkillLibrary::Entry>& SkillLibrary::loadedLocked() {
    if (!cached_) {
        std::vector<Entry> entries;
        if (directory_) {
            for (auto& skill : scan(*directory_)) {
                Entry e{std::move(skill), {}, {}};
                e.lowerName = searchForm(e.skill.name);
                e.lowerDescription = searchForm(e.skill.description);
                entries.push_back(std::move(e));
            }
        }
        // An empty result is cached too, so a missing or unreadable folder is not tried again
        // until setDirectory() is called.
        cached_ = std::move(entries);
    }
    return *cached_;
}

std::int64_t SkillLibrary::count() {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(loadedLocked().size());
}

std::vector<Skill> SkillLibrary::skills(std::string_view query, const std::optional<std::string>& providerId,
                                        std::size_t limit) {
    std::string q = searchForm(ai::trimSpaces(query));
    // Counts user-perceived characters, not bytes: a lone "é" is two bytes but still too short.
    if (text::graphemeCount(q) < 2) return {};

    std::lock_guard lock(mutex_);
    struct Match {
        int score;
        // Points into the cache, which the lock keeps in place until the chosen skills are copied
        // out.
        const Skill* skill;
    };
    std::vector<Match> matches;
    for (const Entry& e : loadedLocked()) {
        if (e.skill.providers) {
            // A skill with a provider list is skipped when no provider is known; an empty list
            // matches no provider.
            if (!providerId) continue;
            const auto& list = *e.skill.providers;
            if (std::find(list.begin(), list.end(), *providerId) == list.end()) continue;
        }
        bool nameHas = e.lowerName.find(q) != std::string::npos;
        bool descriptionHas = e.lowerDescription.find(q) != std::string::npos;
        if (!nameHas && !descriptionHas) continue;
        // For "pdf", the name "PDF export" scores 4, or 5 if the description has it too; "Export
        // PDF" scores 2, and a match in the description alone scores 1.
        int score = e.lowerName.compare(0, q.size(), q) == 0 ? 4 : nameHas ? 2 : 0;
        if (descriptionHas) score += 1;
        matches.push_back({score, &e.skill});
    }
    // The sort must be stable to keep equal scores in scan order.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const Match& a, const Match& b) { return a.score > b.score; });
    std::vector<Skill> out;
    for (std::size_t i = 0; i < matches.size() && i < limit; ++i) out.push_back(*matches[i].skill);
    return out;
}

std::function<bool()> SkillLibrary::skillsSwitch(std::shared_ptr<PreferenceStore> preferences) {
    // The preference is read at each call, so the switch follows later changes; the lambda shares
    // ownership of the store.
    return [preferences = std::move(preferences)] {
        if (!preferences) return false;
        auto value = preferences->string("skills.enabled");
        return value && *value == "1";
    };
}

}  // namespace kelvra
