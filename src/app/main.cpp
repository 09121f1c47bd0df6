// Kelvra's entry point: the crash hook, the application object, then the run over one store.

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/container/di_container.h"
#include "app/crash_reporting_application.h"
#include "app/shell/application_shell.h"
#include "app/shell/run_application.h"
#include "data/services/diagnostics/crash_handler.h"
#include "presentation/design/accessible_roles.h"
#include "presentation/tasks/shared_pool.h"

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
    installAccessibleInterfaces();  // after Qt's, installed as the application is made: asked first
    QApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));
    ApplicationShell::setApplicationIdentity();
    widenSharedPool();

    DIContainer::Environment environment;
    environment.application = &app;
    return runApplication(QCoreApplication::arguments(), std::move(environment));
}
