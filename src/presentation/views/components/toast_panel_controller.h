#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <vector>

namespace kelvra {

class DesignEnvironment;
class ToastCenter;
class ToastOverlayView;

// Puts the toast centre's toast on screen beside the main window, above whatever window has the
// focus. Made once when the main window first shows; show() then makes the panel.
//
// The panel is 360 × 72, wider and taller when a toast needs more: at most the followed window's
// width less 14 pixels on either side, where a longer message wraps onto more lines.
//
// Where top-level windows may be placed by the application (X11), the panel is a small
// frameless tool window that never takes the focus and lets every click through to what lies
// below; it is mapped while a toast is drawn and unmapped otherwise. Where the platform places
// windows itself (Wayland), the same overlay is a child of the main window in the same corner,
// equally transparent to clicks. Either way it follows the main window when any window moves,
// is resized or becomes active, and when the screens change.
class ToastPanelController : public QObject {
    Q_OBJECT
public:
    enum class Mode { automatic, floatingWindow, inWindowOverlay };

    static constexpr int kPanelWidth = 360;
    static constexpr int kPanelHeight = 72;
    static constexpr int kTrailingInset = 14;
    static constexpr int kTopInset = 80;

    // The main window when nothing else says: the active window when it is an ordinary window,
    // else the first ordinary window titled "Kelvra" (the application's name).
    static const QString& mainWindowTitle();

    ToastPanelController(const DesignEnvironment& design, ToastCenter& center, Mode mode = Mode::automatic,
                         QObject* parent = nullptr);
    ~ToastPanelController() override;

    // Makes and places the panel the first time; later calls do nothing.
    void show();

    // The panel (the floating window, or the overlay inside the main window); nothing before
    // show().
    QWidget* panel() const { return panel_; }
    ToastOverlayView* overlay() const;
    // The mode in use (automatic resolved by the platform).
    Mode mode() const { return mode_; }

    // Where the panel goes for the followed window's frame, in screen coordinates with y down:
    // its right edge 14 pixels inside the window's right edge, its top edge 80 pixels below the
    // window's top edge.
    static QRect panelFrame(const QRect& windowFrame, const QSize& panelSize);

    // The window the panel follows: `active` when it is an ordinary window other than the
    // panel, else the first of `windows` that is an ordinary window titled "Kelvra" (the application's name)
    // other than the panel, else nothing. Tool windows, dialogs, pop-ups and sheets are not ordinary.
    static QWidget* followedWindow(QWidget* active, const QList<QWidget*>& windows, const QWidget* panel);

    // Places the panel now (the observers call it). In the window mode the overlay never goes down
    // with a window that closes: it moves to one that stays.
    void place();

signals:
    // The panel was placed: its frame in screen coordinates (floating window) or in the main
    // window (overlay).
    void placed(const QRect& frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void observe();
    void makeOverlay();
    // Places the panel beside the window it follows, never in `leaving` (a window on its way out).
    void placeAvoiding(const QWidget* leaving);
    void updateFloatingVisibility();

    const DesignEnvironment& design_;
    ToastCenter& center_;
    Mode mode_;
    QPointer<QWidget> panel_;
    QPointer<ToastOverlayView> overlay_;
    bool observing_ = false;
};

}  // namespace kelvra
