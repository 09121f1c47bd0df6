#pragma once

// An X display of the test's own: Xvfb on the first free display number, and a window manager
// on it when one is installed. Both end with the object.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <filesystem>
#include <memory>

namespace kelvra::test {

class XDisplay {
public:
    XDisplay() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        for (int n = 90; n < 140; ++n) {
            const auto socket = std::filesystem::path("/tmp/.X11-unix") / ("X" + std::to_string(n));
            const auto lock = std::filesystem::path("/tmp") / (".X" + std::to_string(n) + "-lock");
            if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
            server_ = std::make_unique<QProcess>();
            server_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            server_->start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                  QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!server_->waitForStarted(5000)) continue;
            if (QTest::qWaitFor([&] { return std::filesystem::exists(socket); }, 5000)) {
                name_ = QStringLiteral(":%1").arg(n);
                break;
            }
            server_->kill();
            server_->waitForFinished();
        }
        if (name_.isEmpty()) return;
        const QString wm = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (!wm.isEmpty()) {
            manager_ = std::make_unique<QProcess>();
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), name_);
            manager_->setProcessEnvironment(env);
            manager_->start(wm, {});
            manager_->waitForStarted(5000);
        }
    }
    ~XDisplay() {
        for (auto* p : {manager_.get(), server_.get()})
            if (p && p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) p->kill();
                p->waitForFinished();
            }
    }
    bool isUp() const { return !name_.isEmpty(); }
    const QString& name() const { return name_; }
    bool hasWindowManager() const { return manager_ && manager_->state() == QProcess::Running; }

private:
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> manager_;
    QString name_;
};

}  // namespace kelvra::test
