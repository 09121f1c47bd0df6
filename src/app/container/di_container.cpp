/*
 * Builds the application's objects and keeps them in groups such as stores, backend, ai, media and
 * exports. The constructor runs the build steps one after another, and a later step takes its
 * collaborators from groups filled earlier, so their sequence is itself a rule. Services are
 * mostly shared by shared_ptr, while the view models are owned here and reach each other through
 * references, raw pointers or closures that read current values when called. live() prepares the
 * environment, constructs the container and applies the stored defaults. Launch work runs on
 * workers that the destructor and eraseLocalData() stop and join.
 */
#include "app/container/di_container.h"

#include <QGuiApplication>
#include <QLocale>
#include <QThreadPool>

#include <iostream>

#include "app/audio_module/module_audio.h"
#include "app/container/model_reactions.h"
#include "data/backend/account_endpoints.h"
#include "data/backend/backend_api_client.h"
#include "data/backend/backend_config.h"
#include "data/backend/backend_course_publishing.h"
#include "data/backend/backend_discussion_service.h"
#include "data/backend/backend_knowledge_api.h"
#include "data/backend/backend_notification_service.h"
#include "data/backend/curl_backend_transport.h"
#include "data/backend/curl_browser_address_policy.h"
#include "data/backend/market_endpoints.h"
#include "data/backend/profile_summary_service.h"
#include "data/backend/review_endpoints.h"
#include "data/backend/stripe_checkout_service.h"
#include "data/documents/document_extractor.h"
#include "data/images/image_cache.h"
#include "data/media/media_folders.h"
#include "data/media/module_media_tools.h"
#include "data/media_providers/openai_tts_provider.h"
#include "data/media_providers/poster_image_provider.h"
#include "data/media_providers/sora_video_provider.h"
#include "data/networking/curl_transport.h"
#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_analytics_event_repository.h"
#include "data/persistence/sqlite_board_fingerprints.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/persistence/sqlite_token_usage_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
#include "data/search/sqlite_concept_search.h"
#include "data/services/ai/ai_provider_manager.h"
#include "data/services/ai/ai_provider_registry.h"
#include "data/services/ai/library_skill_search.h"
#include "data/services/ai/skill_library.h"
#include "data/services/diagnostics/analytics_service.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "data/services/media_files/audio_remote_cache.h"
#include "data/services/media_files/video_orphan_sweep.h"
#include "data/services/media_generation/openai_media_generation_service.h"
#include "data/services/media_generation/video_job_resumer.h"
#include "data/services/pdf_export/pdf_export_service.h"
#include "data/services/prompts/bundled_prompt_resources.h"
#include "data/services/secrets/authentication_evaluator.h"
#include "data/services/secrets/keychain_manager.h"
#include "data/services/secrets/module_keyring.h"
#include "data/services/secrets/pam_password_check.h"
#include "data/services/secrets/sample_board_seeder.h"
#include "data/services/secrets/stored_app_settings.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_account_list_store.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "data/services/secrets/user_defaults_user_profile_store.h"
#include "data/services/speech/speech_voice_recognition.h"
#include "data/services/system/path_folder_bookmarks.h"
#include "data/services/system/proc_memory_pressure_source.h"
#include "data/services/system/skills_location.h"
#include "data/services/system/system_memory_usage_reporter.h"
#include "data/services/workspace/auto_backup_service.h"
#include "data/services/workspace/export_course_source.h"
#include "data/services/workspace/export_service.h"
#include "data/services/workspace/import_service.h"
#include "domain/generation/generation_activity.h"
#include "domain/generation/generation_runner.h"
#include "domain/generation/token_tracker.h"
#include "domain/layout/layout_engine.h"
#include "domain/memory/memory_manager.h"
#include "domain/prompts/prompt_builder.h"
#include "domain/repositories/authentication_evaluating.h"
#include "domain/usecases/account_session_use_case.h"
#include "domain/usecases/add_manual_child_use_case.h"
#include "domain/usecases/board_library_use_case.h"
#include "domain/usecases/chat_with_node_use_case.h"
#include "domain/usecases/concept_records_use_case.h"
#include "domain/usecases/course_poster_use_case.h"
#include "domain/usecases/delete_board_use_case.h"
#include "domain/usecases/delete_node_use_case.h"
#include "domain/usecases/detach_node_use_case.h"
#include "domain/usecases/duplicate_node_use_case.h"
#include "domain/usecases/edit_node_use_case.h"
#include "domain/usecases/expand_node_use_case.h"
#include "domain/usecases/generate_quiz_use_case.h"
#include "domain/usecases/import_owned_course_use_case.h"
#include "domain/usecases/merge_nodes_use_case.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "domain/usecases/publish_course_use_case.h"
#include "domain/usecases/quote_expand_use_case.h"
#include "domain/usecases/read_concept_use_case.h"
#include "domain/usecases/record_media_use_case.h"
#include "domain/usecases/regenerate_node_use_case.h"
#include "domain/usecases/search_graph_use_case.h"
#include "domain/usecases/teach_board_use_case.h"
#include "domain/usecases/upload_book_use_case.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/symbols/concept_icon_resolver.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "presentation/viewmodels/accounts/registration_view_model.h"
#include "presentation/viewmodels/backups/backups_view_model.h"
#include "presentation/viewmodels/board_config_writer.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/community/community_account_reset.h"
#include "presentation/viewmodels/community/community_texts.h"
#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "presentation/viewmodels/components/toast_center.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "presentation/viewmodels/export/export_view_model.h"
#include "presentation/viewmodels/global_settings_feed.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/main_window/navigation_history.h"
#include "presentation/viewmodels/main_window/panel_layout_model.h"
#include "presentation/viewmodels/market/creator_profile_handle.h"
#include "presentation/viewmodels/market/owned_course_import_model.h"
#include "presentation/viewmodels/new_board/new_board_view_model.h"
#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/viewmodels/node_detail/node_detail_dependencies.h"
#include "presentation/viewmodels/publishing/course_publishing_model.h"
#include "presentation/viewmodels/settings/settings_router.h"
#include "presentation/viewmodels/shell/app_lifecycle_manager.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/lock_manager.h"
#include "presentation/viewmodels/shell/memory_pressure_monitor.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"
#include "presentation/viewmodels/voice/speech_reader.h"
#include "presentation/viewmodels/voice/voice_input_manager.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "presentation/views/export/file_dialog_export_panels.h"
#include "presentation/views/media/media_player_services.h"
#include "presentation/views/shared/desktop_url_opener.h"
#include "presentation/views/shared/qt_owner_password_prompt.h"
#include "shared/app_folders.h"
#include "shared/files.h"
#include "shared/memory_release.h"
#include "shared/worker_group.h"

namespace kelvra {

namespace {

std::shared_ptr<PreferenceStore> preferenceStore() {
    return std::make_shared<UserDefaultsPreferenceStore>(UserDefaults::standard());
}

// The sound module beside the executable (the microphone, read-aloud, the players), one for the
// process; opened on its first use.
std::shared_ptr<audio::AudioModuleLoader> soundModule() {
    // A function-local static is built once even when threads race for it, and it belongs to the
    // process, not to a container. Read-aloud, the players and dictation all go through this
    // loader, so a module opened by one is already open for the others.
    static const auto loader =
        std::make_shared<audio::AudioModuleLoader>(audio::AudioModuleLoader::besideExecutable());
    return loader;
}

// Records the eviction, then frees what the stage frees.
MemoryManager::Evictor evictor(std::shared_ptr<UsageEventLog> analytics, const char* level,
                               std::function<void()> act) {
    // The level is captured as a bare pointer, so it must point to text that outlives the evictor;
    // buildCanvas() passes string literals. The log and the action are moved in and live as long
    // as the evictor.
    return [analytics = std::move(analytics), level, act = std::move(act)] {
        analytics->log(AnalyticsService::Event::memoryEviction, {{"level", level}});
        act();
    };
}

}  // namespace

DIContainer::DIContainer(std::shared_ptr<PersistenceController> store, Environment environment)
    : environment_(std::move(environment)), launchWorkers_(std::make_unique<WorkerGroup>()) {
    auto& env = environment_;
    // Only the ports the caller left empty get the real implementation; a given one is kept as it
    // is. This has to come before the build steps: buildDiagnostics() and buildWorkspace()
    // dereference env.timers, and the lock and lifecycle managers are also handed the dereferenced
    // events and sleep source.
    if (!env.applicationEvents)
        env.applicationEvents = std::make_shared<QtApplicationEvents>(env.application);
    if (!env.sleep) env.sleep = std::make_shared<LogindSleepSignalSource>();
    if (!env.timers) env.timers = std::make_shared<QtTimerSource>();
    if (!env.passwordPrompt) env.passwordPrompt = std::make_shared<QtOwnerPasswordPrompt>();

    // The order follows the dependencies. The backend comes before the diagnostics, which attach a
    // logger to its keyring loader; the diagnostics before the AI, whose runner takes the logger
    // and the toast centre; the AI before the media, which needs the provider keys; and the media
    // before the use cases, which need its cleanup service. A step moved ahead of one it reads
    // from would store null pointers or dereference them.
    buildStores(std::move(store));
    buildBackend();
    buildSettings();
    buildDiagnostics();
    buildAI();
    buildMedia();
    buildUseCases();
    buildWorkspace();
    buildCanvas();
    buildConcept();
    buildExportAndBackups();
    buildComposer();
    buildLaunchWork();
    buildAccounts();
    buildCommunity();
    buildWindowPorts();
}

void DIContainer::buildStores(std::shared_ptr<PersistenceController> store) {
    auto& s = stores;
    s.persistenceController = std::move(store);
    // From here the member is used, because the store parameter is empty after the move.
    const auto& controller = s.persistenceController;
    // The search keeps layouts of the boards; the node store tells it of each of its writes.
    auto search = std::make_shared<SqliteConceptSearch>(controller);
    // The same object goes to the group and to the node repository, so searches hear of the writes
    // made through that repository. buildDiagnostics() later casts the group's pointer back to
    // SqliteConceptSearch to attach the logger, which does not exist yet.
    s.conceptSearch = search;
    s.nodeRepository = std::make_shared<SqliteNodeRepository>(controller, search);
    s.chatRepository = std::make_shared<SqliteChatRepository>(controller);
    s.noteRepository = std::make_shared<SqliteNoteRepository>(controller);
    s.quizRepository = std::make_shared<SqliteQuizRepository>(controller);
    s.graphRepository = std::make_shared<SqliteGraphRepository>(controller);
    s.nodeVersionRepository = std::make_shared<SqliteNodeVersionRepository>(controller);
    s.tokenUsageRepository = std::make_shared<SqliteTokenUsageRepository>(controller);
    s.unitOfWork = std::make_shared<SqliteUnitOfWork>(controller);
    s.importService = std::make_shared<ImportService>(s.graphRepository, s.nodeRepository, s.chatRepository,
                                                      s.noteRepository, s.unitOfWork, nullptr,
                                                      FileMediaCleanupService::standardMediaFolders());
    s.exportService = std::make_shared<const ExportService>(s.graphRepository, s.nodeRepository,
                                                            s.chatRepository, s.noteRepository);
}

void DIContainer::buildBackend() {
    auto& env = environment_;
    auto& b = backend;
    // One loader serves the sign-in keys here, the provider keys in buildAI() and the password
    // check in buildWorkspace(), so it must be made before any of them.
    keyringModule_ =
        std::make_shared<keyring::KeyringModuleLoader>(keyring::KeyringModuleLoader::besideExecutable());
    // A key store given in the environment replaces the Secret Service. Otherwise the sign-in keys
    // are kept under kAuthService, while buildAI() uses kAPIKeysService for the provider keys.
    b.signInKeychain = env.signInKeys
                           ? env.signInKeys
                           : KeychainManager::secretService(KeychainManager::kAuthService, keyringModule_);
    // The one signed-in client: the endpoints below, and later publishing, discussions,
    // notifications, checkout and the account session, are all built over it. They therefore share
    // its key store and its transport.
    b.authClient = std::make_shared<BackendAPIClient>(BackendConfig::baseURL(), b.signInKeychain,
                                                      std::make_shared<CurlBackendTransport>());
    b.knowledgeAPI = std::make_shared<BackendKnowledgeAPI>(b.authClient);
    b.accountAPI = std::make_shared<AccountEndpoints>(b.authClient);
    b.expertReviewAPI = std::make_shared<ReviewEndpoints>(b.authClient);
    b.courseMarketAPI = std::make_shared<MarketEndpoints>(b.authClient);
    b.urlOpener = std::make_shared<DesktopUrlOpener>();
    b.browserAddressPolicy = std::make_shared<CurlBrowserAddressPolicy>();
    b.websiteBase = BackendConfig::baseURL();
    b.requestBase = b.authClient->baseURL().text();
    b.productionWebsite = BackendConfig::productionURL();
}

void DIContainer::buildSettings() {
    settings.storage = std::make_shared<StoredAppSettings>(UserDefaults::standard());
    // Later steps capture this manager as a raw pointer and read the settings through it at each
    // call, so a changed setting reaches them without rewiring. It is owned here, so those
    // closures must not be called once the container has gone.
    settings.settingsManager = std::make_unique<SettingsManager>(preferenceStore(), settings.storage);
    settings.settingsRouter = std::make_unique<SettingsRouter>();
    settings.panelLayoutModel = std::make_unique<PanelLayoutModel>(preferenceStore());
}

void DIContainer::buildDiagnostics() {
    auto& env = environment_;
    auto& d = diagnostics;
    // An empty path means the logger's own location; live() fills it in for UI testing so that
    // such a run writes to its own folder.
    d.diagnosticLogger = std::make_shared<DiagnosticLogger>(
        env.diagnosticLogFile.empty() ? DiagnosticLogger::resolvedFilePath() : env.diagnosticLogFile);
    // The keyring loader and the search were made before the logger, so it is attached to them
    // afterwards.
    keyringModule_->reportTo(d.diagnosticLogger);
    // The cast gives null when the search is of another class, and then no logger is attached.
    if (auto search = std::dynamic_pointer_cast<SqliteConceptSearch>(stores.conceptSearch))
        search->reportFailuresTo(d.diagnosticLogger);
    d.analyticsService = std::make_shared<AnalyticsService>(
        std::make_shared<SqliteAnalyticsEventRepository>(stores.persistenceController));
    d.toastCenter = std::make_shared<ToastCenter>(SystemTimeSource::shared(), *env.timers);
    d.diagnosticsViewModel = std::make_unique<DiagnosticsViewModel>(d.diagnosticLogger);
}

void DIContainer::buildAI() {
    auto& env = environment_;
    auto& a = ai;
    // Keys given in the environment win here too. The provider manager, the media service and the
    // poster maker are all handed this one store, so a provider key is kept in a single place.
    a.keychain = env.providerKeys
                     ? env.providerKeys
                     : KeychainManager::secretService(KeychainManager::kAPIKeysService, keyringModule_);
    a.promptBuilder =
        std::make_shared<const PromptBuilder>(PromptBuilder::loadTemplates(BundledPromptResources::shared()));
    // The system model does not exist on this computer: until the user chooses otherwise the
    // provider is OpenAI, which works once its key is stored.
    a.providerManager = std::make_shared<AIProviderManager>(
        AIProviderRegistry::makeDefault(a.keychain, std::make_shared<CurlTransport>()), a.keychain,
        preferenceStore(), AIProviderTier::custom("openai"));
    a.skillsLocation =
        std::make_shared<SkillsLocation>(preferenceStore(), std::make_shared<PathFolderBookmarks>(),
                                         [] { return std::optional(SkillLibrary::defaultDirectory()); });
    // The folder is resolved once, at build time, and the library is made for that path. The same
    // library object serves the skill search here, the concept loader, the chat and the new-board
    // model's count, so they agree on what is installed.
    const auto library = std::make_shared<SkillLibrary>(a.skillsLocation->resolvedFolder());
    a.skillLibrary = library;
    // The provider is resolved each time the function is called, so after a change of provider the
    // next call names the new one. With no provider to resolve it gives nullopt. It holds the
    // manager by shared_ptr, so it may safely be kept after this step.
    a.skillSearch = std::make_shared<LibrarySkillSearch>(
        library, [providers = a.providerManager]() -> std::optional<std::string> {
            if (auto provider = providers->resolveProvider()) return provider->providerId();
            return std::nullopt;
        });
    a.tokenTracker = std::make_shared<TokenTracker>(stores.tokenUsageRepository);
    a.providerManager->recordUsageIn(a.tokenTracker);
    a.generationActivity = std::make_shared<GenerationActivity>();
    // The use cases take the runner by reference, so it is owned here and must outlive them. Its
    // collaborators are plain members, set before buildUseCases() hands the runner out. The
    // activity object is also the one the lifecycle manager asks whether a generation is running.
    a.generationRunner = std::make_unique<GenerationRunner>();
    a.generationRunner->tokenTracker = a.tokenTracker;
    a.generationRunner->logger = diagnostics.diagnosticLogger;
    a.generationRunner->activity = a.generationActivity;
    a.generationRunner->observer = diagnostics.toastCenter;
}

void DIContainer::buildMedia() {
    auto& env = environment_;
    auto& m = media;
    ImageCacheOptions imageOptions;
    imageOptions.directory = env.imageCacheFolder;
    m.imageCache = std::make_shared<ImageCache>(std::move(imageOptions));
    m.cleanup = std::make_shared<FileMediaCleanupService>(FileMediaCleanupService::standardMediaFolders());
    // One transport for both; the base address is OpenAI's or $KELVRA_OPENAI_BASE_URL.
    OpenAIMediaEndpoint openAIMedia;
    openAIMedia.transport = std::make_shared<CurlTransport>();
    m.videoProvider = std::make_shared<SoraVideoProvider>(openAIMedia);
    m.audioProvider = std::make_shared<OpenAITTSProvider>(openAIMedia);
    // Videos and narration with the provider keys, over the same transport.
    std::shared_ptr<media::MediaTools> mediaTools = env.mediaTools;
    // One set of tools goes to the media service and to every player made below, so a replacement
    // given in the environment reaches both.
    if (!mediaTools)
        mediaTools = std::make_shared<media::ModuleMediaTools>(media::ModuleMediaTools::besideExecutable());
    MediaServiceSetup mediaSetup;
    mediaSetup.endpoint = openAIMedia;
    mediaSetup.tools = mediaTools;
    m.service = std::make_shared<OpenAIMediaGenerationService>(ai.keychain, diagnostics.diagnosticLogger,
                                                               std::move(mediaSetup));
    // The launch takes over the videos still being made at the last quit, with the stored video
    // options as defaults. It stops waiting when the container goes; the jobs stay resumable.
    resumePendingVideoJobs = [nodes = stores.nodeRepository, service = m.service](
                                 const VideoComposeOptions& defaults, std::stop_token stop) {
        // The kelvra:: is needed: inside this member function the bare name would find the
        // std::function member being assigned, not the free function. The closure holds the
        // repository and the service by shared_ptr, so a worker thread can run it without touching
        // the container.
        kelvra::resumePendingVideoJobs(*nodes, *service, defaults, stop);
    };
    // The players of a concept's video and narration, over Qt Multimedia; remote narration is
    // copied to the local cache first.
    auto players = std::make_shared<MediaPlayerServices>();
    // soundModule() is called when a player is made, not here, so building the container does not
    // open the module. When it cannot be opened, audio::makePlayback() still returns an object, so
    // the caller needs no null test for that case.
    players->makePlayback = [mediaTools](MediaPlayback::Kind kind) {
        return audio::makePlayback(*soundModule(), kind, mediaTools);
    };
    // The transport is created in the capture, so one CurlTransport lives as long as the closure
    // and serves each copy. The caller's stop token is passed on to the copying.
    players->copyRemoteNarration = [transport = std::make_shared<CurlTransport>()](const std::string& address,
                                                                                   std::stop_token stop) {
        return AudioRemoteCache::cachedLocalCopy(address, *transport, stop);
    };
    players->timers = env.timers;
    players->pool = env.pool;
    m.players = std::move(players);
    // Dictation: one recognizer for the user's locale (its model loads with the first dictation)
    // and the one manager over it.
    m.voiceRecognition = env.voiceRecognition ? env.voiceRecognition
                                              : std::make_shared<SpeechVoiceRecognition>(
                                                    QLocale::system().name().toStdString(),
                                                    std::make_shared<audio::ModuleAudioInput>(soundModule()));
    m.voiceManager = std::make_unique<VoiceInputManager>(VoiceInputManager::Dependencies{
        .recognition = m.voiceRecognition, .timers = env.timers.get(), .pool = env.pool});
}

// Builds the use cases in an order where each finds what it takes: the icons before the generating
// ones, versioning before regenerate and merge, and deleteNode before regenerate, which is handed
// it. They are given the repositories by shared_ptr but the runner by reference.
void DIContainer::buildUseCases() {
    const auto& s = stores;
    const auto& prompts = ai.promptBuilder;
    GenerationRunner& runner = *ai.generationRunner;
    auto& u = useCases;
    u.conceptIcons = std::make_shared<const ConceptIconResolver>();
    u.boardLibrary = std::make_shared<const BoardLibraryUseCase>(s.graphRepository, s.nodeRepository);
    u.recordMedia = std::make_shared<const RecordMediaUseCase>(s.nodeRepository);
    u.versioning = std::make_shared<const NodeVersioningUseCase>(s.nodeRepository, s.nodeVersionRepository);
    u.expand = std::make_shared<const ExpandNodeUseCase>(s.nodeRepository, s.graphRepository, prompts, runner,
                                                         backend.knowledgeAPI, u.conceptIcons,
                                                         SystemTimeSource::shared(), s.unitOfWork);
    u.chat = std::make_shared<const ChatWithNodeUseCase>(s.nodeRepository, s.chatRepository, prompts, runner,
                                                         backend.knowledgeAPI);
    u.quoteExpand = std::make_shared<const QuoteExpandUseCase>(s.nodeRepository, s.graphRepository, prompts,
                                                               runner, u.conceptIcons);
    u.deleteNode = std::make_shared<const DeleteNodeUseCase>(
        s.nodeRepository, s.chatRepository, s.noteRepository, s.nodeVersionRepository, s.quizRepository,
        media.cleanup, s.unitOfWork, diagnostics.diagnosticLogger);
    // Takes versioning and deleteNode as built above and not copies of its own, so versions and
    // deletions follow the same code as those the user asks for directly.
    u.regenerate = std::make_shared<const RegenerateNodeUseCase>(
        s.nodeRepository, u.versioning, prompts, runner, u.deleteNode, u.conceptIcons,
        SystemTimeSource::shared(), s.unitOfWork, diagnostics.diagnosticLogger);
    u.search =
        std::make_shared<const SearchGraphUseCase>(s.graphRepository, s.nodeRepository, s.conceptSearch);
    u.generateQuiz =
        std::make_shared<const GenerateQuizUseCase>(s.nodeRepository, s.quizRepository, prompts, runner);
    u.duplicateNode = std::make_shared<const DuplicateNodeUseCase>(s.nodeRepository);
    u.mergeNodes =
        std::make_shared<const MergeNodesUseCase>(s.nodeRepository, s.chatRepository, s.noteRepository,
                                                  s.nodeVersionRepository, s.quizRepository, u.versioning);
    u.detachNode = std::make_shared<const DetachNodeUseCase>(s.nodeRepository, s.graphRepository);
    u.addManualChild = std::make_shared<const AddManualChildUseCase>(s.nodeRepository);
    // The sidebar, the export model and the backups model are handed this same object, so a board
    // goes the same way whichever of them removes it.
    u.deleteBoard = std::make_shared<const DeleteBoardUseCase>(
        s.graphRepository, s.nodeRepository, s.chatRepository, s.noteRepository, s.nodeVersionRepository,
        s.quizRepository, media.cleanup, s.unitOfWork, diagnostics.diagnosticLogger);
    // A document goes up in chunks of about 1,000 characters, 150 of them shared with the next.
    u.uploadBook = std::make_shared<const UploadBookUseCase>(UploadBookUseCase::Dependencies{
        .knowledge = backend.knowledgeAPI,
        .openChunks = [](const std::string& path) { return DocumentExtractor::chunks(path, 1000, 150); },
        .wait = {},
    });
    u.importOwnedCourse = std::make_shared<const ImportOwnedCourseUseCase>(
        ImportOwnedCourseUseCase::Dependencies{.market = backend.courseMarketAPI,
                                               .importer = s.importService,
                                               .exporter = s.exportService,
                                               .logger = diagnostics.diagnosticLogger});
    // Teach Me teaches with the use case's own settings: 6 passages asked for per question, a
    // node grounded only on passages scoring 0.3 or more, 4 of a node's follow-up questions.
    u.teachBoard = [nodes = s.nodeRepository, knowledge = backend.knowledgeAPI,
                    prompts](std::shared_ptr<AIProvider> provider) {
        // Made anew for each call, over the provider the caller passes. Capturing prompts by name
        // copies the shared_ptr it refers to, so the factory does not depend on the container's
        // members.
        return std::make_shared<const TeachBoardUseCase>(std::move(provider), nodes, knowledge, prompts,
                                                         TeachBoardSettings{});
    };
    // The session work runs on the environment's pool, or on Qt's global pool when none is given.
    // The choice is made once, here, and captured as a raw pointer, so the pool must outlive the
    // use case.
    u.accountSession = std::make_shared<AccountSessionUseCase>(
        backend.authClient, backend.accountAPI,
        [pool = environment_.pool ? environment_.pool : QThreadPool::globalInstance()](
            std::function<void()> work) { pool->start(std::move(work)); });
}

void DIContainer::buildWorkspace() {
    auto& env = environment_;
    const auto& s = stores;
    auto& w = workspace;
    w.layoutEngine = std::make_shared<LayoutEngine>();
    w.manager = std::make_unique<WorkspaceManager>(useCases.boardLibrary, preferenceStore());
    w.manager->reportFailuresTo(diagnostics.diagnosticLogger);
    // The owner check is nested: the authenticator wraps the evaluator, and the evaluator combines
    // the password prompt with the PAM check. The events, the sleep source and the timers are
    // dereferenced from the environment, which has to keep them while the manager lives.
    w.lockManager = std::make_unique<LockManager>(
        useCases.boardLibrary,
        std::make_shared<PolicyDeviceOwnerAuthenticator>(std::make_shared<AuthenticationEvaluator>(
            env.passwordPrompt, PamPasswordCheck(PamPasswordCheck::defaultService(), keyringModule_))),
        SystemTimeSource::shared(), *env.applicationEvents, *env.sleep, *env.timers);
    w.appLifecycleManager = std::make_unique<AppLifecycleManager>(
        [activity = ai.generationActivity] { return activity->isActive(); },
        // Every activation re-establishes the signed-in session (joining one already under way).
        [this] {
            // authManager is made only in buildAccounts(), several steps after this one. An
            // activation that arrives before then finds null and does nothing; a later one
            // restores the session.
            if (accounts.authManager) accounts.authManager->restoreSession();
        },
        nullptr, *env.applicationEvents, *env.sleep, *env.timers);
    w.tabModel = std::make_unique<WorkspaceTabModel>(useCases.boardLibrary);
    w.sidebarViewModel = std::make_unique<SidebarViewModel>(
        useCases.boardLibrary, *useCases.search, *useCases.deleteBoard, *w.manager, *w.lockManager);
    w.onboardingViewModel =
        std::make_unique<OnboardingViewModel>(preferenceStore(), BackendConfig::baseURL());
    w.sampleBoardSeeder =
        std::make_shared<SampleBoardSeeder>(s.graphRepository, s.nodeRepository, preferenceStore());
    w.mainRouter = std::make_unique<MainRouter>();
    w.navigationHistory = std::make_unique<NavigationHistory>();
}

void DIContainer::buildCanvas() {
    auto& env = environment_;
    auto& c = canvas;
    GraphViewModel::Dependencies graph;
    graph.boards = useCases.boardLibrary;
    graph.layoutEngine = workspace.layoutEngine;
    graph.pool = env.pool;
    // The viewport model, the board settings writer and the concept closures refer to this model
    // by reference or raw pointer, so it comes first in the step and before buildConcept().
    c.graphViewModel = std::make_unique<GraphViewModel>(std::move(graph));
    CanvasViewportModel::Dependencies viewport;
    viewport.boards = useCases.boardLibrary;
    // Read at each call, so a budget changed in the settings counts from the next reading on.
    viewport.memoryBudgetMB = [stored = settings.settingsManager.get()] {
        return stored->settings().memoryBudgetMB;
    };
    viewport.pool = env.pool;
    c.viewportModel = std::make_unique<CanvasViewportModel>(*c.graphViewModel, std::move(viewport));

    const auto& analytics = diagnostics.analyticsService;
    // The stages free more and more: p1 trims the image cache, p2 empties it, and p3 empties it
    // and also limits the cards on the canvas.
    MemoryManager::Evictors evictors;
    evictors[MemoryManager::EvictionStage::p1] =
        evictor(analytics, "p1", [cache = media.imageCache] { cache->trim(0.5); });
    evictors[MemoryManager::EvictionStage::p2] =
        evictor(analytics, "p2", [cache = media.imageCache] { cache->clear(); });
    // The canvas falls back to its low card cap on the GUI thread.
    evictors[MemoryManager::EvictionStage::p3] =
        evictor(analytics, "p3", [cache = media.imageCache, viewport = c.viewportModel.get()] {
            cache->clear();
            // Qt runs the function on the viewport's own thread: at once when the evictor is
            // already on it, otherwise queued. The cache is cleared before this, without waiting
            // for the GUI.
            QMetaObject::invokeMethod(viewport, [viewport] {
                // A repeated p3 finds the cap already on and returns, which spares the canvas
                // another recomputation.
                if (viewport->memoryPressureLowCap()) return;
                viewport->setMemoryPressureLowCap(true);
                viewport->recomputeVisible();
            });
        });
    c.memoryManager =
        MemoryManager::makeDefault(std::make_shared<SystemMemoryUsageReporter>(), std::move(evictors));
    c.memoryMonitor = std::make_unique<MemoryPressureMonitor>(
        c.memoryManager, std::make_shared<ProcMemoryPressureSource>(), *env.timers);

    SettingsManager* stored = settings.settingsManager.get();
    // The feed reads the settings through the closure and is told of a change by the manager's
    // signal, connected next. As both ends are QObjects, the connection ends when either is
    // destroyed.
    c.globalSettingsFeed = std::make_unique<GlobalSettingsFeed>([stored] { return stored->settings(); });
    QObject::connect(stored, &SettingsManager::settingsChanged, c.globalSettingsFeed.get(),
                     &GlobalSettingsFeed::notifyChanged);
    // Writes go through the board library, not through the graph model, so the graph is refreshed
    // after each one. The concept models read the board configuration from the graph and would
    // otherwise go on with the old one.
    c.boardConfigWriter = std::make_unique<BoardConfigWriter>(BoardConfigWriter::Dependencies{
        .boards = useCases.boardLibrary,
        .afterWrite = [graph = c.graphViewModel.get()] { graph->refreshCurrentGraph(); },
        .clock = nullptr,
        .pool = env.pool,
    });
}

// Wires the models of the selected concept. None is handed another: they share the selection, the
// use cases and closures that look up the provider, the board and the settings when called, and
// the two links between models are Qt connections made here.
void DIContainer::buildConcept() {
    auto& env = environment_;
    const auto& s = stores;
    const auto& u = useCases;
    auto& c = selectedConcept;
    // One reader of the concept's data for all the concept's models (one numbering of reads).
    auto readConcept = std::make_shared<const ReadConceptUseCase>(SnapshotSources{
        s.nodeRepository, s.chatRepository, s.noteRepository, s.nodeVersionRepository, s.quizRepository});
    auto editNode = std::make_shared<const EditNodeUseCase>(s.nodeRepository, u.versioning);
    // A function and not a provider, because the user may switch providers while the models live;
    // each call resolves the current one.
    const auto provider = [providers = ai.providerManager] { return providers->resolveProvider(); };
    GraphViewModel* graph = canvas.graphViewModel.get();
    // nullopt has two meanings for the callers: no board is open, or the open board has no
    // configuration of its own. The graph pointer stays good because the container owns the model.
    const auto boardConfig = [graph]() -> std::optional<BoardConfig> {
        const auto& board = graph->currentGraph();
        if (!board) return std::nullopt;
        return board->boardConfig;
    };
    SettingsManager* stored = settings.settingsManager.get();
    const auto modelId = [stored] { return stored->settings().selectedModelId; };
    const auto storedSettings = [stored] { return stored->settings(); };
    // The concept models below are given this one object by reference or pointer, so it is made
    // before them and is where they agree on which concept is meant.
    c.selection = std::make_unique<SelectedConcept>();
    // The concept's video and narration: made on request and after a generation.
    c.mediaModel = std::make_unique<ConceptMediaModel>(
        *c.selection, ConceptMediaDependencies{.media = media.service,
                                               .videoProvider = media.videoProvider,
                                               .audioProvider = media.audioProvider,
                                               .record = u.recordMedia,
                                               .edit = editNode,
                                               .read = readConcept,
                                               .provider = provider,
                                               .boardConfig = boardConfig,
                                               .modelId = modelId,
                                               .settings = storedSettings,
                                               .pool = env.pool});
    c.conceptLoader = std::make_unique<ConceptLoader>(NodeDetailDependencies{
        .read = readConcept, .skills = ai.skillLibrary, .selection = c.selection.get(), .pool = env.pool});
    // Is given no media service: it signals the media it wants, and the connection below hands
    // that to the media model.
    c.generationModel = std::make_unique<ConceptGenerationModel>(
        *c.selection, ConceptGenerationDependencies{
                          .expand = u.expand,
                          .regenerate = u.regenerate,
                          .quoteExpand = u.quoteExpand,
                          .edit = editNode,
                          .tokens = ai.tokenTracker,
                          .analytics = diagnostics.analyticsService,
                          .provider = provider,
                          .board =
                              [graph] {
                                  // The identifier and the configuration are read together, so a
                                  // generation gets both for the same moment. With no board loaded
                                  // the configuration is nullopt, while the identifier is still
                                  // whatever activeBoardId() gives.
                                  const auto& board = graph->currentGraph();
                                  return CanvasBoard{.id = graph->activeBoardId(),
                                                     .config = board ? board->boardConfig : std::nullopt};
                              },
                          .settings = storedSettings,
                          .time = nullptr,
                          .pool = env.pool});
    // The media a finished generation asked for.
    QObject::connect(c.generationModel.get(), &ConceptGenerationModel::mediaRequested, c.mediaModel.get(),
                     &ConceptMediaModel::makeAfterGeneration);
    // The concept's chat: it meets the detail model on the selection; a reply moves the cost on.
    c.chatModel = std::make_unique<ConceptChatModel>(
        *c.selection, ConceptChatDependencies{.chat = u.chat,
                                              .read = readConcept,
                                              .skills = ai.skillLibrary,
                                              .analytics = diagnostics.analyticsService,
                                              .provider = provider,
                                              .boardConfig = boardConfig,
                                              .modelId = modelId,
                                              .time = nullptr,
                                              .pool = env.pool});
    QObject::connect(c.chatModel.get(), &ConceptChatModel::costIncurred, c.generationModel.get(),
                     &ConceptGenerationModel::refreshCost);
    c.records = std::make_shared<const ConceptRecordsUseCase>(s.noteRepository, s.quizRepository,
                                                              s.nodeVersionRepository);
    c.quizModel = std::make_unique<ConceptQuizModel>(
        *c.selection,
        ConceptQuizDependencies{.generateQuiz = u.generateQuiz,
                                .records = c.records,
                                .provider = provider,
                                .modelId = modelId,
                                .quizzesEnabled = [stored] { return stored->settings().quizzesEnabled; },
                                .pool = env.pool});
    c.notesModel = std::make_unique<ConceptNotesModel>(
        *c.selection, ConceptNotesDependencies{.records = c.records,
                                               .versioning = u.versioning,
                                               .timers = env.timers.get(),
                                               .pool = env.pool,
                                               .log = diagnostics.diagnosticLogger});
    // Is handed nothing of the canvas: buildComposer() joins its changes to the graph and the
    // viewport through ModelReactions.
    c.editsModel = std::make_unique<ConceptEditsModel>(
        *c.selection, ConceptEditsDependencies{.deleteNode = u.deleteNode,
                                               .addManualChild = u.addManualChild,
                                               .merge = u.mergeNodes,
                                               .duplicate = u.duplicateNode,
                                               .detach = u.detachNode,
                                               .edit = editNode,
                                               .analytics = diagnostics.analyticsService,
                                               .time = nullptr,
                                               .timers = env.timers.get(),
                                               .pool = env.pool,
                                               .log = diagnostics.diagnosticLogger});
}

// Joins export, import, backup, undo and publishing. The closures for reloading, releasing memory,
// holding backups and removed boards are given to both the export and the backups model, so an
// import and a restore are followed by the same work.
void DIContainer::buildExportAndBackups() {
    auto& env = environment_;
    const auto& s = stores;
    const auto& logger = diagnostics.diagnosticLogger;
    auto& e = exports;
    // An import and its undo reload the library.
    const auto reloadLibrary = [sidebar = workspace.sidebarViewModel.get()] { sidebar->loadBoards(); };
    e.pdfExportService = std::make_shared<const PDFExportService>();
    // Once a backup, an import, a restore or their undo ends, the store's caches and the heap's
    // free memory go back to the system.
    const auto releaseMemory = [store = std::weak_ptr<PersistenceController>(s.persistenceController)] {
        // The weak pointer keeps this closure, which the backup service and two models are given,
        // from holding the store open. If the store has gone, the heap's free memory is still
        // handed back.
        if (const auto controller = store.lock()) controller->releaseMemory();
        memory::returnFreedMemory();
    };
    // Built before the hold and the store's hook, as both keep weak pointers to it.
    e.autoBackupService = std::make_shared<AutoBackupService>(
        s.exportService, std::nullopt,
        AutoBackupService::Options{.clock = {}, .logger = logger, .releaseMemory = releaseMemory});
    // An import, a restore and their undo hold the automatic backups while they run; the hold
    // keeps the service alive while it lasts.
    const auto holdBackups = [backups = std::weak_ptr<AutoBackupService>(e.autoBackupService)] {
        const auto service = backups.lock();
        // With the service gone there is nothing to hold, and the caller gets an empty pointer.
        if (!service) return std::shared_ptr<void>();
        // One handle owns both the service and its hold. A pair destroys its second member first,
        // so the hold is released while the service it belongs to is still alive; with the two
        // swapped it could be released after the service had gone. Converting to a shared_ptr to
        // void hides the pair but keeps its deleter, so dropping the handle is all a caller has to
        // do.
        return std::shared_ptr<void>(
            std::make_shared<std::pair<std::shared_ptr<AutoBackupService>, std::shared_ptr<void>>>(
                service, service->holdSnapshots()));
    };
    // The undo of an import or a restore asks before removing boards changed since.
    const auto undoImport = std::make_shared<const UndoImportUseCase>(
        std::make_shared<SqliteBoardFingerprints>(s.persistenceController));
    // Boards an undo removed take their tabs and views with them.
    const auto boardsRemoved = [manager = workspace.manager.get()](const std::vector<Uuid>& ids) {
        manager->boardsRemoved(ids);
    };
    // Dialogs given in the environment are used before the system's. The export model gets the
    // panels and the status below as raw pointers, so both are made before it and owned here.
    e.exportPanels =
        std::make_unique<FileDialogExportPanels>(env.fileDialogs ? *env.fileDialogs : FileDialogs::system());
    e.exportStatus = std::make_unique<ExportStatusModel>();
    e.exportViewModel = std::make_unique<ExportViewModel>(ExportViewModel::Dependencies{
        .exportService = s.exportService,
        .importService = s.importService,
        .pdfExportService = e.pdfExportService,
        .deleteBoardUseCase = useCases.deleteBoard,
        .onWorkspaceChanged = reloadLibrary,
        .logger = logger,
        .analytics = diagnostics.analyticsService,
        .panels = e.exportPanels.get(),
        .today = {},
        .pool = env.pool,
        .importSizeCap = ExportViewModel::kImportSizeCap,
        .status = e.exportStatus.get(),
        .undoImport = undoImport,
        .holdBackups = holdBackups,
        .onBoardsRemoved = boardsRemoved,
        .releaseMemory = releaseMemory,
    });
    e.ownedCourseImportModel = std::make_unique<OwnedCourseImportModel>(OwnedCourseImportModel::Dependencies{
        .useCase = useCases.importOwnedCourse,
        .onWorkspaceChanged = reloadLibrary,
        .pool = env.pool,
    });
    // Publishing a board as a course: the market's endpoints over the signed-in client, the board
    // read through the export service, uploads only from the app's media folders.
    const std::shared_ptr<CoursePublishing> coursePublishing =
        backend.authClient ? std::make_shared<BackendCoursePublishing>(backend.authClient) : nullptr;
    const auto courseSource = std::make_shared<const ExportCourseSource>(s.exportService);
    e.coursePublishingModel = std::make_unique<CoursePublishingModel>(CoursePublishingModel::Dependencies{
        .status = e.exportStatus.get(),
        .publish = std::make_shared<const PublishCourseUseCase>(PublishCourseUseCase::Dependencies{
            .publishing = coursePublishing,
            .courses = courseSource,
            .providerResolver = [providers = ai.providerManager] { return providers->resolveProvider(); },
            .logger = logger,
            .mediaFolders = {media::mediaFolderPath(media::MediaFolder::video),
                             media::mediaFolderPath(media::MediaFolder::audio),
                             media::mediaFolderPath(media::MediaFolder::audioCache)},
            .clock = nullptr,
        }),
        .poster = std::make_shared<const CoursePosterUseCase>(CoursePosterUseCase::Dependencies{
            .publishing = coursePublishing,
            .courses = courseSource,
            .keyStore = ai.keychain,
            .generator =
                [poster = std::make_shared<const PosterImageProvider>()](
                    const std::string& prompt, APIKeyStore& keys,
                    std::stop_token stop) { return poster->generate(prompt, keys, std::move(stop)); },
            .logger = logger,
            .limits = {},
            .clock = nullptr,
        }),
        .logger = logger,
        .pool = env.pool,
        .websiteBase = BackendConfig::baseURL(),
        .clock = nullptr,
    });
    // Each change of content in the store is passed on to the backup service. The hook holds it
    // weakly because the service can lead back to the store through the export service and its
    // repositories: a shared_ptr here would close a circle, and neither would be freed. It is set
    // only now because the service has to exist first.
    s.persistenceController->setContentChangeHook(
        [backups = std::weak_ptr<AutoBackupService>(e.autoBackupService)] {
            if (auto service = backups.lock()) service->recordMutation();
        });
    // A restore takes the same size cap, undo, hold and memory release as the file import, so the
    // two ways of bringing in a document follow the same rules. The backup service itself is not
    // passed: the model gets the backup folder and reaches the service through holdBackups.
    e.backupsViewModel = std::make_unique<BackupsViewModel>(BackupsViewModel::Dependencies{
        .importService = s.importService,
        .deleteBoardUseCase = useCases.deleteBoard,
        .backupsURL = AutoBackupService::defaultBackupsURL(),
        .onWorkspaceChanged = reloadLibrary,
        .pool = env.pool,
        .importSizeCap = ExportViewModel::kImportSizeCap,
        .undoImport = undoImport,
        .holdBackups = holdBackups,
        .onBoardsRemoved = boardsRemoved,
        .releaseMemory = releaseMemory,
        .logger = logger,
    });
}

// Built after the concept, canvas and workspace groups, whose models it dereferences.
void DIContainer::buildComposer() {
    auto& env = environment_;
    auto& c = composer;
    // The reactions between the models: the concept's edits on the canvas, what follows a new board.
    c.modelReactions = std::make_unique<ModelReactions>(ModelReactions::Models{
        .generation = *selectedConcept.generationModel,
        .media = *selectedConcept.mediaModel,
        .edits = *selectedConcept.editsModel,
        .graph = *canvas.graphViewModel,
        .viewport = *canvas.viewportModel,
        .workspace = *workspace.manager,
        .sidebar = *workspace.sidebarViewModel,
        .tabs = *workspace.tabModel,
        .analytics = *diagnostics.analyticsService,
    });
    SettingsManager* stored = settings.settingsManager.get();
    NewBoardDependencies deps;
    deps.expand = useCases.expand;
    deps.boards = useCases.boardLibrary;
    deps.recordMedia = useCases.recordMedia;
    deps.skillSearch = ai.skillSearch;
    deps.installedSkillCount = [library = ai.skillLibrary] { return library->count(); };
    deps.provider = [providers = ai.providerManager] { return providers->resolveProvider(); };
    deps.settings = [stored] { return stored->settings(); };
    // What follows a new board is left to ModelReactions, so the new-board model needs no pointer
    // to the canvas, the tabs or the sidebar.
    deps.onCreated = [reactions = c.modelReactions.get()](const Uuid& id) { reactions->boardCreated(id); };
    // The level chosen for a new board is also given to the concept's generation model, so the two
    // stay in step; live() sets both to the same level at the start.
    deps.onExpansionLevelCommitted = [generation = selectedConcept.generationModel.get()](
                                         ExpansionLevel level) { generation->setExpansionLevel(level); };
    deps.media = media.service;
    deps.pool = env.pool;
    c.newBoardViewModel = std::make_unique<NewBoardViewModel>(std::move(deps));
}

// Only prepares the launch tasks as functions; nothing here runs them. They capture shared_ptrs
// and plain values, not the container, so a worker thread can run them on its own. One difference
// matters: the held-media recovery asks the store for its state when it runs, while the video
// sweep decides on skipping from what is found now.
void DIContainer::buildLaunchWork() {
    // The holds an earlier run left, judged by the store as this run opened it.
    recoverHeldMedia = [cleanup = std::dynamic_pointer_cast<FileMediaCleanupService>(media.cleanup),
                        store = stores.persistenceController, nodes = stores.nodeRepository,
                        log = diagnostics.diagnosticLogger] {
        // The recovery needs FileMediaCleanupService itself; for a cleanup of another class the
        // cast gives null and nothing is recovered.
        if (!cleanup) return;
        using StoreAtStart = FileMediaCleanupService::StoreAtStart;
        // A load failure is tested first and wins even if files were set aside as well. Only a
        // store with neither counts as opened.
        const StoreAtStart state = store->loadFailure()             ? StoreAtStart::unreadable
                                   : store->setAsideFiles().empty() ? StoreAtStart::opened
                                                                    : StoreAtStart::setAside;
        logHeldMediaRecovery(*log, cleanup->recoverHeldMedia(*nodes, state));
    };
    // The launch's video sweep. The folders are fixed here, on the building thread: the sweep's
    // own thread reads no environment. None in a start whose store was set aside or could not be
    // opened: the new, empty library (or none) refers to no video, and a backup of the old one
    // restored later needs its videos. For the same reason, while a library set aside at an
    // earlier start is kept beside the store, the videos from before the newest of them stay;
    // the newer ones are swept as ever.
    const PersistenceController& opened = *stores.persistenceController;
    // Empty means the sweep may go on; otherwise it holds the reason for the log. A set-aside
    // library is tested first, so its text is used when the store also failed to load.
    std::optional<std::string> skipped;
    if (!opened.setAsideFiles().empty()) {
        skipped = "the library was set aside at this start";
    } else if (opened.loadFailure()) {
        skipped = "the library could not be opened";
    }
    sweepOrphanedVideos = [folder = media::mediaFolderPath(media::MediaFolder::video),
                           storeFile = opened.storeFile(), nodes = stores.nodeRepository,
                           log = diagnostics.diagnosticLogger,
                           skipped = std::move(skipped)](std::stop_token) {
        if (skipped) {
            log->log(LogLevel::info, LogCategory::app, "The video sweep was skipped", *skipped);
            return;
        }
        // Stays empty when there is no earlier library. For example, with a library set aside on
        // Monday, a video from Sunday stays, and one from Tuesday is swept if no concept refers to
        // it.
        std::optional<VideoOrphanSweep::EarlierLibrary> earlier;
        // A store with no file has no neighbours to look for.
        if (!storeFile.empty()) {
            try {
                if (const auto library = PersistenceController::newestSetAsideLibrary(storeFile))
                    earlier = VideoOrphanSweep::EarlierLibrary{library->file, library->setAside};
            } catch (const std::exception& e) {
                // Without knowing whether a set-aside library is there, no video may go.
                log->log(
                    LogLevel::warning, LogCategory::app, "The video sweep was skipped",
                    std::string("the set-aside libraries beside the store could not be read: ") + e.what());
                // Leaves the folder alone for this launch; the next start tries again.
                return;
            }
        }
        VideoOrphanSweep::sweepAtLaunch(folder, nodes, log, std::cout, earlier);
    };
}

void DIContainer::buildAccounts() {
    auto& env = environment_;
    auto& a = accounts;
    a.profileManager = std::make_unique<ProfileManager>(std::make_shared<UserDefaultsUserProfileStore>());
    a.profileSummaries = std::make_shared<ProfileSummaryService>(backend.authClient);
    // From here on the activation closure of buildWorkspace() finds a manager and can restore the
    // session. The callback for a changed account is set only at the end of buildCommunity(), when
    // the models it clears exist.
    a.authManager = std::make_unique<AuthManager>(
        AuthManager::Dependencies{.tokens = backend.authClient,
                                  .sessions = useCases.accountSession,
                                  .profileManager = *a.profileManager,
                                  .accountList = std::make_shared<UserDefaultsAccountListStore>(),
                                  .pool = env.pool,
                                  .analytics = diagnostics.analyticsService});
    a.guestCheckout = std::make_shared<StripeCheckoutService>(backend.authClient, backend.urlOpener);
    a.registrationViewModel = std::make_unique<RegistrationViewModel>(
        RegistrationViewModel::Dependencies{.checkout = a.guestCheckout, .pool = env.pool});
    a.creatorProfileHandle = std::make_unique<CreatorProfileHandle>();
}

void DIContainer::buildCommunity() {
    auto& env = environment_;
    auto& c = community;
    // The community over the one backend client: the discussions, the feed, the notifications
    // with their store, whose availability follows the signed-in state, and the user's own posts,
    // in this order.
    c.discussionService = std::make_shared<BackendDiscussionService>(backend.authClient);
    // The closures below keep these raw pointers and ask them at each call, so a sign-in or a
    // changed profile is seen at the next call. Both models are owned by the container and must
    // outlive the community models.
    auto* profiles = accounts.profileManager.get();
    auto* signedIn = accounts.authManager.get();
    // A person counts as registered only with a stored profile that is verified, and as logged in
    // by the AuthManager alone, so the two answers can differ. The profile is tested first, since
    // there may be none to read.
    c.discussionViewModel = std::make_unique<DiscussionViewModel>(DiscussionViewModel::Dependencies{
        .service = c.discussionService,
        .isRegistered = [profiles] { return profiles->profile() && profiles->profile()->isVerified; },
        .isLoggedIn = [signedIn] { return signedIn->isLoggedIn(); },
        .authorName = [profiles] { return community::authorName(profiles->profile()); },
        .authorInitials = [profiles] { return community::authorInitials(profiles->profile()); },
        .authorEmail = [profiles] { return community::authorEmail(profiles->profile()); },
        .mainRouter = *workspace.mainRouter,
        .pool = env.pool,
    });
    c.notificationService = std::make_shared<BackendNotificationService>(backend.authClient);
    c.notificationManager = std::make_unique<NotificationManager>(NotificationManager::Dependencies{
        .service = c.notificationService,
        .isLoggedIn = [signedIn] { return signedIn->isLoggedIn(); },
        .timers = *env.timers,
        .pool = env.pool,
    });
    // The manager is told of each change of the signed-in state and can also ask for it through
    // isLoggedIn, which covers the time before the first signal.
    QObject::connect(signedIn, &AuthManager::loggedInChanged, c.notificationManager.get(),
                     &NotificationPolling::loggedInChanged);
    c.myPostsViewModel = std::make_unique<MyPostsViewModel>(MyPostsViewModel::Dependencies{
        .service = c.discussionService,
        .isLoggedIn = [signedIn] { return signedIn->isLoggedIn(); },
        .mainRouter = *workspace.mainRouter,
        .pool = env.pool,
    });
    // Another account's feed, notifications and posts never stay on screen.
    c.accountReset = std::make_unique<CommunityAccountReset>(*c.discussionViewModel, *c.notificationManager,
                                                             *c.myPostsViewModel);
    // The tour's shop tip names the page of whoever is signed in now.
    OnboardingViewModel* tour = workspace.onboardingViewModel.get();
    tour->setShopHandleSource([accountAPI = backend.accountAPI](
                                  std::stop_token stop) { return accountAPI->fetchProfileHandle(stop); },
                              env.pool);
    // Set last, when each model it reaches exists. An email stands for a signed-in account and its
    // absence for none; in both cases the community models are cleared first, and only then is the
    // shop handle refreshed, with true or false accordingly.
    accounts.authManager->onActiveAccountChanged = [reset = c.accountReset.get(),
                                                    tour](const std::optional<std::string>& email) {
        reset->run();
        tour->refreshShopHandle(email.has_value());
    };
}

void DIContainer::buildWindowPorts() {
    auto& w = windowPorts;
    w.providerChoice = ai.providerManager;
    w.resolveProvider = [providers = ai.providerManager] { return providers->resolveProvider(); };
    w.log = diagnostics.diagnosticLogger;
    w.images = media.imageCache;
    w.readFlag = [](const std::string& key) { return UserDefaults::standard().flag(key); };
    w.storeFlag = [](const std::string& key) { UserDefaults::standard().setFlag(key); };
    // The store file comes first among the files moved aside, before its journal files.
    const PersistenceController& store = *stores.persistenceController;
    // At most one of the two is set. With files moved aside, the front one is the library itself:
    // of a store file followed by two journal files, only the store file is named.
    if (const auto moved = store.setAsideFiles(); !moved.empty()) {
        w.setAsideLibrary = moved.front();
    } else if (const auto failure = store.loadFailure(); failure && !store.storeFile().empty()) {
        // Needs both a failure and a file name: a failure without a file leaves nothing to name
        // and is not passed on here.
        w.unopenedLibrary = UnopenedLibrary{.file = store.storeFile(), .reason = *failure};
    }
}

DIContainer::~DIContainer() {
    // The launch's workers use the members: they end before any member goes.
    launchWorkers_->stopAndJoin();
}

void DIContainer::eraseLocalData() {
    // The order counts. The workers may be using the store, so they end first; then the store is
    // closed and its files are removed.
    launchWorkers_->stopAndJoin();
    stores.persistenceController->closeAndRemoveFiles(
        "The library was erased; restart Kelvra to start afresh.");
    // The models are still alive and hold preference stores; refusing writes keeps them from
    // putting settings back after the wipe.
    UserDefaults::standard().wipeAndRefuseWrites();
}

// Built on the first request, because making the synthesizer opens the sound module. If the module
// does not open, the reader keeps the silent synthesizer until the container goes. There is no
// lock, so callers must stay on one thread, the GUI thread on which the module's objects are made.
SpeechReader& DIContainer::speechReader() {
    if (!speechReader_)
        speechReader_ = std::make_unique<SpeechReader>(audio::makeSynthesizer(*soundModule()),
                                                       diagnostics.diagnosticLogger);
    return *speechReader_;
}

// Work started here is stopped and joined by the destructor or by eraseLocalData(), so it should
// end soon once its stop token is set.
void DIContainer::startLaunchWork(std::function<void(std::stop_token)> work) {
    launchWorkers_->start(std::move(work));
}

std::filesystem::path DIContainer::storeLocation(const LaunchOptions& options) {
    return PersistenceController::storeLocation(options.uiTesting);
}

// Only a store held elsewhere is refused, with its failure text or, lacking one, an empty string.
// A store that failed to load for another reason is still returned: the application can start, and
// buildWindowPorts() passes the failure on.
DIContainer::StoreOpening DIContainer::openStore(const std::filesystem::path& file) {
    auto store = std::make_shared<PersistenceController>(file);
    if (!store->isHeldElsewhere()) return {.store = std::move(store), .refusal = {}};
    return {.store = nullptr, .refusal = store->loadFailure().value_or(std::string())};
}

std::unique_ptr<DIContainer> DIContainer::live(Environment environment, const LaunchOptions& options,
                                               std::shared_ptr<PersistenceController> store) {
    // All of this must come before the container is made, since the constructor's steps read the
    // media folders and the paths of the log and the images.
    if (options.uiTesting) {
        const std::filesystem::path folder = files::applicationDataFolder(true);
        media::setMediaRootFolder(folder / "media");
        // A log file chosen by the caller is kept, and then the folder is not created either.
        if (environment.diagnosticLogFile.empty()) {
            try {
                files::ensurePrivateDirectory(folder / "Diagnostics");
            } catch (const std::filesystem::filesystem_error&) {
                // the log then cannot be written; it says nothing of the user's own folders
            }
            environment.diagnosticLogFile = folder / "Diagnostics" / "diagnostics.jsonl";
        }
        if (!environment.imageCacheFolder) environment.imageCacheFolder = folder / "Images";
    }
    if (!store)
        store =
            std::make_shared<PersistenceController>(PersistenceController::storeLocation(options.uiTesting));
    // From here both arguments are moved from; everything below goes through the container.
    auto container = std::make_unique<DIContainer>(std::move(store), std::move(environment));
    // Both models that start generations begin at the default level.
    SettingsManager* stored = container->settings.settingsManager.get();
    // Read once, for the start only: unlike the toast setting below, a default level changed later
    // does not reach the two models through this code.
    const ExpansionLevel level = stored->settings().defaultExpansionLevel;
    container->selectedConcept.generationModel->setExpansionLevel(level);
    container->composer.newBoardViewModel->setExpansionLevel(level);
    // Success toasts follow the setting at each finished generation.
    container->diagnostics.toastCenter->setShowToastsEnabled(
        [stored] { return stored->settings().showSuccessToasts; });
    return container;
}

}  // namespace kelvra
