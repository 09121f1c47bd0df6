/*
 * Forwards a picker's query to the skill library together with the current provider id and the
 * fixed limit. Without a library the result is empty; without a provider callback no id is passed.
 */
#include "data/services/ai/library_skill_search.h"

#include <utility>

#include "data/services/ai/skill_library.h"

namespace kelvra {

LibrarySkillSearch::LibrarySkillSearch(std::shared_ptr<SkillLibrary> library,
                                       std::function<std::optional<std::string>()> providerId,
                                       std::size_t limit)
    : library_(std::move(library)), providerId_(std::move(providerId)), limit_(limit) {}

std::vector<Skill> LibrarySkillSearch::skills(const std::string& query) {
    if (!library_) return {};
    return library_->skills(query, providerId_ ? providerId_() : std::nullopt, limit_);
}

}  // namespace kelvra
