#pragma once

#include <memory>

#include "data/persistence/persistence_controller.h"
#include "domain/repositories/note_repository.h"
#include "shared/task.h"

namespace kelvra {

// Notes in the store's "Note" table, one row per node.
class SqliteNoteRepository final : public NoteRepository {
public:
    explicit SqliteNoteRepository(std::shared_ptr<PersistenceController> controller,
                                  const TimeSource& clock = SystemTimeSource::shared());

    std::optional<std::string> fetchNote(const Uuid& nodeId) override;
    std::vector<NoteRecord> fetchNotes(const std::vector<Uuid>& nodeIds) override;
    void upsert(const Uuid& nodeId, const std::string& content) override;
    // One unit of work for all notes, all stamped with the same time.
    void upsertAll(const std::vector<std::pair<Uuid, std::string>>& notes) override;
    void deleteNote(const Uuid& nodeId) override;
    void deleteNotes(const std::vector<Uuid>& nodeIds) override;

private:
    std::shared_ptr<PersistenceController> controller_;
    const TimeSource& clock_;
};

}  // namespace kelvra
