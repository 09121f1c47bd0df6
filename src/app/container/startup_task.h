#pragma once

// The ordered start-up of a shown main window: loads what earlier runs left behind (the
// diagnostic log with its crash records, the provider choice, the open boards, the profile, the
// signed-in session, the tour, the settings), starts the application-wide monitors, and finally
// shows a board: the first-run sample board, or under "--ui-testing" the fixed test board. Store
// work runs on the pool, one step after the other; the GUI thread never waits. The task keeps no
// flag of its own: what must happen once is guarded where it lives (the container's start checks,
// the log's loaded flag, the seeder's flag, the started checks).
//
// A window made for the start comes on screen once the steps have run, so that its first paint
// shows the board with the tour, the settings and the appearance as the last run left them, not
// the defaults they replace; what it shows is read ahead while it is made (readAhead()).

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/main_window/launch_options.h"
#include "shared/uuid.h"

namespace kelvra {

class DIContainer;

class StartupTask : public QObject {
    Q_OBJECT

public:
    StartupTask(DIContainer& container, LaunchOptions options, QObject* parent = nullptr);
    ~StartupTask() override;

    // Reads ahead what a new window will show, for the steps to find it read: the board the
    // workspace will restore (see GraphViewModel::prepareBoard) and the board list. Nothing when a
    // board is loaded already or the test data is to be wiped first.
    void readAhead();
    // Runs the steps; `done` (optional) runs on the GUI thread after the last one.
    void start(std::function<void()> done = {});
    // The window that shows the board. With one, the dictation permissions are read and the videos
    // still being made at the last quit are taken over only after its first paint that follows the
    // last step, so the start's own work and that paint come first; without one, right after the
    // last step.
    void setWindow(QWidget* window) { window_ = window; }
    // For a window made for this start and not yet shown: `show` shows it once the last step has
    // run and the board and the board list are read, or kShowLimit after this call, whichever
    // comes first.
    // Call before control returns to the event loop.
    void showWindowWhenReady(std::function<void()> show);
    // The longest a window waits for the start-up before it is shown (a slow disk, say).
    static constexpr std::chrono::milliseconds kShowLimit{1000};
    bool isFinished() const { return finished_; }

    // The two test-mode operations, each blocking on the calling thread (a worker).
    // Deletes every board; a failed fetch deletes nothing, a failed deletion is skipped.
    static void deleteAllBoards(DIContainer& container);
    // With no board stored: stores "System Design" and its three children and returns its id.
    // With boards: nothing is stored and nothing returned.
    static std::optional<Uuid> seedTestBoard(DIContainer& container);

signals:
    void finished();
    // The first paint of the window after the last step (right after that step without a window).
    void boardPainted();

private:
    void afterReset();
    void showBoard();
    // Opens a board the start stored or chose (the sample or test board) in the workspace.
    void openBoard(const Uuid& id);
    // The last step has run: the window is shown once the board and the board list are read (see
    // showWindowWhenReady()), and the task ends (settle()) once the launch event is written.
    void finish();
    void showWindow();
    void settle();
    void afterFirstPaint();
    void resumeVideoJobs();
    class PaintWatch;

    DIContainer& container_;
    LaunchOptions options_;
    TaskSlot slot_;
    TaskSlot launchLog_;  // the launch event's write
    bool launchLogged_ = false;
    std::function<void()> afterLaunchLogged_;  // the end, when the write is still under way
    std::function<void()> done_;
    std::function<void()> show_;  // the window still waiting to be shown
    bool finished_ = false;
    QPointer<QWidget> window_;
    std::unique_ptr<PaintWatch> paintWatch_;
};

}  // namespace kelvra
