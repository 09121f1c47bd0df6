/*
 * Wraps a graph store so tests can count, intercept and fail its operations by name. Each override
 * first runs check() with its own method name, then forwards its arguments to the wrapped store
 * and hands back any result. The mutex covers the test's settings and the counters, not the
 * forwarded call, so overlapping calls still reach the wrapped store concurrently.
 */
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/entities/errors.h"
#include "domain/repositories/graph_repository.h"

namespace kelvra::test {

// A graph repository that passes every call on to a real one; a chosen operation can fail with a
// storage error, and `before` runs ahead of every call (on the calling thread) with its name.
class FaultyGraphRepository : public GraphRepository {
public:
    explicit FaultyGraphRepository(std::shared_ptr<GraphRepository> inner) : inner_(std::move(inner)) {}

    // Replaces the whole set, so an empty one ends the failures. Names must match the strings
    // given to check() exactly; others have no effect.
    void failOn(std::set<std::string> operations) {
        std::lock_guard lock(mutex_);
        failing_ = std::move(operations);
    }
    void setBefore(std::function<void(const std::string&)> hook) {
        std::lock_guard lock(mutex_);
        before_ = std::move(hook);
    }
    // Failed calls count too; an operation not yet called gives 0.
    int callsOf(const std::string& operation) {
        std::lock_guard lock(mutex_);
        return counts_[operation];
    }

    // The comma operator finishes check() first, so a throw there leaves the wrapped store
    // untouched.
    void createGraph(const KnowledgeGraphInfo& g) override { check("createGraph"), inner_->createGraph(g); }
    std::optional<KnowledgeGraphInfo> fetchGraph(const Uuid& id) override {
        return check("fetchGraph"), inner_->fetchGraph(id);
    }
    std::vector<KnowledgeGraphInfo> fetchAllGraphs() override {
        return check("fetchAllGraphs"), inner_->fetchAllGraphs();
    }
    std::int64_t countGraphs() override { return check("countGraphs"), inner_->countGraphs(); }
    void updateGraph(const KnowledgeGraphInfo& g) override { check("updateGraph"), inner_->updateGraph(g); }
    void updateBoardConfig(const Uuid& id, const std::optional<BoardConfig>& c, TimePoint t) override {
        check("updateBoardConfig"), inner_->updateBoardConfig(id, c, t);
    }
    bool updateGraphTitle(const Uuid& id, const std::string& t) override {
        return check("updateGraphTitle"), inner_->updateGraphTitle(id, t);
    }
    bool deleteGraph(const Uuid& id) override { return check("deleteGraph"), inner_->deleteGraph(id); }
    std::optional<ViewportState> fetchViewportState(const Uuid& id) override {
        return check("fetchViewportState"), inner_->fetchViewportState(id);
    }
    void saveViewportState(const ViewportState& s) override {
        check("saveViewportState"), inner_->saveViewportState(s);
    }

private:
    void check(const std::string& operation) {
        std::function<void(const std::string&)> before;
        bool fail = false;
        {
            // The lock ends before the hook runs: the mutex isn't recursive, so a hook calling
            // failOn() or callsOf() would otherwise deadlock.
            std::lock_guard lock(mutex_);
            ++counts_[operation];
            before = before_;
            // Decided ahead of the hook: if the hook calls failOn({"createGraph"}) during
            // createGraph, this call still passes and the next one fails.
            fail = failing_.contains(operation);
        }
        if (before) before(operation);
        if (fail) throw RepositoryError::persistenceError(operation + " failed");
    }

    std::shared_ptr<GraphRepository> inner_;
    std::mutex mutex_;
    std::set<std::string> failing_;
    std::function<void(const std::string&)> before_;
    std::map<std::string, int> counts_;
};

}  // namespace kelvra::test
