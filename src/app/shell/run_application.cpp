#include "app/shell/run_application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <memory>

#include "app/shell/application_shell.h"
#include "app/shell/single_instance.h"
#include "presentation/viewmodels/main_window/launch_options.h"

namespace kelvra {
namespace {

// How often a launch tries to meet a copy that takes the name at the same moment.
constexpr int kMeetingAttempts = 3;

// Whether a copy already running over the store took the arguments. Otherwise this launch answers
// later ones from now on, or, when it cannot, the store's lock decides.
bool handedToRunningCopy(SingleInstance& instance, const QStringList& arguments) {
    for (int attempt = 0; attempt < kMeetingAttempts; ++attempt) {
        if (instance.handOver(arguments)) return true;
        if (instance.listen()) return false;
        // Taken between the two: a copy starting at this moment, not yet answering; or held by
        // someone else.
    }
    std::fprintf(stderr, "Kelvra: no running copy answered and this one cannot answer later launches\n");
    return false;
}

// Says at start why this copy cannot run, and waits for the user to read it.
void showRefusal(const QString& text) {
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Kelvra"), text, QMessageBox::NoButton);
    alert.setObjectName(QStringLiteral("store-refused-alert"));
    alert.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole)
        ->setObjectName(QStringLiteral("store-refused-alert-ok"));
    alert.exec();
}

}  // namespace

int runApplication(const QStringList& arguments, DIContainer::Environment environment) {
    const LaunchOptions options = LaunchOptions::fromArguments(arguments);
    const std::filesystem::path storeFile = DIContainer::storeLocation(options);
    SingleInstance instance(SingleInstance::nameFor(storeFile));
    if (handedToRunningCopy(instance, arguments)) return 0;

    // The store's lock is the last word: a copy that cannot own the store builds nothing over it.
    DIContainer::StoreOpening opening = DIContainer::openStore(storeFile);
    if (!opening.store) {
        // The holder may be a copy that could not be met before (it took the name a moment ago).
        if (!instance.isListening() && instance.handOver(arguments)) return 0;
        showRefusal(QString::fromStdString(opening.refusal));
        return 1;
    }

    auto container = DIContainer::live(std::move(environment), options, std::move(opening.store));
    int status = 0;
    {
        ApplicationShell shell(*container, options);
        shell.showMainWindow();
        QObject::connect(&instance, &SingleInstance::activated, &shell,
                         [&shell] { shell.raiseMainWindow(); });
        status = QApplication::exec();
    }
    container.reset();
    return status;
}

}  // namespace kelvra
