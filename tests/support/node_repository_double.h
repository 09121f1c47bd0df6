#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/errors.h"
#include "domain/repositories/node_repository.h"

namespace kelvra::test {

// A node store for tests. Made over a real store it passes every call on to it; made without
// one it is a plain list of nodes (`nodes`): create() appends, fetchAllNodes() gives the list
// (fetchVideoAddresses() picks from it), every other read finds nothing. Either way a test can
// watch and steer each call:
//  - onCall runs first in every call, on the caller's thread (count, log, wait at a gate, or
//    throw: the call then throws that);
//  - failWhen makes the calls it picks fail with a storage error "<operation> failed";
//  - editFetched changes what fetchNodes() gives, to give what no real store gives.
// The hooks may be set while other threads call the store. modify() reads and writes through
// fetch() and update() (the hooks see both) unless modifyInStore() hands it to the real store's
// own read-change-write.
class NodeRepositoryDouble : public NodeRepository {
public:
    // One call: the operation's name (the member function's), the node it names (the parent or
    // root for reads of several; nil for calls of none or of many) and, for create() and
    // update(), the node written.
    struct Call {
        std::string_view operation;
        Uuid id;
        const NodeInfo* node = nullptr;
    };
    using CallHook = std::function<void(const Call&)>;
    using CallFilter = std::function<bool(const Call&)>;

    NodeRepositoryDouble() = default;
    explicit NodeRepositoryDouble(std::shared_ptr<NodeRepository> inner) : inner_(std::move(inner)) {}

    void onCall(CallHook hook) { set(onCall_, std::move(hook)); }
    void failWhen(CallFilter filter) { set(failWhen_, std::move(filter)); }
    // Fails every call of `operation` (on the node `id` only, when given).
    void fail(std::string operation, std::optional<Uuid> id = std::nullopt) {
        failWhen([operation = std::move(operation), id](const Call& call) {
            return call.operation == operation && (!id || call.id == *id);
        });
    }
    void failNothing() { failWhen({}); }
    void modifyInStore(bool on = true) { modifyInStore_ = on; }
    void editFetched(std::function<void(std::vector<NodeInfo>&)> edit) { set(editFetched_, std::move(edit)); }
    // The number of calls made so far, failed ones included.
    int calls() const { return calls_.load(); }

    // The nodes of a double made without a store.
    std::vector<NodeInfo> nodes;

    void create(const NodeInfo& node) override {
        enter({"create", node.id, &node});
        if (inner_) return inner_->create(node);
        nodes.push_back(node);
    }
    void bulkCreateNodes(const std::vector<NodeInfo>& added) override {
        enter({"bulkCreateNodes", {}});
        if (inner_) return inner_->bulkCreateNodes(added);
        nodes.insert(nodes.end(), added.begin(), added.end());
    }
    std::optional<NodeInfo> fetch(const Uuid& id) override {
        enter({"fetch", id});
        return inner_ ? inner_->fetch(id) : std::nullopt;
    }
    std::vector<NodeInfo> fetchChildren(const Uuid& id) override {
        enter({"fetchChildren", id});
        return inner_ ? inner_->fetchChildren(id) : std::vector<NodeInfo>{};
    }
    std::int64_t countNodes(const Uuid& id) override {
        enter({"countNodes", id});
        return inner_ ? inner_->countNodes(id) : 0;
    }
    std::vector<NodeInfo> fetchNodes(const Uuid& id, std::int64_t offset, std::int64_t limit) override {
        enter({"fetchNodes", id});
        std::vector<NodeInfo> read = inner_ ? inner_->fetchNodes(id, offset, limit) : std::vector<NodeInfo>{};
        if (const auto edit = get(editFetched_)) (*edit)(read);
        return read;
    }
    bool anyKeepsCourseFlag(const std::vector<Uuid>& ids) override {
        enter({"anyKeepsCourseFlag", {}});
        return inner_ ? inner_->anyKeepsCourseFlag(ids) : NodeRepository::anyKeepsCourseFlag(ids);
    }
    std::vector<NodeInfo> fetchAllNodes() override {
        enter({"fetchAllNodes", {}});
        return inner_ ? inner_->fetchAllNodes() : nodes;
    }
    std::vector<std::string> fetchVideoAddresses() override {
        enter({"fetchVideoAddresses", {}});
        return inner_ ? inner_->fetchVideoAddresses() : NodeRepository::fetchVideoAddresses();
    }
    std::vector<std::string> fetchMediaAddresses() override {
        enter({"fetchMediaAddresses", {}});
        return inner_ ? inner_->fetchMediaAddresses() : NodeRepository::fetchMediaAddresses();
    }
    std::vector<std::string> fetchMediaAddressesExcept(const std::vector<Uuid>& ids) override {
        enter({"fetchMediaAddressesExcept", {}});
        return inner_ ? inner_->fetchMediaAddressesExcept(ids)
                      : NodeRepository::fetchMediaAddressesExcept(ids);
    }
    void update(const NodeInfo& node) override {
        enter({"update", node.id, &node});
        if (inner_) inner_->update(node);
    }
    bool modify(const Uuid& id, const std::function<void(NodeInfo&)>& change) override {
        enter({"modify", id});
        if (inner_ && modifyInStore_) return inner_->modify(id, change);
        return NodeRepository::modify(id, change);
    }
    std::int64_t deleteNode(const Uuid& id) override {
        enter({"deleteNode", id});
        return inner_ ? inner_->deleteNode(id) : 0;
    }

private:
    void enter(const Call& call) {
        ++calls_;
        if (const auto hook = get(onCall_)) (*hook)(call);
        if (const auto filter = get(failWhen_); filter && (*filter)(call))
            throw RepositoryError::persistenceError(std::string(call.operation) + " failed");
    }
    // A hook is shared, not copied, with the calls running it: one that keeps state (a counter
    // in a mutable lambda) keeps it across calls, and a hook replaced during a call stays alive.
    template <class F>
    void set(std::shared_ptr<const F>& slot, F f) {
        std::shared_ptr<const F> made = f ? std::make_shared<const F>(std::move(f)) : nullptr;
        std::lock_guard lock(mutex_);
        slot = std::move(made);
    }
    template <class F>
    std::shared_ptr<const F> get(const std::shared_ptr<const F>& slot) {
        std::lock_guard lock(mutex_);
        return slot;
    }

    std::shared_ptr<NodeRepository> inner_;
    std::mutex mutex_;
    std::shared_ptr<const CallHook> onCall_;
    std::shared_ptr<const CallFilter> failWhen_;
    std::shared_ptr<const std::function<void(std::vector<NodeInfo>&)>> editFetched_;
    std::atomic<int> calls_ = 0;
    std::atomic<bool> modifyInStore_ = false;
};

}  // namespace kelvra::test
