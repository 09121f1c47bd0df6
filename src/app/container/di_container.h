#pragma once

// The one object that builds and owns every long-lived object of the program: the store and its
// repositories, the key stores, the AI pipeline, the shell's monitors and managers, the use
// cases and the shared view models. main() builds exactly one and hands it to every window;
// nothing else constructs these objects.
//
// Construction starts no timer, thread or network call and reads nothing from the store: the
// start-up task does the loading afterwards, in its own order. Until then the settings manager
// holds the default record, the provider manager the on-device tier and the workspace no board.
//
// Members are destroyed in the reverse order of their declaration, so every view model goes
// before the services it uses.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

#include "presentation/viewmodels/main_window/launch_options.h"
#include "shared/uuid.h"

class QGuiApplication;
class QThreadPool;

namespace kelvra {

namespace media {
class MediaTools;
}
namespace keyring {
class KeyringModuleLoader;
}
class AccountAPI;
class AccountSessionUseCase;
class AuthManager;
class AIProvider;
class AIProviderChoice;
class AIProviderManager;
class AppLifecycleManager;
class AppSettingsStorage;
class APIKeyStore;
class ApplicationEvents;
class BackendAPIClient;
class BrowserAddressPolicy;
class CourseMarketAPI;
class ExpertReviewAPI;
class GuestCheckout;
class RegistrationViewModel;
class UrlOpener;
class ChatRepository;
class ChatWithNodeUseCase;
class ConceptIconResolving;
class DeleteBoardUseCase;
class DeleteNodeUseCase;
class DetachNodeUseCase;
class DiagnosticLog;
class DiagnosticLogger;
class DiagnosticsViewModel;
class DuplicateNodeUseCase;
class ExpandNodeUseCase;
class AutoBackupService;
class BoardLibraryUseCase;
class BackupsViewModel;
class ExportPanels;
class ExportService;
class ExportStatusModel;
class ExportViewModel;
class CoursePublishingModel;
class OwnedCourseImportModel;
class FileDialogs;
class PDFExportService;
class GenerateQuizUseCase;
class GenerationActivity;
class GraphRepository;
class CanvasViewportModel;
class GraphViewModel;
class ImageCache;
class ImageStore;
class ImportOwnedCourseUseCase;
class ImportService;
class KeychainManager;
class KnowledgeAPI;
class LayoutEngine;
class LockManager;
class SpeechReader;
class VoiceInputManager;
class VoiceRecognition;
class MediaCleanupService;
class VideoProvider;
class AudioProvider;
class BoardConfigWriter;
class GlobalSettingsFeed;
class MediaGenerationService;
class MemoryManager;
class MemoryPressureMonitor;
class MergeNodesUseCase;
class ModelReactions;
class ConceptChatModel;
class ConceptMediaModel;
class ConceptLoader;
class ConceptEditsModel;
class ConceptGenerationModel;
class ConceptNotesModel;
class ConceptQuizModel;
class ConceptRecordsUseCase;
class SelectedConcept;
class NodeRepository;
class ConceptSearch;
class NodeVersionRepository;
class NodeVersioningUseCase;
class CommunityAccountReset;
class CreatorProfileHandle;
class DiscussionService;
class DiscussionViewModel;
class MyPostsViewModel;
class NotificationManager;
class NotificationService;
class NoteRepository;
class OwnerPasswordPrompt;
class PersistenceController;
class PreferenceStore;
class OnboardingViewModel;
class ProfileManager;
class ProfileSummaries;
class PromptBuilder;
class QuizRepository;
class QuoteExpandUseCase;
class RecordMediaUseCase;
class RegenerateNodeUseCase;
class SampleBoardSeeder;
class SearchGraphUseCase;
class SettingsManager;
class SettingsRouter;
class PanelLayoutModel;
class SidebarViewModel;
class SkillCatalog;
class SkillsFolder;
class SleepSignalSource;
class TimerSource;
class ToastCenter;
class TokenTracker;
class TokenUsageRepository;
class WorkspaceManager;
class WorkspaceTabModel;
class MainRouter;
class NavigationHistory;
class NewBoardViewModel;
class SkillSearch;
class TeachBoardUseCase;
class UnitOfWork;
class UploadBookUseCase;
class UsageEventLog;
class WorkerGroup;
struct VideoComposeOptions;
struct MediaPlayerServices;
class AddManualChildUseCase;
struct GenerationRunner;

class DIContainer {
public:
    // What the running application gives the container besides the store: the application (its
    // activation changes), the system's sleep signal and the prompt that asks for the owner's
    // password. Tests pass their own; empty members get the system's.
    struct Environment {
        QGuiApplication* application = nullptr;
        std::shared_ptr<ApplicationEvents> applicationEvents;
        std::shared_ptr<SleepSignalSource> sleep;
        std::shared_ptr<TimerSource> timers;
        std::shared_ptr<OwnerPasswordPrompt> passwordPrompt;
        // The key store of the AI providers; none: the desktop keyring.
        std::shared_ptr<APIKeyStore> providerKeys;
        // The key store of the sign-in tokens; none: the desktop keyring.
        std::shared_ptr<APIKeyStore> signInKeys;
        // Where store and AI work runs; none: the application's global pool.
        QThreadPool* pool = nullptr;
        // The diagnostic log's file; empty: DiagnosticLogger::resolvedFilePath().
        std::filesystem::path diagnosticLogFile;
        // The image cache's folder; none: ImageCache::defaultDirectory().
        std::optional<std::filesystem::path> imageCacheFolder;
        // The dictation recognizer; none: pocketsphinx for the user's locale over the default
        // audio input.
        std::shared_ptr<VoiceRecognition> voiceRecognition;
        // The save and open panels of the export commands; none: the desktop's.
        FileDialogs* fileDialogs = nullptr;
        // The FFmpeg side of videos and narration; none: the media module beside the executable,
        // opened on its first use.
        std::shared_ptr<media::MediaTools> mediaTools;
    };

    DIContainer(std::shared_ptr<PersistenceController> persistenceController, Environment environment);
    ~DIContainer();
    DIContainer(const DIContainer&) = delete;
    DIContainer& operator=(const DIContainer&) = delete;

    // The container of the running application: the store on disk, every member built, then the
    // success-toast switch and the default expansion level wired. Under "--ui-testing" the store,
    // the media, the image cache and the diagnostic log live in the testing folder
    // (files::applicationDataFolder(true)), never in the user's own. `store`, when given, is the
    // store already opened at PersistenceController::storeLocation(options.uiTesting).
    static std::unique_ptr<DIContainer> live(Environment environment, const LaunchOptions& options,
                                             std::shared_ptr<PersistenceController> store = nullptr);

    // Where the store of a launch with these options is: the user's, or the testing folder's
    // under "--ui-testing".
    static std::filesystem::path storeLocation(const LaunchOptions& options);
    // The store at `file` opened for this launch; none when another copy holds it, with the
    // store's own words on why (the store is closed again by then).
    struct StoreOpening {
        std::shared_ptr<PersistenceController> store;
        std::string refusal;
    };
    static StoreOpening openStore(const std::filesystem::path& file);

    // The members come in groups, one per build step, declared in the order the constructor builds
    // them: each group is built from the groups above it, and so goes before them. A later step
    // still hands a few earlier members a hook: the store counts changes for the backups, the
    // account manager resets the community, the tour asks the backend for the shop's handle; and
    // the application phase finds the account manager through the container at each activation.

    // The store and its repositories, and the reader and writer of board documents over them.
    // The use cases and the export models are built over them: the view models reach the store
    // through those.
    struct Stores {
        std::shared_ptr<PersistenceController> persistenceController;
        std::shared_ptr<NodeRepository> nodeRepository;
        // The search over the concepts of the boards (what it keeps follows the node store's writes).
        std::shared_ptr<ConceptSearch> conceptSearch;
        std::shared_ptr<ChatRepository> chatRepository;
        std::shared_ptr<NoteRepository> noteRepository;
        std::shared_ptr<QuizRepository> quizRepository;
        std::shared_ptr<GraphRepository> graphRepository;
        std::shared_ptr<NodeVersionRepository> nodeVersionRepository;
        std::shared_ptr<TokenUsageRepository> tokenUsageRepository;
        std::shared_ptr<UnitOfWork> unitOfWork;
        std::shared_ptr<ImportService> importService;
        std::shared_ptr<const ExportService> exportService;
    };
    Stores stores;

    // The web backend: the sign-in key store, the client and its endpoints, and the default browser
    // with the addresses it may be given. The account, review, market, community and Teach Me
    // windows take from it.
    struct Backend {
        std::shared_ptr<APIKeyStore> signInKeychain;
        std::shared_ptr<BackendAPIClient> authClient;
        // The hosted books that ground boards and Teach Me.
        std::shared_ptr<KnowledgeAPI> knowledgeAPI;
        // Accounts and profiles, expert reviews and the course market.
        std::shared_ptr<AccountAPI> accountAPI;
        std::shared_ptr<ExpertReviewAPI> expertReviewAPI;
        std::shared_ptr<CourseMarketAPI> courseMarketAPI;
        std::shared_ptr<UrlOpener> urlOpener;
        std::shared_ptr<const BrowserAddressPolicy> browserAddressPolicy;
        // The website the windows link to (the help texts, the market, the review and account
        // pages), the base every request and poster address starts from (the same address
        // without trailing slashes) and the production website (the concept tab names its host).
        std::string websiteBase;
        std::string requestBase;
        std::string productionWebsite;
    };
    Backend backend;

    // The stored settings, the tab the Settings window shows and the detail panel's layout values,
    // over the preference store. The Settings window and every view that follows a setting take
    // from it.
    struct Settings {
        // The stored record as a worker reads it (the settings manager keeps it through this).
        std::shared_ptr<AppSettingsStorage> storage;
        std::unique_ptr<SettingsManager> settingsManager;
        std::unique_ptr<SettingsRouter> settingsRouter;
        std::unique_ptr<PanelLayoutModel> panelLayoutModel;
    };
    Settings settings;

    // What the program tells the user and the log: the diagnostic log, the usage events, the
    // toasts, and the Diagnostics window's model. The Diagnostics and logged-events windows take
    // from it.
    struct Diagnostics {
        std::shared_ptr<DiagnosticLogger> diagnosticLogger;
        std::shared_ptr<UsageEventLog> analyticsService;
        std::shared_ptr<ToastCenter> toastCenter;
        std::unique_ptr<DiagnosticsViewModel> diagnosticsViewModel;
    };
    Diagnostics diagnostics;

    // The AI pipeline: the provider key store, the prompts, the providers, the skills, the token
    // usage and the runner every generation goes through. The Settings window's provider, skills
    // and cost tabs, the skills pop-ups and Teach Me take from it.
    struct AI {
        std::shared_ptr<APIKeyStore> keychain;
        std::shared_ptr<const PromptBuilder> promptBuilder;
        std::shared_ptr<AIProviderManager> providerManager;
        std::shared_ptr<SkillsFolder> skillsLocation;
        std::shared_ptr<SkillCatalog> skillLibrary;
        std::shared_ptr<SkillSearch> skillSearch;
        std::shared_ptr<TokenTracker> tokenTracker;
        std::shared_ptr<GenerationActivity> generationActivity;
        std::unique_ptr<GenerationRunner> generationRunner;
    };
    AI ai;

    // Images, videos, narration and dictation: the image cache, the OpenAI video and speech
    // providers (keys from ai.keychain, account "openai"), the media service with its job registry,
    // what the concept's video view and narration strip are made with, and the one recognizer with
    // the one model every microphone button observes. The concept's window, the course sheets and
    // the composer take from it.
    struct Media {
        std::shared_ptr<ImageCache> imageCache;
        std::shared_ptr<MediaCleanupService> cleanup;
        std::shared_ptr<VideoProvider> videoProvider;
        std::shared_ptr<AudioProvider> audioProvider;
        std::shared_ptr<MediaGenerationService> service;
        std::shared_ptr<const MediaPlayerServices> players;
        std::shared_ptr<VoiceRecognition> voiceRecognition;
        std::unique_ptr<VoiceInputManager> voiceManager;
    };
    Media media;

    // The use cases over the stores, the backend and the AI pipeline, with the icons generated
    // concepts get. The window models are built over them; the canvas takes the icons.
    struct UseCases {
        std::shared_ptr<const ConceptIconResolving> conceptIcons;
        // The boards of the library with their root concepts, read and written.
        std::shared_ptr<const BoardLibraryUseCase> boardLibrary;
        // A concept's media progress and outcome, recorded on its stored node.
        std::shared_ptr<const RecordMediaUseCase> recordMedia;
        std::shared_ptr<const NodeVersioningUseCase> versioning;
        std::shared_ptr<const ExpandNodeUseCase> expand;
        std::shared_ptr<const ChatWithNodeUseCase> chat;
        std::shared_ptr<const QuoteExpandUseCase> quoteExpand;
        std::shared_ptr<const DeleteNodeUseCase> deleteNode;
        std::shared_ptr<const RegenerateNodeUseCase> regenerate;
        std::shared_ptr<const SearchGraphUseCase> search;
        std::shared_ptr<const GenerateQuizUseCase> generateQuiz;
        std::shared_ptr<const DuplicateNodeUseCase> duplicateNode;
        std::shared_ptr<const MergeNodesUseCase> mergeNodes;
        std::shared_ptr<const DetachNodeUseCase> detachNode;
        std::shared_ptr<const AddManualChildUseCase> addManualChild;
        std::shared_ptr<const DeleteBoardUseCase> deleteBoard;
        // Teach Me's upload of a document as a hosted book, and its teaching of a board from a book
        // with the provider resolved when the sheet opens.
        std::shared_ptr<const UploadBookUseCase> uploadBook;
        std::function<std::shared_ptr<const TeachBoardUseCase>(std::shared_ptr<AIProvider> provider)>
            teachBoard;
        std::shared_ptr<const ImportOwnedCourseUseCase> importOwnedCourse;
        // Signing in and out over the sign-in client and the account endpoints; refresh tokens
        // are revoked later on the environment's pool (none: the global pool).
        std::shared_ptr<AccountSessionUseCase> accountSession;
    };
    UseCases useCases;

    // The workspace: the open boards and their tabs, board locks, the application phase, the
    // library, the guided tour, the first-run sample board, and where the main window is (its
    // router and history). The main window, the library, the tab strip and the menus take from it.
    struct Workspace {
        std::shared_ptr<LayoutEngine> layoutEngine;
        std::unique_ptr<WorkspaceManager> manager;
        std::unique_ptr<LockManager> lockManager;
        std::unique_ptr<AppLifecycleManager> appLifecycleManager;
        std::unique_ptr<WorkspaceTabModel> tabModel;
        std::unique_ptr<SidebarViewModel> sidebarViewModel;
        std::unique_ptr<OnboardingViewModel> onboardingViewModel;
        std::shared_ptr<SampleBoardSeeder> sampleBoardSeeder;
        std::unique_ptr<MainRouter> mainRouter;
        std::unique_ptr<NavigationHistory> navigationHistory;
    };
    Workspace workspace;

    // The canvas: the board on screen and its viewport, the memory monitor whose last stage lowers
    // the canvas's card cap, and the board configuration palette's global settings and its one
    // writer (after each write the canvas reads its board again). The canvas, the memory
    // indicator and the palette take from it.
    struct Canvas {
        std::unique_ptr<GraphViewModel> graphViewModel;
        std::unique_ptr<CanvasViewportModel> viewportModel;  // over graphViewModel
        std::shared_ptr<MemoryManager> memoryManager;
        std::unique_ptr<MemoryPressureMonitor> memoryMonitor;
        std::unique_ptr<GlobalSettingsFeed> globalSettingsFeed;
        std::unique_ptr<BoardConfigWriter> boardConfigWriter;
    };
    Canvas canvas;

    // The concept selected on the canvas and its models, each over the selection (they go before
    // it). The detail panel, the concept's tab and the canvas's edits take from it.
    struct Concept {
        std::unique_ptr<SelectedConcept> selection;
        // The concept's media (it outlives the detail model, which asks it for a generation's media).
        std::unique_ptr<ConceptMediaModel> mediaModel;
        // The model that answers the selection's loads.
        std::unique_ptr<ConceptLoader> conceptLoader;
        std::unique_ptr<ConceptGenerationModel> generationModel;  // its text's generations and cost
        std::unique_ptr<ConceptChatModel> chatModel;
        std::shared_ptr<const ConceptRecordsUseCase> records;
        std::unique_ptr<ConceptQuizModel> quizModel;
        std::unique_ptr<ConceptNotesModel> notesModel;
        std::unique_ptr<ConceptEditsModel> editsModel;
    };
    Concept selectedConcept;

    // The export models: the PDF writer, the status the main window shows (progress overlay,
    // error alert, market sheets), the export and import commands of the menus, the library and
    // the detail panel with their panels, importing a bought course, publishing a board as a
    // course; and the workspace snapshots (every tenth committed change to the user's content,
    // counted by the store, writes one into the backups folder) with the Backups window's model
    // over that folder. The menus, the library, the detail panel, the course sheets and the
    // Backups window take from it.
    struct ExportAndBackups {
        std::shared_ptr<const PDFExportService> pdfExportService;
        std::unique_ptr<ExportPanels> exportPanels;
        std::unique_ptr<ExportStatusModel> exportStatus;
        std::unique_ptr<ExportViewModel> exportViewModel;
        std::unique_ptr<OwnedCourseImportModel> ownedCourseImportModel;
        std::unique_ptr<CoursePublishingModel> coursePublishingModel;
        std::shared_ptr<AutoBackupService> autoBackupService;
        std::unique_ptr<BackupsViewModel> backupsViewModel;
    };
    ExportAndBackups exports;

    // What the models do on each other's changes (the concept's edits on the canvas, a new board),
    // and the new-board composer, whose boards go through them. The composer takes from it.
    struct Composer {
        std::unique_ptr<ModelReactions> modelReactions;
        std::unique_ptr<NewBoardViewModel> newBoardViewModel;
    };
    Composer composer;

    // The signed-in state: the active user's local profile (kept under "userProfile") and other
    // users' summaries, the account manager (the signed-in accounts over backend.authClient and
    // the profile), the guest checkout and the one create-account model, and the creator the
    // "creator-profile" window shows (an author link sets it, then opens it). The account menu and
    // sheets, the profile, privacy and reviewer windows, the community's cards and the creator's
    // page take from it.
    struct Accounts {
        std::unique_ptr<ProfileManager> profileManager;
        std::shared_ptr<ProfileSummaries> profileSummaries;
        std::unique_ptr<AuthManager> authManager;
        std::shared_ptr<GuestCheckout> guestCheckout;
        std::unique_ptr<RegistrationViewModel> registrationViewModel;
        std::unique_ptr<CreatorProfileHandle> creatorProfileHandle;
    };
    Accounts accounts;

    // The community on the web backend: the discussions with the one feed model, the
    // notifications with the one store (available while somebody is signed in), the signed-in
    // user's own posts, and what the three do when another account becomes active (the account
    // manager's hook). The feed, the post pages, the bell and My Discussions take from it.
    struct Community {
        std::shared_ptr<DiscussionService> discussionService;
        std::unique_ptr<DiscussionViewModel> discussionViewModel;
        std::shared_ptr<NotificationService> notificationService;
        std::unique_ptr<NotificationManager> notificationManager;
        std::unique_ptr<MyPostsViewModel> myPostsViewModel;
        std::unique_ptr<CommunityAccountReset> accountReset;
    };
    Community community;

    // A store file that could not be opened and was left as it is, and why (the store's words).
    struct UnopenedLibrary {
        std::filesystem::path file;
        std::string reason;
    };
    // What the windows the shell opens take of the data services above, as the ports they take it
    // through (the same objects): the shell names no data class. The provider choice and the
    // provider it resolves now (ai.providerManager), the diagnostic log, the image cache, the
    // one-time marks kept in the preferences (true once stored), as My Courses keeps them, the
    // file the library was moved to when it could not be opened at this start (none: it opened or
    // was left as it is), and the library that could not be opened and was left as it is, with
    // why (none: it opened or was moved aside).
    struct WindowPorts {
        std::shared_ptr<AIProviderChoice> providerChoice;
        std::function<std::shared_ptr<AIProvider>()> resolveProvider;
        std::shared_ptr<DiagnosticLog> log;
        std::shared_ptr<ImageStore> images;
        std::function<bool(const std::string& key)> readFlag;
        std::function<void(const std::string& key)> storeFlag;
        std::optional<std::filesystem::path> setAsideLibrary;
        std::optional<UnopenedLibrary> unopenedLibrary;
    };
    WindowPorts windowPorts;

    // The launch's background work, each started once by the start-up task on a launch worker:
    // resuming videos whose remote generation was still running at the last quit (with the video
    // options of the settings record as defaults), and moving generated videos no concept refers
    // to any more to the Trash (it prints one line when it handled a file). Both end early when
    // their stop token is stopped.
    std::function<void(const VideoComposeOptions& defaults, std::stop_token)> resumePendingVideoJobs;
    std::function<void(std::stop_token)> sweepOrphanedVideos;
    // Run once by the start-up task's first step, before any board is shown: finishes the media
    // holds a run ended by a crash or a kill left in the media folders (the files stored concepts
    // point at go back, the others go; FileMediaCleanupService::recoverHeldMedia), judged by the
    // store as it was opened (left alone when it could not be), and logs what it did.
    std::function<void()> recoverHeldMedia;

    // Runs `work` on a worker the container owns. The container stops every such worker and waits
    // for it when it goes, before anything the work may use is destroyed.
    void startLaunchWork(std::function<void(std::stop_token)> work);
    // Claimed by the first start-up task of the run to reach it (StartupTask): the store as this
    // start opened it is logged and recoverHeldMedia runs under it, once a run; a task that comes
    // while they run waits for them.
    std::shared_ptr<std::once_flag> startChecks = std::make_shared<std::once_flag>();

    // Deletes the local data for a clean start: stops and joins the launch's workers, closes the
    // store (its journal checkpointed first) and removes its three files, then removes the
    // preference file with its lock and temporary copies. For the rest of the run the store fails
    // every unit of work and no preference is written, exit hooks included. Backups, media files,
    // the image cache, skills and keyring items stay.
    void eraseLocalData();

    const Environment& environment() const { return environment_; }

    // The one read-aloud reader over the system's speech synthesizer, made on first use (the
    // speech engine starts only when something is read). GUI thread.
    SpeechReader& speechReader();

private:
    // The constructor's steps, in the order it runs them: each builds the group of its name (the
    // launch work: the functions above) on what the steps before it built.
    void buildStores(std::shared_ptr<PersistenceController> store);
    void buildBackend();
    void buildSettings();
    void buildDiagnostics();
    void buildAI();
    void buildMedia();
    void buildUseCases();
    void buildWorkspace();
    void buildCanvas();
    void buildConcept();
    void buildExportAndBackups();
    void buildComposer();
    void buildLaunchWork();
    void buildAccounts();
    void buildCommunity();
    void buildWindowPorts();

    Environment environment_;
    // The keyring module beside the executable (the Secret Service and PAM), opened on the first
    // keychain call or password check; a failure to open it goes to the diagnostic log.
    std::shared_ptr<keyring::KeyringModuleLoader> keyringModule_;
    std::unique_ptr<SpeechReader> speechReader_;
    std::unique_ptr<WorkerGroup> launchWorkers_;
};

}  // namespace kelvra
