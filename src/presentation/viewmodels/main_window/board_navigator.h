#pragma once
// The main window's moves between places, and the back history they feed: opening a board from
// the library (after the owner's authentication when it is locked), opening a search hit, going
// back to a place chosen in the breadcrumb bar, recording the board shown, and the crumb texts.
//
// A locked board's content is never shown without authentication: a search hit on a board that
// is locked and not unlocked for this run asks for the owner's authentication first, as the
// library row does, and a refusal opens, selects and records nothing.

#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "domain/entities/search_result.h"
#include "presentation/viewmodels/main_window/navigation_history.h"
#include "shared/uuid.h"

namespace kelvra {

class CanvasViewportModel;
class GraphViewModel;
class MainRouter;
class PostDirectory;
class SidebarViewModel;
class WorkspaceManager;

class BoardNavigator : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDiscussionsTitle = "Discussions";
    static constexpr const char* kMyPostsTitle = "My Discussions";
    static constexpr const char* kUnlistedBoardTitle = "This board";

    // Asks the owner to authenticate to open a locked board for this run (the lock manager's
    // session unlock); `done` runs on the GUI thread with whether it was opened.
    using SessionUnlock = std::function<void(const Uuid& boardId, const std::string& title,
                                             std::function<void(bool unlocked)> done)>;

    // Everything passed by reference must outlive the navigator.
    struct Dependencies {
        NavigationHistory& history;
        MainRouter& router;
        WorkspaceManager& workspace;
        SidebarViewModel& sidebar;  // the library's rows and the search overlay; its lock gate
        GraphViewModel& graph;
        CanvasViewportModel& viewport;
        const PostDirectory& posts;
        SessionUnlock unlock;
    };

    explicit BoardNavigator(Dependencies dependencies, QObject* parent = nullptr);

    // Locked in the library and not unlocked for this run; a board the library does not list is
    // not locked.
    bool isEffectivelyLocked(const Uuid& boardId) const;
    // The library's title of the board, or "This board" when it is not listed.
    std::string lockTitle(const Uuid& boardId) const;
    // The post's title in the feed, else among the user's posts, else empty.
    std::string postTitle(const Uuid& postId) const;

    // The back history the navigator records into.
    NavigationHistory& history() const { return deps_.history; }

    // Records the board with its library title (empty when not listed).
    void recordBoard(const Uuid& boardId);
    // Records the page the router now shows: the discussions, the user's posts, or the active board.
    void recordPage();
    // Records the post the router opened over a page or in place of another post (`previous`);
    // the same post again, with or without a comment to highlight, records nothing.
    void recordOpenedPost(const std::optional<struct PostDetailTarget>& previous);
    // Opens the board as the active tab; a locked board first asks for authentication, and a
    // refusal opens nothing.
    void navigateToBoard(const Uuid& boardId);
    // Records the search, closes the overlay, opens the hit's board, loads it, centres and
    // selects the concept and records the board last. A locked board asks first (see above).
    void navigateToSearchResult(const SearchResult& result);
    // Goes back to a visited place.
    void restore(const NavigationHistory::Destination& destination);
    // The text of a crumb: boards and posts by their current titles.
    std::string breadcrumbDisplayTitle(const NavigationHistory::Destination& destination) const;

private:
    // Runs `then` at once, or after a granted unlock when the board is effectively locked.
    void unlockThen(const Uuid& boardId, std::function<void()> then);
    void openSearchResult(const SearchResult& result);

    Dependencies deps_;
};

}  // namespace kelvra
