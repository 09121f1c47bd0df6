/*
 * Turns Qt's application states into paired active and resign signals by comparing each state with
 * the last one held, and forwards the quit signal.
 */
#include "presentation/viewmodels/shell/application_events.h"

#include <QGuiApplication>

namespace kelvra {

QtApplicationEvents::QtApplicationEvents(QGuiApplication* application, QObject* parent)
    : ApplicationEvents(parent) {
    // Without an application nothing is connected and no signal is relayed.
    if (!application) return;
    active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        const bool active = state == Qt::ApplicationActive;
        // Going from inactive to hidden is not a second resign.
        if (active == active_) return;
        active_ = active;
        if (active) {
            emit didBecomeActive();
        } else {
            emit willResignActive();
        }
    });
    connect(application, &QCoreApplication::aboutToQuit, this, &ApplicationEvents::willTerminate,
            Qt::DirectConnection);
}

}  // namespace kelvra
