#pragma once

// One running copy of the application per store. The copies over one store meet at a local
// socket whose name comes from the user and the store alone (in the abstract namespace, so no
// folder and no variable of the environment changes it), and each end makes sure the other is
// the same user. The first launch listens there; a later launch over the same store hands its
// arguments to it and ends before it opens anything, and the running copy raises its main
// window. A copy whose window has gone but whose work still holds the store says so at a second
// name until it has let go of the store, so that a launch waits for it rather than refuse.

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
    // The name the copies over `storeFile` meet at: the user's id and a digest of the store's
    // real path, the same for every launch over that store whatever its environment.
    static QString nameFor(const std::filesystem::path& storeFile);

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `arguments` to the copy already running; whether one of this user's took them (this
    // process then ends). Never waits to be let in: a full queue at the name is none, found at
    // once. Sending gives up after `timeoutMs`.
    bool handOver(const QStringList& arguments, int timeoutMs = 3000);
    // Answers later launches of this user's from now on; false when the name is taken (by a copy
    // already running, or by anyone else). The name goes with the process.
    bool listen();
    // Whether this copy answers later launches.
    bool isListening() const { return listener_ >= 0; }
    // Answers no later launch from now on: the name is free again at once, and a launch that
    // reached this copy but was not heard yet is cut off.
    void stopAnswering();

    // Tells later launches that this copy is ending, until this object goes: they wait for it
    // (waitForEndingCopy) instead of refusing a store it still holds. False when that cannot be
    // said (the name is taken).
    bool announceEnding();
    // What a launch found of a copy of this user's that announced it is ending.
    enum class Ending {
        none,        // no copy is ending
        gone,        // one was, and went during the wait
        stillEnding  // one was, and had not gone when the wait ended
    };
    // Waits at most `timeoutMs` for a copy that is ending to go, running the event loop meanwhile.
    // Anything else at its name (another user's socket, a queue that is full, one that sends) is
    // none, found at once.
    Ending waitForEndingCopy(int timeoutMs);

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

    QString name_;
    int listener_ = -1;
    int endingListener_ = -1;  // the second name, while this copy is ending
    QSocketNotifier* listening_ = nullptr;
    std::map<int, Launch> launches_;
};

}  // namespace kelvra
