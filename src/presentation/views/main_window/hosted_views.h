#pragma once
// The views of other features that the main window hosts, each made by a factory the application
// shell provides. Features that do not exist yet get a stand-in that carries the view's object
// name and says plainly that the feature is not available yet; placeholders() fills every
// factory with such stand-ins (the canvas with an empty widget), and the undo toast with the
// design system's own.

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "domain/entities/knowledge_graph_info.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/teach_me/hosted_book.h"
#include "shared/uuid.h"

namespace kelvra {

class Confirmations;
class DesignEnvironment;

// What the library column calls in the main window.
struct SidebarCallbacks {
    std::function<void(const Uuid&)> onOpenBoard;
    std::function<void()> onNewBoard;
    std::function<void(const struct SearchResult&)> onSelectResult;
};

// What the account menu calls in the main window. onDelete runs only after the menu's own
// confirmation, and only while someone is signed in (isSignedIn; none: nobody is).
struct UserMenuActions {
    std::function<void()> onRegister;
    std::function<void()> onLogin;
    std::function<void()> onProfile;
    std::function<void()> onDelete;
    std::function<bool()> isSignedIn;
};

struct HostedViews {
    using Make = std::function<QWidget*(QWidget* parent)>;

    // The library column, 240 wide.
    std::function<QWidget*(SidebarCallbacks, QWidget*)> sidebar;
    // Top bar: the open boards' tabs, the memory badge, the notification bell, the account menu.
    Make tabStrip, memoryIndicator, notificationBell;
    std::function<QWidget*(UserMenuActions, QWidget*)> userMenu;
    // Canvas area: the canvas of the loaded board (its cards, pop-up and controls included); the
    // composer of a new board (none) or of the empty active board; the board configuration
    // palette's popover content (for the canvas's board record, else the active board; none for
    // neither); a community post; the user's posts; the undo toast.
    Make canvas;
    std::function<QWidget*(const std::optional<Uuid>& graphId, QWidget*)> composer;
    std::function<QWidget*(const std::optional<KnowledgeGraphInfo>& currentGraph,
                           const std::optional<Uuid>& activeBoardId, QWidget*)>
        boardConfigPalette;
    std::function<QWidget*(const PostDetailTarget&, QWidget*)> postDetail;
    // Hands a new target to a shown post page; false when the page takes none (it is made anew).
    std::function<bool(QWidget* page, const PostDetailTarget&)> retargetPostDetail;
    Make myPosts;
    std::function<QWidget*(const QString& message, const QString& actionTitle, std::function<void()> action,
                           QWidget*)>
        undoToast;
    // Sheets: each gets a `close` that ends it (its flag is lowered).
    std::function<QWidget*(const std::optional<HostedBook>&, std::function<void()> close, QWidget*)> teachMe;
    std::function<QWidget*(std::function<void()> onComplete, std::function<void()> onRegister, QWidget*)>
        login;
    std::function<QWidget*(std::function<void()> onLogin, std::function<void()> onComplete, QWidget*)>
        registration;
    Make publishSheet;
    std::function<QWidget*(std::function<void(const HostedBook&)> onTeachBook, std::function<void()> close,
                           QWidget*)>
        myCourses;
    // The guided tour's tooltip at the bottom edge; none shows nothing.
    Make guidedTooltip;

    // Every factory with its stand-in; the account menu's stand-in asks through `confirmations`
    // before it deletes. Both must outlive the views.
    static HostedViews placeholders(const DesignEnvironment& design, Confirmations& confirmations);
    // Fills every factory left empty with its stand-in.
    HostedViews& completedWith(const HostedViews& fallback);
};

// A stand-in for a feature that is not available yet: a titled card with the plain statement.
QWidget* makeFeaturePlaceholder(const DesignEnvironment& design, const QString& objectName,
                                const QString& feature, QWidget* parent);

}  // namespace kelvra
