#pragma once
// The in-app notifications as the main window drives them: polling follows the signed-in state
// and the application becoming active refreshes them. The community's NotificationManager
// implements it.

#include <QObject>

namespace kelvra {

class NotificationPolling : public QObject {
    Q_OBJECT
public:
    explicit NotificationPolling(QObject* parent = nullptr) : QObject(parent) {}
    // The signed-in test: whether a user is signed in.
    virtual bool isLoggedIn() const = 0;
    // Starts polling every 30 s unless it runs already or nobody is signed in.
    virtual void startPolling() = 0;
    // Stops the polling when it runs.
    virtual void stopPolling() = 0;
    // Loads the first page of notifications once.
    virtual void load() = 0;
    // Refreshes the notifications when a user is signed in.
    virtual void refreshOnActivation() = 0;

signals:
    // The answer of isLoggedIn() changed.
    void loggedInChanged();
};

}  // namespace kelvra
