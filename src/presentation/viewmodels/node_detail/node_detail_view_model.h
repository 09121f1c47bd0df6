#pragma once

// The model of the concept selected on the canvas (the SelectedConcept it answers): the views
// that show or change that concept read this state and call these operations. Lives on the GUI
// thread; store reads, AI work and media work run on the task pool and come back queued.
//
// How it stays correct while work overlaps:
// - Everything shown belongs to the selection's concept (`nodeId`). A read of a concept's data is
//   applied only while that concept is still the selected one, and of two reads of it only the one
//   begun later; a load is also dropped once a newer load began (the selection keeps the marks).
//   So a slow read of a concept the user left never lands on another.
// - Content generations (expand, regenerate, quote expansion) each run on their own; the newest
//   is the active one, which stop() (the selection's, asked by every load and every chat send)
//   cancels together with a running quiz generation. An older generation runs on to its end.
//   The chat about the concept is a model of its own (ConceptChatModel).
// - The media a generation asked for is made by the concept's media model (ConceptMediaModel),
//   through the `makeMedia` dependency.
//
// Every property notifies through its own signal, and only when its value changes (a change of
// a field of `node` always notifies). The operations of each concern live in their own source
// file of this class.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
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

#include "domain/entities/chat_message.h"
#include "domain/entities/enums.h"
#include "domain/entities/media_generation.h"
#include "domain/entities/node_info.h"
#include "domain/entities/node_version_info.h"
#include "domain/entities/quiz.h"
#include "domain/generation/expansion_throttle.h"
#include "domain/generation/skill.h"
#include "domain/usecases/node_snapshot.h"
#include "presentation/tasks/task_group.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "presentation/viewmodels/node_detail/node_detail_dependencies.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"

namespace kelvra {

class ShellTimer;
class ProgressRelay;

class NodeDetailViewModel : public QObject {
    Q_OBJECT

public:
    // The text of an error that is neither a refused node operation nor an AI failure.
    static constexpr const char* kGenericFailureText = kConceptFailureText;

    explicit NodeDetailViewModel(NodeDetailDependencies dependencies, QObject* parent = nullptr);
    // Drops every delivery still under way and asks the work to stop; waits for nothing.
    ~NodeDetailViewModel() override;

    // ---- loading ------------------------------------------------------------------------------

    // The selection this model shows; its loads are answered by `load`.
    SelectedConcept& selection() const { return *selected_; }
    // Shows a concept (or empties the model for none), through the selection's `load`: stops the
    // running work, resets the
    // concept's marks, reads everything shown of it and whether skills are
    // installed, and sets the generation flags. What was shown of another concept is emptied at
    // once. A concept that cannot be read empties the model. Never shows a message.
    void load(std::optional<Uuid> nodeId);
    // Reads the concept's data again; applied only while it is the loaded concept.
    void reloadSnapshot(const Uuid& nodeId);
    // Empties the concept state (the draft texts of the views, the tab, the level, the cost and
    // media state, the flags of the skills pop-up and running work are kept).
    void clear();
    // Stops the concept's running work (the selection's `stopWork`): the active generation, the
    // chat exchange and the quiz generation. Each clears its own busy state when it ends.
    void stop();
    // Reads the session's AI cost again (after paid work, here or in the chat) and shows the
    // cost warning once the total reaches the threshold.
    void refreshCost();
    // Banner text of an error: a refused node operation's or an AI failure's own text, else
    // kGenericFailureText. Empty for no error and for a cancellation.
    static std::string userMessage(const std::exception_ptr& error);

    // ---- generation ---------------------------------------------------------------------------

    // Grows the loaded concept's children with the AI, optionally followed by its video and
    // narration. Records "node_expanded" on every call. Refused (false) without a concept or
    // within 0.5 s of any expansion or 2 s of this concept's last one; then nothing changes but
    // the pop-up's generating flag, which is reset so the pop-up does not stay busy.
    bool expand(std::vector<Skill> extraSkills, bool includeVideo, bool includeAudio);
    // Writes a new explanation (and children) for the loaded concept. A missing choice takes the
    // media choice stored on the concept.
    void regenerate(std::optional<bool> includeVideo = std::nullopt,
                    std::optional<bool> includeAudio = std::nullopt);
    // Makes a concept from a passage quoted from the explanation, then selects it. Nothing
    // without a concept or a board.
    void expandQuote(const std::string& quote);
    // The level a generation uses: the board's own level when it has one (which then also
    // becomes `expansionLevel`), else `expansionLevel`.
    ExpansionLevel effectiveExpansionLevel(const std::optional<BoardConfig>& boardConfig);
    void dismissCostWarning();
    // The cost warning text for a session total.
    static std::string costWarningText(double sessionCostUsd);

    // ---- state --------------------------------------------------------------------------------

    // The selection's concept and record (they notify through the selection).
    const std::optional<Uuid>& nodeId() const { return selected_->nodeId(); }
    const std::optional<NodeInfo>& node() const { return selected_->node(); }
    const std::optional<std::string>& content() const { return selected_->content(); }
    const std::vector<NodeInfo>& children() const { return selected_->children(); }
    const std::vector<BreadcrumbSegment>& breadcrumb() const { return breadcrumb_; }
    DetailTab selectedTab() const { return selectedTab_; }
    ExpansionLevel expansionLevel() const { return expansionLevel_; }
    const std::optional<std::string>& streamingExplanation() const { return streamingExplanation_; }
    bool isGenerating() const { return generating_; }
    const std::optional<std::string>& errorMessage() const { return selected_->errorMessage(); }
    const std::optional<double>& lastCostUsd() const { return lastCostUsd_; }
    const std::optional<std::string>& costWarning() const { return costWarning_; }
    const std::string& titleDraft() const { return titleDraft_; }
    bool contentStale() const { return selected_->contentStale(); }
    bool childrenStale() const { return selected_->childrenStale(); }

    // Set by the views.
    void setSelectedTab(DetailTab tab);
    void setExpansionLevel(ExpansionLevel level);
    void setTitleDraft(std::string text);

signals:
    void contentChanged();
    void childrenChanged();
    void breadcrumbChanged();
    void selectedTabChanged();
    void expansionLevelChanged();
    void streamingExplanationChanged();
    void generatingChanged();
    void errorMessageChanged();
    void lastCostUsdChanged();
    void costWarningChanged();
    void titleDraftChanged();
    void contentStaleChanged();
    void childrenStaleChanged();

    // To the canvas: nodes of the board changed (reload it).
    void nodesChanged();
    // To the canvas: select this concept (none: nothing).
    void selectNodeRequested(std::optional<kelvra::Uuid> nodeId);

private:
    // What the work on the pool may hold: stores, use cases and services, never the model.
    struct Backend;
    // One generation under way.
    struct Run;
    // A content generation's inputs, gathered on the GUI thread when it starts.
    struct GenerationJob;
    struct GenerationOutcome;

    // Starts `work` on the pool in a run of its own; `done` gets its result on the GUI thread
    // unless the model is destroyed first. The work's stop token fires on cancelRun(id) and on
    // destruction; cancelRun still delivers.
    template <class Work, class Done>
    std::uint64_t startRun(Work work, Done done);
    void cancelRun(std::uint64_t id);

    // Hands a snapshot to every model of the concept when it is of the loaded concept and no
    // later read of it was applied yet. Whether it was.
    bool applySnapshot(const NodeSnapshot& snapshot);
    // This model's part of an accepted read; a read without a node empties the model.
    void showSnapshot(const NodeSnapshot& snapshot);
    // Answers the selection's load requests.
    void answerLoad(std::optional<Uuid> nodeId);
    // Cancels this model's running work (the active generation).
    void stopOwnWork();
    // Empties what is shown of the concept itself (node, texts, lists, path); flags and
    // messages stay.
    void dropConceptData();
    enum class Usage { nodeExpanded };
    // Records a usage event on the pool; nothing comes back.
    void logUsage(Usage event);

    // Generation.
    void startGeneration(GenerationJob job);
    void finishGeneration(const GenerationJob& job, GenerationOutcome outcome);
    void finishContentGeneration(const std::exception_ptr& error);
    // Asks for the media the generation wanted (`makeMedia`).
    void startMediaFollowUps(const GenerationJob& job, const NodeInfo& generated);

    template <class T, class U>
    void assign(T& field, U&& value, void (NodeDetailViewModel::*changed)()) {
        if (field == value) return;
        field = std::forward<U>(value);
        emit(this->*changed)();
    }
    void setNodeId(std::optional<Uuid> id) { selected_->setNodeId(std::move(id)); }
    void setNode(std::optional<NodeInfo> node) { selected_->setNode(std::move(node)); }
    void setContent(std::optional<std::string> text) { selected_->setContent(std::move(text)); }
    void setStreamingExplanation(std::optional<std::string> text) {
        assign(streamingExplanation_, std::move(text), &NodeDetailViewModel::streamingExplanationChanged);
    }
    void setGenerating(bool on) { assign(generating_, on, &NodeDetailViewModel::generatingChanged); }
    void setErrorMessage(std::optional<std::string> text) { selected_->setErrorMessage(std::move(text)); }
    void setContentStale(bool on) { selected_->setContentStale(on); }
    void setChildrenStale(bool on) { selected_->setChildrenStale(on); }

    NodeDetailDependencies deps_;
    std::shared_ptr<const Backend> backend_;
    TimeSource* time_;
    QThreadPool* pool_;
    std::shared_ptr<ProgressRelay> relay_;
    ExpansionThrottle throttle_;

    TaskSlot load_;         // load(): the concept's data and skill count
    TaskSlot reload_;       // reloadSnapshot() called on its own
    TaskSlot skillSearch_;  // skills(matching:)
    TaskSlot usage_;        // usage events (each runs to its end; nothing comes back)

    SelectedConcept* selected_;
    std::unique_ptr<SelectedConcept> ownSelected_;  // when none is given
    std::map<std::uint64_t, std::unique_ptr<Run>> runs_;
    std::uint64_t nextRun_ = 0;
    std::uint64_t activeRun_ = 0;  // the active generation; 0: none

    std::vector<BreadcrumbSegment> breadcrumb_;
    DetailTab selectedTab_ = DetailTab::concept_;
    ExpansionLevel expansionLevel_ = ExpansionLevel::beginner;
    std::optional<std::string> streamingExplanation_;
    bool generating_ = false;
    std::optional<double> lastCostUsd_;
    std::optional<std::string> costWarning_;
    std::string titleDraft_;
};

// Runs of the model: each has a slot of its own (so runs do not supersede each other) and a stop
// of its own that the model can request without dropping the delivery.
struct NodeDetailViewModel::Run {
    explicit Run(QThreadPool* pool) : slot(pool) {}
    TaskSlot slot;
    std::stop_source stop;
};

template <class Work, class Done>
std::uint64_t NodeDetailViewModel::startRun(Work work, Done done) {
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
