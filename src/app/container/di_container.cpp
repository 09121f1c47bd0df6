#include "app/container/di_container.h"

#include <QGuiApplication>
#include <QLocale>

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
#include "data/images/image_cache.h"
#include "data/media/media_folders.h"
#include "data/media/module_media_tools.h"
#include "data/media_providers/openai_tts_provider.h"
#include "data/media_providers/poster_image_provider.h"
#include "data/media_providers/sora_video_provider.h"
#include "data/networking/curl_transport.h"
#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_analytics_event_repository.h"
#include "data/persistence/sqlite_chat_repository.h"
#include "data/persistence/sqlite_graph_repository.h"
#include "data/persistence/sqlite_node_repository.h"
#include "data/persistence/sqlite_node_version_repository.h"
#include "data/persistence/sqlite_note_repository.h"
#include "data/persistence/sqlite_quiz_repository.h"
#include "data/persistence/sqlite_token_usage_repository.h"
#include "data/persistence/sqlite_unit_of_work.h"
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
#include "domain/usecases/add_manual_child_use_case.h"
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
#include "domain/usecases/merge_nodes_use_case.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "domain/usecases/publish_course_use_case.h"
#include "domain/usecases/quote_expand_use_case.h"
#include "domain/usecases/read_concept_use_case.h"
#include "domain/usecases/record_media_use_case.h"
#include "domain/usecases/regenerate_node_use_case.h"
#include "domain/usecases/search_graph_use_case.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/symbols/concept_icon_resolver.h"
#include "presentation/tasks/timer_source.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "presentation/viewmodels/accounts/registration_view_model.h"
#include "presentation/viewmodels/board_config_writer.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/community/community_account_reset.h"
#include "presentation/viewmodels/community/community_texts.h"
#include "presentation/viewmodels/community/discussion_view_model.h"
#include "presentation/viewmodels/community/my_posts_view_model.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "presentation/viewmodels/components/toast_center.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "presentation/viewmodels/export/backups_view_model.h"
#include "presentation/viewmodels/export/course_publishing_model.h"
#include "presentation/viewmodels/export/export_view_model.h"
#include "presentation/viewmodels/export/owned_course_import_model.h"
#include "presentation/viewmodels/global_settings_feed.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/market/creator_profile_handle.h"
#include "presentation/viewmodels/navigation/account_service.h"
#include "presentation/viewmodels/navigation/export_status_model.h"
#include "presentation/viewmodels/navigation/main_router.h"
#include "presentation/viewmodels/navigation/navigation_history.h"
#include "presentation/viewmodels/navigation/panel_layout_model.h"
#include "presentation/viewmodels/new_board/new_board_view_model.h"
#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/viewmodels/node_detail/node_detail_dependencies.h"
#include "presentation/viewmodels/node_detail/node_detail_view_model.h"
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
#include "presentation/views/accounts/desktop_url_opener.h"
#include "presentation/views/export/file_dialog_export_panels.h"
#include "presentation/views/media/media_player_services.h"
#include "presentation/views/shared/qt_owner_password_prompt.h"
#include "shared/app_folders.h"
#include "shared/files.h"
#include "shared/worker_group.h"

namespace kelvra {

namespace {

std::shared_ptr<PreferenceStore> preferenceStore() {
    return std::make_shared<UserDefaultsPreferenceStore>(UserDefaults::standard());
}

// The sound module beside the executable (the microphone, read-aloud, the players), one for the
// process; opened on its first use.
std::shared_ptr<audio::AudioModuleLoader> soundModule() {
    static const auto loader =
        std::make_shared<audio::AudioModuleLoader>(audio::AudioModuleLoader::besideExecutable());
    return loader;
}

// Records the eviction, then frees what the stage frees.
MemoryManager::Evictor evictor(std::shared_ptr<AnalyticsService> analytics, const char* level,
                               std::function<void()> act) {
    return [analytics = std::move(analytics), level, act = std::move(act)] {
        analytics->log(AnalyticsService::Event::memoryEviction, {{"level", level}});
        act();
    };
}

}  // namespace

DIContainer::DIContainer(std::shared_ptr<PersistenceController> store, Environment environment)
    : persistenceController(std::move(store)),
      environment_(std::move(environment)),
      launchWorkers_(std::make_unique<WorkerGroup>()) {
    auto& env = environment_;
    if (!env.applicationEvents)
        env.applicationEvents = std::make_shared<QtApplicationEvents>(env.application);
    if (!env.sleep) env.sleep = std::make_shared<LogindSleepSignalSource>();
    if (!env.timers) env.timers = std::make_shared<QtTimerSource>();
    if (!env.passwordPrompt) env.passwordPrompt = std::make_shared<QtOwnerPasswordPrompt>();

    buildStores();
    buildBackendAndKeys();
    buildProvidersAndSettings();
    buildSkills();
    buildUsageAndDiagnostics();
    buildUseCasesAndServices();
    buildWorkspace();
    buildCanvasAndMemory();
    buildConceptAndLibrary();
    buildExportAndBackups();
    buildModelReactions();
    buildComposerAndRouting();
    buildLaunchWork();
    buildAccountsAndCommunity();
}

void DIContainer::buildStores() {
    // 1. The repositories.
    nodeRepository = std::make_shared<SqliteNodeRepository>(persistenceController);
    chatRepository = std::make_shared<SqliteChatRepository>(persistenceController);
    noteRepository = std::make_shared<SqliteNoteRepository>(persistenceController);
    quizRepository = std::make_shared<SqliteQuizRepository>(persistenceController);
    graphRepository = std::make_shared<SqliteGraphRepository>(persistenceController);
    nodeVersionRepository = std::make_shared<SqliteNodeVersionRepository>(persistenceController);
}

void DIContainer::buildBackendAndKeys() {
    auto& env = environment_;
    // 2–4. The sign-in key store, the backend client, the provider key store.
    keyringModule_ =
        std::make_shared<keyring::KeyringModuleLoader>(keyring::KeyringModuleLoader::besideExecutable());
    signInKeychain = env.signInKeys
                         ? env.signInKeys
                         : KeychainManager::secretService(KeychainManager::kAuthService, keyringModule_);
    authClient = std::make_shared<BackendAPIClient>(BackendConfig::baseURL(), signInKeychain,
                                                    std::make_shared<CurlBackendTransport>());
    knowledgeAPI = std::make_shared<BackendKnowledgeAPI>(authClient);
    accountAPI = std::make_shared<AccountEndpoints>(authClient);
    expertReviewAPI = std::make_shared<ReviewEndpoints>(authClient);
    courseMarketAPI = std::make_shared<MarketEndpoints>(authClient);
    keychain = env.providerKeys
                   ? env.providerKeys
                   : KeychainManager::secretService(KeychainManager::kAPIKeysService, keyringModule_);
}

void DIContainer::buildProvidersAndSettings() {
    // 5–8. Prompts, providers, settings.
    promptBuilder =
        std::make_shared<const PromptBuilder>(PromptBuilder::loadTemplates(BundledPromptResources::shared()));
    // The system model does not exist on this computer: until the user chooses otherwise the
    // provider is OpenAI, which works once its key is stored.
    aiProviderManager = std::make_shared<AIProviderManager>(
        AIProviderRegistry::makeDefault(keychain, std::make_shared<CurlTransport>()), keychain,
        preferenceStore(), AIProviderTier::custom("openai"));
    settingsManager = std::make_unique<SettingsManager>(
        preferenceStore(), std::make_shared<StoredAppSettings>(UserDefaults::standard()));
}

void DIContainer::buildSkills() {
    // 9. The skills folder and library.
    skillsLocation =
        std::make_shared<SkillsLocation>(preferenceStore(), std::make_shared<PathFolderBookmarks>(),
                                         [] { return std::optional(SkillLibrary::defaultDirectory()); });
    skillLibrary = std::make_shared<SkillLibrary>(skillsLocation->resolvedFolder());
}

void DIContainer::buildUsageAndDiagnostics() {
    auto& env = environment_;
    // 10–17. Usage, the log, the runner, images, diagnostics, analytics.
    tokenUsageRepository = std::make_shared<SqliteTokenUsageRepository>(persistenceController);
    tokenTracker = std::make_shared<TokenTracker>(tokenUsageRepository);
    aiProviderManager->recordUsageIn(tokenTracker);
    diagnosticLogger = std::make_shared<DiagnosticLogger>(
        env.diagnosticLogFile.empty() ? DiagnosticLogger::resolvedFilePath() : env.diagnosticLogFile);
    keyringModule_->reportTo(diagnosticLogger);
    generationActivity = std::make_shared<GenerationActivity>();
    toastCenter = std::make_shared<ToastCenter>(SystemTimeSource::shared(), *env.timers);
    generationRunner = std::make_unique<GenerationRunner>();
    generationRunner->tokenTracker = tokenTracker;
    generationRunner->logger = diagnosticLogger;
    generationRunner->activity = generationActivity;
    generationRunner->observer = toastCenter;
    ImageCacheOptions imageOptions;
    imageOptions.directory = env.imageCacheFolder;
    imageCache = std::make_shared<ImageCache>(std::move(imageOptions));
    diagnosticsViewModel = std::make_unique<DiagnosticsViewModel>(diagnosticLogger);
    analyticsService = std::make_shared<AnalyticsService>(
        std::make_shared<SqliteAnalyticsEventRepository>(persistenceController));
    settingsRouter = std::make_unique<SettingsRouter>();
    panelLayoutModel = std::make_unique<PanelLayoutModel>(preferenceStore());
    onboardingViewModel = std::make_unique<OnboardingViewModel>(preferenceStore(), BackendConfig::baseURL());
}

void DIContainer::buildUseCasesAndServices() {
    auto& env = environment_;
    // 19. The use cases and data services.
    conceptIcons = std::make_shared<const ConceptIconResolver>();
    unitOfWork = std::make_shared<SqliteUnitOfWork>(persistenceController);
    mediaCleanup = std::make_shared<FileMediaCleanupService>(FileMediaCleanupService::standardMediaFolders());
    // One transport for both; the base address is OpenAI's or $KELVRA_OPENAI_BASE_URL.
    OpenAIMediaEndpoint openAIMedia;
    openAIMedia.transport = std::make_shared<CurlTransport>();
    videoProvider = std::make_shared<SoraVideoProvider>(openAIMedia);
    audioProvider = std::make_shared<OpenAITTSProvider>(openAIMedia);
    // Videos and narration with the provider keys, over the same transport.
    std::shared_ptr<media::MediaTools> mediaTools = env.mediaTools;
    if (!mediaTools)
        mediaTools = std::make_shared<media::ModuleMediaTools>(media::ModuleMediaTools::besideExecutable());
    MediaServiceSetup mediaSetup;
    mediaSetup.endpoint = openAIMedia;
    mediaSetup.tools = mediaTools;
    mediaService =
        std::make_shared<OpenAIMediaGenerationService>(keychain, diagnosticLogger, std::move(mediaSetup));
    // The launch takes over the videos still being made at the last quit, with the stored video
    // options as defaults. It stops waiting when the container goes; the jobs stay resumable.
    resumePendingVideoJobs = [nodes = nodeRepository, media = mediaService](
                                 const VideoComposeOptions& defaults, std::stop_token stop) {
        kelvra::resumePendingVideoJobs(*nodes, *media, defaults, stop);
    };
    // The players of a concept's video and narration, over Qt Multimedia; remote narration is
    // copied to the local cache first.
    auto players = std::make_shared<MediaPlayerServices>();
    players->makePlayback = [mediaTools](MediaPlayback::Kind kind) {
        return audio::makePlayback(*soundModule(), kind, mediaTools);
    };
    players->copyRemoteNarration = [transport = std::make_shared<CurlTransport>()](const std::string& address,
                                                                                   std::stop_token stop) {
        return AudioRemoteCache::cachedLocalCopy(address, *transport, stop);
    };
    players->timers = env.timers;
    players->pool = env.pool;
    mediaPlayers = std::move(players);
    versioningUseCase = std::make_shared<const NodeVersioningUseCase>(nodeRepository, nodeVersionRepository);
    expandUseCase = std::make_shared<const ExpandNodeUseCase>(nodeRepository, graphRepository, promptBuilder,
                                                              *generationRunner, knowledgeAPI, conceptIcons,
                                                              SystemTimeSource::shared(), unitOfWork);
    chatUseCase = std::make_shared<const ChatWithNodeUseCase>(nodeRepository, chatRepository, promptBuilder,
                                                              *generationRunner, knowledgeAPI);
    quoteExpandUseCase = std::make_shared<const QuoteExpandUseCase>(
        nodeRepository, graphRepository, promptBuilder, *generationRunner, conceptIcons);
    deleteNodeUseCase = std::make_shared<const DeleteNodeUseCase>(nodeRepository, chatRepository,
                                                                  noteRepository, nodeVersionRepository,
                                                                  quizRepository, mediaCleanup, unitOfWork);
    regenerateUseCase = std::make_shared<const RegenerateNodeUseCase>(
        nodeRepository, versioningUseCase, promptBuilder, *generationRunner, deleteNodeUseCase, conceptIcons);
    searchUseCase = std::make_shared<const SearchGraphUseCase>(graphRepository, nodeRepository);
    generateQuizUseCase = std::make_shared<const GenerateQuizUseCase>(nodeRepository, quizRepository,
                                                                      promptBuilder, *generationRunner);
    duplicateNodeUseCase = std::make_shared<const DuplicateNodeUseCase>(nodeRepository);
    mergeNodesUseCase =
        std::make_shared<const MergeNodesUseCase>(nodeRepository, chatRepository, noteRepository,
                                                  nodeVersionRepository, quizRepository, versioningUseCase);
    detachNodeUseCase = std::make_shared<const DetachNodeUseCase>(nodeRepository, graphRepository);
    addManualChildUseCase = std::make_shared<const AddManualChildUseCase>(nodeRepository);
    deleteBoardUseCase = std::make_shared<const DeleteBoardUseCase>(
        graphRepository, nodeRepository, chatRepository, noteRepository, nodeVersionRepository,
        quizRepository, mediaCleanup);
    sampleBoardSeeder =
        std::make_shared<SampleBoardSeeder>(graphRepository, nodeRepository, preferenceStore());
    importService =
        std::make_shared<ImportService>(graphRepository, nodeRepository, chatRepository, noteRepository,
                                        unitOfWork, nullptr, FileMediaCleanupService::standardMediaFolders());
    skillSearch = std::make_shared<LibrarySkillSearch>(
        skillLibrary, [providers = aiProviderManager]() -> std::optional<std::string> {
            if (auto provider = providers->resolveProvider()) return provider->providerId();
            return std::nullopt;
        });
}

void DIContainer::buildWorkspace() {
    auto& env = environment_;
    // 21–24. Layout, the open boards, board locks, the application phase.
    layoutEngine = std::make_shared<LayoutEngine>();
    workspaceManager = std::make_unique<WorkspaceManager>(graphRepository, preferenceStore());
    lockManager = std::make_unique<LockManager>(
        graphRepository, nodeRepository,
        std::make_shared<PolicyDeviceOwnerAuthenticator>(std::make_shared<AuthenticationEvaluator>(
            env.passwordPrompt, PamPasswordCheck(PamPasswordCheck::defaultService(), keyringModule_))),
        SystemTimeSource::shared(), *env.applicationEvents, *env.sleep, *env.timers);
    appLifecycleManager = std::make_unique<AppLifecycleManager>(
        [activity = generationActivity] { return activity->isActive(); },
        // Every activation re-establishes the signed-in session (joining one already under way).
        [this] {
            if (authManager) authManager->restoreSession();
        },
        nullptr, *env.applicationEvents, *env.sleep, *env.timers);
}

void DIContainer::buildCanvasAndMemory() {
    auto& env = environment_;
    // 37–40. Tabs, the canvas, memory.
    workspaceTabModel = std::make_unique<WorkspaceTabModel>(graphRepository, nodeRepository);
    GraphViewModel::Dependencies canvas;
    canvas.nodes = nodeRepository;
    canvas.graphs = graphRepository;
    canvas.layoutEngine = layoutEngine;
    canvas.pool = env.pool;
    graphViewModel = std::make_unique<GraphViewModel>(std::move(canvas));
    CanvasViewportModel::Dependencies viewport;
    viewport.graphs = graphRepository;
    viewport.memoryBudgetMB = [settings = settingsManager.get()] {
        return settings->settings().memoryBudgetMB;
    };
    viewport.pool = env.pool;
    canvasViewportModel = std::make_unique<CanvasViewportModel>(*graphViewModel, std::move(viewport));

    MemoryManager::Evictors evictors;
    evictors[MemoryManager::EvictionStage::p1] =
        evictor(analyticsService, "p1", [cache = imageCache] { cache->trim(0.5); });
    evictors[MemoryManager::EvictionStage::p2] =
        evictor(analyticsService, "p2", [cache = imageCache] { cache->clear(); });
    // The canvas falls back to its low card cap on the GUI thread.
    evictors[MemoryManager::EvictionStage::p3] =
        evictor(analyticsService, "p3", [cache = imageCache, viewport = canvasViewportModel.get()] {
            cache->clear();
            QMetaObject::invokeMethod(viewport, [viewport] {
                if (viewport->memoryPressureLowCap()) return;
                viewport->setMemoryPressureLowCap(true);
                viewport->recomputeVisible();
            });
        });
    memoryManager =
        MemoryManager::makeDefault(std::make_shared<SystemMemoryUsageReporter>(), std::move(evictors));
    memoryMonitor = std::make_unique<MemoryPressureMonitor>(
        memoryManager, std::make_shared<ProcMemoryPressureSource>(), *env.timers);
}

void DIContainer::buildConceptAndLibrary() {
    auto& env = environment_;
    // 42–43. The concept's model and the sidebar.
    // One reader of the concept's data for all the concept's models (one numbering of reads).
    auto readConcept = std::make_shared<const ReadConceptUseCase>(SnapshotSources{
        nodeRepository, chatRepository, noteRepository, nodeVersionRepository, quizRepository});
    auto editNode = std::make_shared<const EditNodeUseCase>(nodeRepository, versioningUseCase);
    const auto provider = [providers = aiProviderManager] { return providers->resolveProvider(); };
    const auto boardConfig = [graph = graphViewModel.get()]() -> std::optional<BoardConfig> {
        const auto& board = graph->currentGraph();
        if (!board) return std::nullopt;
        return board->boardConfig;
    };
    SettingsManager* settings = settingsManager.get();
    const auto modelId = [settings] { return settings->settings().selectedModelId; };
    const auto storedSettings = [settings] { return settings->settings(); };
    selectedConcept = std::make_unique<SelectedConcept>();
    // The concept's video and narration: made on request and after a generation.
    conceptMediaModel = std::make_unique<ConceptMediaModel>(
        *selectedConcept,
        ConceptMediaDependencies{.media = mediaService,
                                 .videoProvider = videoProvider,
                                 .audioProvider = audioProvider,
                                 .record = std::make_shared<const RecordMediaUseCase>(nodeRepository),
                                 .edit = editNode,
                                 .read = readConcept,
                                 .provider = provider,
                                 .boardConfig = boardConfig,
                                 .modelId = modelId,
                                 .settings = storedSettings,
                                 .pool = env.pool});
    nodeDetailViewModel = std::make_unique<NodeDetailViewModel>(NodeDetailDependencies{
        .read = readConcept, .skills = skillLibrary, .selection = selectedConcept.get(), .pool = env.pool});
    conceptGenerationModel = std::make_unique<ConceptGenerationModel>(
        *selectedConcept, ConceptGenerationDependencies{
                              .expand = expandUseCase,
                              .regenerate = regenerateUseCase,
                              .quoteExpand = quoteExpandUseCase,
                              .edit = editNode,
                              .tokens = tokenTracker,
                              .analytics = analyticsService,
                              .provider = provider,
                              .board =
                                  [graph = graphViewModel.get()] {
                                      const auto& board = graph->currentGraph();
                                      return CanvasBoard{.id = graph->activeBoardId(),
                                                         .config = board ? board->boardConfig : std::nullopt};
                                  },
                              .settings = storedSettings,
                              .time = nullptr,
                              .pool = env.pool});
    // The media a finished generation asked for.
    QObject::connect(conceptGenerationModel.get(), &ConceptGenerationModel::mediaRequested,
                     conceptMediaModel.get(), &ConceptMediaModel::makeAfterGeneration);
    // The concept's chat: it meets the detail model on the selection; a reply moves the cost on.
    conceptChatModel = std::make_unique<ConceptChatModel>(
        *selectedConcept,
        ConceptChatDependencies{
            .chat = chatUseCase,
            .read = readConcept,
            .skills = skillLibrary,
            .analytics = analyticsService,
            .provider = [providers = aiProviderManager] { return providers->resolveProvider(); },
            .boardConfig = [graph = graphViewModel.get()]() -> std::optional<BoardConfig> {
                const auto& board = graph->currentGraph();
                if (!board) return std::nullopt;
                return board->boardConfig;
            },
            .modelId = [settings] { return settings->settings().selectedModelId; },
            .time = nullptr,
            .pool = env.pool});
    QObject::connect(conceptChatModel.get(), &ConceptChatModel::costIncurred, conceptGenerationModel.get(),
                     &ConceptGenerationModel::refreshCost);
    conceptRecords =
        std::make_shared<const ConceptRecordsUseCase>(noteRepository, quizRepository, nodeVersionRepository);
    conceptQuizModel = std::make_unique<ConceptQuizModel>(
        *selectedConcept,
        ConceptQuizDependencies{
            .generateQuiz = generateQuizUseCase,
            .records = conceptRecords,
            .provider = [providers = aiProviderManager] { return providers->resolveProvider(); },
            .modelId = [settings] { return settings->settings().selectedModelId; },
            .quizzesEnabled = [settings] { return settings->settings().quizzesEnabled; },
            .pool = env.pool});
    conceptEditsModel = std::make_unique<ConceptEditsModel>(
        *selectedConcept, ConceptEditsDependencies{.deleteNode = deleteNodeUseCase,
                                                   .addManualChild = addManualChildUseCase,
                                                   .merge = mergeNodesUseCase,
                                                   .duplicate = duplicateNodeUseCase,
                                                   .detach = detachNodeUseCase,
                                                   .edit = editNode,
                                                   .analytics = analyticsService,
                                                   .time = nullptr,
                                                   .timers = env.timers.get(),
                                                   .pool = env.pool});
    conceptNotesModel = std::make_unique<ConceptNotesModel>(
        *selectedConcept, ConceptNotesDependencies{.records = conceptRecords,
                                                   .versioning = versioningUseCase,
                                                   .timers = env.timers.get(),
                                                   .pool = env.pool});

    sidebarViewModel =
        std::make_unique<SidebarViewModel>(graphRepository, nodeRepository, *searchUseCase,
                                           *deleteBoardUseCase, *workspaceManager, *lockManager);
}

void DIContainer::buildExportAndBackups() {
    auto& env = environment_;
    // The export model over the store's repositories; an import and its undo reload the library.
    exportService = std::make_shared<const ExportService>(graphRepository, nodeRepository, chatRepository,
                                                          noteRepository);
    pdfExportService = std::make_shared<const PDFExportService>();
    exportPanels =
        std::make_unique<FileDialogExportPanels>(env.fileDialogs ? *env.fileDialogs : FileDialogs::system());
    exportStatus = std::make_unique<ExportStatusModel>();
    exportViewModel = std::make_unique<ExportViewModel>(ExportViewModel::Dependencies{
        .exportService = exportService,
        .importService = importService,
        .pdfExportService = pdfExportService,
        .deleteBoardUseCase = deleteBoardUseCase,
        .onWorkspaceChanged = [sidebar = sidebarViewModel.get()] { sidebar->loadBoards(); },
        .logger = diagnosticLogger,
        .analytics = analyticsService,
        .panels = exportPanels.get(),
        .today = {},
        .pool = env.pool,
        .importSizeCap = ExportViewModel::kImportSizeCap,
        .status = exportStatus.get(),
    });
    ownedCourseImportModel = std::make_unique<OwnedCourseImportModel>(OwnedCourseImportModel::Dependencies{
        .market = courseMarketAPI,
        .importService = importService,
        .exportService = exportService,
        .onWorkspaceChanged = [sidebar = sidebarViewModel.get()] { sidebar->loadBoards(); },
        .pool = env.pool,
    });
    // Publishing a board as a course: the market's endpoints over the signed-in client, the board
    // read through the export service, uploads only from the app's media folders.
    const std::shared_ptr<CoursePublishing> coursePublishing =
        authClient ? std::make_shared<BackendCoursePublishing>(authClient) : nullptr;
    const auto courseSource = std::make_shared<const ExportCourseSource>(exportService);
    coursePublishingModel = std::make_unique<CoursePublishingModel>(CoursePublishingModel::Dependencies{
        .status = exportStatus.get(),
        .publish = std::make_shared<const PublishCourseUseCase>(PublishCourseUseCase::Dependencies{
            .publishing = coursePublishing,
            .courses = courseSource,
            .providerResolver = [providers = aiProviderManager] { return providers->resolveProvider(); },
            .logger = diagnosticLogger,
            .mediaFolders = {media::mediaFolderPath(media::MediaFolder::video),
                             media::mediaFolderPath(media::MediaFolder::audio),
                             media::mediaFolderPath(media::MediaFolder::audioCache)},
            .clock = nullptr,
        }),
        .poster = std::make_shared<const CoursePosterUseCase>(CoursePosterUseCase::Dependencies{
            .publishing = coursePublishing,
            .courses = courseSource,
            .keyStore = keychain,
            .generator =
                [poster = std::make_shared<const PosterImageProvider>()](
                    const std::string& prompt, APIKeyStore& keys,
                    std::stop_token stop) { return poster->generate(prompt, keys, std::move(stop)); },
            .logger = diagnosticLogger,
            .limits = {},
            .clock = nullptr,
        }),
        .logger = diagnosticLogger,
        .pool = env.pool,
        .websiteBase = BackendConfig::baseURL(),
        .clock = nullptr,
    });
    autoBackupService = std::make_shared<AutoBackupService>(
        exportService, std::nullopt, AutoBackupService::Options{.clock = {}, .logger = diagnosticLogger});
    persistenceController->setContentChangeHook(
        [backups = std::weak_ptr<AutoBackupService>(autoBackupService)] {
            if (auto service = backups.lock()) service->recordMutation();
        });
    backupsViewModel = std::make_unique<BackupsViewModel>(BackupsViewModel::Dependencies{
        .importService = importService,
        .deleteBoardUseCase = deleteBoardUseCase,
        .backupsURL = AutoBackupService::defaultBackupsURL(),
        .onWorkspaceChanged = [sidebar = sidebarViewModel.get()] { sidebar->loadBoards(); },
        .pool = env.pool,
        .importSizeCap = ExportViewModel::kImportSizeCap,
    });
}

void DIContainer::buildModelReactions() {
    // The reactions between the models: the concept's edits on the canvas, what follows a new board.
    modelReactions = std::make_unique<ModelReactions>(ModelReactions::Models{
        .generation = *conceptGenerationModel,
        .media = *conceptMediaModel,
        .edits = *conceptEditsModel,
        .graph = *graphViewModel,
        .viewport = *canvasViewportModel,
        .workspace = *workspaceManager,
        .sidebar = *sidebarViewModel,
        .tabs = *workspaceTabModel,
        .analytics = *analyticsService,
    });
}

void DIContainer::buildComposerAndRouting() {
    auto& env = environment_;
    SettingsManager* settings = settingsManager.get();
    // 44. The new-board composer.
    NewBoardDependencies composer;
    composer.expand = expandUseCase;
    composer.graphs = graphRepository;
    composer.nodes = nodeRepository;
    composer.skillSearch = skillSearch;
    composer.installedSkillCount = [library = skillLibrary] { return library->count(); };
    composer.provider = [providers = aiProviderManager] { return providers->resolveProvider(); };
    composer.settings = [settings] { return settings->settings(); };
    composer.onCreated = [reactions = modelReactions.get()](const Uuid& id) { reactions->boardCreated(id); };
    composer.onExpansionLevelCommitted = [generation = conceptGenerationModel.get()](ExpansionLevel level) {
        generation->setExpansionLevel(level);
    };
    composer.media = mediaService;
    composer.pool = env.pool;
    newBoardViewModel = std::make_unique<NewBoardViewModel>(std::move(composer));
    mainRouter = std::make_unique<MainRouter>();
    navigationHistory = std::make_unique<NavigationHistory>();
    globalSettingsFeed = std::make_unique<GlobalSettingsFeed>([settings] { return settings->settings(); });
    QObject::connect(settings, &SettingsManager::settingsChanged, globalSettingsFeed.get(),
                     &GlobalSettingsFeed::notifyChanged);
    boardConfigWriter = std::make_unique<BoardConfigWriter>(BoardConfigWriter::Dependencies{
        .graphs = graphRepository,
        .afterWrite = [graph = graphViewModel.get()] { graph->refreshCurrentGraph(); },
        .clock = nullptr,
        .pool = env.pool,
    });
}

void DIContainer::buildLaunchWork() {
    // The launch's video sweep. The folder is fixed here, on the building thread: the sweep's own
    // thread reads no environment.
    sweepOrphanedVideos = [folder = media::mediaFolderPath(media::MediaFolder::video), nodes = nodeRepository,
                           log = diagnosticLogger](std::stop_token) {
        VideoOrphanSweep::sweepAtLaunch(folder, nodes, log, std::cout);
    };
}

void DIContainer::buildAccountsAndCommunity() {
    auto& env = environment_;
    // The signed-in state, the notification service and the one notification store, whose
    // availability follows the signed-in state.
    // Dictation, after the board locks and before the profile: one recognizer for the user's
    // locale (its model loads with the first dictation) and the one manager over it.
    voiceRecognition = env.voiceRecognition ? env.voiceRecognition
                                            : std::make_shared<SpeechVoiceRecognition>(
                                                  QLocale::system().name().toStdString(),
                                                  std::make_shared<audio::ModuleAudioInput>(soundModule()));
    voiceManager = std::make_unique<VoiceInputManager>(VoiceInputManager::Dependencies{
        .recognition = voiceRecognition, .timers = env.timers.get(), .pool = env.pool});
    profileManager = std::make_unique<ProfileManager>(std::make_shared<UserDefaultsUserProfileStore>());
    profileSummaryService = std::make_shared<ProfileSummaryService>(authClient);
    auto accounts = std::make_unique<AuthManager>(
        AuthManager::Dependencies{.tokens = authClient,
                                  .accountAPI = accountAPI,
                                  .profileManager = *profileManager,
                                  .accountList = std::make_shared<UserDefaultsAccountListStore>(),
                                  .pool = env.pool,
                                  .analytics = analyticsService});
    authManager = accounts.get();
    accountService = std::move(accounts);
    urlOpener = std::make_shared<DesktopUrlOpener>();
    browserAddressPolicy = std::make_shared<CurlBrowserAddressPolicy>();
    guestCheckout = std::make_shared<StripeCheckoutService>(authClient, urlOpener);
    registrationViewModel = std::make_unique<RegistrationViewModel>(
        RegistrationViewModel::Dependencies{.checkout = guestCheckout, .pool = env.pool});
    creatorProfileHandle = std::make_unique<CreatorProfileHandle>();
    // The community over the one backend client: the discussions, the feed, the notifications
    // with their store, and the user's own posts, in this order.
    discussionService = std::make_shared<BackendDiscussionService>(authClient);
    auto* profiles = profileManager.get();
    auto* signedIn = accountService.get();
    discussionViewModel = std::make_unique<DiscussionViewModel>(DiscussionViewModel::Dependencies{
        .service = discussionService,
        .isRegistered = [profiles] { return profiles->profile() && profiles->profile()->isVerified; },
        .isLoggedIn = [signedIn] { return signedIn->isLoggedIn(); },
        .authorName = [profiles] { return community::authorName(profiles->profile()); },
        .authorInitials = [profiles] { return community::authorInitials(profiles->profile()); },
        .authorEmail = [profiles] { return community::authorEmail(profiles->profile()); },
        .mainRouter = *mainRouter,
        .pool = env.pool,
    });
    notificationService = std::make_shared<BackendNotificationService>(authClient);
    notificationManager = std::make_unique<NotificationManager>(NotificationManager::Dependencies{
        .service = notificationService,
        .isLoggedIn = [accounts = accountService.get()] { return accounts->isLoggedIn(); },
        .timers = *env.timers,
        .pool = env.pool,
    });
    QObject::connect(accountService.get(), &AccountService::loggedInChanged, notificationManager.get(),
                     &NotificationPolling::loggedInChanged);
    myPostsViewModel = std::make_unique<MyPostsViewModel>(MyPostsViewModel::Dependencies{
        .service = discussionService,
        .isLoggedIn = [signedIn] { return signedIn->isLoggedIn(); },
        .mainRouter = *mainRouter,
        .pool = env.pool,
    });
    // Another account's feed, notifications and posts never stay on screen.
    communityAccountReset = std::make_unique<CommunityAccountReset>(*discussionViewModel,
                                                                    *notificationManager, *myPostsViewModel);
    // The tour's shop tip names the page of whoever is signed in now.
    onboardingViewModel->setShopHandleSource(
        [accountAPI = accountAPI](std::stop_token stop) { return accountAPI->fetchProfileHandle(stop); },
        env.pool);
    authManager->onActiveAccountChanged =
        [reset = communityAccountReset.get(),
         tour = onboardingViewModel.get()](const std::optional<std::string>& email) {
            reset->run();
            tour->refreshShopHandle(email.has_value());
        };
}

DIContainer::~DIContainer() {
    // The launch's workers use the members: they end before any member goes.
    launchWorkers_->stopAndJoin();
}

void DIContainer::eraseLocalData() {
    launchWorkers_->stopAndJoin();
    persistenceController->closeAndRemoveFiles("The library was erased; restart Kelvra to start afresh.");
    UserDefaults::standard().wipeAndRefuseWrites();
}

SpeechReader& DIContainer::speechReader() {
    if (!speechReader_)
        speechReader_ = std::make_unique<SpeechReader>(audio::makeSynthesizer(*soundModule()));
    return *speechReader_;
}

void DIContainer::startLaunchWork(std::function<void(std::stop_token)> work) {
    launchWorkers_->start(std::move(work));
}

std::unique_ptr<DIContainer> DIContainer::live(Environment environment, const LaunchOptions& options) {
    if (options.uiTesting) {
        const std::filesystem::path folder = files::applicationDataFolder(true);
        media::setMediaRootFolder(folder / "media");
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
    auto store =
        std::make_shared<PersistenceController>(PersistenceController::storeLocation(options.uiTesting));
    auto container = std::make_unique<DIContainer>(std::move(store), std::move(environment));
    // Both models that start generations begin at the default level.
    const ExpansionLevel level = container->settingsManager->settings().defaultExpansionLevel;
    container->conceptGenerationModel->setExpansionLevel(level);
    container->newBoardViewModel->setExpansionLevel(level);
    // Success toasts follow the setting at each finished generation.
    container->toastCenter->setShowToastsEnabled(
        [settings = container->settingsManager.get()] { return settings->settings().showSuccessToasts; });
    return container;
}

}  // namespace kelvra
