#include "app/shell/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kelvra {

namespace {

// The most a launch may hand over; more is cut off.
constexpr qsizetype kMaxHandOver = 64 * 1024;

// The socket's address in the abstract namespace (a leading zero byte: no file, gone with the
// socket); false when the name does not fit one.
bool addressOf(const QString& name, sockaddr_un& address, socklen_t& length) {
    const QByteArray bytes = name.toUtf8();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || bytes.size() + 1 > qsizetype(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path + 1, bytes.constData(), size_t(bytes.size()));
    length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(bytes.size()));
    return true;
}

// Whether the process at the other end of `fd` runs as this user. Anyone may reach a name in the
// abstract namespace: a launch hands nothing to, and a running copy takes nothing from, another
// user.
bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
           peer.uid == ::geteuid();
}

// `fd` connected to this user's copy listening at `name`, or -1 (`fd` then closed).
int connected(int fd, const QString& name) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!addressOf(name, address, length)) {
        ::close(fd);
        return -1;
    }
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0 || !peerIsThisUser(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connection to this user's copy listening at `name` made without waiting (not blocking), or
// -1. A full backlog is not waited on: it refuses at once (EAGAIN).
int connectAtOnce(const QString& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    return connected(fd, name);
}

// A connection to this user's copy listening at `name`, made without waiting as connectAtOnce,
// then blocking for what is sent over it, each send giving up after `timeoutMs`; or -1.
int connectAtOnceToSend(const QString& name, int timeoutMs) {
    const int fd = connectAtOnce(name);
    if (fd < 0) return -1;
    const int flags = ::fcntl(fd, F_GETFL);
    timeval limit{.tv_sec = timeoutMs / 1000, .tv_usec = (timeoutMs % 1000) * 1000};
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket listening at `name` (not blocking), or -1 when the name is taken or cannot be one. A
// name in use is refused (EADDRINUSE); a copy that died left nothing behind.
int listenAt(const QString& name, int backlog) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!addressOf(name, address, length)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Where a copy that is ending says so: it listens there and never accepts, so a launch's
// connection breaks when that copy closes the name, with its process at the latest.
QString endingNameOf(const QString& name) {
    return name + QStringLiteral("-ending");
}

// What the other end of a connection to a copy that is ending has done. Such a copy never accepts,
// so nothing ever comes from it: the connection only breaks, when it goes.
enum class EndingPeer { stillThere, gone, wrote };
EndingPeer endingPeer(int fd) {
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) return EndingPeer::wrote;
    if (n == 0) return EndingPeer::gone;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? EndingPeer::stillThere
                                                                     : EndingPeer::gone;
}

bool writeAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

QString SingleInstance::nameFor(const std::filesystem::path& storeFile) {
    // The store's real path: a folder reached through a link, or a relative path, is the same store.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::weakly_canonical(storeFile, ec);
    if (ec) real = std::filesystem::absolute(storeFile, ec).lexically_normal();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(real.string()), QCryptographicHash::Sha256)
            .toHex();
    return QStringLiteral("kelvra-%1-%2").arg(::geteuid()).arg(QString::fromLatin1(digest.left(32)));
}

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

SingleInstance::~SingleInstance() {
    stopAnswering();
    if (endingListener_ >= 0) ::close(endingListener_);
}

void SingleInstance::stopAnswering() {
    for (auto& [fd, launch] : launches_) {
        delete launch.notifier;
        ::close(fd);
    }
    launches_.clear();
    if (listener_ < 0) return;
    delete listening_;
    listening_ = nullptr;
    // The name is free again once the socket is closed; the launches still waiting in its queue
    // find their connections broken.
    ::close(listener_);
    listener_ = -1;
}

bool SingleInstance::announceEnding() {
    if (endingListener_ < 0) endingListener_ = listenAt(endingNameOf(name_), SOMAXCONN);
    return endingListener_ >= 0;
}

SingleInstance::Ending SingleInstance::waitForEndingCopy(int timeoutMs) {
    // Not waiting to be let in: a copy that is ending has room for every launch (SOMAXCONN), so a
    // queue that is full is someone else's, and this launch does not take on its delay.
    const int fd = connectAtOnce(endingNameOf(name_));
    if (fd < 0) return Ending::none;
    const QDeadlineTimer deadline(timeoutMs);
    EndingPeer peer = endingPeer(fd);
    while (peer == EndingPeer::stillThere && !deadline.hasExpired()) {
        QEventLoop loop;
        QSocketNotifier broken(qintptr(fd), QSocketNotifier::Read);
        QObject::connect(&broken, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(deadline.remainingTime()), &loop, &QEventLoop::quit);
        loop.exec();
        peer = endingPeer(fd);
    }
    ::close(fd);
    // One that sent something is no copy that is ending (and its data would wake the wait again and
    // again): none is.
    if (peer == EndingPeer::wrote) return Ending::none;
    return peer == EndingPeer::gone ? Ending::gone : Ending::stillEnding;
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs) {
    // Not waiting to be let in: a running copy takes launches at once and has room for all of them,
    // so a queue that is full is no copy to hand to (someone else's, or one that hangs), and
    // waiting on it would only delay the launch.
    const int fd = connectAtOnceToSend(name_, timeoutMs);
    if (fd < 0) return false;
    const bool sent = writeAll(fd, arguments.join(QChar(0)).toUtf8());
    // Hanging up tells the running copy that the arguments are whole.
    ::close(fd);
    return sent;
}

bool SingleInstance::listen() {
    if (listener_ >= 0) return true;
    // A running copy keeps the name. Launches do not wait to be let in: its queue has room for as
    // many as may come at once.
    const int fd = listenAt(name_, SOMAXCONN);
    if (fd < 0) return false;
    listener_ = fd;
    listening_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(listening_, &QSocketNotifier::activated, this, [this] { acceptLaunches(); });
    return true;
}

void SingleInstance::acceptLaunches() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // none waiting (EAGAIN), or none to be had now
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        auto* notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        launches_[fd] = Launch{.notifier = notifier, .received = {}};
        connect(notifier, &QSocketNotifier::activated, this, [this, fd] { readLaunch(fd); });
    }
}

void SingleInstance::readLaunch(int fd) {
    const auto it = launches_.find(fd);
    if (it == launches_.end()) return;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            it->second.received.append(buffer, qsizetype(n));
            // One handing over too much is cut off: it still raises the window, with no arguments.
            if (it->second.received.size() > kMaxHandOver) return endLaunch(fd, false);
            continue;
        }
        if (n == 0) return endLaunch(fd, true);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;  // more to come
        return endLaunch(fd, false);
    }
}

void SingleInstance::endLaunch(int fd, bool handedOver) {
    const auto it = launches_.find(fd);
    if (it == launches_.end()) return;
    const QString text = handedOver ? QString::fromUtf8(it->second.received) : QString();
    // Deleted later: this may run inside the notifier's own signal.
    it->second.notifier->setEnabled(false);
    it->second.notifier->deleteLater();
    ::close(fd);
    launches_.erase(it);
    emit activated(text.isEmpty() ? QStringList() : text.split(QChar(0)));
}

}  // namespace kelvra
