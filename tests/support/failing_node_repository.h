/*
 * Lets a test make a storage call fail at a point it chooses. Most calls that carry a node or node
 * id go through one private check, which counts them and asks the test's predicate. If the
 * predicate says yes, a persistence error is thrown before the wrapped repository is reached, so
 * the store is left as it was. Bulk creation and the read of all nodes skip the check, so they are
 * neither counted nor failed here.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "domain/entities/errors.h"
#include "domain/repositories/node_repository.h"

namespace kelvra::test {

// A node repository that passes every call on to a real one, except that a chosen operation on
// a chosen node (or on any node) fails with a storage error.
class FailingNodeRepository final : public NodeRepository {
public:
    explicit FailingNodeRepository(std::shared_ptr<NodeRepository> inner) : inner_(std::move(inner)) {}

    // Left empty, nothing fails. The operation is the method's name, except that the search over
    // several boards reports itself as "fetchSearchRows".
    std::function<bool(const char* operation, const Uuid& id)> failWhen;
    int calls = 0;

    // The comma operator runs check first, so its throw skips the inner call.
    void create(const NodeInfo& node) override { check("create", node.id), inner_->create(node); }
    void bulkCreateNodes(const std::vector<NodeInfo>& nodes) override { inner_->bulkCreateNodes(nodes); }
    std::optional<NodeInfo> fetch(const Uuid& id) override { return check("fetch", id), inner_->fetch(id); }
    std::vector<NodeInfo> fetchChildren(const Uuid& id) override {
        return check("fetchChildren", id), inner_->fetchChildren(id);
    }
    std::int64_t countNodes(const Uuid& id) override {
        return check("countNodes", id), inner_->countNodes(id);
    }
    std::vector<NodeInfo> fetchNodes(const Uuid& id, std::int64_t offset, std::int64_t limit) override {
        return check("fetchNodes", id), inner_->fetchNodes(id, offset, limit);
    }
    std::vector<NodeSearchRow> fetchSearchRows(const Uuid& id, std::int64_t limit) override {
        return check("fetchSearchRows", id), inner_->fetchSearchRows(id, limit);
    }
    std::vector<std::vector<NodeSearchRow>> fetchSearchRowsOfBoards(const std::vector<Uuid>& ids,
                                                                    std::int64_t limit) override {
        // Each id is checked before the single inner call: a failure on the second of three ids
        // leaves calls two higher and reads nothing.
        for (const Uuid& id : ids) check("fetchSearchRows", id);
        return inner_->fetchSearchRowsOfBoards(ids, limit);
    }
    std::vector<NodeInfo> fetchAllNodes() override { return inner_->fetchAllNodes(); }
    void update(const NodeInfo& node) override { check("update", node.id), inner_->update(node); }
    std::int64_t deleteNode(const Uuid& id) override {
        return check("deleteNode", id), inner_->deleteNode(id);
    }

private:
    void check(const char* operation, const Uuid& id) {
        ++calls;
        if (failWhen && failWhen(operation, id))
            throw RepositoryError::persistenceError(std::string(operation) + " failed");
    }
    std::shared_ptr<NodeRepository> inner_;
};

}  // namespace kelvra::test
