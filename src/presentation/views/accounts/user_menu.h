#pragma once
// The account control of the top bar: a 28 × 28 avatar (the active account's initials on a black
// disc, or the person symbol) that opens the account menu. The menu is rebuilt from its model
// whenever the accounts change and each time it opens; logging out and deleting ask first.

#include <QPointer>
#include <QToolButton>
#include <functional>

#include "presentation/viewmodels/accounts/user_menu_model.h"

class QMenu;

namespace kelvra {

class Confirmations;
class DesignEnvironment;

class UserMenu final : public QToolButton {
    Q_OBJECT
public:
    // What the host does for the entries the menu does not handle itself; each may be empty.
    struct Actions {
        std::function<void()> onRegister;
        std::function<void()> onLogin;
        std::function<void()> onProfile;
        // Runs after "Delete" in the confirmation.
        std::function<void()> onDelete;
        std::function<void()> onMyDiscussions;
        std::function<void()> onPendingReviews;
        std::function<void()> openSettings;
    };

    // The model and the confirmations must outlive the control.
    UserMenu(const DesignEnvironment& design, UserMenuModel& model, Confirmations& confirmations,
             Actions actions, QWidget* parent = nullptr);

    QMenu* menu() const { return menu_; }
    // The widest a menu line may be before its middle is elided.
    static constexpr int kMaxEntryWidth = 420;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    void rebuild();
    void run(const UserMenuModel::Entry& entry);
    void askLogout(UserMenuModel::LogoutTarget target);
    void askDelete();
    void refreshLabel();

    const DesignEnvironment& design_;
    UserMenuModel& model_;
    Confirmations& confirmations_;
    Actions actions_;
    QMenu* menu_;
    bool appeared_ = false;
};

}  // namespace kelvra
