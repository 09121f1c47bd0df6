#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/entities/app_settings.h"
#include "domain/entities/enums.h"
#include "domain/generation/skill.h"
#include "presentation/tasks/task_group.h"
#include "presentation/tasks/task_slot.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class AIProvider;
class BoardLibraryUseCase;
class ExpandNodeUseCase;
class MediaGenerationService;
class MediaStatusWriter;
class ProgressRelay;
class RecordMediaUseCase;
class SkillSearch;
struct RootCreationResult;

// What the container hands the composer's model.
struct NewBoardDependencies {
    std::shared_ptr<const ExpandNodeUseCase> expand;
    // The board a creation grows, read for its configuration.
    std::shared_ptr<const BoardLibraryUseCase> boards;
    // Where the media of a new root are recorded (the store the expansion writes to).
    std::shared_ptr<const RecordMediaUseCase> recordMedia;
    // May be null: no video or narration is ever started.
    std::shared_ptr<MediaGenerationService> media;
    // The skills offered for a query (at most 10, for the provider in use); null without a
    // skills folder.
    std::shared_ptr<SkillSearch> skillSearch;
    // How many skills the folder holds; empty without a skills folder. Runs on a worker.
    std::function<std::int64_t()> installedSkillCount;

    // The provider to generate with; runs on a worker (it may read the keyring).
    std::function<std::shared_ptr<AIProvider>()> provider;
    // The rest run on the GUI thread when read; empty ones read as none and do nothing.
    // The stored global settings: a creation takes the chosen model and the icon switch from
    // them, the media follow-ups their options. None: no model chosen, no icons, the defaults.
    std::function<AppSettings()> settings;
    // A board was created: open it, load it, reload the library and the tab titles.
    std::function<void(const Uuid& graphId)> onCreated;
    // The level the creation started from is committed to the concept model.
    std::function<void(ExpansionLevel)> onExpansionLevelCommitted;

    // The pool the creation, the searches and the media run on; none: the global pool.
    QThreadPool* pool = nullptr;
};

// The model behind the new-board composer: the topic, the skills and media asked for, and the
// creation of a board with an AI-written root and its first children. One instance for the run,
// on the GUI thread.
//
// A creation runs on the pool. stop() ends the "generating" state at once and stops the request;
// an answer already validated is still stored, and its board opened. A submit made while a
// stopped creation is still finishing waits for it, so two creations never run at once and each
// leaves one board with one root. Once a board exists, the asked-for video and narration of its
// root run on their own, recorded on the root's media fields only.
class NewBoardViewModel : public QObject {
    Q_OBJECT
public:
    explicit NewBoardViewModel(NewBoardDependencies dependencies, QObject* parent = nullptr);
    ~NewBoardViewModel() override;

    const std::string& topic() const { return topic_; }
    void setTopic(std::string topic);
    // The level a root is generated for: the container seeds the global default; a creation for
    // a board whose configuration sets a level takes that level and keeps it.
    ExpansionLevel expansionLevel() const { return expansionLevel_; }
    void setExpansionLevel(ExpansionLevel level);
    const std::vector<Skill>& skills() const { return skills_; }
    void setSkills(std::vector<Skill> skills);
    bool includeVideo() const { return includeVideo_; }
    void setIncludeVideo(bool on);
    bool includeAudio() const { return includeAudio_; }
    void setIncludeAudio(bool on);
    bool isGenerating() const { return isGenerating_; }
    // The text of the last failed creation; cleared only by the next submit.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool skillsInstalled() const { return skillsInstalled_; }

    // Not generating, and the topic holds more than white space.
    bool canSubmit() const;
    // Creates a board from the topic: filling the board `graphId` when given (an unknown id
    // makes a board of exactly that id), else a new one. Returns at once; a blank topic or a
    // running creation makes it do nothing.
    void submit(const std::optional<Uuid>& graphId);
    // Stops the running creation (and drops a submit waiting for a stopped one).
    void stop();
    // The skill pickers' search; it offers nothing without a skills folder.
    std::shared_ptr<SkillSearch> skillSearch() const { return skillSearch_; }
    // Counts the installed skills again (on the pool).
    void refreshSkillsInstalled();

    // Whether a creation's work is still under way (also a stopped one finishing).
    bool isCreationRunning() const { return creationRunning_; }
    // How many media follow-ups have not finished.
    std::size_t mediaFollowUpsRunning() const { return media_.runningCount(); }

signals:
    void topicChanged();
    void expansionLevelChanged();
    void skillsChanged();
    void includeVideoChanged();
    void includeAudioChanged();
    void isGeneratingChanged();
    void errorMessageChanged();
    void skillsInstalledChanged();
    // canSubmit may have changed (with the topic or the generating state).
    void canSubmitChanged();
    // A creation ended: a board was created (its id), or not (none).
    void creationFinished(std::optional<Uuid> graphId);

private:
    struct Request {
        std::string topic;  // trimmed
        std::optional<Uuid> graphId;
        std::vector<Skill> skills;
        ExpansionLevel startLevel;
        std::optional<std::string> modelId;
        bool conceptIcons = false;
        bool wantVideo = false;
        bool wantAudio = false;
    };
    struct Outcome;

    void begin(Request request);
    void finish(const Request& request, bool stopped, Outcome outcome);
    void startMediaFollowUps(const RootCreationResult& created);
    void setGenerating(bool on);
    void setErrorMessage(std::optional<std::string> message);
    void setSkillsInstalled(bool installed);

    NewBoardDependencies deps_;
    QThreadPool* pool_;
    std::shared_ptr<ProgressRelay> relay_;
    std::shared_ptr<SkillSearch> skillSearch_;
    std::shared_ptr<MediaStatusWriter> mediaWriter_;

    std::string topic_;
    ExpansionLevel expansionLevel_ = ExpansionLevel::beginner;
    std::vector<Skill> skills_;
    bool includeVideo_ = false;
    bool includeAudio_ = false;
    bool isGenerating_ = false;
    std::optional<std::string> errorMessage_;
    bool skillsInstalled_ = false;

    // The creation under way: its own stop (a stopped creation still delivers), whether stop()
    // came for it, and a submit waiting for it to end.
    bool creationRunning_ = false;
    std::shared_ptr<std::stop_source> creationStop_;
    bool creationStopped_ = false;
    std::optional<Request> waiting_;

    TaskSlot creation_;
    TaskSlot count_;
    TaskGroup media_;
};

}  // namespace kelvra
