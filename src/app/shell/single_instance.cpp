#include "app/shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kelvra {

namespace {

// The most a launch may hand over; more is cut off.
constexpr qsizetype kMaxHandOver = 64 * 1024;

// The socket's address; false when the path does not fit one.
bool addressOf(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.isEmpty() || name.size() >= qsizetype(sizeof address.sun_path)) return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    return true;
}

// A connection to the copy listening on `path` (blocking, sends giving up after `timeoutMs`), or -1.
int connectTo(const QString& path, int timeoutMs) {
    sockaddr_un address;
    if (!addressOf(path, address)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A full backlog makes the connect wait: the send timeout bounds that wait too.
    timeval limit{.tv_sec = timeoutMs / 1000, .tv_usec = (timeoutMs % 1000) * 1000};
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    int connected;
    do {
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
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

QString SingleInstance::socketPathFor(const std::filesystem::path& storeFile) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(storeFile.string()), QCryptographicHash::Sha256)
            .toHex();
    const QString name = QStringLiteral("kelvra-%1.socket").arg(QString::fromLatin1(digest.left(16)));
    sockaddr_un address;
    // The runtime folder is the user's own (0700); Qt makes one under the temporary folder when
    // the session has none.
    if (const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        !runtime.isEmpty()) {
        const QString path = QDir(runtime).filePath(name);
        if (addressOf(path, address)) return path;
    }
    // A short folder of the user's own, where any socket path fits.
    const QString folder = QStringLiteral("/tmp/kelvra-%1").arg(::geteuid());
    if (!usePrivateFolder(folder)) return {};
    return QDir(folder).filePath(name);
}

bool SingleInstance::usePrivateFolder(const QString& folder) {
    const QByteArray file = QFile::encodeName(folder);
    if (::mkdir(file.constData(), S_IRWXU) != 0 && errno != EEXIST) return false;
    // Another user may have made it first: /tmp is everyone's. Its sticky bit keeps a folder of
    // ours from being replaced once it is checked.
    struct stat info {};
    if (::lstat(file.constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    for (auto& [fd, launch] : launches_) {
        delete launch.notifier;
        ::close(fd);
    }
    if (listener_ < 0) return;
    delete listening_;
    ::close(listener_);
    // The socket goes with the copy that made it, as a quit leaves nothing behind.
    (void)::unlink(QFile::encodeName(path_).constData());
}

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs) {
    const int fd = connectTo(path_, timeoutMs);
    if (fd < 0) return false;
    const bool sent = writeAll(fd, arguments.join(QChar(0)).toUtf8());
    // Hanging up tells the running copy that the arguments are whole.
    ::close(fd);
    return sent;
}

bool SingleInstance::listen() {
    if (listener_ >= 0) return true;
    sockaddr_un address;
    if (!addressOf(path_, address)) return false;
    // A copy that answers keeps its socket (listening would take the name from it); one left
    // behind by a copy that died is removed.
    if (const int running = connectTo(path_, 500); running >= 0) {
        ::close(running);
        return false;
    }
    const QByteArray file = QFile::encodeName(path_);
    (void)::unlink(file.constData());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // Only the user's own launches may connect: the folder is the user's, and so is the socket.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(file.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return false;
    }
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
