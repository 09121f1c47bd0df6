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
#include <optional>
#include <stop_token>

#include "presentation/viewmodels/navigation/launch_options.h"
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
class AccountService;
class AuthManager;
class AIProviderManager;
class AnalyticsService;
class AppLifecycleManager;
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
class DiagnosticLogger;
class DiagnosticsViewModel;
class DuplicateNodeUseCase;
class ExpandNodeUseCase;
class AutoBackupService;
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
class NodeDetailViewModel;
class ConceptEditsModel;
class ConceptGenerationModel;
class ConceptNotesModel;
class ConceptQuizModel;
class ConceptRecordsUseCase;
class SelectedConcept;
class NodeRepository;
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
class ProfileSummaryService;
class PromptBuilder;
class QuizRepository;
class QuoteExpandUseCase;
class RegenerateNodeUseCase;
class SampleBoardSeeder;
class SearchGraphUseCase;
class SettingsManager;
class SettingsRouter;
class PanelLayoutModel;
class SidebarViewModel;
class SkillLibrary;
class SkillsLocation;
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
class UnitOfWork;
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
    // (files::applicationDataFolder(true)), never in the user's own.
    static std::unique_ptr<DIContainer> live(Environment environment, const LaunchOptions& options);

    // ---- stores
    std::shared_ptr<PersistenceController> persistenceController;
    std::shared_ptr<NodeRepository> nodeRepository;
    std::shared_ptr<ChatRepository> chatRepository;
    std::shared_ptr<NoteRepository> noteRepository;
    std::shared_ptr<QuizRepository> quizRepository;
    std::shared_ptr<GraphRepository> graphRepository;
    std::shared_ptr<NodeVersionRepository> nodeVersionRepository;

    // ---- key stores and the backend client
    std::shared_ptr<APIKeyStore> signInKeychain;
    std::shared_ptr<BackendAPIClient> authClient;
    // The hosted-book endpoints over authClient: the books that ground boards and Teach Me.
    std::shared_ptr<KnowledgeAPI> knowledgeAPI;
    // The backend's accounts and profiles, expert reviews and course market, over authClient.
    std::shared_ptr<AccountAPI> accountAPI;
    std::shared_ptr<ExpertReviewAPI> expertReviewAPI;
    std::shared_ptr<CourseMarketAPI> courseMarketAPI;
    std::shared_ptr<APIKeyStore> keychain;

    // ---- AI pipeline and settings
    std::shared_ptr<const PromptBuilder> promptBuilder;
    std::shared_ptr<AIProviderManager> aiProviderManager;
    std::unique_ptr<SettingsManager> settingsManager;
    std::shared_ptr<SkillsLocation> skillsLocation;
    std::shared_ptr<SkillLibrary> skillLibrary;
    std::shared_ptr<TokenUsageRepository> tokenUsageRepository;
    std::shared_ptr<TokenTracker> tokenTracker;
    std::shared_ptr<DiagnosticLogger> diagnosticLogger;
    std::shared_ptr<GenerationActivity> generationActivity;
    std::shared_ptr<ToastCenter> toastCenter;
    std::unique_ptr<GenerationRunner> generationRunner;
    std::shared_ptr<ImageCache> imageCache;
    std::unique_ptr<DiagnosticsViewModel> diagnosticsViewModel;
    std::shared_ptr<AnalyticsService> analyticsService;
    std::unique_ptr<SettingsRouter> settingsRouter;
    // The detail panel's layout values, over the preference store.
    std::unique_ptr<PanelLayoutModel> panelLayoutModel;
    // The guided tour's position and visibility, over the preference store.
    std::unique_ptr<OnboardingViewModel> onboardingViewModel;

    // ---- use cases and data services
    std::shared_ptr<const ConceptIconResolving> conceptIcons;
    std::shared_ptr<MediaCleanupService> mediaCleanup;
    // The OpenAI video and speech providers (keys from `keychain`, account "openai").
    std::shared_ptr<VideoProvider> videoProvider;
    std::shared_ptr<AudioProvider> audioProvider;
    // Videos (with their job registry) and narration, through OpenAI with the provider keys.
    std::shared_ptr<MediaGenerationService> mediaService;
    // What the concept's video view and narration strip are made with.
    std::shared_ptr<const MediaPlayerServices> mediaPlayers;
    std::shared_ptr<const NodeVersioningUseCase> versioningUseCase;
    std::shared_ptr<const ExpandNodeUseCase> expandUseCase;
    std::shared_ptr<const ChatWithNodeUseCase> chatUseCase;
    std::shared_ptr<const QuoteExpandUseCase> quoteExpandUseCase;
    std::shared_ptr<const DeleteNodeUseCase> deleteNodeUseCase;
    std::shared_ptr<const RegenerateNodeUseCase> regenerateUseCase;
    std::shared_ptr<const SearchGraphUseCase> searchUseCase;
    std::shared_ptr<const GenerateQuizUseCase> generateQuizUseCase;
    std::shared_ptr<const DuplicateNodeUseCase> duplicateNodeUseCase;
    std::shared_ptr<const MergeNodesUseCase> mergeNodesUseCase;
    std::shared_ptr<const DetachNodeUseCase> detachNodeUseCase;
    std::shared_ptr<const AddManualChildUseCase> addManualChildUseCase;
    std::shared_ptr<const DeleteBoardUseCase> deleteBoardUseCase;
    std::shared_ptr<SampleBoardSeeder> sampleBoardSeeder;
    std::shared_ptr<ImportService> importService;
    std::shared_ptr<UnitOfWork> unitOfWork;
    std::shared_ptr<SkillSearch> skillSearch;

    // ---- the shell and the shared models
    std::shared_ptr<LayoutEngine> layoutEngine;
    std::unique_ptr<WorkspaceManager> workspaceManager;
    std::unique_ptr<LockManager> lockManager;
    // Dictation: the one recognizer and the one model every microphone button observes.
    std::shared_ptr<VoiceRecognition> voiceRecognition;
    std::unique_ptr<VoiceInputManager> voiceManager;
    std::unique_ptr<AppLifecycleManager> appLifecycleManager;
    std::unique_ptr<WorkspaceTabModel> workspaceTabModel;
    std::unique_ptr<GraphViewModel> graphViewModel;
    std::unique_ptr<CanvasViewportModel> canvasViewportModel;  // over graphViewModel
    std::shared_ptr<MemoryManager> memoryManager;
    std::unique_ptr<MemoryPressureMonitor> memoryMonitor;
    // The concept selected on the canvas, and the model that answers its loads (it outlives it).
    std::unique_ptr<SelectedConcept> selectedConcept;
    // The concept's media (it outlives the detail model, which asks it for a generation's media).
    std::unique_ptr<ConceptMediaModel> conceptMediaModel;
    std::unique_ptr<NodeDetailViewModel> nodeDetailViewModel;
    std::unique_ptr<ConceptGenerationModel> conceptGenerationModel;  // its text's generations and cost
    std::unique_ptr<ConceptChatModel> conceptChatModel;              // the selected concept's chat
    // The concept's own models, each over the selection (they go before it).
    std::shared_ptr<const ConceptRecordsUseCase> conceptRecords;
    std::unique_ptr<ConceptQuizModel> conceptQuizModel;
    std::unique_ptr<ConceptNotesModel> conceptNotesModel;
    std::unique_ptr<ConceptEditsModel> conceptEditsModel;
    std::unique_ptr<SidebarViewModel> sidebarViewModel;
    // The writer of board documents and the export models: the status the main window shows
    // (progress overlay, error alert, market sheets); the export and import commands of the
    // menus, the library and the detail panel, with their panels; importing a bought course;
    // publishing a board as a course.
    std::shared_ptr<const ExportService> exportService;
    std::shared_ptr<const PDFExportService> pdfExportService;
    std::unique_ptr<ExportPanels> exportPanels;
    std::unique_ptr<ExportStatusModel> exportStatus;
    std::unique_ptr<ExportViewModel> exportViewModel;
    std::unique_ptr<OwnedCourseImportModel> ownedCourseImportModel;
    std::unique_ptr<CoursePublishingModel> coursePublishingModel;
    // The workspace snapshots: every tenth committed change to the user's content (counted by the
    // store) writes one into the backups folder; and the Backups window's model over that folder.
    std::shared_ptr<AutoBackupService> autoBackupService;
    std::unique_ptr<BackupsViewModel> backupsViewModel;
    // What the models do on each other's changes (the concept's edits on the canvas, a new board).
    std::unique_ptr<ModelReactions> modelReactions;
    std::unique_ptr<NewBoardViewModel> newBoardViewModel;
    std::unique_ptr<MainRouter> mainRouter;
    std::unique_ptr<NavigationHistory> navigationHistory;
    // The global settings as the board configuration palette reads them, and the one writer of
    // boards' configurations (after each write the canvas reads its board again).
    std::unique_ptr<GlobalSettingsFeed> globalSettingsFeed;
    std::unique_ptr<BoardConfigWriter> boardConfigWriter;

    // ---- the signed-in state and the community
    // The active user's local profile (kept under "userProfile") and other users' summaries.
    std::unique_ptr<ProfileManager> profileManager;
    std::shared_ptr<ProfileSummaryService> profileSummaryService;
    // The signed-in accounts over authClient and profileManager; accountService owns it and
    // authManager is the same object with its whole interface.
    std::unique_ptr<AccountService> accountService;
    AuthManager* authManager = nullptr;
    // The default browser, which addresses it may be given, the guest checkout over authClient
    // and the one create-account model.
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<const BrowserAddressPolicy> browserAddressPolicy;
    std::shared_ptr<GuestCheckout> guestCheckout;
    std::unique_ptr<RegistrationViewModel> registrationViewModel;
    // The creator the "creator-profile" window shows (an author link sets it, then opens it).
    std::unique_ptr<CreatorProfileHandle> creatorProfileHandle;
    // The community on the web backend, over authClient, and the one feed model.
    std::shared_ptr<DiscussionService> discussionService;
    std::unique_ptr<DiscussionViewModel> discussionViewModel;
    // The notifications on the web backend, over authClient.
    std::shared_ptr<NotificationService> notificationService;
    // The one notification store; available while accountService says somebody is signed in.
    std::unique_ptr<NotificationManager> notificationManager;
    // The signed-in user's own posts.
    std::unique_ptr<MyPostsViewModel> myPostsViewModel;
    // What the three do when another account becomes active (set as the account manager's hook).
    std::unique_ptr<CommunityAccountReset> communityAccountReset;

    // The launch's background work, each started once by the start-up task on a launch worker:
    // resuming videos whose remote generation was still running at the last quit (with the video
    // options of the settings record as defaults), and moving generated videos no concept refers
    // to any more to the Trash (it prints one line when it handled a file). Both end early when
    // their stop token is stopped.
    std::function<void(const VideoComposeOptions& defaults, std::stop_token)> resumePendingVideoJobs;
    std::function<void(std::stop_token)> sweepOrphanedVideos;

    // Runs `work` on a worker the container owns. The container stops every such worker and waits
    // for it when it goes, before anything the work may use is destroyed.
    void startLaunchWork(std::function<void(std::stop_token)> work);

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
    // The constructor's steps, in the order it runs them; each builds on what the steps before it
    // built.
    void buildStores();
    void buildBackendAndKeys();
    void buildProvidersAndSettings();
    void buildSkills();
    void buildUsageAndDiagnostics();
    void buildUseCasesAndServices();
    void buildWorkspace();
    void buildCanvasAndMemory();
    void buildConceptAndLibrary();
    void buildExportAndBackups();
    void buildModelReactions();
    void buildComposerAndRouting();
    void buildLaunchWork();
    void buildAccountsAndCommunity();

    Environment environment_;
    // The keyring module beside the executable (the Secret Service and PAM), opened on the first
    // keychain call or password check; a failure to open it goes to the diagnostic log.
    std::shared_ptr<keyring::KeyringModuleLoader> keyringModule_;
    std::unique_ptr<SpeechReader> speechReader_;
    std::unique_ptr<WorkerGroup> launchWorkers_;
};

}  // namespace kelvra
