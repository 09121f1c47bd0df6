// Expansion, regeneration and quote expansion of the loaded concept, the session cost warning and
// the video and narration that may follow a generation.

#include <charconv>
#include <numeric>

#include "domain/entities/generation_error.h"
#include "domain/generation/model_selection.h"
#include "domain/generation/token_tracker.h"
#include "domain/repositories/media_generation_service.h"
#include "domain/usecases/expand_node_use_case.h"
#include "domain/usecases/quote_expand_use_case.h"
#include "domain/usecases/regenerate_node_use_case.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/node_detail/node_detail_backend.h"

namespace kelvra {

struct NodeDetailViewModel::GenerationJob {
    enum class Kind { expansion, regeneration, quote };

    Kind kind = Kind::expansion;
    // The concept the generation works on (for a quote: the concept quoted from). A regeneration
    // may start without one; it then ends at once.
    std::optional<Uuid> nodeId;
    std::vector<Skill> extraSkills;
    bool includeVideo = false;
    bool includeAudio = false;
    std::optional<BoardConfig> board;
    ExpansionLevel level = ExpansionLevel::beginner;
    std::optional<std::string> modelId;
    bool conceptIcons = false;
    std::string quote;
    Uuid graphId;
};

struct NodeDetailViewModel::GenerationOutcome {
    std::exception_ptr error;
    // The concept as the use case wrote it; for a quote, the new concept.
    std::optional<NodeInfo> generated;
    // The generation's concept read again after it ended (not after a cancellation).
    std::optional<NodeSnapshot> snapshot;
};

namespace {

// The media choices of an expansion or regeneration are kept on the concept, so a later
// regeneration without choices repeats them. A failure to store them does not stop the
// generation.
void keepMediaChoices(const EditNodeUseCase& edit, const Uuid& nodeId, bool video, bool audio) {
    try {
        edit.keepMediaChoices(nodeId, video, audio);
    } catch (...) {  // the choices are a convenience for later; the generation goes on
    }
}

}  // namespace

// ---- starting ----------------------------------------------------------------------------------

bool NodeDetailViewModel::expand(std::vector<Skill> extraSkills, bool includeVideo, bool includeAudio) {
    logUsage(Usage::nodeExpanded);
    if (!selected_->nodeId() || !throttle_.canExpand(*selected_->nodeId())) {
        // Nothing starts, so nothing would ever end the pop-up's generating state.
        selected_->setGeneratingFromPopup(false);
        return false;
    }
    throttle_.recordExpansion(*selected_->nodeId());
    selected_->setAwaitingGenerate(false);
    setErrorMessage(std::nullopt);
    setGenerating(true);

    GenerationJob job;
    job.kind = GenerationJob::Kind::expansion;
    job.nodeId = selected_->nodeId();
    job.extraSkills = std::move(extraSkills);
    job.includeVideo = includeVideo;
    job.includeAudio = includeAudio;
    startGeneration(std::move(job));
    return true;
}

void NodeDetailViewModel::regenerate(std::optional<bool> includeVideo, std::optional<bool> includeAudio) {
    GenerationJob job;
    job.kind = GenerationJob::Kind::regeneration;
    job.nodeId = selected_->nodeId();
    job.includeVideo = includeVideo.value_or(selected_->node() && selected_->node()->wantVideo);
    job.includeAudio = includeAudio.value_or(selected_->node() && selected_->node()->wantAudio);
    setErrorMessage(std::nullopt);
    setGenerating(true);
    startGeneration(std::move(job));
}

void NodeDetailViewModel::expandQuote(const std::string& quote) {
    if (!selected_->nodeId()) return;
    const std::optional<Uuid> graphId = deps_.graphId ? deps_.graphId() : std::nullopt;
    if (!graphId) return;
    setErrorMessage(std::nullopt);
    setGenerating(true);

    GenerationJob job;
    job.kind = GenerationJob::Kind::quote;
    job.nodeId = selected_->nodeId();
    job.quote = quote;  // untrimmed: the use case trims and refuses a blank quote
    job.graphId = *graphId;
    startGeneration(std::move(job));
}

ExpansionLevel NodeDetailViewModel::effectiveExpansionLevel(const std::optional<BoardConfig>& boardConfig) {
    if (boardConfig && boardConfig->expansionMode) setExpansionLevel(*boardConfig->expansionMode);
    return expansionLevel_;
}

void NodeDetailViewModel::startGeneration(GenerationJob job) {
    // The live context as it is now. The board's configuration goes to the use case with the job
    // (a quote expansion reads its board's own); nothing process-wide is set.
    job.board = deps_.boardConfig ? deps_.boardConfig() : std::nullopt;
    job.level = effectiveExpansionLevel(job.board);
    job.modelId = deps_.modelId ? deps_.modelId() : std::nullopt;
    job.conceptIcons = deps_.conceptIconsEnabled && deps_.conceptIconsEnabled();

    // The newest generation becomes the active one; an older one runs on to its end.
    activeRun_ = startRun(
        [backend = backend_, job](std::stop_token stop) {
            GenerationOutcome out;
            if (!job.nodeId) return out;  // nothing to work on: the generation ends at once
            const Uuid id = *job.nodeId;
            try {
                const std::shared_ptr<AIProvider> provider = backend->resolveProvider();
                const std::string model = ModelSelection::effectiveModel(*provider, job.modelId);
                const std::optional<std::string> book = job.board ? job.board->knowledgeBookId : std::nullopt;
                switch (job.kind) {
                    case GenerationJob::Kind::expansion:
                        keepMediaChoices(*backend->edit, id, job.includeVideo, job.includeAudio);
                        out.generated = backend->expand->expand({.nodeId = id,
                                                                 .expansionLevel = job.level,
                                                                 .extraSkills = job.extraSkills,
                                                                 .model = model,
                                                                 .conceptIconsEnabled = job.conceptIcons,
                                                                 .groundedBookId = book,
                                                                 .boardConfig = job.board},
                                                                *provider, {}, stop);
                        break;
                    case GenerationJob::Kind::regeneration:
                        keepMediaChoices(*backend->edit, id, job.includeVideo, job.includeAudio);
                        out.generated = backend->regenerate->execute(id, job.level, *provider, model,
                                                                     job.conceptIcons, job.board, {}, stop);
                        break;
                    case GenerationJob::Kind::quote:
                        out.generated =
                            backend->quoteExpand->execute(id, job.quote, job.level, *provider, job.graphId,
                                                          model, job.conceptIcons, {}, stop);
                        break;
                }
            } catch (...) {  // handed to the GUI thread with the outcome
                out.error = std::current_exception();
                if (isCancellation(out.error)) return out;
            }
            // The concept as stored now, for the panel after a success or a failure.
            out.snapshot = backend->read->read(id);
            return out;
        },
        [this, job](TaskResult<GenerationOutcome> result) {
            finishGeneration(job, outcomeOf(std::move(result)));
        });
}

// ---- ending ------------------------------------------------------------------------------------

void NodeDetailViewModel::finishGeneration(const GenerationJob& job, GenerationOutcome out) {
    const bool quote = job.kind == GenerationJob::Kind::quote;
    if (out.error && isCancellation(out.error)) {
        setGenerating(false);
        setStreamingExplanation(std::nullopt);
        setErrorMessage(std::nullopt);
    } else if (out.error) {
        finishContentGeneration(out.error);
        if (out.snapshot) applySnapshot(*out.snapshot);
    } else {
        // The written concept shows only while it is still the loaded one.
        if (!quote && out.generated && selected_->nodeId() == out.generated->id) {
            setNode(out.generated);
            setContent(out.generated->content);
            if (job.kind == GenerationJob::Kind::regeneration) setContentStale(false);
            setChildrenStale(false);
        }
        if (out.snapshot) applySnapshot(*out.snapshot);
        if (!quote && out.generated) startMediaFollowUps(job, *out.generated);
        finishContentGeneration(nullptr);
        refreshCost();
        emit nodesChanged();
        if (quote && out.generated) emit selectNodeRequested(out.generated->id);
    }
    if (!quote) selected_->setGeneratingFromPopup(false);
}

void NodeDetailViewModel::finishContentGeneration(const std::exception_ptr& error) {
    setGenerating(false);
    setStreamingExplanation(std::nullopt);
    if (error) setErrorMessage(userMessage(error));
}

// ---- cost --------------------------------------------------------------------------------------

std::string NodeDetailViewModel::costWarningText(double sessionCostUsd) {
    char amount[64];
    // Locale-free: always a full stop before the cents.
    const auto end =
        std::to_chars(amount, amount + sizeof amount, sessionCostUsd, std::chars_format::fixed, 2).ptr;
    return "Session AI cost has reached $" + std::string(amount, end) + " \u2014 your warning threshold.";
}

void NodeDetailViewModel::refreshCost() {
    if (!deps_.tokens) return;
    const std::optional<TokenUsageInfo> last = deps_.tokens->lastEntry();
    assign(lastCostUsd_, last ? std::optional<double>(last->costUsd) : std::nullopt,
           &NodeDetailViewModel::lastCostUsdChanged);
    const double threshold = deps_.costThreshold ? deps_.costThreshold() : 0.0;
    if (!(threshold > 0)) return;  // 0 or less (or not a number) turns the warning off
    const std::vector<TokenUsageInfo> entries = deps_.tokens->entries();
    const double total = std::accumulate(entries.begin(), entries.end(), 0.0,
                                         [](double sum, const TokenUsageInfo& e) { return sum + e.costUsd; });
    // A warning on show keeps its amount until dismissed.
    if (total >= threshold && !costWarning_)
        assign(costWarning_, std::optional<std::string>(costWarningText(total)),
               &NodeDetailViewModel::costWarningChanged);
}

void NodeDetailViewModel::dismissCostWarning() {
    assign(costWarning_, std::optional<std::string>{}, &NodeDetailViewModel::costWarningChanged);
}

// ---- media follow-ups --------------------------------------------------------------------------

void NodeDetailViewModel::startMediaFollowUps(const GenerationJob& job, const NodeInfo& generated) {
    if (deps_.makeMedia)
        deps_.makeMedia(generated, job.kind == GenerationJob::Kind::expansion, job.includeVideo,
                        job.includeAudio, job.board);
}

}  // namespace kelvra
