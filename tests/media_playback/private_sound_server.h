#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <csignal>
#include <memory>

#include <sys/prctl.h>

#include "support/temp_home.h"

namespace kelvra::test {

// A sound server of the test program's own with a sink that goes nowhere, so Qt Multimedia has
// an output on a machine without sound hardware. Made before the program's first player: Qt
// looks for the server once per process. The server ends with the environment, and with the
// test program when that ends otherwise (killed, aborted).
class PrivateSoundServer : public ::testing::Environment {
public:
    // The server of this test program; null when there is none.
    static PrivateSoundServer* running() { return running_; }

    // The server stops answering, as one that hangs: it is still there, but its clients wait.
    void stopAnswering() { ::kill(static_cast<pid_t>(server_->processId()), SIGSTOP); }

    void SetUp() override {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) return;  // the players then find no output (scripts/install-deps brings it)
        // Under /tmp: the server's socket path must be short, whatever the temporary folder.
        folder_ = std::make_unique<TempDir>("/tmp");
        const QString runtime =
            QString::fromStdString(folder_->path().string()) + QStringLiteral("/sound-server");
        QDir().mkpath(runtime + QStringLiteral("/pulse"));
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString socket = runtime + QStringLiteral("/pulse/native");
        server_ = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("HOME"), runtime);
        // Off the session bus: a server there claims the bus's one sound-server name, and the
        // second of two test programs sharing the bus would end at once, leaving its program
        // without an output. A bus address that leads nowhere keeps it out (it only warns).
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + runtime + QStringLiteral("/no-session-bus"));
        server_->setProcessEnvironment(env);
        server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        server_->start(
            program,
            {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
             QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
             QStringLiteral("--log-level=error"), QStringLiteral("-L"), QStringLiteral("module-null-sink"),
             QStringLiteral("-L"), QStringLiteral("module-native-protocol-unix auth-anonymous=1")});
        if (!server_->waitForStarted(10000)) return;
        if (!QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000)) return;
        qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
        running_ = this;
    }
    void TearDown() override {
        running_ = nullptr;
        if (server_ && server_->state() != QProcess::NotRunning) {
            server_->terminate();
            if (!server_->waitForFinished(5000)) server_->kill();
            server_->waitForFinished(5000);
        }
        folder_.reset();
    }

private:
    inline static PrivateSoundServer* running_ = nullptr;
    std::unique_ptr<TempDir> folder_;
    std::unique_ptr<QProcess> server_;
};

}  // namespace kelvra::test
