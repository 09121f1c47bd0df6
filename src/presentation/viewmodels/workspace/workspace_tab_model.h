#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "presentation/tasks/task_slot.h"
#include "shared/uuid.h"

namespace kelvra {

class BoardLibraryUseCase;
class SidebarViewModel;
class WorkspaceManager;

// The text of each board tab: the board display title of every open board, computed together on
// the task pool and published as one map. One instance for the run, on the GUI thread.
class WorkspaceTabModel : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceTabModel(std::shared_ptr<const BoardLibraryUseCase> boards, QObject* parent = nullptr);

    // The titles of the last finished loadTitles(), by board id; empty at first.
    const std::map<Uuid, std::string>& boardTitles() const { return boardTitles_; }
    // Whether a load is under way.
    bool isLoading() const { return load_.isRunning(); }

    // Recomputes the titles of exactly these boards (one after another: the board, then its
    // root) and replaces boardTitles() with them in one step. Never fails: a board that cannot be
    // read is "Untitled". A newer call supersedes one still under way, whose titles are never
    // published, so the map ends as the newest list of boards gives it.
    void loadTitles(const std::vector<Uuid>& ids);
    // The titles follow the open boards of `workspace` while `context` lives: loaded now, again
    // whenever the open boards change and whenever the library's rows load again (a board or its
    // root renamed). Both must outlive `context`'s connections.
    void followBoards(const WorkspaceManager& workspace, const SidebarViewModel& sidebar, QObject* context);

    // The display title of one board, read from the store on the calling thread; "Untitled" when
    // the board cannot be read, its own title when its root cannot be read. Never fails.
    static std::string title(const BoardLibraryUseCase& boards, const Uuid& id);

signals:
    // Emitted only when the published map differs from the one before.
    void boardTitlesChanged();

private:
    void setBoardTitles(std::map<Uuid, std::string> titles);

    std::shared_ptr<const BoardLibraryUseCase> boards_;
    std::map<Uuid, std::string> boardTitles_;
    TaskSlot load_;
};

}  // namespace kelvra
