#include "presentation/viewmodels/board_config_writer.h"

#include "domain/usecases/board_library_use_case.h"
#include "shared/task.h"

namespace kelvra {

BoardConfigWriter::BoardConfigWriter(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
    if (!deps_.clock) deps_.clock = &SystemTimeSource::shared();
}

BoardConfigWriter::~BoardConfigWriter() = default;

void BoardConfigWriter::write(const Uuid& boardId, std::optional<BoardConfig> config) {
    Request request{std::move(config), deps_.clock->now()};
    Queue& queue = queues_[boardId];
    if (queue.running) {
        queue.waiting = std::move(request);  // a newer whole configuration replaces a waiting one
        return;
    }
    start(boardId, queue, std::move(request));
}

void BoardConfigWriter::start(const Uuid& boardId, Queue& queue, Request request) {
    if (!queue.slot) queue.slot = std::make_unique<TaskSlot>(deps_.pool);
    queue.running = request;
    // The work never looks at its stop token: a write once started always reaches the store.
    queue.slot->start(
        this,
        [boards = deps_.boards, boardId, request = std::move(request)](std::stop_token) {
            boards->updateConfig(boardId, request.config, request.at);
        },
        // A failed write is dropped on purpose: the palette shows no store errors, and its next
        // change writes the whole configuration again.
        [this, boardId](TaskResult<void>) { finished(boardId); });
}

void BoardConfigWriter::finished(const Uuid& boardId) {
    Queue& queue = queues_[boardId];
    queue.running.reset();
    if (queue.waiting) {
        Request next = std::move(*queue.waiting);
        queue.waiting.reset();
        start(boardId, queue, std::move(next));
    }
    if (deps_.afterWrite) deps_.afterWrite();
    emit writeFinished(boardId);
}

std::optional<std::optional<BoardConfig>> BoardConfigWriter::unfinished(const Uuid& boardId) const {
    auto it = queues_.find(boardId);
    if (it == queues_.end()) return std::nullopt;
    if (it->second.waiting) return it->second.waiting->config;
    if (it->second.running) return it->second.running->config;
    return std::nullopt;
}

bool BoardConfigWriter::isIdle() const {
    for (const auto& [id, queue] : queues_) {
        if (queue.running || queue.waiting) return false;
    }
    return true;
}

}  // namespace kelvra
