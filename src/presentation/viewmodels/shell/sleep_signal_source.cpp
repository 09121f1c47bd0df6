/*
 * Subscribes to logind's sleep signal once, at construction, and passes on only its start as
 * willSleep.
 */
#include "presentation/viewmodels/shell/sleep_signal_source.h"

namespace kelvra {

LogindSleepSignalSource::LogindSleepSignalSource(QDBusConnection bus, QObject* parent)
    : SleepSignalSource(parent) {
    // listening_ stays false here as well as when connect() cannot set up the match.
    if (!bus.isConnected()) return;
    listening_ =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
}

void LogindSleepSignalSource::prepareForSleep(bool start) {
    if (start) emit willSleep();
}

}  // namespace kelvra
