#pragma once
// The application's single windows ("detail-panel", "profile") over top-level widgets: each is
// made by its factory on first open and kept afterwards; ordering it out hides it without
// closing it. The application shell registers the factories.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

#include "presentation/viewmodels/navigation/window_service.h"

namespace kelvra {

class SingleWindows final : public WindowService {
public:
    using Make = std::function<QWidget*()>;

    // The window's factory; the window it makes gets `identifier` as its object name.
    void registerWindow(const QString& identifier, Make make);
    // The window while it exists.
    QWidget* window(const QString& identifier) const;

    void openWindow(const QString& identifier) override;
    void orderOut(const QString& identifier) override;
    void makeKeyAndOrderFront(const QString& identifier) override;

private:
    struct Entry {
        Make make;
        QPointer<QWidget> widget;
    };
    std::map<QString, Entry> windows_;
};

}  // namespace kelvra
