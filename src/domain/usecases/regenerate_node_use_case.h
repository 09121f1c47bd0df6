#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "domain/entities/enums.h"
#include "domain/entities/node_info.h"
#include "domain/generation/generation_runner.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/concept_icon_resolving.h"
#include "domain/repositories/node_repository.h"
#include "domain/usecases/delete_node_use_case.h"
#include "domain/usecases/generation_sequence.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// Asks the AI for a fresh take on a concept: a new explanation and a new set of children in
// place of the old ones. The node keeps its identity, title, place and everything else. Enforces
// no board limits and never grounds the prompt in a hosted book. Holds no mutable state; the
// steps are separate store calls and nothing is rolled back.
class RegenerateNodeUseCase {
public:
    // `subtrees` removes the old children with everything stored about them; `icons` chooses
    // concept icons when they are on.
    RegenerateNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                          std::shared_ptr<const NodeVersioningUseCase> versioning,
                          std::shared_ptr<const PromptBuilder> promptBuilder,
                          GenerationRunner generationRunner,
                          std::shared_ptr<const DeleteNodeUseCase> subtrees,
                          std::shared_ptr<const ConceptIconResolving> icons,
                          TimeSource& time = SystemTimeSource::shared());

    // Saves the node's title and explanation as a version (reason regeneration) before any AI
    // work, builds the expansion prompt without the old explanation and children, runs the
    // generation, reports success, then removes every old child with its whole subtree and all
    // records and media files hanging on them, writes the node (new explanation, no hint, the
    // level, the icon when icons are on, no links, state expanded) and the new children as
    // previews one level deeper, never more than the node (20 children) or the board (2,000
    // nodes) can take. The node is read again before it is written: only regeneration's own
    // fields change, so an edit made during the generation stays. Returns the node as written.
    //
    // NodeLifecycleError::nodeNotFound for a missing node; storage and prompt errors pass on
    // unchanged; a generation or validation failure is logged (mode expansion) and passes on; a
    // cancellation comes out as a fresh CancellationError, unlogged. The saved version stays in
    // every case.
    //
    // `boardConfig` is the configuration of the node's board (none: the global settings only)
    // that shapes the prompt.
    NodeInfo execute(const Uuid& nodeId, ExpansionLevel expansionLevel, AIProvider& provider,
                     const std::string& model, bool conceptIconsEnabled,
                     const std::optional<BoardConfig>& boardConfig,
                     const GenerationDeltaHandler& onDelta = {}, std::stop_token stop = {}) const;

private:
    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<const NodeVersioningUseCase> versioning_;
    std::shared_ptr<const PromptBuilder> promptBuilder_;
    GenerationRunner generationRunner_;
    std::shared_ptr<const DeleteNodeUseCase> subtrees_;
    std::shared_ptr<const ConceptIconResolving> icons_;
    TimeSource* time_;
};

}  // namespace kelvra
