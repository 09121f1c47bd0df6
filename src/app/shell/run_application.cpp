#include "app/shell/run_application.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "app/shell/application_shell.h"
#include "app/shell/single_instance.h"
#include "presentation/viewmodels/main_window/launch_options.h"

namespace kelvra {
namespace {

// How often a launch tries to meet a copy that takes the name at the same moment.
constexpr int kMeetingAttempts = 3;
// How long a launch waits for a copy that is ending to let go of the store.
constexpr int kEndingWaitMs = 10000;
// After that copy has gone, how often its store's lock is tried again, and how far apart: the
// lock goes with its process at the latest, a moment after the copy stopped saying it is ending.
constexpr int kOpeningAttemptsAfterEnding = 20;
constexpr std::chrono::milliseconds kOpeningRetryDelay{100};

const char* const kStillEndingText =
    "Another copy of Kelvra is still closing the library. Try again in a moment.";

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

// The store at `storeFile` once the copy that was ending over it has gone.
DIContainer::StoreOpening openStoreLeftBy(const std::filesystem::path& storeFile) {
    for (int attempt = 1;; ++attempt) {
        DIContainer::StoreOpening opening = DIContainer::openStore(storeFile);
        if (opening.store || attempt == kOpeningAttemptsAfterEnding) return opening;
        std::this_thread::sleep_for(kOpeningRetryDelay);
    }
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
        // Or a copy whose window has gone and whose work still holds the store for a moment.
        const SingleInstance::Ending ending = instance.waitForEndingCopy(kEndingWaitMs);
        if (ending == SingleInstance::Ending::gone) opening = openStoreLeftBy(storeFile);
        if (!opening.store) {
            // Later launches go on by themselves, not to a copy that only says why it ends.
            instance.stopAnswering();
            showRefusal(ending == SingleInstance::Ending::stillEnding
                            ? QString::fromUtf8(kStillEndingText)
                            : QString::fromStdString(opening.refusal));
            return 1;
        }
    }

    QThreadPool* const pool = environment.pool ? environment.pool : QThreadPool::globalInstance();
    auto container = DIContainer::live(std::move(environment), options, std::move(opening.store));
    int status = 0;
    {
        ApplicationShell shell(*container, options);
        shell.showMainWindow();
        QObject::connect(&instance, &SingleInstance::activated, &shell,
                         [&shell] { shell.raiseMainWindow(); });
        status = QApplication::exec();
        // The window has gone, but the store is held until the work still under way has stopped:
        // until then later launches wait for this copy rather than hand over to it.
        instance.announceEnding();
        instance.stopAnswering();
    }
    // Going, the models ask their work to stop; the work ends at its next look (a removal of
    // boards undone midway rolls back) and lets go of the store.
    container.reset();
    pool->waitForDone();
    return status;
}

}  // namespace kelvra
