#pragma once

// The generations of the selected concept's text: expanding it (new children), regenerating its
// explanation, and making a new concept from a quoted passage; the expansion level they use, the
// session's AI cost and its warning. Lives on the GUI thread; the AI work runs on the pool.
//
// Generations each run on their own; the newest is the active one, which the selection's
// `stopWork` (asked by every load and every chat send, and by the Stop buttons) cancels. An older
// generation runs on to its end. A generation that ends asks the selection to read the concept
// again and the canvas to reload its board; the media it asked for is announced through
// `mediaRequested` (the concept's media model makes it).
//
// Every property notifies through its own signal, and only when its value changes.

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "domain/entities/app_settings.h"
#include "domain/entities/board_config.h"
#include "domain/entities/enums.h"
#include "domain/entities/node_info.h"
#include "domain/generation/expansion_throttle.h"
#include "domain/generation/skill.h"
#include "presentation/tasks/task_slot.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class AIProvider;
class UsageEventLog;
class EditNodeUseCase;
class ExpandNodeUseCase;
class QuoteExpandUseCase;
class RegenerateNodeUseCase;
class SelectedConcept;
class TimeSource;
class TokenTracker;

// The board on the canvas as a generation sees it.
struct CanvasBoard {
    std::optional<Uuid> id;             // none: no board is open
    std::optional<BoardConfig> config;  // none: the board has no configuration
};

struct ConceptGenerationDependencies {
    std::shared_ptr<const ExpandNodeUseCase> expand;
    std::shared_ptr<const RegenerateNodeUseCase> regenerate;
    std::shared_ptr<const QuoteExpandUseCase> quoteExpand;
    // Keeps the media choices of an expansion or regeneration on the concept; none: not kept.
    std::shared_ptr<const EditNodeUseCase> edit;
    std::shared_ptr<TokenTracker> tokens;      // none: no cost is shown
    std::shared_ptr<UsageEventLog> analytics;  // none: nothing is recorded
    // Runs on a worker thread (it may read the keyring); a missing provider fails the generation.
    std::function<std::shared_ptr<AIProvider>()> provider;
    // Read on the GUI thread when a generation starts; empty: no board.
    std::function<CanvasBoard()> board;
    // The stored settings as they are now (the chosen model, concept icons, the cost threshold);
    // empty: the defaults.
    std::function<AppSettings()> settings;
    // The throttle's clock and the pool; none: the system clock and the global pool.
    TimeSource* time = nullptr;
    QThreadPool* pool = nullptr;
};

class ConceptGenerationModel : public QObject {
    Q_OBJECT

public:
    // `selection` must outlive the model.
    ConceptGenerationModel(SelectedConcept& selection, ConceptGenerationDependencies dependencies,
                           QObject* parent = nullptr);
    // Drops every delivery still under way and asks the work to stop; waits for nothing.
    ~ConceptGenerationModel() override;

    // Grows the selected concept's children with the AI, optionally followed by its video and
    // narration. Records "node_expanded" on every call. Refused (false) without a concept or
    // within 0.5 s of any expansion or 2 s of this concept's last one; then nothing changes but
    // the pop-up's generating flag, which is reset so the pop-up does not stay busy.
    bool expand(std::vector<Skill> extraSkills, bool includeVideo, bool includeAudio);
    // The canvas's generate pop-up: its level becomes the model's, the pop-up shows the
    // generation as its own until it ends, and the concept is expanded with its skills and media.
    bool expandFromPopup(std::vector<Skill> skills, ExpansionLevel level, bool includeVideo,
                         bool includeAudio);
    // Writes a new explanation (and children) for the selected concept. A missing choice takes
    // the media choice stored on the concept.
    void regenerate(std::optional<bool> includeVideo = std::nullopt,
                    std::optional<bool> includeAudio = std::nullopt);
    // Makes a concept from a passage quoted from the explanation, then asks the canvas to select
    // it. Nothing without a concept or a board.
    void expandQuote(const std::string& quote);

    // The level a generation uses: the board's own level when it has one (which then also
    // becomes `expansionLevel`), else `expansionLevel`.
    ExpansionLevel effectiveExpansionLevel(const std::optional<BoardConfig>& boardConfig);
    ExpansionLevel expansionLevel() const { return expansionLevel_; }
    void setExpansionLevel(ExpansionLevel level);

    const std::optional<std::string>& streamingExplanation() const { return streamingExplanation_; }
    bool isGenerating() const { return generating_; }

    // Reads the session's AI cost again (after paid work, here or in the chat) and shows the
    // cost warning once the total reaches the threshold.
    void refreshCost();
    const std::optional<double>& lastCostUsd() const { return lastCostUsd_; }
    const std::optional<std::string>& costWarning() const { return costWarning_; }
    void dismissCostWarning();
    // The cost warning text for a session total.
    static std::string costWarningText(double sessionCostUsd);

signals:
    void expansionLevelChanged();
    void streamingExplanationChanged();
    void generatingChanged();
    void lastCostUsdChanged();
    void costWarningChanged();
    // To the canvas: nodes of the board changed (reload it).
    void nodesChanged();
    // To the canvas: select this concept.
    void selectNodeRequested(std::optional<kelvra::Uuid> nodeId);
    // A generation of `generated` ended that asked for media (see
    // ConceptMediaModel::makeAfterGeneration, which answers it); unanswered, no media is made.
    void mediaRequested(const kelvra::NodeInfo& generated, bool afterExpansion, bool includeVideo,
                        bool includeAudio, const std::optional<kelvra::BoardConfig>& board);

private:
    // One generation under way: a slot of its own (so generations do not supersede each other)
    // and a stop of its own that the model can request without dropping the delivery.
    struct Run {
        explicit Run(QThreadPool* pool) : slot(pool) {}
        TaskSlot slot;
        std::stop_source stop;
    };
    // A generation's inputs, gathered on the GUI thread when it starts, and what it handed back.
    struct Job;
    struct Outcome;

    // Starts `work` on the pool in a run of its own; `done` gets its result on the GUI thread
    // unless the model is destroyed first. The work's stop token fires on cancelRun(id) and on
    // destruction; cancelRun still delivers.
    template <class Work, class Done>
    std::uint64_t startRun(Work work, Done done);
    void cancelRun(std::uint64_t id);
    // Cancels the active generation (the selection's stop and loads).
    void stopActive();
    // Records "node_expanded" on the pool; nothing comes back.
    void logExpansion();

    void start(Job job);
    void finish(const Job& job, Outcome outcome);
    // Ends the busy state; a failure shows its text in the selection's banner.
    void endBusy(const std::exception_ptr& error);

    template <class T, class U>
    void assign(T& field, U&& value, void (ConceptGenerationModel::*changed)()) {
        if (field == value) return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }
    void setGenerating(bool on) { assign(generating_, on, &ConceptGenerationModel::generatingChanged); }
    void setStreamingExplanation(std::optional<std::string> text) {
        assign(streamingExplanation_, std::move(text), &ConceptGenerationModel::streamingExplanationChanged);
    }

    SelectedConcept& selection_;
    ConceptGenerationDependencies deps_;
    TimeSource* time_;
    QThreadPool* pool_;
    ExpansionThrottle throttle_;
    TaskSlot usage_;  // usage events (each runs to its end; nothing comes back)
    std::map<std::uint64_t, std::unique_ptr<Run>> runs_;
    std::uint64_t nextRun_ = 0;
    std::uint64_t activeRun_ = 0;  // the active generation; 0: none

    ExpansionLevel expansionLevel_ = ExpansionLevel::beginner;
    std::optional<std::string> streamingExplanation_;
    bool generating_ = false;
    std::optional<double> lastCostUsd_;
    std::optional<std::string> costWarning_;
};

template <class Work, class Done>
std::uint64_t ConceptGenerationModel::startRun(Work work, Done done) {
    using T = std::invoke_result_t<Work&, std::stop_token>;
    const std::uint64_t id = ++nextRun_;
    auto run = std::make_unique<Run>(pool_);
    run->slot.start(
        this,
        [work = std::move(work), runStop = run->stop.get_token()](std::stop_token slotStop) mutable {
            // Either stop ends the work: the model's own (cancelRun) or the slot's (destruction).
            std::stop_source either;
            std::stop_callback bySlot(slotStop, [&either] { either.request_stop(); });
            std::stop_callback byModel(runStop, [&either] { either.request_stop(); });
            return work(either.get_token());
        },
        [this, id, done = std::move(done)](TaskResult<T> result) mutable {
            runs_.erase(id);  // the slot goes; its delivery (this call) is already under way
            done(std::move(result));
        });
    runs_.emplace(id, std::move(run));
    return id;
}

}  // namespace kelvra
