#pragma once

// The top bar's bell: present only while somebody is signed in, a 28×28 flat button with the
// unread badge ("99+" from 100), "nav-notifications", and its spoken label. A click opens the
// dropdown under it (inside the bell's window where it is wide enough, always on the screen) and
// a click on the open bell closes it (the pop-up does not replay the click). Opening the dropdown
// reloads the notifications, then marks them all read; closing it drops that work. A row marks
// its notification read, then closes the dropdown, then opens the post with the comment to
// highlight. Assistive technology hears a button with a pop-up whose child, while the dropdown is
// open, is the dropdown ("Notifications").
//
// Messages carry other users' names and titles come from the server: every label is plain text.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "presentation/views/community/discussion_avatar.h"

class QLabel;
class QVBoxLayout;

namespace kelvra {

class MainRouter;
class NotificationManager;
class PlatformButton;

class NotificationDropdown : public QWidget {
    Q_OBJECT
public:
    NotificationDropdown(const CommunityViewContext& context, NotificationManager& store, MainRouter& router,
                         QWidget* parent = nullptr);
    ~NotificationDropdown() override;
    // Starts the reload and then the mark-all-read of this opening.
    void start();

private:
    void refresh();

    CommunityViewContext context_;
    NotificationManager& store_;
    MainRouter& router_;
    QWidget* spinner_;
    PlatformButton* clear_;
    QLabel* emptyText_;
    QWidget* list_;
    QVBoxLayout* rows_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class NotificationBell : public QAbstractButton {
    Q_OBJECT
public:
    NotificationBell(const CommunityViewContext& context, NotificationManager& store, MainRouter& router,
                     QWidget* parent = nullptr);
    ~NotificationBell() override;

    // The badge's text: none below 1, the number below 100, else "99+".
    static QString badgeText(std::int64_t unread);
    // "Notifications", or "Notifications, 3 unread".
    static QString spokenLabel(std::int64_t unread);

    NotificationDropdown* dropdown() const { return dropdown_; }
    bool isPresented() const { return dropdown_ && dropdown_->isVisible(); }

    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    void toggle();

    CommunityViewContext context_;
    NotificationManager& store_;
    MainRouter& router_;
    QPointer<NotificationDropdown> dropdown_;
};

}  // namespace kelvra
