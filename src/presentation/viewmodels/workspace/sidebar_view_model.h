#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "domain/entities/search_result.h"
#include "domain/usecases/delete_board_use_case.h"
#include "domain/usecases/search_graph_use_case.h"
#include "presentation/tasks/debouncer.h"
#include "presentation/tasks/task_group.h"
#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/workspace/board_lock_gate.h"
#include "shared/uuid.h"

namespace kelvra {

class BoardLibraryUseCase;
class GraphViewModel;
class WorkspaceManager;
struct KnowledgeGraphInfo;
struct NodeInfo;

// One row of the library.
struct BoardSummary {
    Uuid id;
    std::string title;      // the board display title
    bool isLocked = false;  // the lock stored on the board's root; false when the root can't be read
    bool isPurchasedCourse = false;

    friend bool operator==(const BoardSummary&, const BoardSummary&) = default;
};

// What the concept search overlay shows.
struct SearchOverlayState {
    bool isPresented = false;
    std::string query;                  // as typed, untrimmed
    std::vector<SearchResult> results;  // of the last search that completed, in rank order
    std::optional<int> selectedIndex;   // the keyboard selection, an index into results
    bool isSearching = false;           // a search was asked for and has not answered yet
    // The results were found before the store had readied every board: the settled ones are
    // still being searched for (and may differ, also when none were found so far).
    bool moreMayCome = false;
    // The concepts of boards over the size limit that the search of the results left out.
    std::int64_t unsearched = 0;
    bool showFlagged = false;  // hits include flagged concepts

    friend bool operator==(const SearchOverlayState&, const SearchOverlayState&) = default;
};

// The model behind the library sidebar and the concept search overlay: every board of the store
// as a BoardSummary, and the overlay's state. Store work and searches run on the task pool; one
// instance for the run, on the GUI thread.
//
// Newer requests win: a reload of the library, a search (also one asked for while another is
// under way or waiting for its pause) and every change of the query supersede what came before,
// so the list and the hits always belong to the newest request. A search never waits for the
// store to ready the boards: what it finds before that (hits, or none so far) is shown at once,
// marked as such, and replaced by the settled hits when the boards are ready. Hits of an
// effectively locked board are never shown: the search leaves them out, and when a lock changes the hits held
// are filtered at once and the current query is searched again.
class SidebarViewModel : public QObject {
    Q_OBJECT
public:
    // The pause after the last edit before a query is searched.
    static constexpr std::chrono::milliseconds kSearchDelay{300};
    static constexpr std::size_t kMinQueryLength = SearchGraphUseCase::kMinQueryLength;

    // The workspace and the lock gate must outlive the model.
    SidebarViewModel(std::shared_ptr<const BoardLibraryUseCase> library, SearchGraphUseCase searchUseCase,
                     DeleteBoardUseCase deleteBoardUseCase, WorkspaceManager& workspaceManager,
                     BoardLockGate& locks, std::chrono::milliseconds searchDelay = kSearchDelay,
                     QObject* parent = nullptr);
    ~SidebarViewModel() override;

    const std::vector<BoardSummary>& boards() const { return boards_; }
    const SearchOverlayState& overlay() const { return overlay_; }
    WorkspaceManager& workspaceManager() const { return workspace_; }
    BoardLockGate& locks() const { return locks_; }
    std::chrono::milliseconds searchDelay() const { return debounce_.delay(); }
    // The board of that id in the list, or nothing.
    std::optional<BoardSummary> board(const Uuid& id) const;
    // Locked, and the lock is not lifted for this run.
    bool isEffectivelyLocked(const BoardSummary& board) const;

    // Rebuilds the list from the store: every board, most recently updated first, with its
    // display title and lock, then readies the search's boards (unless `readySearch` is false: the
    // list read ahead of the window leaves that to the list read when the window shows). A failed
    // read gives an empty list; nothing is reported.
    void loadBoards(bool readySearch = true);
    // Runs `done` on the GUI thread once no read of the list is under way: at once when none is,
    // else when the newest one has been applied (or has failed).
    void whenBoardsLoaded(std::function<void()> done);

    // Shows the overlay; nothing else changes.
    void presentOverlay();
    // Every edit of the search field: keeps the text as typed and drops the selection. A query of
    // at least 2 characters after trimming is searched once typing pauses for the delay (the
    // model shows it is searching at once); a shorter one clears the hits and drops any search.
    void updateQuery(const std::string& text);
    // Moves the selection by `step` (-1 up, +1 down) within the hits, stopping at both ends;
    // from no selection it counts from the first hit. Nothing without hits.
    void moveSelection(int step);
    // The selected hit, or nothing.
    std::optional<SearchResult> selectedResult() const;
    // Flips "Show flagged"; a query of at least 2 characters is searched again at once.
    void toggleShowFlagged();
    // Hides the overlay and clears the query, the hits, the selection and the search under way;
    // "Show flagged" keeps its value.
    void dismissOverlay();

    // The title a rename stores: the draft trimmed, or nothing when that is empty or equal to
    // the current title.
    static std::optional<std::string> renamedTitle(const std::string& draft, const std::string& currentTitle);
    // Stores `title` on the board and on its root node (no other field changes), then tells
    // (boardRenamed) and reloads the list. A board that can't be read stores nothing and reloads nothing; a
    // failed write is passed over and the list reloaded.
    void renameBoard(const Uuid& id, const std::string& title);
    // Sets the lock when the board is unlocked and removes it when it is locked (the stored lock,
    // also when it is lifted for this run), after the owner check; reloads the list when the
    // change was made.
    void toggleLock(const BoardSummary& board);
    // Deletes the board, then closes its tab and every view of it (WorkspaceManager::boardsRemoved)
    // and reloads the list. A deletion that failed (refused, everything kept) leaves the tab open,
    // tells it (boardDeletionRefused) and reloads the list.
    void deleteBoard(const Uuid& id);

    // What the canvas shows now, at each change of its nodes: a root renamed there renames its
    // row. When the board is the one shown last and its root's title differs from the one seen
    // then, the list loads again. A board without root, or whose root is not among `nodes`,
    // changes nothing; another board is only noted.
    void canvasNodesChanged(const std::optional<KnowledgeGraphInfo>& board,
                            const std::vector<NodeInfo>& nodes);
    // While `context` lives, canvasNodesChanged() hears of every change of the canvas's nodes, and
    // a board renamed here while the canvas shows it is read again there: its record and its nodes
    // (the root's card).
    void followCanvas(GraphViewModel& graph, QObject* context);

signals:
    void boardsChanged();
    void overlayChanged();
    // renameBoard() stored the title (the list reloads after).
    void boardRenamed(const kelvra::Uuid& id);
    // deleteBoard() kept the board, and why (`message`, the user's sentence).
    void boardDeletionRefused(const kelvra::Uuid& id, const QString& message);

private:
    template <class F>
    void changeOverlay(F&& change);
    void setBoards(std::vector<BoardSummary> boards);
    void performSearch(const std::string& query);
    // The hits of the search under way, the selection on the first (or on the hit selected among
    // earlier hits of the same search), searching done; early ones when the answer is not settled.
    void showHits(SearchAnswer answer);
    void cancelSearch();
    std::set<Uuid> effectivelyLockedBoards() const;
    void locksMayHaveChanged();

    std::shared_ptr<const BoardLibraryUseCase> library_;
    SearchGraphUseCase searchUseCase_;
    DeleteBoardUseCase deleteBoardUseCase_;
    WorkspaceManager& workspace_;
    BoardLockGate& locks_;

    std::vector<BoardSummary> boards_;
    SearchOverlayState overlay_;
    std::set<Uuid> knownLocked_;
    // The board and root title the canvas showed last.
    std::optional<std::pair<Uuid, std::string>> canvasRoot_;

    Debouncer debounce_;
    TaskSlot load_;
    bool readySearch_ = false;  // the read under way readies the search afterwards
    std::vector<std::function<void()>> loadWaiters_;
    TaskSlot search_;
    TaskSlot prepareSearch_;
    TaskGroup operations_;
};

}  // namespace kelvra
