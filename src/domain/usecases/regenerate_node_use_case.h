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
#include "domain/repositories/unit_of_work.h"
#include "domain/usecases/delete_node_use_case.h"
#include "domain/usecases/generation_sequence.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

class DiagnosticLog;

// Asks the AI for a fresh take on a concept: a new explanation and a new set of children in
// place of the old ones. The node keeps its identity, title, place and everything else. Enforces
// no board limits and never grounds the prompt in a hosted book. Holds no mutable state. With a
// unit of work (of the repositories' store) the replacement of the old children, the node's write
// and the new children are one unit; without one they are separate store calls and nothing is
// rolled back.
class RegenerateNodeUseCase {
public:
    // `subtrees` removes the old children with everything stored about them; `icons` chooses
    // concept icons when they are on; `logger` (none: nothing) records a refused replacement.
    RegenerateNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                          std::shared_ptr<const NodeVersioningUseCase> versioning,
                          std::shared_ptr<const PromptBuilder> promptBuilder,
                          GenerationRunner generationRunner,
                          std::shared_ptr<const DeleteNodeUseCase> subtrees,
                          std::shared_ptr<const ConceptIconResolving> icons,
                          TimeSource& time = SystemTimeSource::shared(),
                          std::shared_ptr<UnitOfWork> unitOfWork = nullptr,
                          std::shared_ptr<DiagnosticLog> logger = nullptr);

    // Saves the node's title and explanation as a version (reason regeneration) before any AI
    // work, builds the expansion prompt without the old explanation and children, runs the
    // generation, then removes every old child with its whole subtree and all records and media
    // files hanging on them, writes the node (new explanation, no hint, the level, the icon when
    // icons are on, no links, state expanded) and the new children as previews one level deeper,
    // never more than the node (20 children) or the board (2,000 nodes) can take, and reports
    // success once all of it is written. The node is read again before it is written: only
    // regeneration's own fields change, so an edit made during the generation stays. Returns the
    // node as written.
    //
    // NodeLifecycleError::nodeNotFound for a missing node; storage and prompt errors pass on
    // unchanged; a generation or validation failure is logged (mode expansion) and passes on; a
    // cancellation comes out as a fresh CancellationError, unlogged. With a unit of work, a store
    // step that fails once the reply is in (removing the old children's records or the children,
    // writing the node or the new children) leaves the node, its old children and all their
    // records and media files as they were, is logged and refuses the regeneration with
    // RegenerationRefusedError naming the step. The saved version stays in every case.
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
    std::shared_ptr<UnitOfWork> unitOfWork_;
    std::shared_ptr<DiagnosticLog> logger_;
};

}  // namespace kelvra
