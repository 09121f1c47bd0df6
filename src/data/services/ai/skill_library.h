#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/generation/skill.h"
#include "domain/repositories/preference_store.h"
#include "domain/repositories/skill_catalog.h"

namespace kelvra {

// The user's skills: reads the skills folder once (recursively, at most 500 skills), keeps the
// parsed skills in memory and searches them for the skill pickers. Never chooses skills for a
// prompt itself. Safe to call from any thread; at most one reading of the folder runs at a time.
class SkillLibrary final : public SkillCatalog {
public:
    // The most skills read from a folder.
    static constexpr std::size_t kMaxSkills = 500;
    // Of a longer skill file only this much is read (the prompt takes far less of a body); a cut
    // inside a character moves back to the character's start.
    static constexpr std::size_t kMaxSkillFileBytes = 1024 * 1024;

    // Nothing is read yet. No folder means no skills.
    explicit SkillLibrary(std::optional<std::filesystem::path> directory);

    // The default skills folder, "Solvarine/Skills" under the data home; created when missing
    // (a folder that cannot be created simply yields no skills later).
    static std::filesystem::path defaultDirectory();

    // Makes `directory` the skills folder and forgets the skills read so far.
    void setDirectory(std::optional<std::filesystem::path> directory) override;
    std::optional<std::filesystem::path> directory() const;

    // The number of skills, reading the folder first when nothing is cached. No provider filter.
    std::int64_t count() override;

    // Skills for autocompletion: the query is trimmed and lower-cased; fewer than 2 characters
    // give nothing (without reading the folder). A skill matches when its lower-cased name or
    // description contains the query; a skill with a provider list is offered only to a listed
    // provider. Scored 4 when the name starts with the query, else 2 when it contains it, plus 1
    // when the description contains it; highest first, equal scores in scan order; at most
    // `limit` of them.
    std::vector<Skill> skills(std::string_view query, const std::optional<std::string>& providerId,
                              std::size_t limit) override;

    // The skills switch as the container wires it: true only when the text stored under
    // "skills.enabled" is exactly "1" (nothing stored, or no preferences: false). Safe from any
    // thread.
    static std::function<bool()> skillsSwitch(std::shared_ptr<PreferenceStore> preferences);

    // Reads the skills of a folder and every folder below it, skipping hidden entries, in the
    // order the file system lists them. Files that cannot be read as UTF-8 text and files that
    // are not skills are skipped. Stops at kMaxSkills.
    static std::vector<Skill> scan(const std::filesystem::path& directory);

private:
    struct Entry {
        Skill skill;
        std::string lowerName;
        std::string lowerDescription;
    };

    // Called with mutex_ held.
    const std::vector<Entry>& loadedLocked();

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> directory_;
    std::optional<std::vector<Entry>> cached_;
};

}  // namespace kelvra
