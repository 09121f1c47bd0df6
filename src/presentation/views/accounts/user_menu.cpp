/*
 * Draws a round account button and keeps its popup menu in step with a model. Entries flow from
 * the model through rebuild(), which turns each into a separator, submenu or action. A triggered
 * action comes back through the event queue to run(), which calls a host callback, asks the model
 * directly or goes through a confirmation first. The model's change signal refreshes the menu, the
 * label and the painted avatar together. A small accessibility class presents the button and its
 * popup as parent and child, and its factory has to be installed before Qt first builds an
 * interface for the control.
 */
#include "presentation/views/accounts/user_menu.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/sv_theme.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"

namespace kelvra {

namespace {

// Side of the square control in pixels; the paint code derives the disc, the text limit and the
// symbol's offset from it.
constexpr int kSide = 28;

// Menu texts are shown as they stand: "&" is not a mnemonic marker, and long texts lose their middle.
QString menuText(const QString& text, const QFontMetrics& metrics) {
    // Eliding comes before the doubling, so the width is measured on the text as the user will see
    // it and a doubled pair is never cut in half. "A&B" becomes "A&&B", which the menu draws as
    // "A&B".
    QString shown = metrics.elidedText(text, Qt::ElideMiddle, UserMenu::kMaxEntryWidth);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return shown;
}

// The control as assistive technology meets it: a button with a menu, named like the control,
// whose one child is the menu with its entries (a popup is no child of the window otherwise, so
// the entries could not be reached from the control), and which opens the menu when pressed.
class UserMenuAccessible final : public QAccessibleWidget {
public:
    explicit UserMenuAccessible(UserMenu* control) : QAccessibleWidget(control, QAccessible::ButtonMenu) {}

    int childCount() const override { return menu() ? 1 : 0; }
    // The index is checked first, so an index other than 0, or a control without a menu, gives
    // null.
    QAccessibleInterface* child(int index) const override {
        return index == 0 && menu() ? QAccessible::queryAccessibleInterface(menu()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && menu() && child->object() == menu() ? 0 : -1;
    }
    // The menu is a popup window of its own, not something drawn inside the button, so no point on
    // the button is answered with a child.
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    // Worked out from the menu's visibility on each query, so there is no flag to keep in step
    // when the popup closes by itself. Exactly one of expanded and collapsed is set.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.expanded = menu() && menu()->isVisible();
        s.collapsed = !s.expanded;
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    void doAction(const QString& action) override {
        // click() emits the same clicked signal as a mouse press, so the menu opens through the
        // one connection made in the constructor, and a disabled button stays inert. Both action
        // names lead here; others are ignored.
        if (action == pressAction() || action == showMenuAction()) static_cast<UserMenu*>(widget())->click();
    }

private:
    QMenu* menu() const { return static_cast<UserMenu*>(widget())->menu(); }
};

// Qt calls this for objects of other classes too, so null has to mean "not mine" and lets Qt go on
// to its other factories. Qt takes over the interface returned here.
QAccessibleInterface* userMenuAccessible(const QString&, QObject* object) {
    if (auto* control = qobject_cast<UserMenu*>(object)) return new UserMenuAccessible(control);
    return nullptr;
}

}  // namespace

UserMenu::UserMenu(const DesignEnvironment& design, UserMenuModel& model, Confirmations& confirmations,
                   Actions actions, QWidget* parent)
    : QToolButton(parent),
      design_(design),
      model_(model),
      confirmations_(confirmations),
      actions_(std::move(actions)) {
    // Before anything here asks for the control's accessible interface.
    static const bool accessibleInstalled = [] {
        // The initializer of the static runs once per process, so further controls do not install
        // the factory again.
        QAccessible::installFactory(userMenuAccessible);
        return true;
    }();
    (void)accessibleInstalled;
    setObjectName(QStringLiteral("user-menu"));
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::StrongFocus);
    setAutoRaise(true);
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("user-menu-items"));
    menu_->setAccessibleName(QStringLiteral("Account"));
    // Filling the menu just before it shows picks up what the model holds at that moment, even
    // without a change signal.
    connect(menu_, &QMenu::aboutToShow, this, [this] { rebuild(); });
    // Lines up the menu's right edge with the button's and hangs it from the bottom edge. With a
    // menu 200 wide, the local point is (28 - 200, 28) = (-172, 28), so the menu extends to the
    // left.
    connect(this, &QToolButton::clicked, this,
            [this] { menu_->popup(mapToGlobal(QPoint(width() - menu_->sizeHint().width(), height()))); });
    connect(&model_, &UserMenuModel::changed, this, [this] {
        rebuild();
        refreshLabel();
        update();
    });
    // A repaint is enough here, because paintEvent() reads the theme afresh each time.
    followDesignEnvironment(design_, this, [this] { update(); });
    // This first fill gives the menu a size for the first click to align by, and entries that
    // assistive technology can find before it is ever opened.
    rebuild();
    refreshLabel();
}

// The button paints only initials or a symbol, so the tooltip and the accessible name carry the
// words, and both take the same text.
void UserMenu::refreshLabel() {
    setAccessibleName(model_.accessibleName());
    setPlainToolTip(this, model_.accessibleName());
}

void UserMenu::showEvent(QShowEvent* event) {
    QToolButton::showEvent(event);
    // A widget gets a show event each time it is shown again, but the model hears of it once per
    // control. The flag is set before the call, so a show event caused by the model's reaction
    // cannot report twice.
    if (appeared_) return;
    appeared_ = true;
    model_.appeared();
}

// Replaces the whole content rather than patching it. The top-level item actions belong to the
// menu and are deleted by clear(), so no pointer to one may be kept across a call.
void UserMenu::rebuild() {
    menu_->clear();
    const QFontMetrics metrics(menu_->font());
    // A named std::function, because the lambda has to call itself for submenus. It captures
    // locals by reference, which holds only because it is used up before rebuild() returns; the
    // slots connected inside capture their own copies.
    std::function<void(QMenu*, const std::vector<UserMenuModel::Entry>&)> fill =
        [&](QMenu* into, const std::vector<UserMenuModel::Entry>& entries) {
            for (const auto& entry : entries) {
                switch (entry.kind) {
                    case UserMenuModel::Entry::Kind::divider:
                        into->addSeparator();
                        break;
                    case UserMenuModel::Entry::Kind::submenu: {
                        QMenu* sub = into->addMenu(menuText(entry.text, metrics));
                        sub->setObjectName(entry.objectName);
                        sub->menuAction()->setObjectName(entry.objectName);
                        // Takes the full entry text, since the visible title may have lost its
                        // middle.
                        sub->menuAction()->setToolTip(plainToolTip(entry.text));
                        // Recursion handles submenus at any depth, with the same metrics and so
                        // the same width limit as the top level.
                        fill(sub, entry.children);
                        break;
                    }
                    case UserMenuModel::Entry::Kind::item: {
                        QAction* action = into->addAction(menuText(entry.text, metrics));
                        action->setObjectName(entry.objectName);
                        action->setEnabled(entry.enabled);
                        action->setData(entry.destructive);
                        // Runs once the menu has closed: an alert it opens never sits over the menu, and a
                        // rebuild meanwhile may delete this action.
                        connect(action, &QAction::triggered, this, [this, entry] {
                            // The entry travels by value, so run() still has its command and email
                            // after the model's list has changed. With the control as context
                            // object, a pending call is dropped if the control is destroyed first.
                            QMetaObject::invokeMethod(
                                this, [this, entry] { run(entry); }, Qt::QueuedConnection);
                        });
                        break;
                    }
                }
            }
        };
    fill(menu_, model_.entries());
}

void UserMenu::run(const UserMenuModel::Entry& entry) {
    // Host callbacks may be empty, and calling an empty std::function would throw; this makes such
    // an entry do nothing.
    auto call = [](const std::function<void()>& f) {
        if (f) f();
    };
    using C = UserMenuModel::Command;
    using T = UserMenuModel::LogoutTarget;
    switch (entry.command) {
        case C::none:
            break;
        case C::registerAccount:
            call(actions_.onRegister);
            break;
        case C::login:
            call(actions_.onLogin);
            break;
        case C::switchAccount:
            model_.switchTo(entry.email);
            break;
        case C::logoutAccount:
            // The email matters only for a single named account; the other two logout commands
            // leave it empty and are told apart by the kind.
            askLogout(T{.kind = T::Kind::account, .email = entry.email});
            break;
        case C::logoutAll:
            askLogout(T{.kind = T::Kind::all, .email = {}});
            break;
        case C::profile:
            call(actions_.onProfile);
            break;
        case C::myDiscussions:
            call(actions_.onMyDiscussions);
            break;
        case C::pendingReviews:
            call(actions_.onPendingReviews);
            break;
        case C::logout:
            askLogout(T{.kind = T::Kind::active, .email = {}});
            break;
        case C::deleteAccount:
            askDelete();
            break;
        case C::settings:
            call(actions_.openSettings);
            break;
    }
}

void UserMenu::askLogout(UserMenuModel::LogoutTarget target) {
    // The target goes to the model before its title and message are read, so the question can fit
    // what is being logged out. Each request is then closed by either confirmLogout() or
    // cancelLogout().
    model_.requestLogout(std::move(target));
    const bool confirmed = confirmations_.confirm(window(), ConfirmationRequest{
                                                                .title = model_.logoutTitle(),
                                                                .message = model_.logoutMessage(),
                                                                .confirmText = QStringLiteral("Log out"),
                                                                .cancelText = QStringLiteral("Cancel"),
                                                                .destructive = true,
                                                            });
    if (confirmed)
        model_.confirmLogout();
    else
        model_.cancelLogout();
}

void UserMenu::askDelete() {
    // Unlike a logout, this leaves no pending request in the model: the wording is fixed, and a
    // refusal needs no undoing.
    const bool confirmed = confirmations_.confirm(
        window(),
        ConfirmationRequest{
            .title = QStringLiteral("Delete your account?"),
            .message = QStringLiteral("This removes your profile and community-feed identity from this "
                                      "computer and our server. Your boards stay."),
            .confirmText = QStringLiteral("Delete"),
            .cancelText = QStringLiteral("Cancel"),
            .destructive = true,
        });
    if (confirmed && actions_.onDelete) actions_.onDelete();
}

// The base class is not called, so no tool button frame or menu arrow appears under the avatar.
void UserMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const SVTheme& theme = design_.theme();
    const QRectF disc(0, 0, kSide, kSide);
    if (auto initials = model_.avatarInitials()) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawEllipse(disc);
        QColor ring(128, 128, 128, 128);
        p.setPen(QPen(ring, 1));
        p.setBrush(Qt::NoBrush);
        // A stroke is centred on its path, so the half-pixel inset keeps the 1-pixel ring inside
        // the widget: the path runs from 0.5 to 27.5 and the stroke covers 0 to 28.
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        QFont font = this->font();
        font.setPixelSize(12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        // Initials wider than 24 pixels are elided, which leaves 2 pixels free on each side.
        p.drawText(disc, Qt::AlignCenter,
                   QFontMetrics(font).elidedText(*initials, Qt::ElideRight, kSide - 4));
    } else {
        const QPixmap symbol = SymbolIcon::pixmap(QStringLiteral("person.crop.circle.fill"), 20,
                                                  theme.accentBlue, devicePixelRatioF());
        // Centres the 20-pixel symbol: (28 - 20) / 2 = 4 pixels from the left and top. The pixmap
        // is requested for the screen's pixel ratio.
        p.drawPixmap(QPointF((kSide - 20) / 2.0, (kSide - 20) / 2.0), symbol);
    }
    // Painted last, so that the avatar does not cover it.
    if (hasFocus()) paintFocusRing(p, disc.adjusted(1, 1, -1, -1), kSide / 2.0, theme);
}

}  // namespace kelvra
