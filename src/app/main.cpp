// Kelvra's entry point: the crash hook, the one dependency container, and the main window with
// its start-up task.

#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/container/di_container.h"
#include "app/crash_reporting_application.h"
#include "app/shell/application_shell.h"
#include "app/shell/single_instance.h"
#include "data/persistence/persistence_controller.h"
#include "data/services/diagnostics/crash_handler.h"
#include "presentation/viewmodels/main_window/launch_options.h"

using namespace kelvra;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kelvra %s\n", KELVRA_VERSION);
            return 0;
        }
    }

    CrashHandler::install();
    CrashReportingApplication<QApplication> app(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));
    ApplicationShell::setApplicationIdentity();

    // A second launch over the same store hands its arguments to the running copy, which raises
    // its main window, and ends before it opens the store.
    const LaunchOptions options = LaunchOptions::fromArguments(QCoreApplication::arguments());
    SingleInstance instance(
        SingleInstance::socketPathFor(PersistenceController::storeLocation(options.uiTesting)));
    if (instance.handOver(QCoreApplication::arguments())) return 0;
    instance.listen();

    DIContainer::Environment environment;
    environment.application = &app;
    auto container = DIContainer::live(std::move(environment), options);
    int status = 0;
    {
        ApplicationShell shell(*container, options);
        shell.showMainWindow();
        QObject::connect(&instance, &SingleInstance::activated, &shell,
                         [&shell] { shell.raiseMainWindow(); });
        status = app.exec();
    }
    container.reset();
    return status;
}
