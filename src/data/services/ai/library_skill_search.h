#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/repositories/skill_search.h"

namespace kelvra {

class SkillLibrary;

// The skill pickers' search over the user's skills folder: SkillLibrary::skills for the
// provider in use, at most `limit` skills.
class LibrarySkillSearch final : public SkillSearch {
public:
    static constexpr std::size_t kDefaultLimit = 10;

    // `providerId` names the provider in use (nothing: skills meant for some providers only are
    // left out); it is asked at each search, from the searching thread, so it must be safe there.
    LibrarySkillSearch(std::shared_ptr<SkillLibrary> library,
                       std::function<std::optional<std::string>()> providerId,
                       std::size_t limit = kDefaultLimit);

    std::vector<Skill> skills(const std::string& query) override;

private:
    std::shared_ptr<SkillLibrary> library_;
    std::function<std::optional<std::string>()> providerId_;
    std::size_t limit_;
};

}  // namespace kelvra
