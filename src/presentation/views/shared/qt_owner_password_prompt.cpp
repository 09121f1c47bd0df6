/*
 * Asks the user for a password in a modal dialog and hands the answer back as UTF-8, or nothing on
 * Cancel or without an application object. The dialog runs on the application's thread; a call
 * from another thread is queued there and blocks until it is answered.
 */
#include "presentation/views/shared/qt_owner_password_prompt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <cstring>

#include "presentation/views/shared/owner_password_dialog.h"

namespace kelvra {

namespace {

std::optional<std::string> runDialog(QWidget* parent, const std::string& reason) {
    OwnerPasswordDialog dialog(QString::fromStdString(reason), parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    QString typed = dialog.takePassword();
    QByteArray utf8 = typed.toUtf8();
    std::optional<std::string> out(std::in_place, utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // Wipe the copies this function made.
    typed.fill(QChar(u'\0'));
    if (!utf8.isEmpty()) ::explicit_bzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return out;
}

}  // namespace

std::optional<std::string> QtOwnerPasswordPrompt::askPassword(const std::string& reason) {
    auto* app = QCoreApplication::instance();
    if (!app) return std::nullopt;
    // Direct here, because a blocking queued call to the caller's own thread would deadlock.
    if (QThread::currentThread() == app->thread()) return runDialog(parent_.data(), reason);

    std::optional<std::string> result;
    QPointer<QWidget> parent = parent_;
    // The captured references outlive the lambda, since this frame waits for it.
    QMetaObject::invokeMethod(
        app, [&result, parent, &reason] { result = runDialog(parent.data(), reason); },
        Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace kelvra
