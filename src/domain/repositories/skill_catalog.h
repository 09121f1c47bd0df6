#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/generation/skill.h"

namespace kelvra {

// The user's skills as the skill pickers and the settings see them: read from the skills folder
// and kept in memory. Reading may block (callers off the GUI thread run it on a worker); safe
// from any thread.
class SkillCatalog {
public:
    virtual ~SkillCatalog() = default;

    // The number of skills, reading the folder first when nothing is cached.
    virtual std::int64_t count() = 0;
    // At most `limit` skills offered for what the user typed, best first; a query of fewer than
    // 2 characters gives nothing. A skill limited to some providers is offered only to those.
    virtual std::vector<Skill> skills(std::string_view query, const std::optional<std::string>& providerId,
                                      std::size_t limit) = 0;
    // Makes `directory` the skills folder (none: no skills) and forgets the skills read so far.
    virtual void setDirectory(std::optional<std::filesystem::path> directory) = 0;
};

}  // namespace kelvra
