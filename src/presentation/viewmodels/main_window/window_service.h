#pragma once
// The application's single windows as the main window drives them, by identifier
// ("detail-panel", "profile"). The application shell implements it over its windows; tests use
// a fake that notes the calls.

#include <QString>

namespace kelvra {

class WindowService {
public:
    static constexpr const char* kDetailPanel = "detail-panel";
    static constexpr const char* kProfile = "profile";

    virtual ~WindowService() = default;
    // Shows the window of that identifier, making it when it does not exist yet.
    virtual void openWindow(const QString& identifier) = 0;
    // Hides every window of that identifier without closing it.
    virtual void orderOut(const QString& identifier) = 0;
    // Makes the first window of that identifier the key window and brings it to the front.
    virtual void makeKeyAndOrderFront(const QString& identifier) = 0;
};

}  // namespace kelvra
