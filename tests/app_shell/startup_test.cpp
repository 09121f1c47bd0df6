// The start-up task over a real store: what a first launch, "--ui-testing" and "--reset-data"
// leave behind, the crash record of the last run, and the stored settings replacing the defaults.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include <sys/stat.h>

#include "data/media/media_folders.h"
#include "data/services/ai/ai_provider_manager.h"
#include "data/services/diagnostics/analytics_service.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "data/services/media_cleanup/file_media_cleanup_service.h"
#include "data/services/secrets/app_settings_store.h"
#include "data/services/secrets/user_defaults.h"
#include "data/services/secrets/user_defaults_account_list_store.h"
#include "data/services/secrets/user_defaults_preference_store.h"
#include "data/services/secrets/user_defaults_user_profile_store.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/launch_options.h"
#include "presentation/viewmodels/main_window/panel_layout_model.h"
#include "presentation/viewmodels/shell/app_lifecycle_manager.h"
#include "presentation/viewmodels/shell/memory_pressure_monitor.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "shared/files.h"
#include "shared/json_read.h"
#include "support/fake_backend_server.h"
#include "support/shell_fixture.h"

namespace kelvra::test {
namespace {

class StartupTest : public ::testing::Test {
protected:
    TempDir dir;
    ShellHarness harness{dir / "store.sqlite"};

    static std::vector<std::string> titles(const std::vector<NodeInfo>& nodes) {
        std::vector<std::string> out;
        for (const auto& n : nodes) out.push_back(n.title);
        return out;
    }
    static Uuid storeBoard(DIContainer& c, const std::string& title) {
        NodeInfo root = NodeInfo::makeNew(title, std::nullopt, 0, SystemTimeSource::shared().now());
        const auto board = KnowledgeGraphInfo::makeNew(root.id, title, SystemTimeSource::shared().now());
        c.stores.graphRepository->createGraph(board);
        c.stores.nodeRepository->create(root);
        return board.id;
    }
};

TEST(LaunchOptionsTest, ResetOnlyTogetherWithUiTesting) {
    struct Case {
        QStringList args;
        bool uiTesting, wipes;
    };
    const Case cases[] = {
        {{}, false, false},
        {{"--reset-data"}, false, false},
        {{"--ui-testing"}, true, false},
        {{"--reset-data", "--ui-testing"}, true, true},
        {{"--ui-testing=1", "-reset-data"}, false, false},  // only exact arguments count
    };
    for (const auto& c : cases) {
        const auto options = LaunchOptions::fromArguments(c.args);
        EXPECT_EQ(options.uiTesting, c.uiTesting) << c.args.join(' ').toStdString();
        EXPECT_EQ(options.wipesData(), c.wipes) << c.args.join(' ').toStdString();
    }
}

TEST_F(StartupTest, FirstLaunchSeedsOpensAndShowsTheSampleBoardAndLaterLaunchesDoNot) {
    std::optional<Uuid> sample;
    auto c = harness.build();
    {
        runStartup(*c, {});
        const auto boards = c->stores.graphRepository->fetchAllGraphs();
        ASSERT_EQ(boards.size(), 1u);
        sample = boards.front().id;
        EXPECT_EQ(boards.front().title, "System Design");
        EXPECT_EQ(c->workspace.manager->activeBoardId(), sample);
        EXPECT_EQ(c->canvas.graphViewModel->activeBoardId(), sample);
        EXPECT_FALSE(c->canvas.graphViewModel->allNodes().empty());
        // The monitors are running.
        EXPECT_TRUE(c->canvas.memoryMonitor->isStarted());
        EXPECT_TRUE(c->workspace.appLifecycleManager->isStarted());
    }
    c = harness.rebuild(c);
    const Uuid other = storeBoard(*c, "Oceans");
    c->workspace.manager->open(other);  // the restored active tab of the next run
    runStartup(*c, {});
    EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), 2u) << "no second sample board";
    EXPECT_EQ(c->workspace.manager->activeBoardId(), other);
}

TEST_F(StartupTest, UiTestingWithAnEmptyStoreMakesTheTestBoardAndMakesItTheActiveTab) {
    auto c = harness.build();
    runStartup(*c, LaunchOptions::fromArguments({"--ui-testing"}));
    const auto boards = c->stores.graphRepository->fetchAllGraphs();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards.front().title, "System Design");
    const auto root = c->stores.nodeRepository->fetch(*boards.front().rootNodeId);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->content,
              std::optional<std::string>("Core principles of designing scalable, reliable systems."));
    auto children = c->stores.nodeRepository->fetchChildren(root->id);
    EXPECT_EQ(titles(children), (std::vector<std::string>{"Scalability", "Reliability", "Performance"}));
    for (const auto& child : children) {
        EXPECT_EQ(child.previewHint, std::optional<std::string>("Sub-concept"));
        EXPECT_EQ(child.state, NodeState::preview);
        EXPECT_EQ(child.depth, 1);
    }
    EXPECT_EQ(c->workspace.manager->activeBoardId(), boards.front().id);
    EXPECT_EQ(c->workspace.manager->openBoardIds(), (std::vector<Uuid>{boards.front().id}));
}

TEST_F(StartupTest, UiTestingWithBoardsKeepsTheActiveTabOrOpensTheNewestBoard) {
    Uuid older, newer;
    auto c = harness.build();
    {
        older = storeBoard(*c, "Older");
        newer = storeBoard(*c, "Newer");
        c->workspace.manager->open(older);
        runStartup(*c, LaunchOptions::fromArguments({"--ui-testing"}));
        EXPECT_EQ(c->stores.graphRepository->fetchAllGraphs().size(), 2u)
            << "no test board next to the user's";
        EXPECT_EQ(c->workspace.manager->activeBoardId(), older);
    }
    c = harness.rebuild(c);
    c->workspace.manager->reset();
    runStartup(*c, LaunchOptions::fromArguments({"--ui-testing"}));
    const auto boards = c->stores.graphRepository->fetchAllGraphs();  // most recently updated first
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(c->workspace.manager->activeBoardId(), boards.front().id);
}

TEST_F(StartupTest, ResetDataAloneDeletesNothingAndWithUiTestingStartsAfresh) {
    auto c = harness.build();
    const Uuid mine = storeBoard(*c, "My notes");
    c->workspace.manager->open(mine);
    // The tour hidden on its sixth tip, as the last run left it.
    c->workspace.onboardingViewModel->setTipIndex(5);
    c->workspace.onboardingViewModel->hideTour();
    c->workspace.onboardingViewModel->setTipIndex(0);
    c->workspace.onboardingViewModel->setDismissed(false);
    runStartup(*c, LaunchOptions::fromArguments({"--reset-data"}));
    EXPECT_TRUE(c->stores.graphRepository->fetchGraph(mine)) << "a stray argument never wipes the library";
    EXPECT_EQ(c->workspace.manager->activeBoardId(), mine);
    EXPECT_EQ(c->workspace.onboardingViewModel->tipIndex(), 5) << "the start-up reads the stored tour back";
    EXPECT_TRUE(c->workspace.onboardingViewModel->isDismissed());

    runStartup(*c, LaunchOptions::fromArguments({"--reset-data", "--ui-testing"}));
    const auto boards = c->stores.graphRepository->fetchAllGraphs();
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_NE(boards.front().id, mine);
    EXPECT_EQ(boards.front().title, "System Design");
    EXPECT_EQ(c->workspace.manager->openBoardIds(), (std::vector<Uuid>{boards.front().id}));
    EXPECT_EQ(c->workspace.onboardingViewModel->tipIndex(), 0) << "the tour starts over";
    EXPECT_FALSE(c->workspace.onboardingViewModel->isDismissed());
}

TEST_F(StartupTest, TheLastRunsCrashIsInTheLogOnceTheTaskHasRun) {
    auto c = harness.build();
    DiagnosticLogger::recordCrash("std::runtime_error", "", {"frame 0", "frame 1"},
                                  c->diagnostics.diagnosticLogger->crashFileURL());
    runStartup(*c, {});
    const auto entries = c->diagnostics.diagnosticLogger->entries();
    const bool found = std::any_of(entries.begin(), entries.end(), [](const DiagnosticLogEntry& e) {
        return e.message == "Uncaught exception: std::runtime_error" && e.details &&
               e.details->find("frame 1") != std::string::npos;
    });
    EXPECT_TRUE(found);
    EXPECT_FALSE(std::filesystem::exists(c->diagnostics.diagnosticLogger->crashFileURL()));
}

// A run killed before a deletion's removal was stored, or in its undo window, leaves the media
// files of the deleted concepts held. The next start puts back those a stored concept points at
// and removes the others before its task ends, and says so in the log: also when the log was read
// before the task ran (Help › Diagnostics opened early). It does so once a run: a start-up task of
// the same run that follows (the main window shown again) leaves holds alone.
TEST_F(StartupTest, TheMediaFilesAKilledRunHeldAreBackOrGoneOnceTheTaskHasRun) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        bool logReadEarlier;
    } rows[] = {
        {"the task is the first to read the log", false},
        {"the log was read before the task ran", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(media::mediaFolderPath(media::MediaFolder::video));
        const fs::path video = media::prepareMediaFolder(media::MediaFolder::video);
        ShellHarness own{dir / (std::string(row.name) + ".sqlite")};
        auto c = own.build();
        const auto stored = [&](const std::string& title) {
            NodeInfo n = NodeInfo::makeNew(title, std::nullopt, 0, SystemTimeSource::shared().now());
            std::ofstream(video / (title + ".mp4")) << title;
            n.videoTutorialURL = files::fileURL(video / (title + ".mp4"));
            c->stores.nodeRepository->create(n);
            return n;
        };
        const NodeInfo kept = stored("Kept");
        const NodeInfo gone = stored("Gone");
        ASSERT_EQ(c->media.cleanup->holdMedia({kept, gone}, {}).addresses.size(), 2u);
        c->stores.nodeRepository->deleteNode(gone.id);  // its removal was stored, then the run ended
        c = own.rebuild(c);
        ASSERT_FALSE(fs::exists(video / "Kept.mp4"));

        if (row.logReadEarlier) (void)c->diagnostics.diagnosticLogger->entries();
        runStartup(*c, {});
        EXPECT_EQ(files::readAll(video / "Kept.mp4"), "Kept");
        EXPECT_FALSE(fs::exists(video / "Gone.mp4"));
        EXPECT_TRUE(fs::is_empty(video / ".held"));
        const auto entries = c->diagnostics.diagnosticLogger->entries();
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const DiagnosticLogEntry& e) {
            return e.message == "Media files held by an earlier run were put back or removed" &&
                   e.details.value_or("").starts_with("1 put back, 0 kept") &&
                   e.details.value_or("").ends_with("1 removed");
        }));

        // A hold this run's own clean-up does not know of, made after the start: a second task of
        // the run does not take it for one a killed run left.
        FileMediaCleanupService other(FileMediaCleanupService::standardMediaFolders());
        const NodeInfo later = stored("Later");
        ASSERT_EQ(other.holdMedia({later}, {}).addresses.size(), 1u);
        runStartup(*c, {});
        EXPECT_FALSE(fs::exists(video / "Later.mp4")) << "the recovery ran a second time in the run";
        c.reset();
        settle();
    }
}

// A start whose library was set aside (unreadable, a new one started) or could not be opened
// sweeps no video: the new, empty library (or none) refers to none of the old library's videos,
// and a backup restored later needs them. The log says the sweep was skipped and why. A start
// whose library opened sweeps as ever.
TEST_F(StartupTest, NoVideoIsSweptInAStartWhoseLibraryWasSetAsideOrCouldNotBeOpened) {
    namespace fs = std::filesystem;
    ::setenv("HOME", files::dataHome().parent_path().c_str(), 1);  // the Trash of the private home
    const struct {
        const char* name;
        std::function<void(const fs::path& store)> spoil;
        const char* skipped;  // why the log says the sweep was skipped; none: it ran
    } rows[] = {
        {"the library opened", [](const fs::path&) {}, nullptr},
        {"random bytes over the store: set aside",
         [](const fs::path& store) {
             for (const char* journal : {"-wal", "-shm"}) fs::remove(fs::path(store).concat(journal));
             std::mt19937 random(7);
             std::string bytes(64 * 1024, '\0');
             for (char& byte : bytes) byte = static_cast<char>(random());
             std::ofstream(store, std::ios::binary | std::ios::trunc) << bytes;
         },
         "the library was set aside at this start"},
        {"saved by a newer version: not opened",
         [](const fs::path& store) {
             PersistenceController(store).runUnitOfWork(
                 [](StoreContext& s) { s.execute("PRAGMA user_version = 100000"); });
         },
         "the library could not be opened"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(files::dataHome() / "Trash");
        fs::remove_all(media::mediaFolderPath(media::MediaFolder::video));
        const fs::path video = media::prepareMediaFolder(media::MediaFolder::video);
        const fs::path folder = dir / row.name;
        files::ensurePrivateDirectory(folder);
        ShellHarness own{folder / "Kelvra.sqlite"};
        {
            // The library's concept and its video, and a video no concept refers to, both eight
            // days old.
            auto first = own.build();
            NodeInfo n = NodeInfo::makeNew("Lecture", std::nullopt, 0, SystemTimeSource::shared().now());
            n.videoTutorialURL = files::fileURL(video / "lecture.mp4");
            first->stores.nodeRepository->create(n);
            first.reset();
            settle();
        }
        for (const char* name : {"lecture.mp4", "orphan.mp4"}) {
            std::ofstream(video / name) << name << " bytes";
            fs::last_write_time(video / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
        }
        row.spoil(own.storeFile);

        auto c = own.build();
        const auto& store = *c->stores.persistenceController;
        ASSERT_EQ(!store.setAsideFiles().empty() || store.loadFailure().has_value(), row.skipped != nullptr);
        const auto log = c->diagnostics.diagnosticLogger;
        runStartup(*c, {});
        c.reset();  // waits for the launch's work, the sweep among it
        settle();

        EXPECT_EQ(files::readAll(video / "lecture.mp4"), "lecture.mp4 bytes");
        const auto entries = log->entries();
        const bool toldSkipped =
            std::any_of(entries.begin(), entries.end(), [&](const DiagnosticLogEntry& e) {
                return e.message == "The video sweep was skipped" && row.skipped && e.details == row.skipped;
            });
        if (row.skipped) {
            EXPECT_EQ(files::readAll(video / "orphan.mp4"), "orphan.mp4 bytes");
            EXPECT_FALSE(fs::exists(files::dataHome() / "Trash" / "files") &&
                         !fs::is_empty(files::dataHome() / "Trash" / "files"))
                << "something went to the Trash";
            EXPECT_TRUE(toldSkipped);
        } else {
            EXPECT_FALSE(fs::exists(video / "orphan.mp4")) << "the sweep did not run";
            EXPECT_TRUE(fs::exists(files::dataHome() / "Trash" / "files" / "orphan.mp4"));
            EXPECT_FALSE(std::any_of(entries.begin(), entries.end(), [](const DiagnosticLogEntry& e) {
                return e.message == "The video sweep was skipped";
            }));
        }
    }
}

// A library set aside at a start stays beside the store until the user removes it, and a backup
// of it restored later needs its videos, which the new library refers to none of. Every start
// after it keeps the videos from before the newest set-aside library, and its log says so once,
// naming that library; a video made after it that no concept refers to is swept as ever. When a
// library was set aside is read from the time its name carries, else from its last change.
TEST_F(StartupTest, TheStartsAfterALibraryWasSetAsideKeepTheVideosFromBeforeIt) {
    namespace fs = std::filesystem;
    ::setenv("HOME", files::dataHome().parent_path().c_str(), 1);  // the Trash of the private home
    const auto daysAgo = [](int days) {
        return fs::file_time_type::clock::now() - std::chrono::hours(24 * days);
    };
    // A set-aside store's name as the store makes it: "<stem>.broken-yyyyMMddTHHmmssZ.sqlite".
    const auto setAsideName = [](int days) {
        std::string stamp = formatIso8601(Clock::now() - std::chrono::hours(24 * days));
        std::erase_if(stamp, [](char c) { return c == '-' || c == ':'; });
        return "Kelvra.broken-" + stamp + ".sqlite";
    };
    const auto randomBytes = [](const fs::path& file) {
        std::mt19937 random(7);
        std::string bytes(64 * 1024, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random());
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    const struct {
        const char* name;
        // Sets the library aside beside `store` and says which file the log names (empty: the
        // newest "Kelvra.broken-" file there).
        std::function<std::string(const fs::path& store, ShellHarness&)> setAside;
        int daysBefore;   // the age of the videos from before it
        bool newerVideo;  // a video eight days old, newer than the set-aside library, is there too
    } rows[] = {
        {"random bytes over the store, set aside by the start before",
         [&](const fs::path& store, ShellHarness& harness) {
             for (const char* journal : {"-wal", "-shm"}) fs::remove(fs::path(store).concat(journal));
             randomBytes(store);
             auto first = harness.build();
             EXPECT_FALSE(first->stores.persistenceController->setAsideFiles().empty());
             runStartup(*first, {});
             first.reset();
             settle();
             return std::string();
         },
         8, false},
        {"set aside ten days ago, another one twenty days ago",
         [&](const fs::path& store, ShellHarness&) {
             for (const int days : {20, 10}) randomBytes(store.parent_path() / setAsideName(days));
             return setAsideName(10);
         },
         12, true},
        {"a name without its time, last changed ten days ago",
         [&](const fs::path& store, ShellHarness&) {
             const fs::path file = store.parent_path() / "Kelvra.broken-by-hand.sqlite";
             randomBytes(file);
             fs::last_write_time(file, daysAgo(10));
             return file.filename().string();
         },
         12, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(files::dataHome() / "Trash");
        fs::remove_all(media::mediaFolderPath(media::MediaFolder::video));
        const fs::path video = media::prepareMediaFolder(media::MediaFolder::video);
        const fs::path folder = dir / row.name;
        files::ensurePrivateDirectory(folder);
        ShellHarness own{folder / "Kelvra.sqlite"};
        own.build().reset();  // the library as it was
        settle();
        for (const char* name : {"lecture.mp4", "orphan.mp4"}) {
            std::ofstream(video / name) << name << " bytes";
            fs::last_write_time(video / name, daysAgo(row.daysBefore));
        }
        std::string logged = row.setAside(own.storeFile, own);
        if (logged.empty()) {
            for (const auto& entry : fs::directory_iterator(folder))
                if (const std::string name = entry.path().filename().string();
                    name.starts_with("Kelvra.broken-") && name.ends_with(".sqlite"))
                    logged = name;
        }
        ASSERT_FALSE(logged.empty());
        if (row.newerVideo) {
            std::ofstream(video / "newer.mp4") << "newer.mp4 bytes";
            fs::last_write_time(video / "newer.mp4", daysAgo(8));
        }

        // A start over the new library.
        auto c = own.build();
        ASSERT_TRUE(c->stores.persistenceController->setAsideFiles().empty());
        ASSERT_FALSE(c->stores.persistenceController->loadFailure());
        const auto log = c->diagnostics.diagnosticLogger;
        runStartup(*c, {});
        c.reset();  // waits for the launch's work, the sweep among it
        settle();

        for (const char* name : {"lecture.mp4", "orphan.mp4"})
            EXPECT_EQ(files::readAll(video / name), std::string(name) + " bytes") << name;
        std::vector<std::string> trashed;
        if (fs::exists(files::dataHome() / "Trash" / "files"))
            for (const auto& entry : fs::directory_iterator(files::dataHome() / "Trash" / "files"))
                trashed.push_back(entry.path().filename().string());
        EXPECT_EQ(trashed,
                  row.newerVideo ? std::vector<std::string>{"newer.mp4"} : std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(video / "newer.mp4"));
        const auto entries = log->entries();
        const auto told = std::count_if(entries.begin(), entries.end(), [&](const DiagnosticLogEntry& e) {
            const std::string details = e.details.value_or("");
            return e.message == "The video sweep kept the videos from before the set-aside library" &&
                   details.starts_with((folder / logged).string() + " (set aside ") &&
                   details.ends_with("): 2 unreferenced video(s) kept");
        });
        EXPECT_EQ(told, 1) << "the rule the sweep followed, once";
    }
}

TEST_F(StartupTest, StoredSettingsAndProviderChoiceReplaceTheContainersDefaultsOnlyAtStartUp) {
    AppSettings stored;
    stored.quizzesEnabled = false;
    stored.memoryBudgetMB = 777;
    AppSettingsStore::save(stored);
    UserDefaultsPreferenceStore().setString(AIProviderManager::kDefaultsKey, "apple-pcc");
    auto c = harness.build();
    EXPECT_TRUE(c->settings.settingsManager->settings().quizzesEnabled)
        << "construction reads nothing stored";
    EXPECT_EQ(c->ai.providerManager->activeTier(), AIProviderTier::custom("openai"));
    EXPECT_TRUE(c->workspace.manager->openBoardIds().empty());
    runStartup(*c, {});
    EXPECT_FALSE(c->settings.settingsManager->settings().quizzesEnabled);
    EXPECT_EQ(c->settings.settingsManager->settings().memoryBudgetMB, 777);
    EXPECT_EQ(c->ai.providerManager->activeTier(), AIProviderTier::appleCloud());
}

TEST_F(StartupTest, AFirstStartChoosesOpenAIWhichAKeyMakesTheProviderOfGeneration) {
    // The system model does not exist on this computer: it is never the choice nobody made.
    auto c = harness.build();
    runStartup(*c, {});
    EXPECT_EQ(c->ai.providerManager->activeTier(), AIProviderTier::custom("openai"));
    EXPECT_FALSE(UserDefaultsPreferenceStore().string(AIProviderManager::kDefaultsKey))
        << "the default is not stored";
    c->ai.keychain->saveAPIKey("sk-test", "openai");
    EXPECT_EQ(c->ai.providerManager->resolveProvider()->providerId(), "openai");
    EXPECT_EQ(c->ai.providerManager->activeTier(), AIProviderTier::custom("openai"))
        << "the shown choice agrees";
}

// The folders a run makes in the user's home are this user's alone, the ones made on the way too.
TEST_F(StartupTest, TheFoldersARunMakesAreOnlyTheUsers) {
    auto c = harness.build();
    runStartup(*c, {});
    UserDefaultsPreferenceStore().setString("probe", "written");
    const std::filesystem::path log = c->diagnostics.diagnosticLogger->fileURL();
    const std::filesystem::path folders[] = {
        UserDefaults::standardFile().parent_path(),  // the preferences
        log.parent_path(),                           // the diagnostics
        log.parent_path().parent_path(),             // and the folder made on its way
    };
    for (const auto& folder : folders) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
    }
}

// The container keeps the detail panel's layout values, over the preference store, at their
// starting values.
TEST_F(StartupTest, TheContainerKeepsThePanelLayout) {
    auto c = harness.build();
    ASSERT_TRUE(c->settings.panelLayoutModel);
    EXPECT_EQ(c->settings.panelLayoutModel->mode(), DetailPanelMode::docked);
    EXPECT_EQ(c->settings.panelLayoutModel->dockedWidth(), PanelLayoutModel::kDockedWidth);
    EXPECT_NE(c->settings.panelLayoutModel->preferences(), nullptr);
}

TEST_F(StartupTest, TheLaunchIsRecorded) {
    auto c = harness.build();
    runStartup(*c, {});
    const auto events = c->diagnostics.analyticsService->fetchAll();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const auto& e) { return e.eventType == "app_launched"; }));
}

// The launch's sweep: the old videos no concept refers to go to the Trash and one line says how
// many; a sweep with nothing to do says nothing.
TEST_F(StartupTest, TheLaunchSweepTrashesOrphanedVideosAndSaysHowMany) {
    namespace fs = std::filesystem;
    ::setenv("HOME", files::dataHome().parent_path().c_str(), 1);  // the Trash of the private home
    auto c = harness.build();
    const fs::path folder = media::prepareMediaFolder(media::MediaFolder::video);
    for (const char* name : {"kept.mp4", "orphan-1.mp4", "orphan-2.mp4"}) {
        std::ofstream(folder / name) << "video";
        fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(24 * 8));
    }
    NodeInfo node = NodeInfo::makeNew("Video", std::nullopt, 0, SystemTimeSource::shared().now());
    node.videoTutorialURL = "file://" + (folder / "kept.mp4").string();
    c->stores.nodeRepository->create(node);

    ASSERT_TRUE(c->sweepOrphanedVideos);
    ::testing::internal::CaptureStdout();
    c->sweepOrphanedVideos({});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[SH.7] video sweep trashed 2 orphaned file(s)\n");
    EXPECT_TRUE(fs::exists(folder / "kept.mp4"));
    EXPECT_TRUE(fs::exists(files::dataHome() / "Trash" / "files" / "orphan-2.mp4"));

    ::testing::internal::CaptureStdout();
    c->sweepOrphanedVideos({});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// The profile of the last run is there at once; the session behind it is re-established from the
// stored tokens at launch and again at every activation.
TEST_F(StartupTest, TheStoredProfileLoadsAndTheSessionIsRestoredAtLaunchAndOnEveryActivation) {
    FakeBackendServer backend;
    FakeAccount ann;
    ann.email = "ann@x.io";
    ann.password = "pw";
    ann.about = "annals";
    backend.addAccount(ann);
    ::setenv("KELVRA_BACKEND_URL", backend.baseUrl().c_str(), 1);

    auto defaults = UserDefaults::standard();
    defaults.setValue(UserDefaultsAccountListStore::kManifestKey,
                      Json(encodeAccountManifest({{"ann@x.io", "Ann", "Ash", fromReferenceSeconds(1.0)}})));
    defaults.setValue(UserDefaultsAccountListStore::kActiveEmailKey, Json("ann@x.io"));
    const UserProfile lastRun{Uuid::random(), "Ann", "Ash", "ann@x.io", true, fromReferenceSeconds(2.0)};
    UserDefaultsUserProfileStore(defaults).saveProfile(lastRun);

    auto c = harness.build();
    const TokenPair tokens = backend.issueTokens("ann@x.io");
    c->backend.signInKeychain->saveAPIKey(tokens.access, "sv.auth.ann@x.io.access");
    c->backend.signInKeychain->saveAPIKey(tokens.refresh, "sv.auth.ann@x.io.refresh");

    runStartup(*c, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->accounts.authManager->isLoggedIn(); }, 10000));
    EXPECT_EQ(c->accounts.profileManager->about(), "annals");
    EXPECT_NE(c->accounts.profileManager->profile()->id, lastRun.id) << "the restored session's own profile";
    const auto restores = backend.requests("GET", "/api/auth/me").size();

    harness.events->didBecomeActive();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return backend.requests("GET", "/api/auth/me").size() == restores + 1; }, 10000));
}

// What the last run left is read back in this order: the profile (then the session restored from
// it), the tour, the settings.
TEST_F(StartupTest, TheProfileThenTheTourThenTheSettingsAreReadBack) {
    UserDefaultsUserProfileStore().saveProfile(
        {Uuid::random(), "Ann", "Ash", "ann@x.io", true, fromReferenceSeconds(2.0)});
    AppSettings stored;
    stored.quizzesEnabled = false;
    AppSettingsStore::save(stored);
    auto c = harness.build();
    c->workspace.onboardingViewModel->setTipIndex(3);
    c->workspace.onboardingViewModel->hideTour();  // stored: the tour hidden on its fourth tip
    c->workspace.onboardingViewModel->setTipIndex(0);
    c->workspace.onboardingViewModel->setDismissed(false);

    std::vector<std::string> order;
    const auto note = [&order](const char* what) {
        if (std::find(order.begin(), order.end(), what) == order.end()) order.emplace_back(what);
    };
    QObject::connect(c->accounts.profileManager.get(), &ProfileManager::profileChanged,
                     [&] { note("profile"); });
    QObject::connect(c->workspace.onboardingViewModel.get(), &OnboardingViewModel::tipIndexChanged,
                     [&] { note("tour"); });
    QObject::connect(c->settings.settingsManager.get(), &SettingsManager::settingsChanged,
                     [&] { note("settings"); });
    runStartup(*c, {});
    EXPECT_EQ(order, (std::vector<std::string>{"profile", "tour", "settings"}));
    EXPECT_EQ(c->workspace.onboardingViewModel->tipIndex(), 3);
}

TEST_F(StartupTest, BeforeTheSessionIsBackTheLastRunsProfileIsShown) {
    FakeBackendServer backend;
    ::setenv("KELVRA_BACKEND_URL", backend.baseUrl().c_str(), 1);
    const UserProfile lastRun{Uuid::random(), "Ann", "Ash", "ann@x.io", true, fromReferenceSeconds(2.0)};
    UserDefaultsUserProfileStore().saveProfile(lastRun);
    auto c = harness.build();
    std::optional<UserProfile> seen;
    QObject::connect(c->accounts.profileManager.get(), &ProfileManager::profileChanged, [&] {
        if (!seen) seen = c->accounts.profileManager->profile();
    });
    runStartup(*c, {});
    EXPECT_EQ(seen, lastRun);
    // No tokens stored: nothing asked of the backend, and nobody signed in.
    settle();
    EXPECT_FALSE(c->accounts.authManager->isLoggedIn());
    EXPECT_EQ(backend.requestCount(), 0u);
}

}  // namespace
}  // namespace kelvra::test
