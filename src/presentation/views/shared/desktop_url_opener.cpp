#include "presentation/views/shared/desktop_url_opener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

namespace kelvra {

void DesktopUrlOpener::open(const std::string& url) {
    openReporting(url, {});
}

void DesktopUrlOpener::openReporting(const std::string& url, std::function<void(bool opened)> answered) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [address = QUrl(QString::fromStdString(url), QUrl::StrictMode), answered = std::move(answered)] {
            // False when no program could be started for the address (no browser, no opener).
            const bool opened = QDesktopServices::openUrl(address);
            if (answered) answered(opened);
        },
        Qt::QueuedConnection);
}

}  // namespace kelvra
