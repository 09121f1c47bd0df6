/*
 * Draws the bell button with its unread badge, opens a pop-up list of notifications by it and
 * describes both to assistive technology. Bell and dropdown share one NotificationManager: its
 * signals drive both refresh methods, and clicks call back into it to load, mark read or clear.
 * toggle() makes a fresh dropdown for an opening, places and shows it, then calls start(), whose
 * reload is followed by marking everything read. The dropdown is deleted when closed, so the
 * callbacks it hands to the store carry a shared flag that tells them whether it still exists.
 */
#include "presentation/views/community/notification_bell.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "domain/utilities/relative_time.h"
#include "presentation/design/activity_spinner.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/plain_text.h"
#include "presentation/design/platform_button.h"
#include "presentation/design/symbol_icon.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "presentation/viewmodels/main_window/main_router.h"

namespace kelvra {

namespace {

// One notification: plain avatar, the message (semibold while unread), the title · age line, the
// unread dot; tinted while unread.
constexpr int kDropdownWidth = 360;

// A row is a snapshot: it keeps no reference to the item, and its unread state is fixed at
// construction. A change in the store reaches the screen because the dropdown's refresh() builds
// new rows.
class NotificationRow : public QAbstractButton {
public:
    NotificationRow(const CommunityViewContext& context, const NotificationItem& item, QWidget* parent)
        : QAbstractButton(parent), context_(context), unread_(!item.isRead) {
        const auto& design = context_.design;
        setObjectName(QStringLiteral("notification-row-") + QString::fromStdString(item.id.toString()));
        setCursor(Qt::PointingHandCursor);
        // As wide as the pop-up, never its own preferred width (a long message's, on one line), and
        // as tall as its message needs at that width.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        // The 28 here is subtracted again where the title's room is worked out below; change both
        // together.
        row->addWidget(new DiscussionAvatar(context_, QString::fromStdString(item.displayInitials()), 28,
                                            std::nullopt, std::nullopt, this),
                       0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString said = QString::fromStdString(item.message());
        // A name without a break wraps too: the row never grows past the pop-up's edge.
        auto* message =
            new ThemedLabel(design, breakableText(said), TypographyToken::body, &SVTheme::textPrimary, this,
                            unread_ ? QFont::DemiBold : QFont::Normal);
        message->setObjectName(QStringLiteral("notification-message"));
        // The label shows the breakable form of the message, while assistive technology gets the
        // text as it came, here and for the row as a whole.
        message->setAccessibleName(said);
        message->setWordWrap(true);
        texts->addWidget(message);
        auto* detail = new QHBoxLayout;
        detail->setSpacing(6);
        // The age is worked out once; it moves on when the list is next rebuilt.
        const QString ageText = QString::fromStdString(relativeTimeText(item.createdAt));
        // Without a title the line starts with the "·", followed by the age.
        if (!item.postTitle.empty()) {
            auto* title =
                new ThemedLabel(design, {}, TypographyToken::caption, &SVTheme::textSecondary, this);
            title->setObjectName(QStringLiteral("notification-title"));
            // At most 180, and never more than the line leaves beside the "·" and the age (a
            // larger text scale): a longer title would push the row past the pop-up's edge.
            const QFontMetrics caption = title->fontMetrics();
            // The width left for the texts: 360 - 32 - 28 - 12 = 288 in a read row. An unread row
            // gives up 7 for the dot and 12 for the spacing before it, which leaves 269.
            const int line = kDropdownWidth - 2 * 16 - 28 - 12 - (unread_ ? 7 + 12 : 0);
            // The 2 * 6 are the gaps on both sides of the "·". With a "·" 4 wide and an age 60
            // wide, a read row has 288 - 4 - 60 - 12 = 212, which the clamp below cuts to 180. The
            // lower bound of 24 keeps the width positive when a wide age has used up the room.
            const int room = line - caption.horizontalAdvance(QStringLiteral("·")) -
                             caption.horizontalAdvance(ageText) - 2 * 6;
            title->setText(caption.elidedText(QString::fromStdString(item.postTitle), Qt::ElideRight,
                                              std::clamp(room, 24, 180)));
            detail->addWidget(title);
        }
        detail->addWidget(new ThemedLabel(design, QStringLiteral("·"), TypographyToken::caption,
                                          &SVTheme::textTertiary, this));
        auto* age = new ThemedLabel(design, ageText, TypographyToken::caption, &SVTheme::textTertiary, this);
        age->setObjectName(QStringLiteral("notification-age"));
        detail->addWidget(age);
        detail->addStretch(1);
        texts->addLayout(detail);
        row->addLayout(texts, 1);
        if (unread_) {
            // This widget paints nothing: it reserves a 7×7 place that the layout positions, and
            // the row's paintEvent() draws the circle at its geometry.
            auto* dot = new QWidget(this);
            dot->setObjectName(QStringLiteral("notification-unread-dot"));
            dot->setFixedSize(7, 7);
            row->addWidget(dot, 0, Qt::AlignTop);
            dot_ = dot;
        }
        setAccessibleName(said);
        // A repaint is enough for the tint, dot and focus ring, because paintEvent() reads the
        // theme's colours anew.
        followDesignEnvironment(design, this, [this] { update(); });
    }

protected:
    // A parent paints before its children, so the tint lies under the avatar and the labels.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& theme = context_.design.theme();
        if (unread_) {
            QColor tint = theme.accentBlue;
            tint.setAlphaF(0.06F);
            p.fillRect(rect(), tint);
            if (dot_) {
                p.setPen(Qt::NoPen);
                p.setBrush(theme.accentBlue);
                p.drawEllipse(QRectF(dot_->geometry()));
            }
        }
        if (hasFocus()) paintFocusRing(p, QRectF(rect()), 4, theme);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

private:
    CommunityViewContext context_;
    bool unread_;
    QWidget* dot_ = nullptr;
};

// The bell as assistive technology meets it: a button with a pop-up whose one child, while it is
// open, is the dropdown (a pop-up window is no part of the window's tree otherwise), and which
// opens and closes it when pressed.
class BellAccessible final : public QAccessibleWidget {
public:
    explicit BellAccessible(NotificationBell* bell) : QAccessibleWidget(bell, QAccessible::Button) {}

    int childCount() const override { return dropdown() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && dropdown() ? QAccessible::queryAccessibleInterface(dropdown()) : nullptr;
    }
    // Has to agree with child(): 0 for the open dropdown, -1 for anything else, a null interface
    // included.
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && dropdown() && child->object() == dropdown() ? 0 : -1;
    }
    // The dropdown is a window of its own, not an area within the bell, so a hit test on the bell
    // finds no child.
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.hasPopup = true;
        s.expanded = dropdown() != nullptr;
        s.collapsed = !s.expanded;
        return s;
    }
    QStringList actionNames() const override { return {pressAction(), showMenuAction()}; }
    // Both actions go through click(), so they emit clicked and reach toggle() as a mouse click
    // does; a disabled bell ignores them.
    void doAction(const QString& action) override {
        if (action == pressAction() || action == showMenuAction())
            static_cast<NotificationBell*>(widget())->click();
    }

private:
    // A closed dropdown can linger until its deferred deletion runs. Asking isPresented() first
    // keeps it out of the tree during that time.
    NotificationDropdown* dropdown() const {
        auto* bell = static_cast<NotificationBell*>(widget());
        return bell->isPresented() ? bell->dropdown() : nullptr;
    }
};

// The open dropdown: a dialog named "Notifications" whose parent is the bell that opened it.
class DropdownAccessible final : public QAccessibleWidget {
public:
    explicit DropdownAccessible(NotificationDropdown* dropdown)
        : QAccessibleWidget(dropdown, QAccessible::Dialog) {}

    // The upward link has to match BellAccessible::child(), so that a walk up from the list
    // arrives at the bell. A dropdown with another parent, or none, keeps the default.
    QAccessibleInterface* parent() const override {
        if (auto* bell = qobject_cast<NotificationBell*>(widget()->parentWidget()))
            return QAccessible::queryAccessibleInterface(bell);
        return QAccessibleWidget::parent();
    }
};

// The class name is ignored and the casts decide, so subclasses are covered too. Null leaves the
// object to the other factories.
QAccessibleInterface* notificationAccessible(const QString&, QObject* object) {
    if (auto* bell = qobject_cast<NotificationBell*>(object)) return new BellAccessible(bell);
    if (auto* dropdown = qobject_cast<NotificationDropdown*>(object)) return new DropdownAccessible(dropdown);
    return nullptr;
}

void installNotificationAccessible() {
    // The static's initialiser runs once, so the factory is registered a single time however many
    // bells and dropdowns are made. Both constructors ask for it, so either may come first.
    static const bool installed = [] {
        QAccessible::installFactory(notificationAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

// ---- dropdown

NotificationDropdown::NotificationDropdown(const CommunityViewContext& context, NotificationManager& store,
                                           MainRouter& router, QWidget* parent)
    : QWidget(parent), context_(context), store_(store), router_(router) {
    installNotificationAccessible();
    setObjectName(QStringLiteral("notification-dropdown"));
    setAccessibleName(QStringLiteral("Notifications"));
    // toggle() reads this size to place the dropdown before it is shown, so it has to be fixed
    // here and not left to the layout.
    setFixedSize(kDropdownWidth, 440);
    setAutoFillBackground(true);
    applyThemePalette(context_.design, this, &SVTheme::solvarineBackground);
    const auto& design = context_.design;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->addWidget(new ThemedLabel(design, QStringLiteral("Notifications"), TypographyToken::title3,
                                      &SVTheme::textPrimary, this, QFont::DemiBold));
    header->addStretch(1);
    spinner_ = new ActivitySpinner(design, 14, this);
    spinner_->setObjectName(QStringLiteral("notifications-spinner"));
    header->addWidget(spinner_);
    clear_ = new PlatformButton(design, QStringLiteral("Clear"), {}, this);
    clear_->setLook(PlatformButton::Look::plain);
    clear_->setLabelColor(&SVTheme::textSecondary);
    clear_->setControlSize(PlatformButton::ControlSize::small);
    clear_->setObjectName(QStringLiteral("notifications-clear"));
    // Nothing is removed from the list here: the rows follow when the store signals a change and
    // refresh() runs.
    connect(clear_, &QAbstractButton::clicked, this, [this] { store_.clearAll(); });
    header->addWidget(clear_);
    column->addLayout(header);
    column->addWidget(new Divider(design, this));
    emptyText_ = new ThemedLabel(design, {}, TypographyToken::body, &SVTheme::textTertiary, this);
    emptyText_->setObjectName(QStringLiteral("notifications-empty"));
    emptyText_->setAlignment(Qt::AlignCenter);
    // This text and the scroll area have the same stretch and are never visible together, so
    // whichever is shown fills the space under the divider.
    column->addWidget(emptyText_, 1);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = scroll;
    auto* content = new QWidget;
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);
    connect(&store_, &NotificationManager::itemsChanged, this, &NotificationDropdown::refresh);
    connect(&store_, &NotificationManager::loadingChanged, this, &NotificationDropdown::refresh);
    // Shows what the store already holds, before start() asks for a reload.
    refresh();
}

// Callbacks still waiting in the store hold their own share of the flag, so they read false and
// leave the deleted dropdown alone.
NotificationDropdown::~NotificationDropdown() {
    *alive_ = false;
}

// The flag is captured by value and tested before anything is reached through this, since the load
// may finish after the dropdown is gone.
void NotificationDropdown::start() {
    // The reload, then everything read; a dropdown closed meanwhile asks for nothing more.
    store_.load([this, alive = alive_] {
        if (*alive) store_.markAllRead();
    });
}

void NotificationDropdown::refresh() {
    const auto& items = store_.items();
    // With no items, a load shows the spinner and "Loading…". With five items already listed, a
    // reload shows neither and the rows stay in view.
    spinner_->setVisible(store_.isLoading() && items.empty());
    clear_->setVisible(!items.empty());
    emptyText_->setVisible(items.empty());
    emptyText_->setText(store_.isLoading() ? QStringLiteral("Loading…")
                                           : QStringLiteral("No notifications yet."));
    list_->setVisible(!items.empty());
    // takeAt() gives up the layout item but does not delete its widget, so both are deleted. The
    // stretch at the end has no widget, and deleting null does nothing.
    while (auto* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& n : items) {
        auto* row = new NotificationRow(context_, n, rows_->parentWidget());
        // Copies, because n belongs to the store's list, which may have changed by the time the
        // row is clicked.
        const Uuid id = n.id;
        const PostDetailTarget target{n.postId, n.commentId};
        connect(row, &QAbstractButton::clicked, this, [this, id, target, alive = alive_] {
            // The pop-up stays until the store has marked the record; then it closes and the post
            // opens, whatever the server said.
            auto& router = router_;
            // The router is captured by itself and not reached through this: when the dropdown has
            // been closed meanwhile the post still opens, and router_ would then be read from a
            // deleted object.
            store_.markRead(id, [this, alive, target, &router] {
                if (*alive) close();
                router.setPostDetail(target);
            });
        });
        rows_->addWidget(row);
        rows_->addWidget(new Divider(context_.design, rows_->parentWidget()));
    }
    // Holds a short list at the top. The loop above takes it out again at the next refresh.
    rows_->addStretch(1);
}

// ---- bell

NotificationBell::NotificationBell(const CommunityViewContext& context, NotificationManager& store,
                                   MainRouter& router, QWidget* parent)
    : QAbstractButton(parent), context_(context), store_(store), router_(router) {
    installNotificationAccessible();
    setObjectName(QStringLiteral("nav-notifications"));
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    // The bell is reached with Tab, but a click does not move the keyboard focus to it.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, &NotificationBell::toggle);
    connect(&store_, &NotificationManager::unreadCountChanged, this, &NotificationBell::refresh);
    connect(&store_, &NotificationPolling::loggedInChanged, this, &NotificationBell::refresh);
    followDesignEnvironment(context_.design, this, [this] { update(); });
    refresh();
}

// The pointer is a QPointer, null once the dropdown has been deleted after closing. One that still
// exists is a child of the bell and goes with it at the latest.
NotificationBell::~NotificationBell() {
    if (dropdown_) dropdown_->deleteLater();
}

// An empty result is what tells paintEvent() to draw no badge. 99 gives "99" and 100 gives "99+".
QString NotificationBell::badgeText(std::int64_t unread) {
    if (unread < 1) return {};
    return unread < 100 ? QString::number(unread) : QStringLiteral("99+");
}

// The count is not capped here: 250 unread are spoken as 250 while the badge shows "99+".
QString NotificationBell::spokenLabel(std::int64_t unread) {
    return unread < 1 ? QStringLiteral("Notifications")
                      : QStringLiteral("Notifications, %1 unread").arg(unread);
}

void NotificationBell::refresh() {
    // Nobody signed in: no bell at all.
    setVisible(store_.isAvailable());
    // The dropdown is a separate window, so it is closed explicitly when the bell disappears at
    // sign-out.
    if (!store_.isAvailable() && dropdown_) dropdown_->close();
    setAccessibleName(spokenLabel(store_.unreadCount()));
    setToolTip(QStringLiteral("Notifications"));
    update();
}

void NotificationBell::toggle() {
    if (isPresented()) {
        dropdown_->close();
        return;
    }
    // A dropdown that was closed but not yet deleted still sits in the pointer; it is let go
    // before the new one takes its place.
    if (dropdown_) dropdown_->deleteLater();
    // The bell is its parent (a window of its own all the same): assistive technology finds it there.
    dropdown_ = new NotificationDropdown(context_, store_, router_, this);
    // Turns the child into a top-level pop-up. This has to come before show(), since changing the
    // window flags hides a widget.
    dropdown_->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    dropdown_->setAttribute(Qt::WA_DeleteOnClose);
    // The click that closes the dropdown on the bell must not open it again.
    dropdown_->setAttribute(Qt::WA_NoMouseReplay);
    const QSize size = dropdown_->size();
    // Centred under the bell with a gap of 4: for a bell 28 wide and a dropdown 360 wide the left
    // edge lies 14 - 180 = -166 from the bell's, and the top 28 + 4 = 32 below the bell's top.
    QPoint at = mapToGlobal(QPoint(width() / 2 - size.width() / 2, height() + 4));
    // Under the bell and inside the bell's window where the window is wide enough; always on the
    // screen, above the bell where there is no room below it.
    const QRect frame = window()->frameGeometry();
    // Take a window at 100, 1000 wide, and a bell at 1050: the left edge would be 1050 - 166 =
    // 884, but the largest allowed is 100 + 1000 - 360 = 740. A window narrower than the dropdown
    // is skipped, as the clamp's bounds would cross.
    if (frame.width() >= size.width())
        at.setX(std::clamp(at.x(), frame.left(), frame.left() + frame.width() - size.width()));
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // Done after the window's clamp, so the screen has the last word. The max() keeps the
        // bounds in order on a screen narrower than the dropdown, which std::clamp requires.
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.left() + area.width() - size.width())));
        // On an area 800 high from 0, a bell at 500 puts the dropdown at 532, ending at 972. It
        // goes above instead, to 500 - 440 - 4 = 56, and never higher than the area's top.
        if (at.y() + size.height() > area.top() + area.height())
            at.setY(std::max(area.top(), mapToGlobal(QPoint(0, 0)).y() - size.height() - 4));
    }
    dropdown_->move(at);
    dropdown_->show();
    dropdown_->start();
}

void NotificationBell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& theme = context_.design.theme();
    // The 16 pixel icon is centred in the 28 pixel button: (28 - 16) / 2 = 6.
    p.drawPixmap(6, 6,
                 SymbolIcon::pixmap(QStringLiteral("bell"), 16, theme.textSecondary, devicePixelRatioF()));
    const QString badge = badgeText(store_.unreadCount());
    if (!badge.isEmpty()) {
        QFont font = Typography::system(9, QFont::Bold);
        p.setFont(font);
        // The minimum of 14 equals the badge's height, so a narrow digit gets a circle: 5 + 8 = 13
        // becomes 14, while a text 18 wide gets a capsule of 26.
        const int w = std::max(14, QFontMetrics(font).horizontalAdvance(badge) + 8);
        // At the top trailing corner, moved 8 right and 6 up (clipped to the button here).
        QRectF capsule(std::min(width() - w, width() - w + 8), 0, w, 14);
        p.setPen(QPen(Qt::white, 1));
        p.setBrush(theme.errorRed);
        // The outline is centred on its path, so half a pixel of inset keeps the 1 pixel pen
        // inside the capsule and off the button's clipped edge.
        p.drawRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
        p.setPen(Qt::white);
        p.drawText(capsule, Qt::AlignCenter, badge);
    }
    if (hasFocus()) paintFocusRing(p, QRectF(rect()), 6, theme);
}

}  // namespace kelvra
