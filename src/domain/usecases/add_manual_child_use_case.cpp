/*
 * Checks a title typed by hand and stores it as a new child of a node. execute runs the title
 * checks that need no store first, then reads the parent and its children for the rest, and throws
 * at the first rule broken. The write comes last, so a refusal creates nothing. ManualAddError
 * carries the reason together with a ready text for the user.
 */
#include "domain/usecases/add_manual_child_use_case.h"

#include <utility>

#include "domain/entities/errors.h"
#include "shared/text.h"

namespace kelvra {

// The text is built once here and kept in message_, so the noexcept what() only hands out a
// pointer, valid as long as the error lives.
ManualAddError::ManualAddError(Kind kind, std::int64_t max, std::string existing)
    : kind_(kind), max_(max), existing_(std::move(existing)) {
    const std::string n = std::to_string(max_);
    switch (kind_) {
        case Kind::titleTooLong:
            message_ = "Title must be " + n + " characters or fewer.";
            break;
        case Kind::duplicateTitle:
            message_ = "A concept named \"" + existing_ + "\" already exists at this level.";
            break;
        case Kind::maxChildrenReached:
            message_ = "This concept already has " + n + " sub-concepts (maximum reached).";
            break;
        case Kind::depthExceeded:
            message_ = "Maximum depth of " + n + " levels reached.";
            break;
        case Kind::emptyTitle:
            message_ = "Please enter a concept title.";
            break;
    }
}

AddManualChildUseCase::AddManualChildUseCase(std::shared_ptr<NodeRepository> nodeRepository, TimeSource& time)
    : nodeRepository_(std::move(nodeRepository)), time_(&time) {}

NodeInfo AddManualChildUseCase::execute(const Uuid& parentId, const std::string& title) const {
    const std::string trimmedTitle = text::trimmed(title);
    if (trimmedTitle.empty()) throw ManualAddError::emptyTitle();
    // The trimmed title is counted, so surrounding white space costs nothing: 120 characters pass,
    // 121 are refused.
    if (text::graphemeCount(trimmedTitle) > kMaxTitleLength) {
        throw ManualAddError::titleTooLong(static_cast<std::int64_t>(kMaxTitleLength));
    }

    const std::optional<NodeInfo> parent = nodeRepository_->fetch(parentId);
    if (!parent) throw NodeLifecycleError::nodeNotFound(parentId);
    const std::vector<NodeInfo> children = nodeRepository_->fetchChildren(parentId);

    // Stored titles are compared as stored (not trimmed); canonically equivalent spellings
    // (a precomposed letter and its decomposed form) count as equal.
    const std::string wanted = text::lowercased(trimmedTitle);
    // This runs before the count check, so a repeated title under a full parent is reported as a
    // duplicate.
    for (const auto& child : children) {
        if (text::canonicallyEqual(text::lowercased(child.title), wanted)) {
            throw ManualAddError::duplicateTitle(trimmedTitle);
        }
    }
    // With 19 children the add passes and makes the 20th; with 20 it is refused.
    if (static_cast<std::int64_t>(children.size()) >= kMaxChildren)
        throw ManualAddError::maxChildrenReached(kMaxChildren);
    // The new child's depth is tested, not the parent's: a parent at depth 199 gives 200 and
    // passes, one at 200 gives 201 and is refused.
    if (parent->depth + 1 > kMaxDepth) throw ManualAddError::depthExceeded(kMaxDepth);

    NodeInfo node = NodeInfo::makeNew(trimmedTitle, parentId, parent->depth + 1, time_->now());
    nodeRepository_->create(node);
    return node;
}

}  // namespace kelvra
