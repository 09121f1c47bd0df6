/*
 * Builds simple widgets for the main window's slots. HostedViews::placeholders returns a set of
 * factories; no widget exists until a factory is called with a parent, and most of them end in
 * makeFeaturePlaceholder, which names the feature and says it is not available. The account menu
 * does more: it forwards its entries to the actions it was given and checks for a signed-in user
 * before asking about deletion. HostedViews::completedWith merges such a set into a partly filled
 * one and keeps whatever was already there.
 */
#include "presentation/views/main_window/hosted_views.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/views/components/undo_toast.h"

namespace kelvra {

namespace {

// Puts the feature's name in front of a fixed ending, so the name has to work as the subject of
// the sentence: "The library" gives "The library is not available in this version yet."
QString notAvailable(const QString& feature) {
    return feature + QStringLiteral(" is not available in this version yet.");
}

// A plain symbol button of the top bar whose feature is not there yet: disabled, and says so.
QWidget* unavailableSymbolButton(const DesignEnvironment& design, const QString& objectName,
                                 const QString& symbol, const QString& feature, QWidget* parent) {
    auto* button = new PlatformButton(design, QString(), symbol, parent);
    button->setLook(PlatformButton::Look::plain);
    button->setSymbolSize(16);
    button->setLabelColor(&SVTheme::textSecondary);
    button->setObjectName(objectName);
    button->setAccessibleName(feature);
    button->setToolTip(notAvailable(feature));
    // A disabled button emits no clicks, so no handler is connected. Qt still sends tool tip
    // events to disabled widgets, which keeps the explanation within reach.
    button->setEnabled(false);
    return button;
}

// The account menu until accounts exist: its entries call the window's actions, and deleting
// asks first.
class PlaceholderUserMenu : public PlatformButton {
public:
    // The entries look up their function in actions_ when they are triggered, so the button keeps
    // its own set of actions. The menu is a child of the button and is destroyed with it.
    PlaceholderUserMenu(const DesignEnvironment& design, Confirmations& confirmations,
                        UserMenuActions actions, QWidget* parent)
        : PlatformButton(design, QString(), QStringLiteral("person.crop.circle"), parent),
          confirmations_(confirmations),
          actions_(std::move(actions)) {
        setLook(Look::plain);
        setSymbolSize(18);
        setLabelColor(&SVTheme::textSecondary);
        setObjectName(QStringLiteral("user-menu"));
        setAccessibleName(QStringLiteral("Account"));
        setToolTip(QStringLiteral("Account"));
        menu_ = new QMenu(this);
        menu_->setObjectName(QStringLiteral("user-menu-items"));
        menu_->addAction(QStringLiteral("Log In…"), this, [this] { run(actions_.onLogin); });
        menu_->addAction(QStringLiteral("Register…"), this, [this] { run(actions_.onRegister); });
        menu_->addAction(QStringLiteral("Profile…"), this, [this] { run(actions_.onProfile); });
        menu_->addSeparator();
        menu_->addAction(QStringLiteral("Delete Account…"), this, [this] { confirmDeletion(); });
        // The menu's x is the button's width minus the menu's, which lines up their right edges
        // just below the button. With a 30 px button and a 160 px menu, x is -130 and the menu
        // spans -130 to 30 in the button's coordinates. popup() returns at once, unlike exec().
        connect(this, &QAbstractButton::clicked, this,
                [this] { menu_->popup(mapToGlobal(QPoint(width() - menu_->sizeHint().width(), height()))); });
    }

    void confirmDeletion() {
        // The empty check comes first because calling an empty std::function throws. A missing
        // isSignedIn counts as signed out.
        if (!actions_.isSignedIn || !actions_.isSignedIn()) {
            // Nobody to delete: the menu says so at once rather than confirming first.
            auto* alert = new QMessageBox(QMessageBox::Information, QStringLiteral("Delete Account"),
                                          QString::fromLatin1(UnavailableAccounts::kNotAvailable),
                                          QMessageBox::Ok, window());
            alert->setObjectName(QStringLiteral("account-unavailable-alert"));
            // open() returns while the box is still showing, so it cannot be deleted here. Closing
            // it frees it; without this attribute each attempt would leave another box alive until
            // the window is destroyed.
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->setWindowModality(Qt::WindowModal);
            alert->open();
            return;
        }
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
        if (confirmed) run(actions_.onDelete);
    }
    QMenu* menu() const { return menu_; }

private:
    // Each action is optional: an entry whose function is empty does nothing when chosen, where a
    // direct call would throw std::bad_function_call.
    static void run(const std::function<void()>& action) {
        if (action) action();
    }
    Confirmations& confirmations_;
    UserMenuActions actions_;
    QMenu* menu_;
};

}  // namespace

// The equal stretches above and below keep the title and text in the vertical middle when the box
// is taller than they need. The parent owns the box; with a null parent that falls to the caller.
QWidget* makeFeaturePlaceholder(const DesignEnvironment& design, const QString& objectName,
                                const QString& feature, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(objectName);
    box->setAccessibleName(feature);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto* title = new ThemedLabel(design, feature, TypographyToken::title2, &SVTheme::textPrimary, box);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* text =
        new ThemedLabel(design, notAvailable(feature), TypographyToken::body, &SVTheme::textSecondary, box);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch(1);
    return box;
}

HostedViews HostedViews::placeholders(const DesignEnvironment& design, Confirmations& confirmations) {
    const DesignEnvironment* d = &design;
    Confirmations* c = &confirmations;
    // Makes a factory for slots that take just a parent. The inner lambda keeps the two char
    // pointers, not the text behind them, so pass string literals or other storage that lasts as
    // long as the factory.
    auto stand = [d](const char* objectName, const char* feature) {
        return [d, objectName, feature](QWidget* parent) {
            return makeFeaturePlaceholder(*d, QString::fromLatin1(objectName), QString::fromUtf8(feature),
                                          parent);
        };
    };
    HostedViews views;
    views.sidebar = [d](SidebarCallbacks, QWidget* parent) {
        QWidget* box =
            makeFeaturePlaceholder(*d, QStringLiteral("sidebar"), QStringLiteral("The library"), parent);
        box->setFixedWidth(240);
        return box;
    };
    views.tabStrip = [](QWidget* parent) {
        auto* strip = new QWidget(parent);
        strip->setObjectName(QStringLiteral("workspace-tab-bar"));
        return strip;
    };
    // This factory is set but makes nothing, so callers have to accept a null widget.
    // completedWith() sees the slot as filled.
    views.memoryIndicator = [](QWidget*) -> QWidget* { return nullptr; };
    views.notificationBell = [d](QWidget* parent) {
        return unavailableSymbolButton(*d, QStringLiteral("notification-bell"), QStringLiteral("bell"),
                                       QStringLiteral("Notifications"), parent);
    };
    views.userMenu = [d, c](UserMenuActions actions, QWidget* parent) {
        return new PlaceholderUserMenu(*d, *c, std::move(actions), parent);
    };
    views.canvas = [](QWidget* parent) {
        auto* canvas = new QWidget(parent);
        canvas->setObjectName(QStringLiteral("canvas"));
        return canvas;
    };
    views.composer = [d](const std::optional<Uuid>&, QWidget* parent) {
        return makeFeaturePlaceholder(*d, QStringLiteral("new-board-composer"),
                                      QStringLiteral("The board composer"), parent);
    };
    views.boardConfigPalette = [d](const std::optional<KnowledgeGraphInfo>&, const std::optional<Uuid>&,
                                   QWidget* parent) {
        return makeFeaturePlaceholder(*d, QStringLiteral("board-config-palette-content"),
                                      QStringLiteral("Board configuration"), parent);
    };
    views.postDetail = [d](const PostDetailTarget&, QWidget* parent) {
        return makeFeaturePlaceholder(*d, QStringLiteral("post-detail"), QStringLiteral("Discussions"),
                                      parent);
    };
    views.myPosts = stand("my-posts", "My Discussions");
    views.undoToast = [d](const QString& message, const QString& actionTitle, std::function<void()> action,
                          QWidget* parent) -> QWidget* {
        return new UndoToast(*d, message, actionTitle, std::move(action), parent);
    };
    views.teachMe = [d](const std::optional<HostedBook>&, std::function<void()>, QWidget* parent) {
        return makeFeaturePlaceholder(*d, QStringLiteral("teach-me-sheet"), QStringLiteral("Teach Me"),
                                      parent);
    };
    views.login = [d](std::function<void()>, std::function<void()>, QWidget* parent) {
        return makeFeaturePlaceholder(*d, QStringLiteral("login-sheet"), QStringLiteral("Logging in"),
                                      parent);
    };
    views.registration = [d](std::function<void()>, std::function<void()>, QWidget* parent) {
        return makeFeaturePlaceholder(*d, QStringLiteral("registration-sheet"),
                                      QStringLiteral("Creating an account"), parent);
    };
    views.publishSheet = stand("publish-to-market-sheet", "Publishing to the market");
    views.myCourses = [d](std::function<void(const HostedBook&)>, std::function<void()>, QWidget* parent) {
        return makeFeaturePlaceholder(*d, QStringLiteral("my-courses-sheet"),
                                      QStringLiteral("My Courses & Books"), parent);
    };
    views.guidedTooltip = [](QWidget*) -> QWidget* { return nullptr; };
    return views;
}

// Copies the factories, so fallback itself may go away afterwards, but whatever its factories
// point to must stay alive. The result is this same object, for chaining, not a copy.
HostedViews& HostedViews::completedWith(const HostedViews& fallback) {
    // Generic because the slots have different function types. Only an empty std::function is
    // replaced; a factory that returns null counts as set. A set with just canvas assigned keeps
    // that one and takes the other slots listed below from fallback.
    auto fill = [](auto& slot, const auto& other) {
        if (!slot) slot = other;
    };
    // A factory added to HostedViews needs its own line here, or it can still be empty after the
    // merge. retargetPostDetail is not in this list and keeps the value it had, so test it before
    // calling.
    fill(sidebar, fallback.sidebar);
    fill(tabStrip, fallback.tabStrip);
    fill(memoryIndicator, fallback.memoryIndicator);
    fill(notificationBell, fallback.notificationBell);
    fill(userMenu, fallback.userMenu);
    fill(canvas, fallback.canvas);
    fill(composer, fallback.composer);
    fill(boardConfigPalette, fallback.boardConfigPalette);
    fill(postDetail, fallback.postDetail);
    fill(myPosts, fallback.myPosts);
    fill(undoToast, fallback.undoToast);
    fill(teachMe, fallback.teachMe);
    fill(login, fallback.login);
    fill(registration, fallback.registration);
    fill(publishSheet, fallback.publishSheet);
    fill(myCourses, fallback.myCourses);
    fill(guidedTooltip, fallback.guidedTooltip);
    return *this;
}

}  // namespace kelvra
