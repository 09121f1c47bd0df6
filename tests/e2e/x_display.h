#pragma once

// An X display of the test's own: Xvfb on a free display number it picks, and a window manager
// on it when one is installed. Both end with the object.

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <memory>

namespace kelvra::test {

// Whether a window manager took over `display` within the time.
bool waitForWindowManager(const QString& display, int timeoutMs);

class XDisplay {
public:
    XDisplay() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return;
        // Xvfb picks a free display itself and writes its number: tests running side by side
        // never race for one.
        server_ = std::make_unique<QProcess>();
        server_->setProcessChannelMode(QProcess::SeparateChannels);
        server_->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        if (!server_->waitForStarted(5000)) return;
        QByteArray number;
        const bool told = QTest::qWaitFor(
            [&] {
                server_->waitForReadyRead(100);
                number += server_->readAllStandardOutput();
                return number.contains('\n');
            },
            10000);
        bool ok = false;
        if (!told) return;
        const int n = number.trimmed().toInt(&ok);
        if (ok) name_ = QStringLiteral(":%1").arg(n);
        if (name_.isEmpty()) return;
        const QString wm = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (!wm.isEmpty()) {
            manager_ = std::make_unique<QProcess>();
            auto env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), name_);
            manager_->setProcessEnvironment(env);
            manager_->start(wm, {});
            if (manager_->waitForStarted(5000)) waitForWindowManager(name_, 10000);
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
