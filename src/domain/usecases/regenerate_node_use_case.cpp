#include "domain/usecases/regenerate_node_use_case.h"

#include <exception>
#include <unordered_set>
#include <utility>
#include <vector>

#include "domain/entities/errors.h"
#include "domain/generation/response_validator.h"
#include "domain/repositories/diagnostic_log.h"
#include "domain/usecases/node_hierarchy_navigator.h"
#include "domain/utilities/title_normalization.h"

namespace kelvra {

namespace {

// The step of a regeneration that a failing removal of its old children is.
RegenerationRefusedError::Step oldChildrenStep(RemovalStep removal) {
    using Step = RegenerationRefusedError::Step;
    switch (removal) {
        case RemovalStep::chatTurns:
            return Step::oldChats;
        case RemovalStep::notes:
            return Step::oldNotes;
        case RemovalStep::versions:
            return Step::oldVersions;
        case RemovalStep::quizzes:
            return Step::oldQuizzes;
        case RemovalStep::concepts:
        case RemovalStep::boardRecord:
            return Step::oldConcepts;
    }
    return Step::oldConcepts;
}

}  // namespace

RegenerateNodeUseCase::RegenerateNodeUseCase(
    std::shared_ptr<NodeRepository> nodeRepository, std::shared_ptr<const NodeVersioningUseCase> versioning,
    std::shared_ptr<const PromptBuilder> promptBuilder, GenerationRunner generationRunner,
    std::shared_ptr<const DeleteNodeUseCase> subtrees, std::shared_ptr<const ConceptIconResolving> icons,
    TimeSource& time, std::shared_ptr<UnitOfWork> unitOfWork, std::shared_ptr<DiagnosticLog> logger)
    : nodeRepository_(std::move(nodeRepository)),
      versioning_(std::move(versioning)),
      promptBuilder_(std::move(promptBuilder)),
      generationRunner_(std::move(generationRunner)),
      subtrees_(std::move(subtrees)),
      icons_(std::move(icons)),
      time_(&time),
      unitOfWork_(std::move(unitOfWork)),
      logger_(std::move(logger)) {}

NodeInfo RegenerateNodeUseCase::execute(const Uuid& nodeId, ExpansionLevel expansionLevel,
                                        AIProvider& provider, const std::string& model,
                                        bool conceptIconsEnabled,
                                        const std::optional<BoardConfig>& boardConfig,
                                        const GenerationDeltaHandler& onDelta, std::stop_token stop) const {
    throwIfCancelled(stop);
    const std::optional<NodeInfo> read = nodeRepository_->fetch(nodeId);
    if (!read) throw NodeLifecycleError::nodeNotFound(nodeId);
    const NodeInfo& node = *read;

    // The state being replaced is kept first, whatever happens next; the cap never takes it.
    versioning_->recordVersion(node, ChangeReason::regeneration);

    const std::vector<NodeInfo> ancestors = NodeHierarchyNavigator(nodeRepository_).ancestors(nodeId, stop);
    const NodeInfo* parent = generation::findParent(node, ancestors);
    const NodeInfo& root = ancestors.empty() ? node : ancestors.front();

    std::vector<std::string> siblingTitles;
    if (node.parentId) {
        try {
            const std::string own = normalizedTitle(node.title);
            for (const auto& sibling : nodeRepository_->fetchChildren(*node.parentId))
                if (normalizedTitle(sibling.title) != own) siblingTitles.push_back(sibling.title);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            siblingTitles.clear();  // the siblings only enrich the prompt
        }
    }

    // Every old child, not only the oldest twenty that a children read returns: all of them are
    // replaced.
    // A child that is also one of the node's ancestors (a loop of parent links) is left alone:
    // removing its subtree would remove the node itself.
    std::unordered_set<Uuid> ancestorIds;
    for (const auto& a : ancestors) ancestorIds.insert(a.id);
    std::vector<Uuid> oldChildren;
    for (const auto& n : fetchWholeSubtree(*nodeRepository_, nodeId, stop)) {
        if (n.id != nodeId && n.parentId == nodeId && !ancestorIds.count(n.id)) oldChildren.push_back(n.id);
    }

    ExpansionPromptInput input;
    generation::fillLineage(input, node, parent, root, ancestors);
    input.siblingTitles = std::move(siblingTitles);
    input.depth = node.depth;
    input.expansionLevel = expansionLevel;

    throwIfCancelled(stop);
    const AIRequest request = promptBuilder_->buildExpansion(input, model, conceptIconsEnabled, boardConfig);
    const ValidatedGeneration validated = generation::consumeAndFinish(
        generationRunner_, GenerationMode::expansion, request, provider, onDelta, stop,
        [](const std::string& text) {
            return ResponseValidator::validate(text, GenerationMode::expansion, false);
        });

    // From here on the result is kept: no more cancellation points. Success is reported once the
    // store has it: a refused regeneration is never also announced as done. Each old child goes with
    // its subtree and the chats, notes, versions, quizzes and media files of all of it.
    const auto writeNode = [&] {
        // The generation took a while: write onto the node as it is now, so that an edit made
        // meanwhile (a rename, a lock, media wishes) stays, and change only what regeneration owns.
        std::optional<NodeInfo> current = nodeRepository_->fetch(nodeId);
        if (!current) throw NodeLifecycleError::nodeNotFound(nodeId);
        NodeInfo updated = std::move(*current);
        updated.content = validated.explanation;
        updated.previewHint.reset();
        updated.generationLevel = expansionLevel;
        if (conceptIconsEnabled) {
            updated.iconName = generation::conceptIcon(icons_.get(), true, updated.title, validated.icon);
        }
        updated.links = validated.links;
        updated.state = NodeState::expanded;
        updated.updatedAt = time_->now();
        nodeRepository_->update(updated);
        return updated;
    };
    const auto writeChildren = [&](const NodeInfo& updated) {
        // The new children never take the node past 20 children (one added meanwhile stays) or
        // the board past 2,000 nodes; the first ones of the reply are kept.
        std::vector<GeneratedChild> children = validated.children;
        const std::size_t room = generation::roomForChildren(nodeRepository_->fetchChildren(nodeId).size(),
                                                             nodeRepository_->countNodes(root.id));
        if (children.size() > room) children.resize(room);
        generation::CreationClock clock(*time_);
        for (const auto& child : children) {
            nodeRepository_->create(generation::makeChildNode(child, nodeId, updated.depth + 1, icons_.get(),
                                                              conceptIconsEnabled, updated.wantVideo,
                                                              updated.wantAudio, clock.next()));
        }
    };

    if (!unitOfWork_) {
        // Each step is kept by the store on its own.
        for (const auto& childId : oldChildren) subtrees_->removeSubtree(childId);
        NodeInfo updated = writeNode();
        writeChildren(updated);
        generation::reportSuccess(generationRunner_, GenerationMode::expansion);
        return updated;
    }

    // One unit: the old children go, the node and the new children are written, or nothing of it.
    // The removed subtrees' media files go only once the store has kept it all.
    using Step = RegenerationRefusedError::Step;
    Step step = Step::oldConcepts;
    std::vector<NodeInfo> removed;
    NodeInfo updated;
    try {
        unitOfWork_->perform([&] {
            RemovalStep removal = RemovalStep::chatTurns;
            try {
                for (const auto& childId : oldChildren) {
                    std::vector<NodeInfo> gone = subtrees_->removeSubtreeRecords(childId, removal);
                    removed.insert(removed.end(), std::make_move_iterator(gone.begin()),
                                   std::make_move_iterator(gone.end()));
                }
            } catch (...) {
                step = oldChildrenStep(removal);
                throw;
            }
            step = Step::explanation;
            updated = writeNode();
            step = Step::newConcepts;
            writeChildren(updated);
        });
    } catch (const CancellationError&) {
        throw;
    } catch (const NodeLifecycleError&) {
        throw;  // the concept went meanwhile: nothing was changed
    } catch (const std::exception& e) {
        if (logger_)
            logger_->log(LogLevel::error, LogCategory::persistence, "Concept not regenerated: a step failed",
                         "Concept " + nodeId.toString() + ", " +
                             RegenerationRefusedError::stepDescription(step) + ": " + e.what());
        throw RegenerationRefusedError(step);
    }
    subtrees_->deleteMedia(removed);
    generation::reportSuccess(generationRunner_, GenerationMode::expansion);
    return updated;
}

}  // namespace kelvra
