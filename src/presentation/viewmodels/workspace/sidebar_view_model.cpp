#include "presentation/viewmodels/workspace/sidebar_view_model.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>

#include "domain/entities/errors.h"
#include "domain/entities/knowledge_graph_info.h"
#include "domain/entities/node_info.h"
#include "domain/usecases/board_library_use_case.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/workspace/board_display_title.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {
namespace {

bool searchable(const std::string& trimmedQuery) {
    return text::graphemeCount(trimmedQuery) >= SidebarViewModel::kMinQueryLength;
}

// The row of one board: its display title and the lock of its root.
BoardSummary summaryOf(const BoardLibraryUseCase& boards, const KnowledgeGraphInfo& board) {
    BoardSummary summary{board.id, {}, false, board.isPurchasedCourse};
    std::optional<NodeInfo> root;
    if (board.rootNodeId) {
        try {
            root = boards.node(*board.rootNodeId);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            // An unreadable root lists the board under its own title, unlocked.
        }
    }
    summary.title =
        boardDisplayTitle(root ? std::optional<std::string>(root->title) : std::nullopt, board.title);
    summary.isLocked = root && root->isLocked;
    return summary;
}

}  // namespace

SidebarViewModel::SidebarViewModel(std::shared_ptr<const BoardLibraryUseCase> library,
                                   SearchGraphUseCase searchUseCase, DeleteBoardUseCase deleteBoardUseCase,
                                   WorkspaceManager& workspaceManager, BoardLockGate& locks,
                                   std::chrono::milliseconds searchDelay, QObject* parent)
    : QObject(parent),
      library_(std::move(library)),
      searchUseCase_(std::move(searchUseCase)),
      deleteBoardUseCase_(std::move(deleteBoardUseCase)),
      workspace_(workspaceManager),
      locks_(locks),
      debounce_(searchDelay) {
    connect(&locks_, &BoardLockGate::locksChanged, this, [this] {
        knownLocked_ = effectivelyLockedBoards();
        locksMayHaveChanged();
    });
}

SidebarViewModel::~SidebarViewModel() = default;

template <class F>
void SidebarViewModel::changeOverlay(F&& change) {
    SearchOverlayState next = overlay_;
    change(next);
    if (next == overlay_) return;
    overlay_ = std::move(next);
    emit overlayChanged();
}

std::optional<BoardSummary> SidebarViewModel::board(const Uuid& id) const {
    for (const BoardSummary& b : boards_) {
        if (b.id == id) return b;
    }
    return std::nullopt;
}

bool SidebarViewModel::isEffectivelyLocked(const BoardSummary& board) const {
    return board.isLocked && !locks_.isSessionUnlocked(board.id);
}

std::set<Uuid> SidebarViewModel::effectivelyLockedBoards() const {
    std::set<Uuid> locked;
    for (const BoardSummary& b : boards_) {
        if (isEffectivelyLocked(b)) locked.insert(b.id);
    }
    return locked;
}

void SidebarViewModel::loadBoards(bool readySearch) {
    // A read that supersedes another still readies the search when that one would have.
    readySearch_ = readySearch || (readySearch_ && load_.isRunning());
    struct Loaded {
        std::vector<BoardSummary> rows;
        std::vector<Uuid> roots;
    };
    load_.start(
        this,
        [boards = library_](std::stop_token stop) {
            Loaded loaded;
            std::vector<KnowledgeGraphInfo> all;
            try {
                all = boards->boards();
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                return loaded;  // a library that can't be read shows as empty; nothing is reported
            }
            loaded.rows.reserve(all.size());
            for (const KnowledgeGraphInfo& board : all) {
                throwIfCancelled(stop);
                loaded.rows.push_back(summaryOf(*boards, board));
                if (board.rootNodeId) loaded.roots.push_back(*board.rootNodeId);
            }
            return loaded;
        },
        [this](TaskResult<Loaded> result) {
            std::vector<std::function<void()>> waiting = std::move(loadWaiters_);
            loadWaiters_.clear();
            if (result.ok()) {
                Loaded loaded = std::move(result).value();
                setBoards(std::move(loaded.rows));
                // The search readies the boards it will look through, off the keystroke.
                if (readySearch_) {
                    prepareSearch_.start(
                        this,
                        [search = searchUseCase_, roots = std::move(loaded.roots)](std::stop_token stop) {
                            search.prepare(roots, stop);
                        },
                        [](TaskResult<void>) {});
                }
            }
            readySearch_ = false;
            for (const auto& done : waiting) done();
        });
}

void SidebarViewModel::whenBoardsLoaded(std::function<void()> done) {
    if (!load_.isRunning()) return done();
    loadWaiters_.push_back(std::move(done));
}

void SidebarViewModel::setBoards(std::vector<BoardSummary> boards) {
    if (boards != boards_) {
        boards_ = std::move(boards);
        emit boardsChanged();
    }
    std::set<Uuid> locked = effectivelyLockedBoards();
    if (locked != knownLocked_) {
        knownLocked_ = std::move(locked);
        locksMayHaveChanged();
    }
}

void SidebarViewModel::locksMayHaveChanged() {
    // The hits held lose those of boards now locked at once; the query is searched again so that
    // a board whose lock was lifted shows its hits too.
    changeOverlay([&](SearchOverlayState& o) {
        const auto removed = std::remove_if(o.results.begin(), o.results.end(), [&](const SearchResult& hit) {
            return knownLocked_.contains(hit.graphId);
        });
        if (removed == o.results.end()) return;
        o.results.erase(removed, o.results.end());
        o.selectedIndex = o.results.empty() ? std::nullopt : std::optional<int>(0);
    });
    const std::string query = text::trimmed(overlay_.query);
    if (overlay_.isPresented && searchable(query)) {
        debounce_.cancel();
        changeOverlay([](SearchOverlayState& o) {
            o.isSearching = true;
            o.moreMayCome = false;
        });
        performSearch(query);
    }
}

void SidebarViewModel::presentOverlay() {
    changeOverlay([](SearchOverlayState& o) { o.isPresented = true; });
}

void SidebarViewModel::updateQuery(const std::string& text) {
    const std::string query = text::trimmed(text);
    // Whatever was under way belongs to an older query.
    search_.cancel();
    if (searchable(query)) {
        changeOverlay([&](SearchOverlayState& o) {
            o.query = text;
            o.selectedIndex.reset();
            o.isSearching = true;
            o.moreMayCome = false;
        });
        debounce_.call([this, query] { performSearch(query); });
    } else {
        cancelSearch();
        changeOverlay([&](SearchOverlayState& o) {
            o.query = text;
            o.selectedIndex.reset();
            o.results.clear();
            o.isSearching = false;
            o.moreMayCome = false;
            o.unsearched = 0;
        });
    }
}

void SidebarViewModel::performSearch(const std::string& query) {
    // The hits come at once, even while the store is still readying boards; hits found before it
    // was done (or that none were found so far) are shown (their order and their company may still
    // change) and replaced by the settled ones once it is.
    search_.start(
        this,
        [search = searchUseCase_, query, flagged = overlay_.showFlagged,
         lifted = locks_.sessionUnlockedBoardIds()](std::stop_token stop) {
            return search.executeNow(query, std::nullopt, flagged, stop, lifted);
        },
        [this, query](TaskResult<SearchAnswer> result) {
            if (result.cancelled()) return;  // superseded: the newer request owns the state
            if (!result.ok()) return showHits({});
            SearchAnswer answer = std::move(result).value();
            const bool final = answer.settled;
            // What was found so far (perhaps nothing) shows while the settled hits are searched.
            showHits(std::move(answer));
            if (final) return;
            search_.start(
                this,
                [search = searchUseCase_, query, flagged = overlay_.showFlagged,
                 lifted = locks_.sessionUnlockedBoardIds()](std::stop_token stop) {
                    return search.executeWhenReady(query, std::nullopt, flagged, stop, lifted);
                },
                [this](TaskResult<SearchAnswer> settled) {
                    if (settled.cancelled()) return;
                    showHits(settled.ok() ? std::move(settled).value() : SearchAnswer{});
                });
        });
}

void SidebarViewModel::showHits(SearchAnswer answer) {
    std::vector<SearchResult>& hits = answer.hits;
    // A lock that took effect while the search ran keeps its board's hits out as well.
    std::erase_if(hits, [&](const SearchResult& hit) { return knownLocked_.contains(hit.graphId); });
    changeOverlay([&](SearchOverlayState& o) {
        // Hits that follow early ones of the same search (shown, so no longer searching) keep the
        // selected hit selected where it still is.
        std::optional<int> keep;
        if (!o.isSearching && o.selectedIndex && *o.selectedIndex < static_cast<int>(o.results.size())) {
            const Uuid selected = o.results[static_cast<std::size_t>(*o.selectedIndex)].id;
            for (std::size_t i = 0; i < hits.size(); ++i) {
                if (hits[i].id == selected) keep = static_cast<int>(i);
            }
        }
        o.results = std::move(hits);
        o.selectedIndex = keep ? keep : o.results.empty() ? std::nullopt : std::optional<int>(0);
        o.isSearching = false;
        o.moreMayCome = !answer.settled;
        o.unsearched = answer.unsearched;
    });
}

void SidebarViewModel::cancelSearch() {
    debounce_.cancel();
    search_.cancel();
}

void SidebarViewModel::moveSelection(int step) {
    if (overlay_.results.empty()) return;
    changeOverlay([&](SearchOverlayState& o) {
        const int last = static_cast<int>(o.results.size()) - 1;
        o.selectedIndex = std::clamp(o.selectedIndex.value_or(0) + step, 0, last);
    });
}

std::optional<SearchResult> SidebarViewModel::selectedResult() const {
    const auto& index = overlay_.selectedIndex;
    if (!index || *index < 0 || *index >= static_cast<int>(overlay_.results.size())) return std::nullopt;
    return overlay_.results[static_cast<std::size_t>(*index)];
}

void SidebarViewModel::toggleShowFlagged() {
    changeOverlay([](SearchOverlayState& o) { o.showFlagged = !o.showFlagged; });
    const std::string query = text::trimmed(overlay_.query);
    if (!searchable(query)) return;
    // The same query at once, with the new flag; a search still waiting for its pause would
    // only repeat it.
    debounce_.cancel();
    changeOverlay([](SearchOverlayState& o) {
        o.isSearching = true;
        o.moreMayCome = false;
    });
    performSearch(query);
}

void SidebarViewModel::dismissOverlay() {
    cancelSearch();
    changeOverlay([](SearchOverlayState& o) {
        o.isPresented = false;
        o.query.clear();
        o.results.clear();
        o.selectedIndex.reset();
        o.isSearching = false;
        o.moreMayCome = false;
        o.unsearched = 0;
    });
}

std::optional<std::string> SidebarViewModel::renamedTitle(const std::string& draft,
                                                          const std::string& currentTitle) {
    std::string trimmedDraft = text::trimmed(draft);
    if (trimmedDraft.empty() || trimmedDraft == currentTitle) return std::nullopt;
    return trimmedDraft;
}

void SidebarViewModel::canvasNodesChanged(const std::optional<KnowledgeGraphInfo>& board,
                                          const std::vector<NodeInfo>& nodes) {
    if (!board || !board->rootNodeId) return;
    const auto root = std::find_if(nodes.begin(), nodes.end(),
                                   [&](const NodeInfo& n) { return n.id == *board->rootNodeId; });
    if (root == nodes.end()) return;
    std::pair<Uuid, std::string> now{board->id, root->title};
    const bool renamed = canvasRoot_ && canvasRoot_->first == now.first && canvasRoot_->second != now.second;
    canvasRoot_ = std::move(now);
    if (renamed) loadBoards();
}

void SidebarViewModel::followCanvas(GraphViewModel& graph, QObject* context) {
    const auto shown = [this, &graph] { canvasNodesChanged(graph.currentGraph(), graph.allNodes()); };
    connect(&graph, &GraphViewModel::allNodesChanged, context, shown);
    connect(&graph, &GraphViewModel::nodeUpdated, context, shown);
    connect(this, &SidebarViewModel::boardRenamed, context, [&graph](const Uuid& id) {
        if (graph.activeBoardId() != id) return;
        graph.refreshCurrentGraph();
        graph.reload();
    });
}

void SidebarViewModel::renameBoard(const Uuid& id, const std::string& title) {
    operations_.start(
        this,
        // Only the titles are written: a configuration or media write that lands between the
        // board's read and these writes stays; the list reloads and shows what the store holds.
        [boards = library_, id, title](std::stop_token) { return boards->rename(id, title); },
        [this, id](TaskResult<bool> result) {
            if (!result.ok() || !result.value()) return;
            emit boardRenamed(id);
            loadBoards();
        });
}

void SidebarViewModel::toggleLock(const BoardSummary& board) {
    locks_.setLocked(!board.isLocked, board.id, board.title,
                     [model = QPointer<SidebarViewModel>(this)](bool done) {
                         if (done && model) model->loadBoards();
                     });
}

void SidebarViewModel::deleteBoard(const Uuid& id) {
    operations_.start(
        this, [deletion = deleteBoardUseCase_, id](std::stop_token) { deletion.execute(id); },
        [this, id](TaskResult<void> result) {
            if (!result.ok()) {
                // The board stays: its tab too, and the reload shows it. The refusal says why.
                QString message;
                try {
                    std::rethrow_exception(result.error());
                } catch (const CancellationError&) {
                    return;
                } catch (const DeletionRefusedError& refusal) {
                    message = QString::fromStdString(refusal.userMessage());
                } catch (...) {  // a failure before anything was removed (the board's read)
                    message = QStringLiteral("Something went wrong. Please try again.");
                }
                emit boardDeletionRefused(id, message);
                loadBoards();
                return;
            }
            workspace_.boardsRemoved({id});
            loadBoards();
        });
}

}  // namespace kelvra
