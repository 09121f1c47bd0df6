#pragma once

// Fakes of the component tests: a skill search that records its queries and can hold one until
// the test lets it go.

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "domain/repositories/skill_search.h"

namespace kelvra::test {

// Skills by name: "a skill" of that name and description.
inline Skill skillNamed(const std::string& name, const std::string& description = {}) {
    Skill s;
    s.name = name;
    s.description = description;
    return s;
}

inline std::vector<std::string> namesOf(const std::vector<Skill>& skills) {
    std::vector<std::string> names;
    for (const Skill& s : skills) names.push_back(s.name);
    return names;
}

// Answers each query from a table (nothing for queries it does not know), records the queries
// in order, and can hold a query until released or fail. Called from worker threads.
class FakeSkillSearch final : public SkillSearch {
public:
    void answer(const std::string& query, std::vector<Skill> skills) {
        std::lock_guard lock(mutex_);
        answers_[query] = std::move(skills);
    }
    void hold(const std::string& query) {
        std::lock_guard lock(mutex_);
        held_[query] = true;
    }
    void release(const std::string& query) {
        std::lock_guard lock(mutex_);
        held_[query] = false;
        changed_.notify_all();
    }
    void failWith(const std::string& query) {
        std::lock_guard lock(mutex_);
        failing_[query] = true;
    }
    std::vector<std::string> queries() const {
        std::lock_guard lock(mutex_);
        return queries_;
    }

    std::vector<Skill> skills(const std::string& query) override {
        std::unique_lock lock(mutex_);
        queries_.push_back(query);
        changed_.wait(lock, [&] { return !held_[query]; });
        if (failing_[query]) throw std::runtime_error("The skills folder cannot be read.");
        auto it = answers_.find(query);
        return it == answers_.end() ? std::vector<Skill>{} : it->second;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::vector<Skill>> answers_;
    std::map<std::string, bool> held_;
    std::map<std::string, bool> failing_;
    std::vector<std::string> queries_;
};

}  // namespace kelvra::test
