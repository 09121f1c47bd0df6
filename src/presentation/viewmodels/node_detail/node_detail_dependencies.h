#pragma once

// What the dependency container hands the concept's model: stores, use cases, services and the
// live context it reads at each use (so a changed setting takes effect at the next operation).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "domain/entities/app_settings.h"
#include "domain/entities/board_config.h"
#include "domain/entities/node_info.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class AIProvider;
class AnalyticsService;
class ChatRepository;
class EditNodeUseCase;
class ExpandNodeUseCase;
class NodeRepository;
class NodeVersioningUseCase;
class NodeVersionRepository;
class NoteRepository;
class QuizRepository;
class QuoteExpandUseCase;
class ReadConceptUseCase;
class RegenerateNodeUseCase;
class SelectedConcept;
class SkillLibrary;
class TimeSource;
class TokenTracker;

struct NodeDetailDependencies {
    // ---- stores
    std::shared_ptr<NodeRepository> nodes;
    std::shared_ptr<ChatRepository> chats;
    std::shared_ptr<NoteRepository> notes;
    std::shared_ptr<NodeVersionRepository> versions;
    std::shared_ptr<QuizRepository> quizzes;  // may be null: no quiz is read

    // ---- use cases
    // Reads of the concept's data; the concept's other models read through the same one, so
    // that of two reads the later is known. None: one over the stores above.
    std::shared_ptr<const ReadConceptUseCase> read;
    std::shared_ptr<const ExpandNodeUseCase> expand;
    std::shared_ptr<const RegenerateNodeUseCase> regenerate;
    std::shared_ptr<const QuoteExpandUseCase> quoteExpand;
    std::shared_ptr<const NodeVersioningUseCase> versioning;  // none: edits keep no version
    // The media choices and removals; none: one over `nodes` and `versioning`.
    std::shared_ptr<const EditNodeUseCase> edit;

    // ---- services, each may be null (the steps that need it are skipped)
    std::shared_ptr<SkillLibrary> skills;
    std::shared_ptr<TokenTracker> tokens;
    std::shared_ptr<AnalyticsService> analytics;

    // ---- live context. `provider` runs on a worker thread (it may read the keyring) and must
    // be safe there; the others run on the GUI thread at the moment of use. Empty callbacks read
    // as none, false, 0 and default settings.
    std::function<std::shared_ptr<AIProvider>()> provider;
    // The configuration of the board on the canvas; none without a board or configuration.
    std::function<std::optional<BoardConfig>()> boardConfig;
    // The board on the canvas.
    std::function<std::optional<Uuid>()> graphId;
    // The chosen text model.
    std::function<std::optional<std::string>()> modelId;
    std::function<bool()> conceptIconsEnabled;
    // The session cost in US dollars at which the cost warning shows; 0 or less: never.
    std::function<double()> costThreshold;
    // The stored global settings as they are now.
    std::function<AppSettings()> settings;

    // ---- the concept's other models. The media a finished generation asked for, made for the
    // generated concept (see ConceptMediaModel::makeAfterGeneration); none: no media is made.
    std::function<void(const NodeInfo& generated, bool afterExpansion, bool includeVideo, bool includeAudio,
                       const std::optional<BoardConfig>& board)>
        makeMedia;

    // ---- the selection the model answers (its loads) and keeps current; must outlive the
    // model. None: one of the model's own.
    SelectedConcept* selection = nullptr;

    // ---- running: the clock (throttle, times of shown messages) and the pool the store and AI
    // work runs on; none: the system clock and the global pool.
    TimeSource* time = nullptr;
    QThreadPool* pool = nullptr;
};

}  // namespace kelvra
