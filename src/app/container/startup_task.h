#pragma once

// The ordered start-up of a shown main window: loads what earlier runs left behind (the
// diagnostic log with its crash records, the provider choice, the open boards, the settings),
// starts the application-wide monitors, and finally shows a board: the first-run sample board,
// or under "--ui-testing" the fixed test board. Store work runs on the pool, one step after the
// other; the GUI thread never waits. The task keeps no flag of its own: what must happen once
// is guarded where it lives (the log's loaded flag, the seeder's flag, the started checks).

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "presentation/tasks/task_slot.h"
#include "presentation/viewmodels/navigation/launch_options.h"
#include "shared/uuid.h"

namespace kelvra {

class DIContainer;

class StartupTask : public QObject {
    Q_OBJECT

public:
    StartupTask(DIContainer& container, LaunchOptions options, QObject* parent = nullptr);
    ~StartupTask() override;

    // Runs the steps; `done` (optional) runs on the GUI thread after the last one.
    void start(std::function<void()> done = {});
    // The window that shows the board. With one, the dictation permissions are read and the videos
    // still being made at the last quit are taken over only after its first paint that follows the
    // last step, so the start's own work and that paint come first; without one, right after the
    // last step.
    void setWindow(QWidget* window) { window_ = window; }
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
    void finish();
    void afterFirstPaint();
    void resumeVideoJobs();
    class PaintWatch;

    DIContainer& container_;
    LaunchOptions options_;
    TaskSlot slot_;
    std::function<void()> done_;
    bool finished_ = false;
    QPointer<QWidget> window_;
    std::unique_ptr<PaintWatch> paintWatch_;
};

}  // namespace kelvra
