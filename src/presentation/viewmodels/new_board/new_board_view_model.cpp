/*
 * Turns a topic and its options into a board on a worker, then starts the video and narration of
 * its root. submit() freezes the fields into a Request, begin() runs it in the creation_ slot, and
 * finish() handles the Outcome on the GUI thread. creationRunning_ and isGenerating_ are separate
 * states: stop() clears the second at once, while the first holds until finish(), and a submit
 * made in between is parked in waiting_. Workers use copies of what they need and report back
 * through their result, the relay or the media writer, so the model's fields change on the GUI
 * thread.
 */
#include "presentation/viewmodels/new_board/new_board_view_model.h"

#include <QThreadPool>
#include <exception>
#include <utility>

#include "domain/entities/board_config.h"
#include "domain/generation/model_selection.h"
#include "domain/repositories/ai_provider.h"
#include "domain/repositories/media_generation_service.h"
#include "domain/repositories/skill_search.h"
#include "domain/usecases/board_library_use_case.h"
#include "domain/usecases/expand_node_use_case.h"
#include "presentation/tasks/progress_relay.h"
#include "presentation/viewmodels/node_detail/media_status_writer.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Offers nothing: the search of a run without a skills folder.
class NoSkills final : public SkillSearch {
public:
    // Gives skillSearch() an object to hand out when no search was supplied, so its callers need
    // no null check.
    std::vector<Skill> skills(const std::string&) override { return {}; }
};

// Reads a board on a worker, for the creation and again for each media follow-up. Callers then go
// on without a board configuration instead of failing. `boards` itself must be set, as it is
// dereferenced unchecked.
std::optional<KnowledgeGraphInfo> readBoard(const std::shared_ptr<const BoardLibraryUseCase>& boards,
                                            const Uuid& id) {
    try {
        return boards->board(id);
    } catch (const std::exception&) {
        return std::nullopt;  // an unreadable board counts as none
    }
}

// Stores the value before it emits, so a slot that reads the property back sees the new one. An
// equal value emits nothing, which stops a view that writes back what it was just told from
// looping. The result tells the caller whether a dependent signal is due.
template <class T, class Signal>
bool assign(NewBoardViewModel* model, T& field, T value, Signal signal) {
    if (field == value) return false;
    field = std::move(value);
    emit(model->*signal)();
    return true;
}

}  // namespace

// What a creation came to: the board written, or the failure (carried here rather than thrown
// out of the work, so the result needs no second error channel).
struct NewBoardViewModel::Outcome {
    // Assigned by the last statement of the work's try block, so after a run either this or
    // `error` is set, not both.
    std::optional<RootCreationResult> created;
    std::exception_ptr error;
};

// The initializers lean on the member order in the header: deps_ comes first because the others
// read it after the move, and pool_ stands before the two slots and the group that run on it.
// Reordering those members would hand out values that are not yet set.
NewBoardViewModel::NewBoardViewModel(NewBoardDependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      pool_(deps_.pool ? deps_.pool : QThreadPool::globalInstance()),
      relay_(ProgressRelay::to(this)),
      skillSearch_(deps_.skillSearch ? deps_.skillSearch : std::make_shared<NoSkills>()),
      mediaWriter_(std::make_shared<MediaStatusWriter>(deps_.recordMedia,
                                                       [](const Uuid&, const MediaPatch&) {
                                                           // no concept of the new board is shown here; the
                                                           // store holds the media fields
                                                       })),
      creation_(pool_),
      count_(pool_),
      media_(pool_) {}

// keepLevel posts a call that holds a bare pointer to this model. Closing the relay before any
// member is destroyed keeps such a late call from reaching a model that is half gone.
NewBoardViewModel::~NewBoardViewModel() {
    relay_->close();
}

void NewBoardViewModel::setTopic(std::string topic) {
    // Read before the topic changes, to be compared with the value afterwards. Going from an empty
    // topic to two spaces emits topicChanged alone, as both are blank; going from empty to "cats"
    // emits canSubmitChanged too, unless a creation is generating.
    const bool could = canSubmit();
    if (assign(this, topic_, std::move(topic), &NewBoardViewModel::topicChanged) && could != canSubmit())
        emit canSubmitChanged();
}

void NewBoardViewModel::setExpansionLevel(ExpansionLevel level) {
    assign(this, expansionLevel_, level, &NewBoardViewModel::expansionLevelChanged);
}

void NewBoardViewModel::setSkills(std::vector<Skill> skills) {
    assign(this, skills_, std::move(skills), &NewBoardViewModel::skillsChanged);
}

void NewBoardViewModel::setIncludeVideo(bool on) {
    assign(this, includeVideo_, on, &NewBoardViewModel::includeVideoChanged);
}

void NewBoardViewModel::setIncludeAudio(bool on) {
    assign(this, includeAudio_, on, &NewBoardViewModel::includeAudioChanged);
}

void NewBoardViewModel::setGenerating(bool on) {
    // canSubmitChanged follows each real change of the state, even when a blank topic keeps
    // canSubmit() false; listeners have to read the value again.
    if (assign(this, isGenerating_, on, &NewBoardViewModel::isGeneratingChanged)) emit canSubmitChanged();
}

void NewBoardViewModel::setErrorMessage(std::optional<std::string> message) {
    assign(this, errorMessage_, std::move(message), &NewBoardViewModel::errorMessageChanged);
}

void NewBoardViewModel::setSkillsInstalled(bool installed) {
    assign(this, skillsInstalled_, installed, &NewBoardViewModel::skillsInstalledChanged);
}

bool NewBoardViewModel::canSubmit() const {
    return !isGenerating_ && !text::trimmed(topic_).empty();
}

// Works from a snapshot: the topic, skills, level and media switches are copied into the request,
// so edits made while the creation runs or waits do not alter it.
void NewBoardViewModel::submit(const std::optional<Uuid>& graphId) {
    std::string topic = text::trimmed(topic_);
    // The guard is isGenerating_, not creationRunning_: after stop() the user may submit again
    // although the old work has not ended.
    if (topic.empty() || isGenerating_) return;
    setErrorMessage(std::nullopt);
    setGenerating(true);
    // Read once, so that the model and the icon switch come from the same state of the settings.
    const auto settings = deps_.settings ? std::optional<AppSettings>(deps_.settings()) : std::nullopt;
    Request request{std::move(topic),
                    graphId,
                    skills_,
                    expansionLevel_,
                    settings ? settings->selectedModelId : std::nullopt,
                    settings && settings->conceptIconsEnabled,
                    includeVideo_,
                    includeAudio_};
    // A stopped creation may still be writing its board: this one starts when it has ended.
    if (creationRunning_) {
        // At most one request waits. isGenerating_ is now true, so a further submit returns early,
        // and the way to another one leads through stop(), which drops this one.
        waiting_ = std::move(request);
        return;
    }
    begin(std::move(request));
}

// Ends the state the user sees at once but leaves creationRunning_ set until the work delivers. A
// second call during the same creation only drops a waiting request, since the stop was already
// asked for.
void NewBoardViewModel::stop() {
    waiting_.reset();
    if (creationRunning_ && !creationStopped_) {
        creationStopped_ = true;
        creationStop_->request_stop();
    }
    setGenerating(false);
}

// Must be called with no creation running: submit() checks that, and finish() clears the flag
// before it starts the waiting request. Otherwise two creations would share creationStopped_ and
// creationStop_.
void NewBoardViewModel::begin(Request request) {
    creationRunning_ = true;
    creationStopped_ = false;
    // A stop source cannot be reset once it was asked to stop, so each creation gets a new one. It
    // is shared because the worker holds it too, and stays valid there after the next begin()
    // replaces this pointer.
    creationStop_ = std::make_shared<std::stop_source>();
    // A board whose configuration sets a level is generated at that level, and the composer
    // keeps it from then on.
    auto keepLevel = [relay = relay_, this](ExpansionLevel level) {
        // Called on the worker, so the change is posted to the GUI thread instead of being made
        // here.
        relay->post([this, level] { setExpansionLevel(level); });
    };
    // The slot's own stop is not used for stop(): creationStop_ ends the request while the slot
    // still delivers the result, which finish() needs to store the end state and start a waiting
    // request.
    creation_.start(
        this,
        [deps = deps_, request, stopSource = creationStop_, keepLevel](std::stop_token slotStop) {
            // The slot's stop (the model going away) stops the creation too.
            std::stop_callback forward(slotStop, [stopSource] { stopSource->request_stop(); });
            Outcome outcome;
            try {
                const std::stop_token stop = stopSource->get_token();
                const std::shared_ptr<AIProvider> provider = deps.provider ? deps.provider() : nullptr;
                if (!provider) throw std::logic_error("no AI provider is wired to the composer");
                ExpansionLevel level = request.startLevel;
                std::optional<BoardConfig> config;
                if (request.graphId) {
                    // A board that is missing, unreadable or without a configuration leaves
                    // `level` at the request's start level and `config` empty. With a beginner
                    // request and a board that sets another level, the board's level wins.
                    if (const auto board = readBoard(deps.boards, *request.graphId);
                        board && board->boardConfig) {
                        config = board->boardConfig;
                        if (config->expansionMode) {
                            level = *config->expansionMode;
                            // Posted before the generation starts, so the composer takes the
                            // board's level even if the creation then fails.
                            keepLevel(level);
                        }
                    }
                }
                const std::string model = ModelSelection::effectiveModel(*provider, request.modelId);
                outcome.created = deps.expand->createRoot({.query = request.topic,
                                                           .expansionLevel = level,
                                                           .graphId = request.graphId,
                                                           .boardConfig = config,
                                                           .extraSkills = request.skills,
                                                           .model = model,
                                                           .conceptIconsEnabled = request.conceptIcons,
                                                           .wantVideo = request.wantVideo,
                                                           .wantAudio = request.wantAudio},
                                                          *provider, {}, stop);
            } catch (...) {  // handed to the GUI thread with the outcome
                outcome.error = std::current_exception();
            }
            return outcome;
        },
        [this, request](TaskResult<Outcome> result) {
            // A failure reported by the slot itself is put into the same Outcome form, so finish()
            // has one kind of error to handle. creationStopped_ is read here, on delivery, so a
            // stop that came after the work ended still counts.
            Outcome outcome = result.ok() ? std::move(result).value() : Outcome{std::nullopt, result.error()};
            finish(request, creationStopped_, std::move(outcome));
        });
}

void NewBoardViewModel::finish(const Request& request, bool stopped, Outcome outcome) {
    // Cleared before the callbacks and signals below, so listeners that ask isCreationRunning()
    // see that this creation is over.
    creationRunning_ = false;
    const bool newerWaits = waiting_.has_value();
    if (outcome.created) {
        const RootCreationResult& created = *outcome.created;
        // A creation stopped after its answer was validated still stores and opens its board;
        // the fields are emptied unless a newer submit already took them.
        if (!newerWaits) {
            // These go through the setters so that the views and canSubmit() follow the emptied
            // fields.
            setTopic({});
            setSkills({});
        }
        // Passes on the level held at submit, also when the board's configuration replaced it for
        // the generation.
        if (deps_.onExpansionLevelCommitted) deps_.onExpansionLevelCommitted(request.startLevel);
        if (deps_.onCreated) deps_.onCreated(created.graph.id);
        startMediaFollowUps(created);
        emit creationFinished(created.graph.id);
    } else {
        // A stopped creation and a cancellation say nothing.
        if (!stopped && !isCancellation(outcome.error)) setErrorMessage(kelvra::errorMessage(outcome.error));
        emit creationFinished(std::nullopt);
    }
    if (newerWaits) {
        // Moved out and the slot emptied before begin(), so the request cannot be started twice.
        // isGenerating_ is left true across the handover, which spares the view a flicker. When
        // the creation was stopped and nothing waits, stop() has already cleared it.
        Request next = std::move(*waiting_);
        waiting_.reset();
        begin(std::move(next));
    } else if (!stopped) {
        setGenerating(false);
    }
}

// Runs on the GUI thread, once the board is stored. Without a media service or a place to record
// the results nothing is started, since the outcome could not be kept.
void NewBoardViewModel::startMediaFollowUps(const RootCreationResult& created) {
    if (!deps_.media || !deps_.recordMedia) return;
    const bool video = includeVideo_;
    const bool audio = includeAudio_;
    if (!video && !audio) return;
    // Read here because the settings callback belongs to the GUI thread; the workers get copies.
    const AppSettings settings = deps_.settings ? deps_.settings() : AppSettings{};
    const NodeInfo& root = created.root;
    // The title stands in only when the root has no content at all; content that is present but
    // empty is used as it is.
    const std::string conceptText = root.content.value_or(root.title);
    // The follow-ups outlive the creation and a stop; each records its outcome on the root's own
    // media fields, read and written in one unit of store work, so they never undo each other.
    const auto resolved = [boards = deps_.boards, graphId = created.graph.id, settings] {
        // Evaluated inside each follow-up, so the store is read on a worker and not on the GUI
        // thread. If the board cannot be read, the configuration is resolved from the settings
        // alone.
        const std::optional<KnowledgeGraphInfo> board = readBoard(boards, graphId);
        return ResolvedBoardConfig::resolve(board ? board->boardConfig : std::nullopt, settings);
    };
    if (video) {
        // Video and narration are separate tasks of the group, so neither waits for the other.
        media_.start(
            this,
            [media = deps_.media, writer = mediaWriter_, resolved, id = root.id, conceptText,
             trailer = root.videoTrailer, model = settings.selectedVideoModelId](std::stop_token stop) {
                const ResolvedBoardConfig config = resolved();
                // Recorded before the generation begins, so that the root shows work in progress
                // during the long call.
                writer->setVideoStatus(id, MediaStatus::processing);
                MediaGenerationService::VideoRequest request;
                request.nodeId = id;
                request.conceptText = conceptText;
                request.options = config.videoCompose;
                request.audienceToken = config.audienceToken();
                request.modelId = model;
                request.videoGenRules = config.videoGenRules;
                request.videoTrailer = trailer;
                MediaGenerationService::VideoProgress progress;
                // Stores the job id as soon as it is reported, while generateVideo is still
                // running, so it is already on the root if the run ends early.
                progress.onJobId = [writer, id](const std::string& jobId) {
                    writer->setVideoJobId(id, jobId);
                };
                using End = MediaGenerationService::VideoOutcome::End;
                const auto outcome = media->generateVideo(request, progress, stop);
                if (outcome.end == End::made && outcome.url) {
                    // Records the same options the request was made with, so the stored result
                    // says how this video was composed.
                    writer->setVideoResult(id, *outcome.url, request.options);
                } else if (outcome.end == End::failed || outcome.end == End::notConfigured) {
                    writer->setVideoStatus(id, MediaStatus::failed);
                }
                // Cancelled or still running: the status and the job id stay for the next launch.
            },
            [](TaskResult<void>) {});
    }
    if (audio) {
        media_.start(
            this,
            [media = deps_.media, writer = mediaWriter_, resolved, id = root.id, conceptText,
             speed = settings.audioSpeed, model = settings.selectedAudioModelId](std::stop_token stop) {
                const ResolvedBoardConfig config = resolved();
                writer->setAudioStatus(id, MediaStatus::processing);
                // Having no url counts as failed here. Unlike the video, the narration has no job
                // id on record that a later run could take up.
                if (const std::optional<std::string> url =
                        media->generateAudio(conceptText, config.audioStyle, speed, model, stop)) {
                    writer->setAudioResult(id, *url);
                } else {
                    writer->setAudioStatus(id, MediaStatus::failed);
                }
            },
            [](TaskResult<void>) {});
    }
}

// Without a counting function the answer is false at once and no task starts. Otherwise a worker
// counts, and the flag keeps its old value until the result arrives; a count of 0 gives false, 1
// or more gives true.
void NewBoardViewModel::refreshSkillsInstalled() {
    if (!deps_.installedSkillCount) return setSkillsInstalled(false);
    count_.start(
        this, [count = deps_.installedSkillCount](std::stop_token) { return count(); },
        [this](TaskResult<std::int64_t> result) {
            // An unreadable folder offers no skills.
            setSkillsInstalled(result.ok() && result.value() >= 1);
        });
}

}  // namespace kelvra
