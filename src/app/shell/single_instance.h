#pragma once

// One running copy of the application per store. The first launch listens on a local socket of
// the user's own; a later launch over the same store hands its arguments to it and ends before it
// opens anything, and the running copy raises its main window.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <map>

class QSocketNotifier;

namespace kelvra {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket of the copy running over `storeFile`, named after the store, so that a test's
    // private store has a copy of its own: in the user's runtime folder, or, where that has none
    // or its path is too long for a socket, in the user's private folder "/tmp/kelvra-<uid>".
    // Empty when neither serves (the application then runs without the guard).
    static QString socketPathFor(const std::filesystem::path& storeFile);
    // Makes `folder` (its parent must exist) when it is missing; whether it is then a folder of
    // this user's alone: a real folder, not a link, owned by the user, closed to everyone else.
    static bool usePrivateFolder(const QString& folder);

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `arguments` to the copy already running; whether one took them (this process then
    // ends). Waits at most `timeoutMs` for it.
    bool handOver(const QStringList& arguments, int timeoutMs = 3000);
    // Answers later launches from now on; false when the socket cannot be made (the
    // application then runs alone without it). A socket left behind by a copy that died is
    // replaced.
    bool listen();

signals:
    // A later launch handed over its arguments.
    void activated(const QStringList& arguments);

private:
    // A later launch being read: its arguments arrive whole once it hangs up.
    struct Launch {
        QSocketNotifier* notifier = nullptr;
        QByteArray received;
    };
    void acceptLaunches();
    void readLaunch(int fd);
    void endLaunch(int fd, bool handedOver);

    QString path_;
    int listener_ = -1;
    QSocketNotifier* listening_ = nullptr;
    std::map<int, Launch> launches_;
};

}  // namespace kelvra
