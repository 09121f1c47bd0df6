#pragma once

// Stores boards' configurations for the board configuration palette, for the whole run (the
// writes of a palette outlive it: closing the palette lets them finish).
//
// Each board has one queue, so its writes land strictly in the order they were asked for. A write
// asked for while that board's previous write is still running waits; when several wait, only the
// newest is written, because each one carries the whole configuration and so holds every earlier
// change. What is stored last is therefore always what the palette showed last. A write changes
// only the board's configuration and its update time (BoardLibraryUseCase::updateConfig), so a
// rename or new root stored meanwhile is never undone. After every write, whether it succeeded or
// failed, `afterWrite` runs (the canvas re-reads its board).
//
// A failed write (the board was deleted meanwhile, the store failed) is dropped without a message:
// the palette keeps showing its values and its next change writes again.
//
// Lives on the GUI thread; the writes run on the task pool.

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "domain/entities/board_config.h"
#include "presentation/tasks/task_slot.h"
#include "shared/date_time.h"
#include "shared/uuid.h"

class QThreadPool;

namespace kelvra {

class BoardLibraryUseCase;
class TimeSource;

class BoardConfigWriter : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::shared_ptr<const BoardLibraryUseCase> boards;
        std::function<void()> afterWrite;   // none: nothing runs after a write
        const TimeSource* clock = nullptr;  // dates the writes; none: the system clock
        QThreadPool* pool = nullptr;        // none: the global pool
    };

    explicit BoardConfigWriter(Dependencies dependencies, QObject* parent = nullptr);
    ~BoardConfigWriter() override;

    // Stores `config` (none: nothing stored) as the board's configuration, dated now.
    void write(const Uuid& boardId, std::optional<BoardConfig> config);

    // The newest configuration asked for the board whose write has not finished yet; nothing when
    // every write of the board has finished.
    std::optional<std::optional<BoardConfig>> unfinished(const Uuid& boardId) const;
    // Whether no write of any board is running or waiting.
    bool isIdle() const;

signals:
    // A write of the board has finished (stored or failed).
    void writeFinished(const kelvra::Uuid& boardId);

private:
    struct Request {
        std::optional<BoardConfig> config;
        TimePoint at;
    };
    struct Queue {
        std::unique_ptr<TaskSlot> slot;
        std::optional<Request> running;
        std::optional<Request> waiting;
    };

    void start(const Uuid& boardId, Queue& queue, Request request);
    void finished(const Uuid& boardId);

    Dependencies deps_;
    std::map<Uuid, Queue> queues_;
};

}  // namespace kelvra
