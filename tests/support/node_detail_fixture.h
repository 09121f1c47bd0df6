/*
 * Joins the concept models through one shared `selection`: the loader fills it, the other models
 * work on it, and signals carry media requests and chat costs between them. Each model but the
 * loader and the notes gets its dependencies from a builder method, so a test can change one field
 * and rebuild that model alone. Reads through `readConcept` and `records` pass the failing
 * decorators, while the use cases that change concepts hold the plain stores. Board, model id and
 * settings are read through closures at the time of use. Work runs on `pool`, so a test calls
 * settle() before it looks at results.
 */
#pragma once

// What every test of the concept's model stands on: the growth fixture's real SQLite store,
// chat-completions provider against the fake server, prompt builder and runner; the real use
// cases over them; read decorators that fail or wait on command; a scripted media service; and
// the model on a pool of its own, so a test can let all its work finish.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <fstream>

#include "data/media_providers/openai_tts_provider.h"
#include "data/media_providers/sora_video_provider.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/services/ai/skill_library.h"
#include "data/services/diagnostics/analytics_service.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "domain/entities/media_provider_error.h"
#include "domain/generation/token_tracker.h"
#include "domain/repositories/media_generation_service.h"
#include "domain/usecases/add_manual_child_use_case.h"
#include "domain/usecases/chat_with_node_use_case.h"
#include "domain/usecases/concept_records_use_case.h"
#include "domain/usecases/delete_node_use_case.h"
#include "domain/usecases/detach_node_use_case.h"
#include "domain/usecases/duplicate_node_use_case.h"
#include "domain/usecases/edit_node_use_case.h"
#include "domain/usecases/expand_node_use_case.h"
#include "domain/usecases/generate_quiz_use_case.h"
#include "domain/usecases/merge_nodes_use_case.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "domain/usecases/quote_expand_use_case.h"
#include "domain/usecases/read_concept_use_case.h"
#include "domain/usecases/record_media_use_case.h"
#include "domain/usecases/regenerate_node_use_case.h"
#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_failure.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "support/gate.h"
#include "support/growing_fixture.h"
#include "support/manual_timers.h"
#include "support/memory_event_repository.h"
#include "support/task_waits.h"

namespace kelvra::test {

// ---- stores that fail their reads on command -------------------------------------------------

class FailingChats : public ChatRepository {
public:
    explicit FailingChats(std::shared_ptr<ChatRepository> inner) : inner_(std::move(inner)) {}
    void create(const ChatMessage& message) override { inner_->create(message); }
    std::vector<ChatMessage> fetchMessages(const Uuid& nodeId) override {
        // Only the read for one node fails. The overload for several nodes and the writes still
        // reach the store, so a test can break the display of a chat without breaking what else
        // uses it.
        if (failReads) throw RepositoryError::persistenceError("read failed");
        return inner_->fetchMessages(nodeId);
    }
    std::vector<ChatMessage> fetchMessages(const std::vector<Uuid>& nodeIds) override {
        return inner_->fetchMessages(nodeIds);
    }
    std::int64_t deleteMessages(const Uuid& nodeId) override { return inner_->deleteMessages(nodeId); }
    std::int64_t deleteMessages(const std::vector<Uuid>& nodeIds) override {
        return inner_->deleteMessages(nodeIds);
    }
    // Atomic because a test sets it on its own thread while a pool worker may be reading it.
    std::atomic<bool> failReads = false;

private:
    std::shared_ptr<ChatRepository> inner_;
};

// Reads and writes fail on separate flags, so a test can load a note and then have its saving
// fail. The calls that take several nodes obey neither flag and are not counted.
class FailingNotes : public NoteRepository {
public:
    explicit FailingNotes(std::shared_ptr<NoteRepository> inner) : inner_(std::move(inner)) {}
    std::optional<std::string> fetchNote(const Uuid& nodeId) override {
        if (failReads) throw RepositoryError::persistenceError("read failed");
        return inner_->fetchNote(nodeId);
    }
    std::vector<NoteRecord> fetchNotes(const std::vector<Uuid>& nodeIds) override {
        return inner_->fetchNotes(nodeIds);
    }
    void upsert(const Uuid& nodeId, const std::string& content) override {
        // Checked before the count, so `writes` leaves out the attempts refused here. An attempt
        // that gets past the flag is counted before the inner store runs, even if that store then
        // throws.
        if (failWrites) throw RepositoryError::persistenceError("disk full");
        ++writes;
        inner_->upsert(nodeId, content);
    }
    void deleteNote(const Uuid& nodeId) override {
        if (failWrites) throw RepositoryError::persistenceError("disk full");
        ++writes;
        inner_->deleteNote(nodeId);
    }
    void deleteNotes(const std::vector<Uuid>& nodeIds) override { inner_->deleteNotes(nodeIds); }
    std::atomic<bool> failReads = false;
    std::atomic<bool> failWrites = false;
    std::atomic<int> writes = 0;  // upserts and deletions of one note

private:
    std::shared_ptr<NoteRepository> inner_;
};

// Only the listing of a node's versions fails; fetching a single version by its id and all writes
// go through, so restoring and recording versions keep working.
class FailingVersions : public NodeVersionRepository {
public:
    explicit FailingVersions(std::shared_ptr<NodeVersionRepository> inner) : inner_(std::move(inner)) {}
    void create(const NodeVersionInfo& version) override { inner_->create(version); }
    std::optional<NodeVersionInfo> fetchVersion(const Uuid& versionId) override {
        return inner_->fetchVersion(versionId);
    }
    std::vector<NodeVersionInfo> fetchVersions(const Uuid& nodeId) override {
        if (failReads) throw RepositoryError::persistenceError("read failed");
        return inner_->fetchVersions(nodeId);
    }
    std::int64_t deleteVersions(const Uuid& nodeId) override { return inner_->deleteVersions(nodeId); }
    std::int64_t deleteVersions(const std::vector<Uuid>& nodeIds) override {
        return inner_->deleteVersions(nodeIds);
    }
    void update(const NodeVersionInfo& version) override { inner_->update(version); }
    void deleteVersion(const Uuid& versionId) override { inner_->deleteVersion(versionId); }
    std::atomic<bool> failReads = false;

private:
    std::shared_ptr<NodeVersionRepository> inner_;
};

// Only fetchQuiz fails; storing questions and saving an attempt still reach the inner store.
class FailingQuizzes : public QuizRepository {
public:
    explicit FailingQuizzes(std::shared_ptr<QuizRepository> inner) : inner_(std::move(inner)) {}
    std::optional<QuizSet> fetchQuiz(const Uuid& nodeId) override {
        if (failReads) throw RepositoryError::persistenceError("read failed");
        return inner_->fetchQuiz(nodeId);
    }
    void upsert(const Uuid& nodeId, const std::vector<QuizQuestion>& questions,
                const std::string& promptVersion) override {
        inner_->upsert(nodeId, questions, promptVersion);
    }
    void saveAttempt(const Uuid& nodeId, const std::vector<std::optional<std::int64_t>>& attempt) override {
        inner_->saveAttempt(nodeId, attempt);
    }
    void deleteQuizzes(const std::vector<Uuid>& nodeIds) override { inner_->deleteQuizzes(nodeIds); }
    std::atomic<bool> failReads = false;

private:
    std::shared_ptr<QuizRepository> inner_;
};

// ---- the media service -----------------------------------------------------------------------

// Answers at once with scripted files (none: a failure), reporting the scripted stages and job
// first. Records every call.
class FakeMediaService : public MediaGenerationService {
public:
    // One call of generateAudio with its arguments. A narration adds one as well, since narrate
    // goes through generateAudio, unless `narrateError` ends it first.
    struct AudioCall {
        std::string conceptText;
        AudioVoiceStyle style;
        double speed;
        std::optional<std::string> modelId;
    };

    VideoOutcome generateVideo(const VideoRequest& request, const VideoProgress& progress,
                               std::stop_token) override {
        {
            // The lock covers only the push. The hooks below run without it, so they may take
            // `mutex` to read the calls, or call cancelVideo, without a deadlock.
            std::lock_guard lock(mutex);
            videoCalls.push_back(request);
        }
        if (duringVideo) duringVideo(request.nodeId);
        // A scripted job replaces everything below: `stages`, the job id, `videoUrl` and
        // `videoEnd` then play no part.
        if (video) return video(request, progress);
        for (VideoGenerationStage stage : stages)
            if (progress.onStage) progress.onStage(stage);
        if (progress.onJobId) progress.onJobId("job-7");
        return videoUrl ? VideoOutcome::made(*videoUrl) : VideoOutcome::ended(videoEnd);
    }
    void cancelVideo(const Uuid& nodeId) override {
        {
            std::lock_guard lock(mutex);
            cancelled.push_back(nodeId);
        }
        // Called after the lock is released, so the hook can look at `cancelled`, which already
        // holds this node. The fake itself stops nothing: a running `video` script ends only when
        // the script returns, for instance because this hook told it to.
        if (onCancel) onCancel(nodeId);
    }
    std::optional<std::string> generateAudio(const std::string& conceptText, AudioVoiceStyle style,
                                             double speed, const std::optional<std::string>& modelId,
                                             std::stop_token) override {
        std::lock_guard lock(mutex);
        audioCalls.push_back({conceptText, style, speed, modelId});
        return audioUrl;
    }
    MediaGenerationResult narrate(const std::string& text, AudioVoiceStyle style, double speed,
                                  const std::optional<std::string>& modelId, std::stop_token stop) override {
        // The hook runs before the error is looked at, so it can still set or clear `narrateError`
        // for this very narration. No lock is held here, because generateAudio takes the mutex
        // itself and a std::mutex cannot be locked twice by one thread.
        if (duringNarration) duringNarration();
        if (narrateError) throw *narrateError;
        if (auto url = generateAudio(text, style, speed, modelId, stop))
            return {*url, "audio-1", "openai-tts"};
        // Reached when `audioUrl` is empty: narrate reports a missing file by throwing, where
        // generateAudio returns nullopt. The call has been recorded by then.
        throw MediaProviderError::requestFailed("narration failed");
    }
    std::shared_ptr<APIKeyStore> keyStore() const override { return keys; }

    std::shared_ptr<InMemoryKeyStore> keys = std::make_shared<InMemoryKeyStore>();
    std::optional<std::string> videoUrl = std::string("file:///media/video.mp4");
    // How a video without a file ends.
    VideoOutcome::End videoEnd = VideoOutcome::End::failed;
    std::optional<std::string> audioUrl = std::string("file:///media/narration.mp3");
    std::vector<VideoGenerationStage> stages{VideoGenerationStage::queued, VideoGenerationStage::rendering};
    // Runs on the worker when a video starts (to look at the store at that moment).
    std::function<void(const Uuid&)> duringVideo;
    // When set, the whole video job: reports what it likes and ends as it returns.
    std::function<VideoOutcome(const VideoRequest&, const VideoProgress&)> video;
    // Runs on the caller's thread inside cancelVideo.
    std::function<void(const Uuid&)> onCancel;
    // Runs on the worker when a narration starts; then the narration fails with `narrateError`.
    std::function<void()> duringNarration;
    // Stays set after it is thrown, so later narrations fail too until a test resets it.
    std::optional<MediaProviderError> narrateError;
    std::vector<Uuid> cancelled;
    // Guards the three lists of calls, which workers append to. The hooks and the scripted video
    // answers are read without it, so set them before the work starts.
    std::mutex mutex;
    std::vector<VideoRequest> videoCalls;
    std::vector<AudioCall> audioCalls;
};

// ---- replies ---------------------------------------------------------------------------------

// A streamed reply in the given pieces whose usage prices at `costUsd` on gpt-4o (output tokens
// at $0.01 per thousand).
inline ScriptedReply streamedPieces(const std::vector<std::string>& pieces, double costUsd = 0.0) {
    ScriptedReply r;
    for (const std::string& piece : pieces) r.chunks.push_back(contentChunk(piece));
    // The stream ends in the order of a chat-completions reply with usage: a chunk with the finish
    // reason, one with no choices that carries the usage, then the [DONE] mark.
    r.chunks.push_back(
        sse(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"model":"gpt-4o"})"));
    // At $0.01 per thousand a token costs $0.00001, so dollars × 100000 gives tokens: 0.05 becomes
    // 5000. Rounding keeps a product that lands just below a whole number from losing a token; a
    // cost under half a token's price becomes 0.
    const long long tokens = std::llround(costUsd * 100000.0);
    r.chunks.push_back(sse(R"({"choices":[],"usage":{"prompt_tokens":0,"completion_tokens":)" +
                           std::to_string(tokens) + "}}"));
    r.chunks.push_back(sse("[DONE]"));
    return r;
}

// ---- the fixture -------------------------------------------------------------------------------

class NodeDetailFixture : public GrowingFixture {
protected:
    NodeDetailFixture() {
        // Done before the use cases receive the runner, so its usage counts even if one of them
        // keeps a copy. The generation model gets the same tracker and can thus report what the
        // runner spent.
        runner.tokenTracker = tokens;
        expandUseCase =
            std::make_shared<ExpandNodeUseCase>(nodes, boards, prompts, runner, knowledge, icons, clock);
        regenerateUseCase = std::make_shared<RegenerateNodeUseCase>(nodes, versioning, prompts, runner,
                                                                    subtrees, icons, clock, unitOfWork);
        quoteUseCase = std::make_shared<QuoteExpandUseCase>(nodes, boards, prompts, runner, icons, clock);
        chatUseCase = std::make_shared<ChatWithNodeUseCase>(nodes, chats, prompts, runner, knowledge, clock);
        // Several workers, so a job that a test holds back does not keep the others from running.
        pool.setMaxThreadCount(4);
        mediaModel = std::make_unique<ConceptMediaModel>(selection, mediaDependencies());
        model = std::make_unique<ConceptLoader>(NodeDetailDependencies{
            .read = readConcept, .skills = skills, .selection = &selection, .pool = &pool});
        generation = std::make_unique<ConceptGenerationModel>(selection, generationDependencies());
        // Must follow the making of the media and generation models, as it connects the two.
        // makeChat below also needs the generation model, which receives the chat's cost signal.
        wireMedia();
        makeChat(chatDependencies());
        quiz = std::make_unique<ConceptQuizModel>(selection, quizDependencies());
        notes =
            std::make_unique<ConceptNotesModel>(selection, ConceptNotesDependencies{.records = records,
                                                                                    .versioning = versioning,
                                                                                    .timers = &timers,
                                                                                    .pool = &pool,
                                                                                    .log = logger});
        edits = std::make_unique<ConceptEditsModel>(selection, editsDependencies());
    }
    ~NodeDetailFixture() override {
        // The models go in the reverse of the order they were made in, and only then is the pool
        // waited for, while the stores and use cases its work may hold still exist. Members of a
        // derived test class are already gone by now, so work that uses them must finish earlier.
        // A job still held at a gate would keep the wait from ending.
        edits.reset();
        notes.reset();
        quiz.reset();
        chat.reset();
        generation.reset();
        model.reset();
        mediaModel.reset();
        pool.waitForDone();
    }

    // The chat over the fixture's selection, as the container wires it: a reply moves the
    // generation model's cost on.
    void makeChat(ConceptChatDependencies d) {
        // Replaces an earlier chat, whose connection goes with it. After the generation model is
        // rebuilt this must be called again, because the old connection died with the old model.
        chat = std::make_unique<ConceptChatModel>(selection, std::move(d));
        QObject::connect(chat.get(), &ConceptChatModel::costIncurred, generation.get(),
                         &ConceptGenerationModel::refreshCost);
    }
    // A generation's media goes to the fixture's media model, as the container wires it (again
    // after either model is rebuilt).
    void wireMedia() {
        // Call it once per pair of models: Qt keeps a second identical connection, and each
        // request would then be handled twice.
        QObject::connect(generation.get(), &ConceptGenerationModel::mediaRequested, mediaModel.get(),
                         &ConceptMediaModel::makeAfterGeneration);
    }
    // The media model over the fixture's selection and the scripted media service.
    ConceptMediaDependencies mediaDependencies() {
        ConceptMediaDependencies d;
        d.media = media;
        d.videoProvider = std::make_shared<SoraVideoProvider>();
        d.audioProvider = std::make_shared<OpenAITTSProvider>();
        d.record = std::make_shared<const RecordMediaUseCase>(nodes);
        d.edit = std::make_shared<const EditNodeUseCase>(nodes, versioning, clock);
        d.read = readConcept;
        // The pointer has an empty owner and only aliases the fixture's `provider`, so dropping it
        // deletes nothing, and the fixture must outlive its users. The counter tells a test how
        // often a provider was asked for.
        d.provider = [this] {
            ++providerCalls;
            return std::shared_ptr<AIProvider>(std::shared_ptr<void>(), &provider);
        };
        d.boardConfig = [this] { return board; };
        d.modelId = [this] { return modelId; };
        d.settings = [this] { return settings; };
        d.pool = &pool;
        return d;
    }
    ConceptChatDependencies chatDependencies() {
        ConceptChatDependencies d;
        d.chat = chatUseCase;
        // The model's own reads go through the decorators, but `chatUseCase` holds the plain
        // store, so `chatReads->failReads` breaks loading the messages and not the sending of one.
        d.read = readConcept;
        d.skills = skills;
        d.analytics = analytics;
        d.provider = [this] {
            ++providerCalls;
            return std::shared_ptr<AIProvider>(std::shared_ptr<void>(), &provider);
        };
        d.boardConfig = [this] { return board; };
        d.modelId = [this] { return modelId; };
        d.time = &clock;
        d.pool = &pool;
        return d;
    }

    ConceptGenerationDependencies generationDependencies() {
        ConceptGenerationDependencies d;
        d.expand = expandUseCase;
        d.regenerate = regenerateUseCase;
        d.quoteExpand = quoteUseCase;
        d.edit = std::make_shared<const EditNodeUseCase>(nodes, versioning, clock);
        d.tokens = tokens;
        d.analytics = analytics;
        d.provider = [this] {
            ++providerCalls;
            return std::shared_ptr<AIProvider>(std::shared_ptr<void>(), &provider);
        };
        d.board = [this] { return CanvasBoard{.id = graph, .config = board}; };
        // The fixture's own model, icon and threshold choices over the stored settings.
        d.settings = [this] {
            // Works on a copy, so `settings` itself keeps its values. For these three fields the
            // fixture's members win: a test that sets `settings.selectedModelId` changes nothing
            // here and must set `modelId`. The media model gets `settings` as it stands.
            AppSettings s = settings;
            s.selectedModelId = modelId;
            s.conceptIconsEnabled = iconsOn;
            s.costWarningThreshold = threshold;
            return s;
        };
        d.time = &clock;
        d.pool = &pool;
        return d;
    }

    ConceptEditsDependencies editsDependencies() {
        // Merging and deleting take the plain stores, so they work while the decorators' reads
        // fail, and the note changes they make do not show in `noteReads->writes`.
        return {.deleteNode = subtrees,
                .addManualChild = std::make_shared<AddManualChildUseCase>(nodes, clock),
                .merge = std::make_shared<MergeNodesUseCase>(nodes, chats, noteStore, versionStore, quizzes,
                                                             versioning, clock),
                .duplicate = std::make_shared<DuplicateNodeUseCase>(nodes, clock),
                .detach = std::make_shared<DetachNodeUseCase>(nodes, boards, clock),
                .edit = std::make_shared<EditNodeUseCase>(nodes, versioning, clock),
                .analytics = analytics,
                .time = &clock,
                .timers = &timers,
                .pool = &pool,
                .log = logger};
    }
    ConceptQuizDependencies quizDependencies() {
        // Unlike in the media, chat and generation builders, asking for the provider is not
        // counted here, so `providerCalls` says nothing about quizzes.
        return {
            .generateQuiz = std::make_shared<GenerateQuizUseCase>(nodes, quizzes, prompts, runner, clock),
            .records = records,
            .provider = [this] { return std::shared_ptr<AIProvider>(std::shared_ptr<void>(), &provider); },
            .modelId = [this] { return modelId; },
            .quizzesEnabled = [] { return true; },
            .pool = &pool};
    }

    // Lets every started work finish and every delivery (and what it starts) run.
    void settle() {
        // One round finishes the running work and delivers its posted results; a delivery may
        // start more work, which the next round picks up. A load whose result starts a second job
        // thus needs two rounds, and a chain longer than eight is left unfinished. The manual
        // timers do not move here, and a job held at a gate must be released first, or the wait
        // blocks.
        for (int round = 0; round < 8; ++round) {
            pool.waitForDone();
            QCoreApplication::sendPostedEvents();
        }
    }
    void loadAndSettle(const std::optional<Uuid>& id) {
        model->load(id);
        settle();
    }
    std::size_t events(const std::string& name) {
        // The lock is needed because workers may be recording. Events from work still under way
        // are missed, so settle first.
        std::lock_guard lock(eventStore->mutex);
        return static_cast<std::size_t>(std::count_if(eventStore->rows.begin(), eventStore->rows.end(),
                                                      [&](const auto& r) { return r.eventType == name; }));
    }
    ChatMessage storeChat(const NodeInfo& node, ChatRole role, std::string content, TimePoint at) {
        // Writes straight to the plain store with the given time, so the order of messages does
        // not hang on the clock. The message is returned for the test to compare with, its random
        // id included.
        ChatMessage m{Uuid::random(), node.id, role, std::move(content), at, {}};
        chats->create(m);
        return m;
    }
    void addSkill(const std::string& name) {
        // addSkill("Maps") writes Maps.md with the name "Maps", the description "about Maps" and
        // the body "Body of Maps". The stream is a temporary, so the file is flushed and closed
        // when the statement ends. The name becomes part of a path and must suit one.
        std::ofstream(skillsFolder.path() / (name + ".md"))
            << "---\nname: " << name << "\ndescription: about " << name << "\n---\nBody of " << name << "\n";
    }

    // The initializers from here on run in the order of declaration, so a store must stay above
    // its decorator, and both above the use cases that receive them.
    std::shared_ptr<SqliteNodeVersionRepository> versionStore =
        std::make_shared<SqliteNodeVersionRepository>(controller);
    std::shared_ptr<SqliteNoteRepository> noteStore =
        std::make_shared<SqliteNoteRepository>(controller, clock);
    // The model's timers; moving them moves the clock along.
    ManualTimers timers{&clock};
    // Wraps the base fixture's own store, so what is written through `chats` is also what these
    // reads return while they are allowed to succeed.
    std::shared_ptr<FailingChats> chatReads = std::make_shared<FailingChats>(chats);
    std::shared_ptr<FailingNotes> noteReads = std::make_shared<FailingNotes>(noteStore);
    std::shared_ptr<FailingVersions> versionReads = std::make_shared<FailingVersions>(versionStore);
    std::shared_ptr<FailingQuizzes> quizReads = std::make_shared<FailingQuizzes>(quizzes);
    // The note and quiz-answer writes go to the stores the reads above decorate.
    std::shared_ptr<ConceptRecordsUseCase> records =
        std::make_shared<ConceptRecordsUseCase>(noteReads, quizReads, versionReads);
    std::shared_ptr<SqliteUnitOfWork> unitOfWork = std::make_shared<SqliteUnitOfWork>(controller);
    TempDir mediaFolder;
    // The only folder handed to the cleanup is the fixture's temporary one, which must be declared
    // first because its path is taken here.
    std::shared_ptr<FileMediaCleanupService> cleanup =
        std::make_shared<FileMediaCleanupService>(std::vector<std::filesystem::path>{mediaFolder.path()});
    std::shared_ptr<NodeVersioningUseCase> versioning =
        std::make_shared<NodeVersioningUseCase>(nodes, versionStore, clock);
    std::shared_ptr<DeleteNodeUseCase> subtrees = std::make_shared<DeleteNodeUseCase>(
        nodes, chats, noteStore, versionStore, quizzes, cleanup, unitOfWork);
    std::shared_ptr<TokenTracker> tokens = std::make_shared<TokenTracker>(nullptr, clock);
    // Kept beside the service that records into it, so events() can count what the models
    // reported.
    std::shared_ptr<MemoryEventRepository> eventStore = std::make_shared<MemoryEventRepository>();
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>(eventStore);
    std::shared_ptr<FakeMediaService> media = std::make_shared<FakeMediaService>();
    TempDir skillsFolder;
    std::shared_ptr<SkillLibrary> skills = std::make_shared<SkillLibrary>(skillsFolder.path());

    // These four are made in the constructor's body, because the runner they take must have its
    // token tracker first.
    std::shared_ptr<ExpandNodeUseCase> expandUseCase;
    std::shared_ptr<RegenerateNodeUseCase> regenerateUseCase;
    std::shared_ptr<QuoteExpandUseCase> quoteUseCase;
    std::shared_ptr<ChatWithNodeUseCase> chatUseCase;
    // The one reader of the concept's data the models share.
    std::shared_ptr<const ReadConceptUseCase> readConcept = std::make_shared<const ReadConceptUseCase>(
        SnapshotSources{nodes, chatReads, noteReads, versionReads, quizReads});

    // The live context the model reads at each use.
    std::optional<BoardConfig> board;
    std::optional<Uuid> graph;
    std::optional<std::string> modelId;
    // This flag and the threshold reach the generation model through its settings closure, so a
    // change counts from the model's next look, without a rebuild.
    bool iconsOn = false;
    double threshold = 0.0;
    AppSettings settings;
    // Atomic, since the closures that raise it may be called from a worker.
    std::atomic<int> providerCalls = 0;

    // Declared below the stores and use cases, so it is destroyed before them, and above the
    // models, which hold its address.
    TaskPool pool;
    // The selected concept the models meet on (the loader answers its loads).
    SelectedConcept selection;
    // Held by pointer so that a test can replace one model and keep the rest. A new media or
    // generation model needs its signals connected again.
    std::unique_ptr<ConceptMediaModel> mediaModel;
    std::unique_ptr<ConceptLoader> model;
    std::unique_ptr<ConceptGenerationModel> generation;
    std::unique_ptr<ConceptChatModel> chat;
    std::unique_ptr<ConceptQuizModel> quiz;
    std::unique_ptr<ConceptNotesModel> notes;
    std::unique_ptr<ConceptEditsModel> edits;
};

}  // namespace kelvra::test
