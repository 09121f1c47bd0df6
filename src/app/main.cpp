// Kelvra's entry point. The board windows are not part of the program yet; what runs is the
// real start-up of the parts that exist: the crash hook, the diagnostic log (with crash records
// from the last run ingested), the local store and the usage-event log. The window shown is the
// diagnostics window, with the logged events window one menu command away.

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/crash_reporting_application.h"
#include "data/persistence/persistence_controller.h"
#include "data/persistence/sqlite_analytics_event_repository.h"
#include "data/services/diagnostics/analytics_service.h"
#include "data/services/diagnostics/crash_handler.h"
#include "data/services/diagnostics/diagnostic_logger.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "presentation/viewmodels/logged_events_view_model.h"
#include "presentation/views/analytics/logged_events_view.h"
#include "presentation/views/diagnostics/diagnostics_view.h"

using namespace kelvra;

namespace {

void logStoreState(DiagnosticLogger& logger, const PersistenceController& store) {
    for (const auto& file : store.setAsideFiles())
        logger.log(LogLevel::warning, LogCategory::persistence, "An unreadable store was set aside",
                   file.string());
    if (auto failure = store.loadFailure())
        logger.log(LogLevel::error, LogCategory::persistence, "The local store could not be opened",
                   *failure);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Kelvra %s\n", KELVRA_VERSION);
            return 0;
        }
    }

    CrashHandler::install();
    CrashReportingApplication<QApplication> app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvra"));
    QApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));

    auto logger = std::make_shared<DiagnosticLogger>(DiagnosticLogger::resolvedFileURL());
    logger->load();

    auto store = std::make_shared<PersistenceController>(/*inMemory=*/false);
    logStoreState(*logger, *store);
    auto analytics =
        std::make_shared<AnalyticsService>(std::make_shared<SqliteAnalyticsEventRepository>(store));
    AnalyticsService::setActive(analytics);
    analytics->log(AnalyticsService::Event::appLaunched);

    // The looks every window reads; made once for the run and handed to each view.
    DesignEnvironment design;
    DiagnosticsViewModel diagnostics(logger);
    LoggedEventsViewModel loggedEvents(analytics);

    QMainWindow window;
    auto* diagnosticsView =
        new DiagnosticsView(design, diagnostics, FileDialogs::system(), Confirmations::system());
    window.setCentralWidget(diagnosticsView);
    window.setWindowTitle(diagnosticsView->windowTitle());
    window.resize(760, 500);

    std::unique_ptr<LoggedEventsView> eventsWindow;
    QMenu* windowMenu = window.menuBar()->addMenu(QStringLiteral("&Window"));
    QAction* showEvents = windowMenu->addAction(QStringLiteral("Logged Events"));
    showEvents->setObjectName(QStringLiteral("menu-logged-events"));
    QObject::connect(showEvents, &QAction::triggered, [&] {
        if (!eventsWindow)
            eventsWindow = std::make_unique<LoggedEventsView>(design, loggedEvents, FileDialogs::system(),
                                                              Confirmations::system());
        eventsWindow->show();
        eventsWindow->raise();
        eventsWindow->activateWindow();
    });
    QAction* quit = windowMenu->addAction(QStringLiteral("Quit"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    QObject::connect(quit, &QAction::triggered, &app, &QApplication::quit);

    window.show();
    int status = app.exec();
    eventsWindow.reset();
    AnalyticsService::setActive(nullptr);
    return status;
}
