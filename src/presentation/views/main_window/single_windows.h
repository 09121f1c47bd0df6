#pragma once
// The application's single windows, opened by identifier ("detail-panel", "diagnostics", "help"
// …): opening one that is already open brings it forward instead of making a second; ordering it
// out hides it without closing it. A window closed by the user is gone, and the next opening
// makes its content anew. The application shell gives each kind its content.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

#include "presentation/viewmodels/main_window/window_service.h"

namespace kelvra {

class SingleWindows final : public QObject, public WindowService {
    Q_OBJECT
public:
    using Make = std::function<QWidget*()>;

    struct Kind {
        QString id;
        QString title;
        QSize defaultSize;
        // The window's content; none: the window says plainly that it is not available yet.
        Make make;
        // Escape and the close shortcut (Ctrl+W) close the window, wherever its focus is.
        bool closesOnKeys = true;
        // The window opens larger than its default size where its content's size hint asks for
        // more (a larger text scale, a long form), as far as the screen has room.
        bool growsWithContent = false;
    };

    explicit SingleWindows(QObject* parent = nullptr);
    ~SingleWindows() override;

    // The eight windows with their titles and default sizes, without contents.
    static std::vector<Kind> standardKinds();

    // The window new windows open over (the main window); none or an absent one: the window
    // system places them.
    void setAnchor(std::function<QWidget*()> anchor) { anchor_ = std::move(anchor); }
    // Moves a window about to be shown so it is centred over `anchor` and whole on the anchor's
    // screen (shrunk to it where it is larger). Nothing happens without an anchor.
    static void placeOver(QWidget* window, const QWidget* anchor);

    // Hands every window it makes to `prepare` before the window first shows, its close keys in
    // place (the shell gives it the application's commands).
    void setPrepare(std::function<void(QWidget&)> prepare) { prepare_ = std::move(prepare); }

    // Adds a kind, replacing the one of the same identifier.
    void add(Kind kind);
    // The content of a kind (added without title when unknown so far); the window it makes gets
    // `identifier` as its object name.
    void registerWindow(const QString& identifier, Make make);

    // Makes the window (at its default size, never smaller than its content's minimum; grown to its
    // content's size hint for a kind that grows with its content) or brings
    // the open one forward, and answers it. The window is heard as a window named by its title.
    // Unknown identifiers do nothing.
    QWidget* open(const QString& identifier);
    // Closes the window when it exists.
    void dismiss(const QString& identifier);
    // The window while it exists.
    QWidget* window(const QString& identifier) const;
    bool isOpen(const QString& identifier) const { return window(identifier) != nullptr; }
    const Kind* kind(const QString& identifier) const;

    void openWindow(const QString& identifier) override { open(identifier); }
    void orderOut(const QString& identifier) override;
    void makeKeyAndOrderFront(const QString& identifier) override;

signals:
    void windowOpened(const QString& identifier);

private:
    std::vector<Kind> kinds_;
    std::function<QWidget*()> anchor_;
    std::function<void(QWidget&)> prepare_;
    std::map<QString, QPointer<QWidget>> open_;
};

}  // namespace kelvra
