#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/generation/generation_runner.h"
#include "domain/generation/response_validator.h"
#include "domain/generation/skill.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/concept_icon_resolving.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/knowledge_api.h"
#include "domain/repositories/node_repository.h"
#include "domain/repositories/unit_of_work.h"
#include "domain/usecases/board_limits.h"
#include "domain/usecases/generation_sequence.h"
#include "shared/deadline_watch.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// What creating a board from a topic wrote.
struct RootCreationResult {
    KnowledgeGraphInfo graph;
    NodeInfo root;
    // The first children, in the model's order.
    std::vector<NodeInfo> children;

    friend bool operator==(const RootCreationResult&, const RootCreationResult&) = default;
};

// What to expand and how; built with designated initialisers at the call site.
struct ExpansionRequest {
    Uuid nodeId{};
    ExpansionLevel expansionLevel = ExpansionLevel::intermediate;
    std::vector<Skill> extraSkills{};
    std::string model{};
    bool conceptIconsEnabled = false;
    // The hosted book the generation is grounded in, if any.
    std::optional<std::string> groundedBookId{};
    // The configuration of the node's board (none: the global settings only); shapes the prompt.
    std::optional<BoardConfig> boardConfig{};
};

// The board to create from a topic; built with designated initialisers at the call site.
struct RootCreationRequest {
    std::string query{};
    ExpansionLevel expansionLevel = ExpansionLevel::intermediate;
    // The board the user already made and that the new root fills; none: a new board.
    std::optional<Uuid> graphId{};
    // The configuration the new board is made with; shapes the prompt.
    std::optional<BoardConfig> boardConfig{};
    std::vector<Skill> extraSkills{};
    std::string model{};
    bool conceptIconsEnabled = false;
    bool wantVideo = false;
    bool wantAudio = false;
};

// Grows a board: expands one node with new child concepts (and an explanation when it had
// none), or creates a board's root and first children from a topic. Holds no mutable state;
// one value serves any number of concurrent calls. An expansion runs its steps one after another
// through separate store calls: what was written before a failure stays. A new board is written
// whole or not at all.
class ExpandNodeUseCase {
public:
    // `knowledge` may be null (no generation is ever grounded); `icons` chooses concept icons.
    // `unitOfWork` (of the repositories' store) keeps a new board's writes together; without one
    // a board whose writes failed part-way is removed again.
    ExpandNodeUseCase(std::shared_ptr<NodeRepository> nodeRepository,
                      std::shared_ptr<GraphRepository> graphRepository,
                      std::shared_ptr<const PromptBuilder> promptBuilder, GenerationRunner generationRunner,
                      std::shared_ptr<KnowledgeAPI> knowledge,
                      std::shared_ptr<const ConceptIconResolving> icons,
                      TimeSource& time = SystemTimeSource::shared(),
                      std::shared_ptr<UnitOfWork> unitOfWork = nullptr);

    // Expands the node: checks the board's limits (GraphFull before too many children before too
    // deep, each as NodeLifecycleError::expansionDenied), grounds the request in the hosted book
    // when one is given, runs the generation, updates the node (level, skill names, icon, links,
    // the explanation with a trailer when it had none, state expanded) and writes the new
    // children one level deeper as previews, never taking the node past 20 children or the
    // board past 2,000 nodes. Returns the node as written.
    NodeInfo expand(const ExpansionRequest& request, AIProvider& provider,
                    const GenerationDeltaHandler& onDelta = {}, std::stop_token stop = {}) const;

    // Creates a board from a topic: writes the root, then its first children, then the board
    // record (a new one, or the board `graphId` rewritten with the new root and title, keeping
    // its configuration, purchased flag and creation time), all in one unit of work, and only
    // then tells the generation observer. A failed write leaves no node of the new board behind.
    // Once the answer is validated a stop no longer ends the creation (it only cuts the trailer
    // short). A blank topic is refused before any work with
    // GenerationError::unknown("Cannot create a root from an empty topic.").
    RootCreationResult createRoot(const RootCreationRequest& request, AIProvider& provider,
                                  const GenerationDeltaHandler& onDelta = {},
                                  std::stop_token stop = {}) const;

    // How long the trailer request may take before it is given up.
    static constexpr std::chrono::seconds kTrailerDeadline{15};

    // A one-line teaser of a concept for its short video, asked of the provider in one request
    // (no skills, no retry, no usage record). Nothing when the request fails, the reply is empty,
    // `stop` is requested or kTrailerDeadline passes on the use case's clock first (the request
    // is ended then, not left running); never throws.
    std::optional<std::string> authorTrailer(const std::string& title, const std::string& conceptText,
                                             AIProvider& provider, const std::string& model,
                                             std::stop_token stop = {}) const;

    // The request authorTrailer sends.
    static AIRequest trailerRequest(const std::string& title, const std::string& conceptText,
                                    const std::string& model);

private:
    // Writes one preview node per child under `parentId` at `depth`, in order, copying the
    // parent's video and narration wishes; a write error ends the loop and passes on.
    std::vector<NodeInfo> persistChildren(const std::vector<GeneratedChild>& children, const Uuid& parentId,
                                          std::int64_t depth, bool conceptIconsEnabled) const;

    std::shared_ptr<NodeRepository> nodeRepository_;
    std::shared_ptr<GraphRepository> graphRepository_;
    std::shared_ptr<const PromptBuilder> promptBuilder_;
    GenerationRunner generationRunner_;
    std::shared_ptr<KnowledgeAPI> knowledge_;
    std::shared_ptr<const ConceptIconResolving> icons_;
    TimeSource* time_;
    std::shared_ptr<UnitOfWork> unitOfWork_;
    // Ends trailer requests that outlast kTrailerDeadline; its one worker goes with the use case.
    std::shared_ptr<DeadlineWatch> deadlines_;
};

}  // namespace kelvra
