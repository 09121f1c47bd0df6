#include "app/shell/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace kelvra {

namespace {

// The most a launch may hand over; more is cut off.
constexpr qint64 kMaxHandOver = 64 * 1024;

}  // namespace

QString SingleInstance::socketPathFor(const std::filesystem::path& storeFile) {
    // The runtime folder is the user's own (0700); Qt makes one when the session has none.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QString::fromStdString(storeFile.parent_path().string());
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(storeFile.string()), QCryptographicHash::Sha256)
            .toHex();
    return QDir(folder).filePath(
        QStringLiteral("kelvra-%1.socket").arg(QString::fromLatin1(digest.left(16))));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(const QStringList& arguments, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(path_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(arguments.join(QChar(0)).toUtf8());
    socket.flush();
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen() {
    if (server_) return true;
    // A copy that answers keeps its socket (listening would take the name from it); one left
    // behind by a copy that died is removed.
    {
        QLocalSocket probe;
        probe.connectToServer(path_);
        if (probe.waitForConnected(500)) return false;
    }
    QLocalServer::removeServer(path_);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path_)) {
        delete server;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            // The arguments arrive whole once the launch hangs up; one handing over too much is cut off.
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                if (socket->bytesAvailable() > kMaxHandOver) socket->abort();
            });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
                const QString text = QString::fromUtf8(socket->read(kMaxHandOver));
                socket->deleteLater();
                emit activated(text.isEmpty() ? QStringList() : text.split(QChar(0)));
            });
        }
    });
    server_ = server;
    return true;
}

}  // namespace kelvra
