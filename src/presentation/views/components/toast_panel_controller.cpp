#include "presentation/views/components/toast_panel_controller.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "presentation/viewmodels/components/toast_center.h"
#include "presentation/views/components/success_toast.h"
#include "presentation/views/components/toast_overlay_view.h"

#if defined(KELVRA_HAVE_XCB) && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <cstdlib>
#define KELVRA_CHECKS_COMPOSITING 1
#endif

namespace kelvra {
namespace {

bool isOrdinaryWindow(const QWidget* w) {
    if (!w || !w->isWindow()) return false;
    switch (w->windowType()) {
        case Qt::Tool:
        case Qt::Popup:
        case Qt::ToolTip:
        case Qt::SplashScreen:
        case Qt::Drawer:
        case Qt::Sheet:
        case Qt::Dialog:
            return false;
        default:
            return true;
    }
}

// Whether translucent windows are composited, so that the panel's clear parts and the card's
// shadow show what lies below. Without a compositing manager on X11 they would show black, so
// the window is then cut to the card's shape.
bool windowsAreComposited() {
#ifdef KELVRA_CHECKS_COMPOSITING
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return true;
    xcb_connection_t* connection = x11->connection();
    const QByteArray name = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.data()), nullptr);
    if (!atom) return false;
    const xcb_atom_t selection = atom->atom;
    std::free(atom);
    if (selection == XCB_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
    const bool composited = owner && owner->owner != XCB_NONE;
    std::free(owner);
    return composited;
#else
    return !QGuiApplication::platformName().startsWith(QLatin1String("xcb"));
#endif
}

}  // namespace

const QString& ToastPanelController::mainWindowTitle() {
    static const QString title = QStringLiteral("Kelvra");  // the application's name, the main window's title
    return title;
}

ToastPanelController::ToastPanelController(const DesignEnvironment& design, ToastCenter& center, Mode mode,
                                           QObject* parent)
    : QObject(parent), design_(design), center_(center), mode_(mode) {
    if (mode_ == Mode::automatic) {
        mode_ = QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? Mode::inWindowOverlay
                                                                                     : Mode::floatingWindow;
    }
}

ToastPanelController::~ToastPanelController() {
    if (observing_) qApp->removeEventFilter(this);
    if (panel_) panel_->disconnect(this);
    delete panel_.data();
}

QRect ToastPanelController::panelFrame(const QRect& windowFrame, const QSize& panelSize) {
    return QRect(QPoint(windowFrame.x() + windowFrame.width() - panelSize.width() - kTrailingInset,
                        windowFrame.y() + kTopInset),
                 panelSize);
}

QWidget* ToastPanelController::followedWindow(QWidget* active, const QList<QWidget*>& windows,
                                              const QWidget* panel) {
    if (active && active != panel && isOrdinaryWindow(active)) return active;
    for (QWidget* w : windows) {
        if (w != panel && isOrdinaryWindow(w) && w->windowTitle() == mainWindowTitle()) return w;
    }
    return nullptr;
}

void ToastPanelController::show() {
    if (panel_) return;
    if (mode_ == Mode::floatingWindow) {
        auto* window = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus |
                                                Qt::NoDropShadowWindowHint);
        window->setObjectName(QStringLiteral("toast-panel"));
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setAttribute(Qt::WA_X11DoNotAcceptFocus);
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setAttribute(Qt::WA_TransparentForMouseEvents);
        window->setFocusPolicy(Qt::NoFocus);
        window->resize(kPanelWidth, kPanelHeight);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        overlay_ = new ToastOverlayView(design_, center_, window);
        layout->addWidget(overlay_);
        panel_ = window;
        connect(overlay_, &ToastOverlayView::showsAnythingChanged, this,
                &ToastPanelController::updateFloatingVisibility);
        // After the overlay took the new toast: a new card may need a new size and shape.
        connect(overlay_, &ToastOverlayView::cardsChanged, this,
                &ToastPanelController::updateFloatingVisibility);
    } else {
        makeOverlay();
    }
    observe();
    place();
    if (mode_ == Mode::floatingWindow) updateFloatingVisibility();
}

void ToastPanelController::makeOverlay() {
    overlay_ = new ToastOverlayView(design_, center_);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    overlay_->resize(kPanelWidth, kPanelHeight);
    overlay_->hide();
    panel_ = overlay_;
    // A new card may need a larger overlay.
    connect(overlay_, &ToastOverlayView::cardsChanged, this, &ToastPanelController::place);
    // A window deleted while on screen takes its children with it before anyone hears of it: a
    // new overlay, showing the centre's toast, takes the place of one that went that way.
    connect(overlay_, &QObject::destroyed, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (overlay_) return;
                makeOverlay();
                place();
            },
            Qt::QueuedConnection);
    });
}

void ToastPanelController::observe() {
    if (observing_) return;
    observing_ = true;
    // Moves, resizes and activations of every window come through the application's events.
    qApp->installEventFilter(this);
    auto watchScreen = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &ToastPanelController::place);
        connect(screen, &QScreen::availableGeometryChanged, this, &ToastPanelController::place);
    };
    for (QScreen* screen : QGuiApplication::screens()) watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen* screen) {
        watchScreen(screen);
        place();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, &ToastPanelController::place);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, &ToastPanelController::place);
}

bool ToastPanelController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The window holding the overlay goes (closed, or deleted while on screen): the overlay leaves
    // it first, or it would be deleted with it, and moves to a window that stays.
    if (type == QEvent::Hide && overlay_ && mode_ == Mode::inWindowOverlay &&
        watched == overlay_->parentWidget()) {
        overlay_->hide();
        overlay_->setParent(nullptr);
        placeAvoiding(static_cast<QWidget*>(watched));
        return false;
    }
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate) &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() && watched != panel_) {
        place();
    }
    return false;
}

void ToastPanelController::place() {
    placeAvoiding(nullptr);
}

void ToastPanelController::placeAvoiding(const QWidget* leaving) {
    if (!panel_) return;
    QWidget* active = QApplication::activeWindow();
    QList<QWidget*> windows = QApplication::topLevelWidgets();
    if (leaving) {
        if (active == leaving) active = nullptr;
        windows.removeAll(leaving);
    }
    QWidget* window = followedWindow(active, windows, panel_);
    if (!window) return;
    // The panel's own size, or more for a longer toast: at most the window's width less the
    // inset on either side, where a longer message wraps.
    const int room = std::max(1, window->frameGeometry().width() - 2 * kTrailingInset);
    const QSize size = overlay_->arrange(room, QSize(kPanelWidth, kPanelHeight));
    if (mode_ == Mode::floatingWindow) {
        const QRect frame = panelFrame(window->frameGeometry(), size);
        panel_->setGeometry(frame);
        emit placed(frame);
        return;
    }
    // In the window: the same corner, measured from the window's frame.
    if (overlay_->parentWidget() != window) {
        overlay_->setParent(window);
        overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QRect onScreen = panelFrame(window->frameGeometry(), size);
    const QRect local(onScreen.topLeft() - window->geometry().topLeft(), size);
    overlay_->setGeometry(QRect(QPoint(local.x(), std::max(0, local.y())), size));
    overlay_->raise();
    overlay_->show();
    emit placed(overlay_->geometry());
}

void ToastPanelController::updateFloatingVisibility() {
    if (!panel_ || mode_ != Mode::floatingWindow) return;
    if (!overlay_->showsAnything()) {
        panel_->hide();
        return;
    }
    // Placed first: the card's place follows the panel's size.
    place();
    if (windowsAreComposited()) {
        panel_->clearMask();
    } else if (SuccessToast* card = overlay_->card()) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(card->cardRect().translated(card->pos())), 8, 8);
        panel_->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    panel_->show();
    panel_->raise();
}

ToastOverlayView* ToastPanelController::overlay() const {
    return overlay_.data();
}

}  // namespace kelvra
