#pragma once

#include <string>
#include <vector>

#include "domain/generation/skill.h"

namespace kelvra {

// Where a skill picker gets its suggestions: the skills offered for what the user typed, best
// first. Blocking (it may read the skills folder), called from a worker thread; an empty or
// short query may simply give nothing.
class SkillSearch {
public:
    virtual ~SkillSearch() = default;
    virtual std::vector<Skill> skills(const std::string& query) = 0;
};

}  // namespace kelvra
