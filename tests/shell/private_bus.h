#pragma once

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <functional>

namespace kelvra::test {

// A D-Bus daemon of the test's own, so that fake system services (a desktop portal, logind)
// can own their real names without touching the machine's buses. Connections are made by name
// and dropped with the bus.
class PrivateBus {
public:
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!process_.waitForStarted(5000)) return;
        while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        process_.kill();
        process_.waitForFinished(5000);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }

    // A new connection to the bus.
    QDBusConnection connect() {
        const QString name =
            QStringLiteral("kelvra-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        names_.push_back(name);
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess process_;
    QString address_;
    QStringList names_;
};

// Counts the signals that reach a connection, whoever sent them: once it has seen a signal,
// every receiver on that connection has had the signals before it.
class BusSignalCounter : public QObject {
    Q_OBJECT
public:
    int seen = 0;
    // Counts every signal `member` of `interface` at `path` that reaches `connection`.
    bool watch(QDBusConnection& connection, const QString& path, const QString& interface,
               const QString& member) {
        return connection.connect(QString(), path, interface, member, this, SLOT(count(QDBusMessage)));
    }
public slots:
    void count(const QDBusMessage&) { ++seen; }
};

// An object on the bus whose method calls a function answers (the reply's arguments).
class ScriptedBusObject final : public QDBusVirtualObject {
public:
    using Handler = std::function<QList<QVariant>(const QDBusMessage& call, bool& fail)>;
    explicit ScriptedBusObject(Handler handler) : handler_(std::move(handler)) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) return false;
        bool fail = false;
        const QList<QVariant> answer = handler_(message, fail);
        connection.send(
            fail ? message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                            QStringLiteral("Requested setting not found"))
                 : message.createReply(answer));
        return true;
    }

private:
    Handler handler_;
};

}  // namespace kelvra::test
