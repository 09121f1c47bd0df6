/*
 * Carries out moves between boards, posts, pages and search in the main window, and writes places
 * into the navigation history. Moves to a board pass through unlockThen(), which holds the actual
 * step back until a needed unlock has succeeded. Titles come from the sidebar and the post
 * directory at the time of the call; the history keeps the title recorded with a place as a
 * fallback for when neither knows it any more.
 */
#include "presentation/viewmodels/main_window/board_navigator.h"

#include <QPointer>
#include <utility>

#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/main_window/post_directory.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "shared/text.h"

namespace kelvra {

namespace {

using Kind = NavigationHistory::Kind;

// "Board" / "Post" alone when the title is only white space, else the prefix and the title as it
// stands.
std::string labelled(const char* word, const std::string& title) {
    if (text::trimmed(title).empty()) return word;
    return std::string(word) + ": " + title;
}

}  // namespace

BoardNavigator::BoardNavigator(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {}

bool BoardNavigator::isEffectivelyLocked(const Uuid& boardId) const {
    const auto summary = deps_.sidebar.board(boardId);
    return summary && deps_.sidebar.isEffectivelyLocked(*summary);
}

std::string BoardNavigator::lockTitle(const Uuid& boardId) const {
    const auto summary = deps_.sidebar.board(boardId);
    return summary ? summary->title : std::string(kUnlistedBoardTitle);
}

std::string BoardNavigator::postTitle(const Uuid& postId) const {
    return deps_.posts.postTitle(postId).value_or(std::string());
}

void BoardNavigator::recordBoard(const Uuid& boardId) {
    // A board the sidebar does not list is recorded with an empty title, which the breadcrumb
    // shows as plain "Board" until the sidebar knows a title for it.
    const auto summary = deps_.sidebar.board(boardId);
    deps_.history.record(
        NavigationHistory::Destination::make(Kind::board, boardId, summary ? summary->title : ""));
}

void BoardNavigator::recordPage() {
    using Destination = NavigationHistory::Destination;
    switch (deps_.router.activeTab()) {
        case MainTab::discussions:
            deps_.history.record(Destination::make(Kind::discussions, std::nullopt, kDiscussionsTitle));
            break;
        case MainTab::myPosts:
            deps_.history.record(Destination::make(Kind::myPosts, std::nullopt, kMyPostsTitle));
            break;
        case MainTab::canvas:
            // The canvas is a place only through its board: with no active board nothing is
            // recorded.
            if (const auto active = deps_.workspace.activeBoardId()) recordBoard(*active);
            break;
    }
}

// Must run after the router has taken the new post, with the target shown before it as `previous`.
// Moving from a comment of post 7 to another of post 7 records nothing; moving from post 7 to post
// 9 records 9. A closed post records nothing either.
void BoardNavigator::recordOpenedPost(const std::optional<PostDetailTarget>& previous) {
    const auto& current = deps_.router.postDetail();
    // Another comment of the post on show is no new place.
    if (!current || (previous && previous->postId == current->postId)) return;
    deps_.history.record(
        NavigationHistory::Destination::make(Kind::postDetail, current->postId, postTitle(current->postId)));
}

// `then` runs before this returns when no unlock is asked for, else later from the unlock's
// answer, or not at all when that is refused. Callers therefore put everything that depends on the
// move inside `then`.
void BoardNavigator::unlockThen(const Uuid& boardId, std::function<void()> then) {
    const auto summary = deps_.sidebar.board(boardId);
    if (!summary || !deps_.sidebar.isEffectivelyLocked(*summary) || !deps_.unlock) {
        then();
        return;
    }
    QPointer<BoardNavigator> self(this);
    // The callers' `then` captures a plain `this`, so the check of `self` is what keeps a late
    // answer from running it on a destroyed navigator.
    deps_.unlock(boardId, summary->title, [self, then = std::move(then)](bool unlocked) {
        if (self && unlocked) then();
    });
}

void BoardNavigator::navigateToBoard(const Uuid& boardId) {
    unlockThen(boardId, [this, boardId] { deps_.workspace.open(boardId); });
}

void BoardNavigator::navigateToSearchResult(const SearchResult& result) {
    unlockThen(result.graphId, [this, result] { openSearchResult(result); });
}

void BoardNavigator::openSearchResult(const SearchResult& result) {
    // Search is recorded before the board, which follows only once it has loaded, so the history
    // holds the two in the order they were visited.
    deps_.history.record(NavigationHistory::Destination::make(Kind::search, std::nullopt, "Search"));
    deps_.sidebar.dismissOverlay();
    deps_.workspace.open(result.graphId);
    QPointer<BoardNavigator> self(this);
    // Centring and selecting wait for the load's `done`, when the board's nodes have been laid
    // out; before that the node may have no position to centre on.
    deps_.graph.loadBoard(result.graphId, [self, result] {
        if (!self) return;
        // The board may have been locked again while it loaded: its content stays covered.
        if (self->isEffectivelyLocked(result.graphId)) return;
        self->deps_.viewport.requestCenter(result.id);
        self->deps_.viewport.setSelectedNodeId(result.id);
        self->recordBoard(result.graphId);
    });
}

void BoardNavigator::restore(const NavigationHistory::Destination& destination) {
    switch (destination.kind) {
        case Kind::board: {
            if (!destination.refId) return;
            const Uuid boardId = *destination.refId;
            // All three steps wait for the unlock, so a refused one leaves the open post and the
            // current tab as they were.
            unlockThen(boardId, [this, boardId] {
                deps_.workspace.open(boardId);
                deps_.router.setPostDetail(std::nullopt);
                deps_.router.setActiveTab(MainTab::canvas);
            });
            return;
        }
        case Kind::discussions:
            deps_.router.setPostDetail(std::nullopt);
            deps_.router.setActiveTab(MainTab::discussions);
            return;
        case Kind::myPosts:
            deps_.router.setPostDetail(std::nullopt);
            deps_.router.setActiveTab(MainTab::myPosts);
            return;
        case Kind::postDetail:
            if (!destination.refId) return;
            deps_.router.setPostDetail(PostDetailTarget{*destination.refId, std::nullopt});
            // Posts and search record the destination again here; the board and page cases change
            // only the workspace and the router.
            deps_.history.record(destination);
            return;
        case Kind::search:
            deps_.sidebar.presentOverlay();
            deps_.history.record(destination);
            return;
    }
}

std::string BoardNavigator::breadcrumbDisplayTitle(const NavigationHistory::Destination& destination) const {
    switch (destination.kind) {
        case Kind::board: {
            std::string title = destination.title;
            if (destination.refId) {
                // The sidebar's present title wins over the recorded one: a board recorded as
                // "Plan" and since renamed "Plan B" reads "Board: Plan B". If the sidebar no
                // longer lists it, "Board: Plan" remains.
                if (const auto summary = deps_.sidebar.board(*destination.refId)) title = summary->title;
            }
            return labelled("Board", title);
        }
        case Kind::postDetail: {
            std::string title = destination.title;
            if (destination.refId) {
                // Asks the directory directly and not through postTitle(), whose empty string for
                // an unknown post would wipe out the recorded title.
                if (auto known = deps_.posts.postTitle(*destination.refId)) title = std::move(*known);
            }
            return labelled("Post", title);
        }
        case Kind::discussions:
        case Kind::myPosts:
        case Kind::search:
            break;
    }
    return destination.displayName();
}

}  // namespace kelvra
