#include "presentation/views/main_window/single_windows.h"

namespace kelvra {

void SingleWindows::registerWindow(const QString& identifier, Make make) {
    windows_[identifier].make = std::move(make);
}

QWidget* SingleWindows::window(const QString& identifier) const {
    const auto found = windows_.find(identifier);
    return found == windows_.end() ? nullptr : found->second.widget.data();
}

void SingleWindows::openWindow(const QString& identifier) {
    const auto found = windows_.find(identifier);
    if (found == windows_.end()) return;
    Entry& entry = found->second;
    if (!entry.widget && entry.make) {
        entry.widget = entry.make();
        if (entry.widget) entry.widget->setObjectName(identifier);
    }
    if (entry.widget) entry.widget->show();
}

void SingleWindows::orderOut(const QString& identifier) {
    if (QWidget* widget = window(identifier)) widget->hide();
}

void SingleWindows::makeKeyAndOrderFront(const QString& identifier) {
    QWidget* widget = window(identifier);
    if (!widget) return;
    widget->show();
    widget->raise();
    widget->activateWindow();
}

}  // namespace kelvra
