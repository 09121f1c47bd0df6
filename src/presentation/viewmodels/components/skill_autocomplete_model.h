#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <vector>

#include "domain/generation/skill.h"
#include "presentation/tasks/debouncer.h"
#include "presentation/tasks/task_slot.h"

namespace kelvra {

class SkillSearch;

// The data of a skill picker: what is typed, the skills offered for it and the skills chosen.
// Skills are told apart by name alone (canonically equal names are one skill).
//
// Searching is debounced: while the picker is on screen (start() … stop()), the search runs
// with the query of the moment once typing has paused for the delay, and also once a delay
// after start(). The search runs on a worker; only the newest search's answer becomes the
// suggestions. A search that fails offers nothing. Lives on the GUI thread.
class SkillAutocompleteModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSearchDelay{300};

    explicit SkillAutocompleteModel(std::shared_ptr<SkillSearch> search, QObject* parent = nullptr,
                                    std::chrono::milliseconds searchDelay = kSearchDelay);
    ~SkillAutocompleteModel() override;

    const QString& query() const { return query_; }
    // The typed text, untrimmed. A change restarts the wait for the next search.
    void setQuery(const QString& query);

    const std::vector<Skill>& suggestions() const { return suggestions_; }
    const std::vector<Skill>& selected() const { return selected_; }
    // The caller's chosen skills (kept as given, even with a name twice).
    void setSelected(std::vector<Skill> skills);
    bool isSelected(const Skill& skill) const;

    // Chooses a suggestion: a skill whose name is chosen already changes nothing. Otherwise it
    // is appended, the query emptied and the suggestions searched for the empty text at once.
    void add(const Skill& skill);
    // Removes every chosen skill of that name; the query stays.
    void remove(const Skill& skill);

    // The picker came on screen / left it. Leaving drops the pending and the running search.
    void start();
    void stop();
    bool isStarted() const { return started_; }

    std::chrono::milliseconds searchDelay() const { return debounce_.delay(); }
    bool isSearchPending() const { return debounce_.isPending(); }

signals:
    void queryChanged();
    void suggestionsChanged();
    void selectedChanged();

private:
    void search(const QString& query);
    void setSuggestions(std::vector<Skill> skills);

    std::shared_ptr<SkillSearch> search_;
    Debouncer debounce_;
    TaskSlot running_;
    QString query_;
    std::vector<Skill> suggestions_;
    std::vector<Skill> selected_;
    bool started_ = false;
};

}  // namespace kelvra
