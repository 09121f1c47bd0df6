#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "domain/entities/node_info.h"
#include "domain/repositories/node_repository.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// Why a hand-typed child title was refused; what() is the text shown to the user.
class ManualAddError : public std::exception {
public:
    enum class Kind { titleTooLong, duplicateTitle, maxChildrenReached, depthExceeded, emptyTitle };

    static ManualAddError titleTooLong(std::int64_t max) { return {Kind::titleTooLong, max, {}}; }
    // `existing` is the refused title as the user typed it (trimmed).
    static ManualAddError duplicateTitle(std::string existing) {
        return {Kind::duplicateTitle, 0, std::move(existing)};
    }
    static ManualAddError maxChildrenReached(std::int64_t max) { return {Kind::maxChildrenReached, max, {}}; }
    static ManualAddError depthExceeded(std::int64_t max) { return {Kind::depthExceeded, max, {}}; }
    static ManualAddError emptyTitle() { return {Kind::emptyTitle, 0, {}}; }

    Kind kind() const { return kind_; }
    std::int64_t max() const { return max_; }
    const std::string& existing() const { return existing_; }
    const std::string& userMessage() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const ManualAddError& a, const ManualAddError& b) {
        return a.kind_ == b.kind_ && a.max_ == b.max_ && a.existing_ == b.existing_;
    }

private:
    ManualAddError(Kind kind, std::int64_t max, std::string existing);

    Kind kind_;
    std::int64_t max_;
    std::string existing_;
    std::string message_;
};

// Adds a child concept whose title the user typed, without the AI: an unexpanded preview.
// Holds no mutable state. The checks and the write are separate store calls, so two adds racing
// on one parent can both pass them.
class AddManualChildUseCase {
public:
    static constexpr std::size_t kMaxTitleLength = 120;  // user-perceived characters
    static constexpr std::int64_t kMaxChildren = 20;
    static constexpr std::int64_t kMaxDepth = 200;

    explicit AddManualChildUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                                   TimeSource& time = SystemTimeSource::shared());

    // Checks, stopping at the first refusal: empty title, title too long, parent missing
    // (NodeLifecycleError::nodeNotFound), a child of the same title ignoring letter case,
    // 20 children already, depth past 200. Then stores and returns the new node.
    NodeInfo execute(const Uuid& parentId, const std::string& title) const;

private:
    std::shared_ptr<NodeRepository> nodeRepository_;
    TimeSource* time_;
};

}  // namespace kelvra
