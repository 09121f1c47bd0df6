#pragma once

#include <QDBusConnection>
#include <QObject>

namespace kelvra {

// Tells that the computer is about to sleep. Tests emit `willSleep` themselves;
// LogindSleepSignalSource relays logind's.
class SleepSignalSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void willSleep();
};

// logind's PrepareForSleep(true) on the system bus (org.freedesktop.login1.Manager) as
// `willSleep`; the end of a sleep (false) is not relayed. Without a reachable bus it stays
// silent.
class LogindSleepSignalSource final : public SleepSignalSource {
    Q_OBJECT
public:
    explicit LogindSleepSignalSource(QDBusConnection bus = QDBusConnection::systemBus(),
                                     QObject* parent = nullptr);

    // Whether the match on the bus is in place.
    bool isListening() const { return listening_; }

private slots:
    void prepareForSleep(bool start);

private:
    bool listening_ = false;
};

}  // namespace kelvra
