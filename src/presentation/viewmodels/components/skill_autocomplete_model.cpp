/*
 * Turns typing into skill suggestions and keeps the list of chosen skills. A query change starts a
 * debounced wait, the wait ends in search(), and the worker's answer becomes the suggestions. The
 * started_ flag gates the waiting, so text set before start() is stored but searched only after
 * it.
 */
#include "presentation/viewmodels/components/skill_autocomplete_model.h"

#include <algorithm>
#include <utility>

#include "domain/repositories/skill_search.h"
#include "shared/text.h"

namespace kelvra {
namespace {

// Shared by isSelected and remove so both agree on what the same skill is. setSelected and
// setSuggestions compare whole Skill values instead.
bool sameName(const Skill& a, const Skill& b) {
    return text::canonicallyEqual(a.name, b.name);
}

}  // namespace

SkillAutocompleteModel::SkillAutocompleteModel(std::shared_ptr<SkillSearch> search, QObject* parent,
                                               std::chrono::milliseconds searchDelay)
    : QObject(parent), search_(std::move(search)), debounce_(searchDelay) {}

SkillAutocompleteModel::~SkillAutocompleteModel() = default;

void SkillAutocompleteModel::setQuery(const QString& query) {
    if (query == query_) return;
    query_ = query;
    emit queryChanged();
    // The query is read when the wait ends, so the search sees the text of that moment.
    if (started_) debounce_.call([this] { search(query_); });
}

void SkillAutocompleteModel::setSelected(std::vector<Skill> skills) {
    if (skills == selected_) return;
    selected_ = std::move(skills);
    emit selectedChanged();
}

bool SkillAutocompleteModel::isSelected(const Skill& skill) const {
    return std::any_of(selected_.begin(), selected_.end(),
                       [&](const Skill& s) { return sameName(s, skill); });
}

void SkillAutocompleteModel::add(const Skill& skill) {
    if (isSelected(skill)) return;
    selected_.push_back(skill);
    emit selectedChanged();
    // While started, this also schedules a debounced search, so the empty text is searched again
    // once the pause ends. If the query was already empty it does nothing, and the direct search
    // below still runs.
    setQuery(QString());
    // At once, so the suggestions go away without waiting for the pause.
    search(QString());
}

void SkillAutocompleteModel::remove(const Skill& skill) {
    const auto end = std::remove_if(selected_.begin(), selected_.end(),
                                    [&](const Skill& s) { return sameName(s, skill); });
    if (end == selected_.end()) return;
    selected_.erase(end, selected_.end());
    emit selectedChanged();
}

void SkillAutocompleteModel::start() {
    if (started_) return;
    started_ = true;
    // Waits out the delay like typing does, then searches whatever the query is by then, even an
    // empty one.
    debounce_.call([this] { search(query_); });
}

void SkillAutocompleteModel::stop() {
    // Both cancellations are needed: one drops a search still waiting, the other a search already
    // on the worker. The current suggestions stay.
    started_ = false;
    debounce_.cancel();
    running_.cancel();
}

void SkillAutocompleteModel::search(const QString& query) {
    if (!search_) return setSuggestions({});
    // The worker gets its own service pointer and a std::string copy of the text, so it touches no
    // member of this object.
    running_.start(
        this,
        [search = search_, text = query.toStdString()](std::stop_token) { return search->skills(text); },
        [this](TaskResult<std::vector<Skill>> result) {
            // A cancelled search leaves the suggestions as they are, unlike a failed one, which
            // empties them.
            if (result.cancelled()) return;
            // A search that fails (an unreadable skills folder) simply offers nothing; the
            // picker has no place for an error.
            setSuggestions(result.ok() ? std::move(result).value() : std::vector<Skill>{});
        });
}

void SkillAutocompleteModel::setSuggestions(std::vector<Skill> skills) {
    if (skills == suggestions_) return;
    suggestions_ = std::move(skills);
    emit suggestionsChanged();
}

}  // namespace kelvra
