#include "app/container/startup_task.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>
#include <unistd.h>

#include <mutex>

#include "app/container/di_container.h"
#include "data/persistence/persistence_controller.h"
#include "data/services/ai/ai_provider_manager.h"
#include "data/services/diagnostics/analytics_service.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "data/services/secrets/sample_board_seeder.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/repositories/graph_repository.h"
#include "domain/repositories/node_repository.h"
#include "domain/usecases/delete_board_use_case.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/accounts/profile_manager.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/shell/app_lifecycle_manager.h"
#include "presentation/viewmodels/shell/lock_manager.h"
#include "presentation/viewmodels/shell/memory_pressure_monitor.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/voice/voice_input_manager.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "shared/date_time.h"

namespace kelvra {

namespace {

// The nice value of the launch's housekeeping thread.
constexpr int kBackgroundNice = 10;

// The store files set aside at opening, and a store that could not be opened at all.
void logStoreState(DiagnosticLogger& logger, const PersistenceController& store) {
    for (const auto& file : store.setAsideFiles())
        logger.log(LogLevel::warning, LogCategory::persistence, "An unreadable store was set aside",
                   file.string());
    if (auto failure = store.loadFailure()) {
        const auto cause = store.loadFailureCause();
        logger.log(LogLevel::error, LogCategory::persistence, "The local store could not be opened",
                   cause ? *failure + " (" + *cause + ")" : *failure);
    }
}

template <class Action>
void ignoringStoreFailure(Action&& action) {
    try {
        action();
    } catch (const std::exception&) {
        // The test board is best effort: a failed write leaves the rest to be written.
    }
}

}  // namespace

// Calls `then` from the event loop once a widget of the window has been painted: after that paint,
// not inside it.
class StartupTask::PaintWatch : public QObject {
public:
    PaintWatch(QWidget* window, StartupTask* task, std::function<void()> then)
        : window_(window), task_(task), then_(std::move(then)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_) {
            seen_ = true;
            QMetaObject::invokeMethod(task_, then_, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    StartupTask* task_;
    std::function<void()> then_;
    bool seen_ = false;
};

StartupTask::StartupTask(DIContainer& container, LaunchOptions options, QObject* parent)
    : QObject(parent),
      container_(container),
      options_(options),
      slot_(container.environment().pool),
      launchLog_(container.environment().pool) {}

StartupTask::~StartupTask() = default;

void StartupTask::readAhead() {
    if (options_.wipesData() || container_.canvas.graphViewModel->activeBoardId()) return;
    if (const auto board = container_.workspace.manager->storedActiveBoardId())
        container_.canvas.graphViewModel->prepareBoard(*board);
    container_.workspace.sidebarViewModel->loadBoards(false);
}

void StartupTask::start(std::function<void()> done) {
    done_ = std::move(done);
    finished_ = false;
    // The diagnostic log first, so the last run's crash records are in it from the start.
    slot_.start(
        this,
        [logger = container_.diagnostics.diagnosticLogger, store = container_.stores.persistenceController,
         recoverHeldMedia = container_.recoverHeldMedia, once = container_.startChecks](std::stop_token) {
            logger->load();
            // Once a run, before any board is shown, whether or not this task read the log first:
            // the store as this start opened it, and the media files a crash left aside. A task
            // that comes meanwhile waits for them.
            std::call_once(*once, [&] {
                logStoreState(*logger, *store);
                if (recoverHeldMedia) recoverHeldMedia();
            });
        },
        [this](TaskResult<void>) {
            // The test-data wipe comes before the workspace is restored.
            if (!options_.wipesData()) return afterReset();
            container_.workspace.manager->reset();
            container_.workspace.onboardingViewModel->reset();
            slot_.start(
                this, [&container = container_](std::stop_token) { deleteAllBoards(container); },
                [this](TaskResult<void>) { afterReset(); });
        });
}

void StartupTask::afterReset() {
    container_.ai.providerManager->bootstrap();
    container_.workspace.manager->bootstrap();
    container_.workspace.lockManager->startAutoLock();
    // The dictation permissions are read after the first painted board (see finish()).
    // The sweep runs beside everything else on a launch worker; it is left out under
    // "--ui-testing" so a test run never touches the user's files.
    if (container_.sweepOrphanedVideos && !options_.uiTesting) {
        container_.startLaunchWork([sweep = container_.sweepOrphanedVideos](std::stop_token stop) {
            // Housekeeping gives way to the user's work: on Linux a thread has a nice value of its own.
            (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
            sweep(stop);
        });
    }
    container_.canvas.memoryMonitor->start();
    container_.workspace.appLifecycleManager->start();
    // The launch event, recorded on the pool. Nothing that follows reads it, so the steps go
    // on while it is written (a write may wait on the disk); the task ends once it is written.
    launchLogged_ = false;
    launchLog_.start(
        this,
        [analytics = container_.diagnostics.analyticsService](std::stop_token) {
            analytics->log(AnalyticsService::Event::appLaunched);
        },
        [this](TaskResult<void>) {
            launchLogged_ = true;
            if (auto then = std::move(afterLaunchLogged_)) {
                afterLaunchLogged_ = nullptr;
                then();
            }
        });
    // The stored profile, then the signed-in session from it. The restore goes on by itself:
    // an unreachable backend never holds back the settings or the board.
    container_.accounts.profileManager->loadStoredProfile();
    container_.accounts.authManager->restoreSession();
    // The tour where the last run left it.
    container_.workspace.onboardingViewModel->load();
    // The stored settings replace the defaults only now.
    container_.settings.settingsManager->loadStored();
    showBoard();
}

void StartupTask::showBoard() {
    if (options_.uiTesting) {
        slot_.start(
            this,
            [&container = container_,
             active = container_.workspace.manager->activeBoardId()](std::stop_token) -> std::optional<Uuid> {
                if (auto created = seedTestBoard(container)) return created;
                if (active) return std::nullopt;
                // Boards but no active tab: the most recently updated one.
                try {
                    auto boards = container.stores.graphRepository->fetchAllGraphs();
                    if (!boards.empty()) return boards.front().id;
                } catch (const std::exception&) {
                    // Nothing to open then.
                }
                return std::nullopt;
            },
            [this](TaskResult<std::optional<Uuid>> result) {
                if (result.ok() && result.value()) openBoard(*result.value());
                finish();
            });
        return;
    }
    slot_.start(
        this,
        [seeder = container_.workspace.sampleBoardSeeder](std::stop_token) { return seeder->seedIfNeeded(); },
        [this](TaskResult<std::optional<Uuid>> result) {
            if (!result.ok() || !result.value()) return finish();
            const Uuid id = *result.value();
            openBoard(id);
            container_.canvas.graphViewModel->loadBoard(id, [this] { finish(); });
        });
}

void StartupTask::showWindowWhenReady(std::function<void()> show) {
    show_ = std::move(show);
    QTimer::singleShot(kShowLimit, this, [this] { showWindow(); });
}

void StartupTask::showWindow() {
    if (!show_) return;
    const auto show = std::move(show_);
    show_ = nullptr;
    show();
    // What the show made visible (the loaded board's notices) is laid out before the first paint.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void StartupTask::finish() {
    // The window comes on screen with the board and the board list in place; the task ends once
    // the launch is recorded too.
    container_.canvas.graphViewModel->whenPreparedRead([this] {
        container_.workspace.sidebarViewModel->whenBoardsLoaded([this] {
            showWindow();
            if (launchLogged_) return settle();
            afterLaunchLogged_ = [this] { settle(); };
        });
    });
}

void StartupTask::openBoard(const Uuid& id) {
    container_.workspace.manager->open(id);
    // The list read ahead does not hold a board the start stored.
    container_.workspace.sidebarViewModel->loadBoards(false);
}

void StartupTask::settle() {
    finished_ = true;
    if (done_) done_();
    emit finished();
    if (window_ && window_->isVisible()) {
        // The board is in the window's models; its next paint shows it.
        paintWatch_ = std::make_unique<PaintWatch>(window_, this, [this] { afterFirstPaint(); });
        window_->update();
    } else {
        afterFirstPaint();
    }
}

void StartupTask::afterFirstPaint() {
    paintWatch_.reset();
    emit boardPainted();
    // The dictation permissions, read once without asking. The read opens the sound system, which
    // the board's first paint does not need.
    container_.media.voiceManager->setStatus(container_.media.voiceRecognition->authorizationStatus());
    resumeVideoJobs();
}

void StartupTask::resumeVideoJobs() {
    // The videos still being made at the last quit are taken over on a launch worker, with the
    // stored video options as their defaults.
    if (!container_.resumePendingVideoJobs) return;
    container_.startLaunchWork([resume = container_.resumePendingVideoJobs,
                                defaults = container_.settings.settingsManager->settings().videoCompose](
                                   std::stop_token stop) { resume(defaults, stop); });
}

void StartupTask::deleteAllBoards(DIContainer& container) {
    std::vector<KnowledgeGraphInfo> boards;
    try {
        boards = container.stores.graphRepository->fetchAllGraphs();
    } catch (const std::exception&) {
        return;  // nothing is deleted when the boards cannot be listed
    }
    for (const auto& board : boards)
        ignoringStoreFailure([&] { container.useCases.deleteBoard->execute(board.id); });
}

std::optional<Uuid> StartupTask::seedTestBoard(DIContainer& container) {
    std::int64_t count = 0;
    try {
        count = container.stores.graphRepository->countGraphs();
    } catch (const std::exception&) {
        count = 0;  // a failed count counts as no boards
    }
    if (count > 0) return std::nullopt;

    const TimePoint now = SystemTimeSource::shared().now();
    NodeInfo root = NodeInfo::makeNew("System Design", std::nullopt, 0, now);
    root.content = std::string("Core principles of designing scalable, reliable systems.");
    root.state = NodeState::expanded;
    root.generationLevel = ExpansionLevel::beginner;
    root.includeInCourse = true;
    const KnowledgeGraphInfo board = KnowledgeGraphInfo::makeNew(root.id, "System Design", now);
    ignoringStoreFailure([&] { container.stores.graphRepository->createGraph(board); });
    ignoringStoreFailure([&] { container.stores.nodeRepository->create(root); });
    for (const char* title : {"Scalability", "Reliability", "Performance"}) {
        NodeInfo child = NodeInfo::makeNew(title, root.id, 1, SystemTimeSource::shared().now());
        child.previewHint = std::string("Sub-concept");
        child.state = NodeState::preview;
        child.includeInCourse = true;
        ignoringStoreFailure([&] { container.stores.nodeRepository->create(child); });
    }
    return board.id;
}

}  // namespace kelvra
