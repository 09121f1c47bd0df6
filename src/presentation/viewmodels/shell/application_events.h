#pragma once

#include <QObject>

class QGuiApplication;

namespace kelvra {

// The application's own moments that the shell's models follow. Tests emit the signals
// themselves; QtApplicationEvents relays Qt's.
class ApplicationEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The application stops being the active one (another application came to the front, or
    // its windows were hidden).
    void willResignActive();
    // The application became the active one again.
    void didBecomeActive();
    // The application is about to quit; handlers run before the process ends.
    void willTerminate();
};

// QGuiApplication::applicationStateChanged and aboutToQuit as ApplicationEvents: leaving the
// active state is a resign, entering it a become-active; aboutToQuit is delivered directly, so
// handlers finish before the event loop is torn down.
class QtApplicationEvents final : public ApplicationEvents {
    Q_OBJECT
public:
    explicit QtApplicationEvents(QGuiApplication* application, QObject* parent = nullptr);

private:
    bool active_ = false;
};

}  // namespace kelvra
