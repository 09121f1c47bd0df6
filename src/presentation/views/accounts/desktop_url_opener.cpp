/*
 * Hands a web address to the desktop through the application's event loop, so the caller gets
 * control back before anything opens.
 */
#include "presentation/views/accounts/desktop_url_opener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

namespace kelvra {

void DesktopUrlOpener::open(const std::string& url) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue on.
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [address = QUrl(QString::fromStdString(url), QUrl::StrictMode)] {
            QDesktopServices::openUrl(address);
        },
        Qt::QueuedConnection);
}

}  // namespace kelvra
