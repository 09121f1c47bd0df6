#pragma once

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/entities/node_info.h"
#include "domain/generation/generation_runner.h"
#include "domain/generation/response_validator.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/concept_icon_resolving.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/usecases/generation_sequence.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// Turns a passage the user quoted from a concept's explanation into a new, explained concept
// with its own first children, placed beside the quoted concept (same parent, same depth). A
// quote from a board's root becomes the root of a new board instead. Holds no mutable state.
class QuoteExpandUseCase {
public:
    QuoteExpandUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                       std::shared_ptr<GraphRepository> graphRepository,
                       std::shared_ptr<const PromptBuilder> promptBuilder, GenerationRunner generationRunner,
                       std::shared_ptr<const ConceptIconResolving> icons,
                       const TimeSource& time = SystemTimeSource::shared());

    // Writes (a new board for a quote from a root,) the new node, its children, and the board
    // `graphId`'s new update time, in that order; returns the new node. A blank quote is refused
    // with GenerationError::unknown("Cannot expand an empty quote.") before anything is read.
    // Beside a node, the board's limits apply as for an expansion, and the new node's children are
    // cut to what still fits in the board. The prompt is shaped by the configuration of the board
    // `graphId`.
    NodeInfo execute(const Uuid& sourceNodeId, const std::string& quotedText, ExpansionLevel expansionLevel,
                     AIProvider& provider, const Uuid& graphId, const std::string& model,
                     bool conceptIconsEnabled, const GenerationDeltaHandler& onDelta,
                     std::stop_token stop = {}) const;

    // The title made from the quote when the reply has none: the first six words (split at
    // spaces) of its first non-empty line, "New Concept" when there are none.
    static std::string fallbackTitle(std::string_view quote);

private:
    // The title of the node's parent; the node's own title when it has no parent or the parent is
    // not stored. Storage errors pass on.
    std::string parentTitle(const NodeInfo& node) const;
    // Writes one preview node per child under `parentId` at `depth`, in order, without media
    // wishes; a write error ends the loop and passes on.
    std::vector<NodeInfo> persistChildren(const std::vector<GeneratedChild>& children, const Uuid& parentId,
                                          std::int64_t depth, bool conceptIconsEnabled,
                                          generation::CreationClock& clock) const;

    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<GraphRepository> graphRepository_;
    std::shared_ptr<const PromptBuilder> promptBuilder_;
    GenerationRunner generationRunner_;
    std::shared_ptr<const ConceptIconResolving> icons_;
    const TimeSource* time_;
};

}  // namespace kelvra
