#include "presentation/viewmodels/node_detail/concept_generation_model.h"

#include <QThreadPool>
#include <charconv>
#include <numeric>
#include <stdexcept>

#include "domain/entities/generation_error.h"
#include "domain/generation/model_selection.h"
#include "domain/generation/token_tracker.h"
#include "domain/repositories/usage_event_log.h"
#include "domain/usecases/edit_node_use_case.h"
#include "domain/usecases/expand_node_use_case.h"
#include "domain/usecases/quote_expand_use_case.h"
#include "domain/usecases/regenerate_node_use_case.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "shared/task.h"

namespace kelvra {

struct ConceptGenerationModel::Job {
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

struct ConceptGenerationModel::Outcome {
    std::exception_ptr error;
    // The concept as the use case wrote it; for a quote, the new concept.
    std::optional<NodeInfo> generated;
};

namespace {

// The media choices of an expansion or regeneration are kept on the concept, so a later
// regeneration without choices repeats them. A failure to store them does not stop the
// generation.
void keepMediaChoices(const EditNodeUseCase* edit, const Uuid& nodeId, bool video, bool audio) {
    if (!edit) return;
    try {
        edit->keepMediaChoices(nodeId, video, audio);
    } catch (...) {  // the choices are a convenience for later; the generation goes on
    }
}

}  // namespace

ConceptGenerationModel::ConceptGenerationModel(SelectedConcept& selection,
                                               ConceptGenerationDependencies dependencies, QObject* parent)
    : QObject(parent),
      selection_(selection),
      deps_(std::move(dependencies)),
      time_(deps_.time ? deps_.time : &SystemTimeSource::shared()),
      pool_(deps_.pool ? deps_.pool : QThreadPool::globalInstance()),
      throttle_([time = time_] { return time->now(); }),
      usage_(pool_) {
    // Every load stops the active generation; whatever still runs clears the busy state when it
    // ends, and nothing of it shows on another concept.
    connect(&selection_, &SelectedConcept::loadRequested, this, [this] {
        stopActive();
        setGenerating(false);
        setStreamingExplanation(std::nullopt);
    });
    connect(&selection_, &SelectedConcept::stopRequested, this, &ConceptGenerationModel::stopActive);
    connect(&selection_, &SelectedConcept::nodeIdChanged, this, [this] {
        if (selection_.nodeId()) return;
        setGenerating(false);
        setStreamingExplanation(std::nullopt);
    });
}

ConceptGenerationModel::~ConceptGenerationModel() = default;

// ---- runs --------------------------------------------------------------------------------------

void ConceptGenerationModel::cancelRun(std::uint64_t id) {
    if (auto it = runs_.find(id); it != runs_.end()) it->second->stop.request_stop();
}

void ConceptGenerationModel::stopActive() {
    if (activeRun_) cancelRun(std::exchange(activeRun_, 0));
}

void ConceptGenerationModel::logExpansion() {
    if (!deps_.analytics) return;
    // A newer event supersedes only the (empty) delivery: every logging runs to its end.
    usage_.start(
        this,
        [analytics = deps_.analytics](std::stop_token) { analytics->log(AnalyticsEvent::nodeExpanded); },
        [](TaskResult<void>) {});
}

// ---- starting ----------------------------------------------------------------------------------

bool ConceptGenerationModel::expandFromPopup(std::vector<Skill> skills, ExpansionLevel level,
                                             bool includeVideo, bool includeAudio) {
    setExpansionLevel(level);
    selection_.setGeneratingFromPopup(true);
    return expand(std::move(skills), includeVideo, includeAudio);
}

bool ConceptGenerationModel::expand(std::vector<Skill> extraSkills, bool includeVideo, bool includeAudio) {
    logExpansion();
    const std::optional<Uuid> nodeId = selection_.nodeId();
    if (!nodeId || !throttle_.canExpand(*nodeId)) {
        // Nothing starts, so nothing would ever end the pop-up's generating state.
        selection_.setGeneratingFromPopup(false);
        return false;
    }
    throttle_.recordExpansion(*nodeId);
    selection_.setAwaitingGenerate(false);
    selection_.setErrorMessage(std::nullopt);
    setGenerating(true);

    Job job;
    job.kind = Job::Kind::expansion;
    job.nodeId = nodeId;
    job.extraSkills = std::move(extraSkills);
    job.includeVideo = includeVideo;
    job.includeAudio = includeAudio;
    start(std::move(job));
    return true;
}

void ConceptGenerationModel::regenerate(std::optional<bool> includeVideo, std::optional<bool> includeAudio) {
    const std::optional<NodeInfo>& node = selection_.node();
    Job job;
    job.kind = Job::Kind::regeneration;
    job.nodeId = selection_.nodeId();
    job.includeVideo = includeVideo.value_or(node && node->wantVideo);
    job.includeAudio = includeAudio.value_or(node && node->wantAudio);
    selection_.setErrorMessage(std::nullopt);
    setGenerating(true);
    start(std::move(job));
}

void ConceptGenerationModel::expandQuote(const std::string& quote) {
    if (!selection_.nodeId()) return;
    const std::optional<Uuid> graphId = deps_.board ? deps_.board().id : std::nullopt;
    if (!graphId) return;
    selection_.setErrorMessage(std::nullopt);
    setGenerating(true);

    Job job;
    job.kind = Job::Kind::quote;
    job.nodeId = selection_.nodeId();
    job.quote = quote;  // untrimmed: the use case trims and refuses a blank quote
    job.graphId = *graphId;
    start(std::move(job));
}

ExpansionLevel ConceptGenerationModel::effectiveExpansionLevel(
    const std::optional<BoardConfig>& boardConfig) {
    if (boardConfig && boardConfig->expansionMode) setExpansionLevel(*boardConfig->expansionMode);
    return expansionLevel_;
}

void ConceptGenerationModel::setExpansionLevel(ExpansionLevel level) {
    assign(expansionLevel_, level, &ConceptGenerationModel::expansionLevelChanged);
}

void ConceptGenerationModel::start(Job job) {
    // The live context as it is now. The board's configuration goes to the use case with the job
    // (a quote expansion reads its board's own); nothing process-wide is set.
    job.board = deps_.board ? deps_.board().config : std::nullopt;
    job.level = effectiveExpansionLevel(job.board);
    const AppSettings settings = deps_.settings ? deps_.settings() : AppSettings{};
    job.modelId = settings.selectedModelId;
    job.conceptIcons = settings.conceptIconsEnabled;

    // The newest generation becomes the active one; an older one runs on to its end.
    activeRun_ = startRun(
        [deps = deps_, job](std::stop_token stop) {
            Outcome out;
            if (!job.nodeId) return out;  // nothing to work on: the generation ends at once
            const Uuid id = *job.nodeId;
            try {
                const std::shared_ptr<AIProvider> provider = deps.provider ? deps.provider() : nullptr;
                if (!provider) throw std::logic_error("no AI provider is wired to the concept's generations");
                const std::string model = ModelSelection::effectiveModel(*provider, job.modelId);
                const std::optional<std::string> book = job.board ? job.board->knowledgeBookId : std::nullopt;
                switch (job.kind) {
                    case Job::Kind::expansion:
                        keepMediaChoices(deps.edit.get(), id, job.includeVideo, job.includeAudio);
                        out.generated = deps.expand->expand({.nodeId = id,
                                                             .expansionLevel = job.level,
                                                             .extraSkills = job.extraSkills,
                                                             .model = model,
                                                             .conceptIconsEnabled = job.conceptIcons,
                                                             .groundedBookId = book,
                                                             .boardConfig = job.board},
                                                            *provider, {}, stop);
                        break;
                    case Job::Kind::regeneration:
                        keepMediaChoices(deps.edit.get(), id, job.includeVideo, job.includeAudio);
                        out.generated = deps.regenerate->execute(id, job.level, *provider, model,
                                                                 job.conceptIcons, job.board, {}, stop);
                        break;
                    case Job::Kind::quote:
                        out.generated =
                            deps.quoteExpand->execute(id, job.quote, job.level, *provider, job.graphId, model,
                                                      job.conceptIcons, {}, stop);
                        break;
                }
            } catch (...) {  // handed to the GUI thread with the outcome
                out.error = std::current_exception();
            }
            return out;
        },
        [this, job](TaskResult<Outcome> result) {
            Outcome out;
            if (result.ok())
                out = std::move(result).value();
            else
                out.error = result.error();
            finish(job, std::move(out));
        });
}

// ---- ending ------------------------------------------------------------------------------------

void ConceptGenerationModel::finish(const Job& job, Outcome out) {
    const bool quote = job.kind == Job::Kind::quote;
    if (out.error && isCancellation(out.error)) {
        setGenerating(false);
        setStreamingExplanation(std::nullopt);
        selection_.setErrorMessage(std::nullopt);
    } else if (out.error) {
        endBusy(out.error);
        // The concept as stored now, for the panel.
        if (job.nodeId) selection_.reread(*job.nodeId);
    } else {
        // The written concept shows only while it is still the selected one.
        if (!quote && out.generated && selection_.nodeId() == out.generated->id) {
            selection_.setNode(out.generated);
            selection_.setContent(out.generated->content);
            // An expansion renews the children, a regeneration the explanation as well.
            selection_.setStale(job.kind != Job::Kind::regeneration && selection_.contentStale(), false);
        }
        if (job.nodeId) selection_.reread(*job.nodeId);
        if (!quote && out.generated)
            emit mediaRequested(*out.generated, job.kind == Job::Kind::expansion, job.includeVideo,
                                job.includeAudio, job.board);
        endBusy(nullptr);
        refreshCost();
        emit nodesChanged();
        if (quote && out.generated) emit selectNodeRequested(out.generated->id);
    }
    if (!quote) selection_.setGeneratingFromPopup(false);
}

void ConceptGenerationModel::endBusy(const std::exception_ptr& error) {
    setGenerating(false);
    setStreamingExplanation(std::nullopt);
    if (error) selection_.setErrorMessage(conceptFailureText(error));
}

// ---- cost --------------------------------------------------------------------------------------

std::string ConceptGenerationModel::costWarningText(double sessionCostUsd) {
    char amount[64];
    // Locale-free: always a full stop before the cents.
    const auto end =
        std::to_chars(amount, amount + sizeof amount, sessionCostUsd, std::chars_format::fixed, 2).ptr;
    return "Session AI cost has reached $" + std::string(amount, end) + " \u2014 your warning threshold.";
}

void ConceptGenerationModel::refreshCost() {
    if (!deps_.tokens) return;
    const std::optional<TokenUsageInfo> last = deps_.tokens->lastEntry();
    assign(lastCostUsd_, last ? std::optional<double>(last->costUsd) : std::nullopt,
           &ConceptGenerationModel::lastCostUsdChanged);
    const double threshold = deps_.settings ? deps_.settings().costWarningThreshold : 0.0;
    if (!(threshold > 0)) return;  // 0 or less (or not a number) turns the warning off
    const std::vector<TokenUsageInfo> entries = deps_.tokens->entries();
    const double total = std::accumulate(entries.begin(), entries.end(), 0.0,
                                         [](double sum, const TokenUsageInfo& e) { return sum + e.costUsd; });
    // A warning on show keeps its amount until dismissed.
    if (total >= threshold && !costWarning_)
        assign(costWarning_, std::optional<std::string>(costWarningText(total)),
               &ConceptGenerationModel::costWarningChanged);
}

void ConceptGenerationModel::dismissCostWarning() {
    assign(costWarning_, std::optional<std::string>{}, &ConceptGenerationModel::costWarningChanged);
}

}  // namespace kelvra
