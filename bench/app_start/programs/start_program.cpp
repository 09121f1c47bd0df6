// The application's start up to its first painted board: the container over the store named by
// the first argument, the board opened, the main window shown, the start-up task finished and the
// board laid out, one full paint; then the process ends (exit status 0; 2 when the board never
// showed). Keys are kept in memory so no keyring is asked.

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/application_shell.h"
#include "data/persistence/persistence_controller.h"
#include "domain/repositories/graph_repository.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/launch_options.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/sleep_signal_source.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "support/in_memory_key_store.h"

using namespace kelvra;

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ApplicationShell::setApplicationIdentity();

    DIContainer::Environment env;
    env.application = &app;
    env.applicationEvents = std::make_shared<ApplicationEvents>();
    env.sleep = std::make_shared<SleepSignalSource>();
    env.providerKeys = std::make_shared<test::InMemoryKeyStore>();
    env.signInKeys = std::make_shared<test::InMemoryKeyStore>();
    auto container = std::make_unique<DIContainer>(
        std::make_shared<PersistenceController>(std::filesystem::path(argv[1])), env);
    const auto boards = container->stores.graphRepository->fetchAllGraphs();
    if (boards.empty()) return 1;
    container->workspace.manager->open(boards.front().id);

    ApplicationShell shell(*container, LaunchOptions{});
    QMainWindow* window = shell.showMainWindow();
    // Wakes the loop often, so the check below runs soon after the board is ready.
    QTimer tick;
    tick.start(1);
    QElapsedTimer waited;
    waited.start();
    while (!(shell.startupTask()->isFinished() && !container->canvas.viewportModel->visibleNodes().empty())) {
        if (waited.elapsed() > 30000) std::_Exit(2);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    window->grab();  // one full paint
    std::_Exit(0);
}
