/*
 * Wraps Qt's application clipboard, counting each of its change signals and passing it to the
 * listener.
 */
#include "presentation/views/concept/text_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace kelvra {

SystemClipboard::SystemClipboard(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        // Counted before the listener runs, so a check made inside it already sees the new count.
        ++changes_;
        notifyChanged();
    });
}

QString SystemClipboard::text() const {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void SystemClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

}  // namespace kelvra
