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
// - Edits of the concept's structure and texts run each on its own and report when they end; one
//   that acts on the loaded concept changes what is shown only if that concept is still the
//   loaded one then. An edit that could not be stored is never shown as stored: its message shows
//   in `errorMessage` and nothing else changes.
// - The timed undos (a deletion, 30 s; a rename, 10 s) keep only the latest record; its window
//   ends by its own timer, which never touches a newer record.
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
    static constexpr std::chrono::seconds kDeleteUndoWindow{30};
    static constexpr std::chrono::seconds kRenameUndoWindow{10};
    // The pause in typing after which a note is saved.
    static constexpr std::chrono::milliseconds kNoteSaveDelay{500};
    // A rename whose old and new titles (lower-cased) are less alike than this marks the
    // explanation and the children as possibly stale.
    static constexpr double kStalenessThreshold = 0.6;
    static constexpr std::int64_t kQuizQuestionCount = 5;

    // The deletion that can still be undone, as the undo toast reads it.
    struct DeleteUndo {
        std::optional<Uuid> parentId;  // the parent of the deleted concept
        Uuid restoredId;               // the deleted concept; selected again after an undo
        TimePoint expiresAt;
        friend bool operator==(const DeleteUndo&, const DeleteUndo&) = default;
    };
    // The rename that can still be undone.
    struct RenameUndo {
        Uuid nodeId;
        std::string oldTitle;
        TimePoint expiresAt;
        friend bool operator==(const RenameUndo&, const RenameUndo&) = default;
    };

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
    // The question shown after the quiz was read again: back to the first when the index is past
    // the quiz's questions, else as it was (also without a quiz).
    static std::int64_t quizIndexAfterReload(std::int64_t index, const std::optional<QuizSet>& quiz);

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

    // ---- structure edits (of any concept of the board) ----------------------------------------

    // Deletes the concept with everything under it (records "node_deleted" on every call). On
    // success the deletion can be undone for 30 s (a newer deletion replaces it); when the loaded
    // concept was among the deleted, the model empties and the deleted concept's parent is
    // selected; the board reloads. A refusal or failure shows in `errorMessage` and changes
    // nothing else.
    void deleteNode(const Uuid& nodeId);
    // Puts the last deletion back while its window is open: every concept (parents first), its
    // chat turns, notes, versions and media files, all in one unit of store work, then selects
    // it. A second call finds nothing to undo. When anything cannot be written, nothing is put
    // back and the message shows.
    void undoDelete();
    // Adds a child typed by hand; `onResult` (GUI thread) gets none on success, else the refusal's
    // text. `errorMessage` is not touched.
    void addManualChild(const Uuid& parentId, const std::string& title,
                        std::function<void(std::optional<std::string>)> onResult = {});
    // The same under the loaded concept, with the outcome in `manualChildError`; nothing without
    // a concept.
    void addManualChild(const std::string& title);
    // Folds `sourceId` into `targetId`; when the source was loaded, the target is selected.
    void merge(const Uuid& sourceId, const Uuid& targetId);
    // Adds a copy of the concept beside it; the selection stays.
    void duplicate(const Uuid& nodeId);
    // Makes the concept the root of a board of its own, opens that board and selects it.
    void detach(const Uuid& nodeId);
    // Switches whether the concept belongs to the board's course. Silent; the board reloads.
    void toggleIncludeInCourse(const Uuid& nodeId);

    // ---- rename, content and flag -------------------------------------------------------------

    // Renames the concept to the trimmed title (nothing for a blank or unchanged title), keeping
    // the old title and explanation as a version, and arms a 10 s undo. When the concept is still
    // loaded at the end and the titles are less alike than the threshold, its explanation and
    // children are marked stale. A failed write shows its message; no undo is armed and the
    // title field keeps the typed text.
    void rename(const Uuid& nodeId, const std::string& title);
    // Puts the title of the last rename back while its window is open; clears the stale marks.
    void undoRename();
    // Replaces the loaded concept's explanation by the trimmed text (nothing for a blank or
    // unchanged one), keeping a version first. A failed write shows its message and `content`
    // stays as it was.
    void updateContent(const std::string& text);
    // Flags the concept as incorrect, or unflags it (it is then `expanded`).
    void toggleFlag(const Uuid& nodeId);

    // ---- notes and versions -------------------------------------------------------------------

    // The Notes tab's editor changed: the draft is saved for the loaded concept once typing has
    // paused for 0.5 s (a blank draft deletes the note). A save still waiting when another
    // concept is loaded, the model is emptied or destroyed is written at once, for the concept
    // it was typed for. A failed save shows its message and `notes` keeps the stored text.
    void updateNote(std::string text);
    // Pins or unpins a version, then reads the loaded concept's versions again.
    void setVersionPinned(const NodeVersionInfo& version, bool pinned);
    // Puts a version's title and explanation back on the loaded concept, then reads it again.
    void restoreVersion(const NodeVersionInfo& version);

    // ---- quiz ---------------------------------------------------------------------------------

    // Writes a new quiz of five questions for the loaded concept (only an expanded or flagged
    // one; not while one is being written). The quiz on show stays until the new one arrives; a
    // failure keeps it and shows `quizError`. A quiz that arrives when another concept is loaded
    // is not shown.
    void generateQuiz();
    // Records the first choice for a question and saves the answers; any other call changes
    // nothing.
    void selectAnswer(std::int64_t question, std::int64_t option);
    // Empties every answer, shows the first question and saves.
    void replayQuiz();
    // Moves the question on show by `step`, within the quiz.
    void advanceQuiz(std::int64_t step);
    // "2/5", "✓5", "✓3·✗2"; none without a quiz or an answer.
    std::optional<std::string> quizBadge() const;

    // ---- state --------------------------------------------------------------------------------

    // The selection's concept and record (they notify through the selection).
    const std::optional<Uuid>& nodeId() const { return selected_->nodeId(); }
    const std::optional<NodeInfo>& node() const { return selected_->node(); }
    const std::optional<std::string>& content() const { return selected_->content(); }
    const std::vector<NodeInfo>& children() const { return selected_->children(); }
    const std::string& notes() const { return notes_; }
    const std::vector<NodeVersionInfo>& versions() const { return versions_; }
    const std::vector<BreadcrumbSegment>& breadcrumb() const { return breadcrumb_; }
    DetailTab selectedTab() const { return selectedTab_; }
    const std::string& noteDraft() const { return noteDraft_; }
    ExpansionLevel expansionLevel() const { return expansionLevel_; }
    const std::optional<std::string>& streamingExplanation() const { return streamingExplanation_; }
    bool isGenerating() const { return generating_; }
    const std::optional<std::string>& errorMessage() const { return selected_->errorMessage(); }
    const std::optional<double>& lastCostUsd() const { return lastCostUsd_; }
    const std::optional<std::string>& costWarning() const { return costWarning_; }
    const std::string& titleDraft() const { return titleDraft_; }
    bool contentStale() const { return selected_->contentStale(); }
    bool childrenStale() const { return selected_->childrenStale(); }
    const std::optional<std::string>& manualChildError() const { return manualChildError_; }
    const std::optional<QuizSet>& quizSet() const { return quizSet_; }
    std::int64_t quizIndex() const { return quizIndex_; }
    bool isGeneratingQuiz() const { return generatingQuiz_; }
    const std::optional<std::string>& quizError() const { return quizError_; }
    // The undo records the undo toast offers (a deletion first); each notifies when it changes.
    std::optional<DeleteUndo> pendingDeleteUndo() const;
    const std::optional<RenameUndo>& pendingRenameUndo() const { return renameUndo_; }
    // Whether quizzes are on in the settings now.
    bool quizzesEnabled() const;

    // Set by the views.
    void setSelectedTab(DetailTab tab);
    void setNoteDraft(std::string text);
    void setExpansionLevel(ExpansionLevel level);
    void setTitleDraft(std::string text);

signals:
    void contentChanged();
    void childrenChanged();
    void notesChanged();
    void versionsChanged();
    void breadcrumbChanged();
    void selectedTabChanged();
    void noteDraftChanged();
    void expansionLevelChanged();
    void streamingExplanationChanged();
    void generatingChanged();
    void errorMessageChanged();
    void lastCostUsdChanged();
    void costWarningChanged();
    void titleDraftChanged();
    void contentStaleChanged();
    void childrenStaleChanged();
    void manualChildErrorChanged();
    void quizSetChanged();
    void quizIndexChanged();
    void generatingQuizChanged();
    void quizErrorChanged();

    // To the canvas: nodes of the board changed (reload it).
    void nodesChanged();
    // To the canvas: this concept's stored record changed and the board's shape did not (a
    // rename or its undo); its card changes, the board is not read again.
    void nodeUpdated(const kelvra::NodeInfo& node);
    // To the canvas: select this concept (none: nothing).
    void selectNodeRequested(std::optional<kelvra::Uuid> nodeId);
    // To the main window: open this board as a tab and show it on the canvas.
    void openBoardRequested(kelvra::Uuid graphId);
    // To the undo toast.
    void pendingDeleteUndoChanged();
    void pendingRenameUndoChanged();

private:
    // What the work on the pool may hold: stores, use cases and services, never the model.
    struct Backend;
    // One generation, quiz generation or edit under way.
    struct Run;
    // A content generation's inputs, gathered on the GUI thread when it starts.
    struct GenerationJob;
    struct GenerationOutcome;
    // The deletion that can be undone: what it removed and the timer that ends its window.
    struct HeldDeletion;
    // A note save: the concept and the text, fixed when it was asked for.
    struct NoteSave {
        Uuid nodeId;
        std::string text;
    };
    // A note or quiz-answer write. They land in the order they were asked for, one at a time.
    struct StoreWrite {
        std::function<void()> work;                    // on the pool
        std::function<void(std::exception_ptr)> done;  // on the GUI thread, with the failure
    };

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
    // Cancels this model's running work (the active generation, the quiz generation).
    void stopOwnWork();
    // Empties what is shown of the concept itself (node, texts, lists, path, quiz); flags and
    // messages stay.
    void dropConceptData();
    enum class Usage { nodeExpanded, nodeDeleted };
    // Records a usage event on the pool; nothing comes back.
    void logUsage(Usage event);

    // Generation.
    void startGeneration(GenerationJob job);
    void finishGeneration(const GenerationJob& job, GenerationOutcome outcome);
    void finishContentGeneration(const std::exception_ptr& error);
    // Asks for the media the generation wanted (`makeMedia`).
    void startMediaFollowUps(const GenerationJob& job, const NodeInfo& generated);

    // Structure edits.
    void scheduleDeleteUndo(std::shared_ptr<HeldDeletion> held);
    // Drops the pending deletion record; its held media files go for good.
    void dropDeleteUndo();
    void finishDelete(const Uuid& nodeId, std::shared_ptr<HeldDeletion> held,
                      const std::exception_ptr& error);

    // Rename.
    void scheduleRenameUndo(const Uuid& nodeId, std::string oldTitle);
    void dropRenameUndo();

    // Notes: the waiting save is written now (nothing when none waits).
    void flushNoteSave();
    // Whether text typed for the concept's note is not stored yet (waiting, or being written).
    bool noteUnsaved(const Uuid& nodeId) const;
    void writeNote(NoteSave save);
    void enqueueWrite(StoreWrite write);
    void startNextWrite();

    // Quiz.
    void persistQuizAttempt();
    void setQuizSet(std::optional<QuizSet> quiz) {
        assign(quizSet_, std::move(quiz), &NodeDetailViewModel::quizSetChanged);
    }
    void setQuizIndex(std::int64_t index) {
        assign(quizIndex_, index, &NodeDetailViewModel::quizIndexChanged);
    }
    void setGeneratingQuiz(bool on) {
        assign(generatingQuiz_, on, &NodeDetailViewModel::generatingQuizChanged);
    }
    void setQuizError(std::optional<std::string> text) {
        assign(quizError_, std::move(text), &NodeDetailViewModel::quizErrorChanged);
    }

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
    void setManualChildError(std::optional<std::string> text) {
        assign(manualChildError_, std::move(text), &NodeDetailViewModel::manualChildErrorChanged);
    }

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
    TaskGroup edits_;       // structure, title, content, flag, version and quiz-answer edits
    TimerSource* timers_;
    std::unique_ptr<TimerSource> ownTimers_;  // QTimer-based, when none is given

    std::unique_ptr<HeldDeletion> deleteUndo_;  // the deletion that can be undone, with its timer
    std::optional<RenameUndo> renameUndo_;
    std::unique_ptr<ShellTimer> renameUndoTimer_;
    std::uint64_t renameUndoSerial_ = 0;  // which rename armed the record on show

    std::optional<NoteSave> noteWaiting_;     // a save waiting for the pause in typing
    std::map<Uuid, int> noteWritesUnderWay_;  // note writes queued or running, per concept
    std::unique_ptr<ShellTimer> noteTimer_;
    std::deque<StoreWrite> writeQueue_;
    bool writing_ = false;
    TaskSlot writer_;
    SelectedConcept* selected_;
    std::unique_ptr<SelectedConcept> ownSelected_;  // when none is given
    std::map<std::uint64_t, std::unique_ptr<Run>> runs_;
    std::uint64_t nextRun_ = 0;
    std::uint64_t activeRun_ = 0;     // the active generation; 0: none
    std::uint64_t quizRun_ = 0;       // the running quiz generation; 0: none

    std::string notes_;
    std::vector<NodeVersionInfo> versions_;
    std::vector<BreadcrumbSegment> breadcrumb_;
    DetailTab selectedTab_ = DetailTab::concept_;
    std::string noteDraft_;
    ExpansionLevel expansionLevel_ = ExpansionLevel::beginner;
    std::optional<std::string> streamingExplanation_;
    bool generating_ = false;
    std::optional<double> lastCostUsd_;
    std::optional<std::string> costWarning_;
    std::string titleDraft_;
    std::optional<std::string> manualChildError_;
    std::optional<QuizSet> quizSet_;
    std::int64_t quizIndex_ = 0;
    bool generatingQuiz_ = false;
    std::optional<std::string> quizError_;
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
