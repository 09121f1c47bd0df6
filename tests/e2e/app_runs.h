#pragma once

// The application as the end-to-end tests run it: the real executable in a process of its own on
// the test's display, or the live container and shell inside the test's process.

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/application_shell.h"

namespace kelvra::test {

// Starts the executable on `display` with `arguments`; its output goes to the test's.
inline std::unique_ptr<QProcess> launchExecutable(const QString& display, const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(QStringLiteral(KELVRA_EXECUTABLE), arguments);
    EXPECT_TRUE(process->waitForStarted(10000));
    return process;
}

// Asks a running process to end and waits for it; one that does not end is killed.
inline void endProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
    }
}

// The running application inside the test: the live container and the shell with its main
// window shown, once the start-up task has finished.
struct LiveSession {
    std::unique_ptr<DIContainer> container;
    std::unique_ptr<ApplicationShell> shell;

    LiveSession() {
        DIContainer::Environment env;
        env.application = qApp;
        container = DIContainer::live(std::move(env), LaunchOptions{});
        shell = std::make_unique<ApplicationShell>(*container, LaunchOptions{});
        shell->showMainWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return shell->startupTask()->isFinished(); }, 20000));
    }
    ~LiveSession() {
        shell.reset();
        container.reset();
        QThreadPool::globalInstance()->waitForDone();  // nothing of this run keeps the store open
    }
    LiveSession(const LiveSession&) = delete;
    LiveSession& operator=(const LiveSession&) = delete;
};

}  // namespace kelvra::test
