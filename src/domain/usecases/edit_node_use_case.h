#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "domain/entities/node_info.h"
#include "domain/repositories/node_repository.h"
#include "domain/usecases/node_versioning_use_case.h"
#include "shared/task.h"
#include "shared/uuid.h"

namespace kelvra {

// The edits a user makes by hand on one concept: its title, its explanation, the incorrect flag,
// the course switch, the media choices of a generation and the removal of a video or narration. Each writes
// only the field it changes (with the update time) through the store's field-level update, so another field
// written meanwhile (a generation, a media status) stays. A rename and an explanation edit first keep the
// concept's title and explanation as a version. Holds no mutable state; safe on any thread. Store failures of
// the writes pass on as RepositoryError.
class EditNodeUseCase {
public:
    // What an edit found and wrote.
    struct Outcome {
        // The concept as it was; none when it is not stored or cannot be read (nothing is
        // written then).
        std::optional<NodeInfo> before;
        // The stored record after the write; none when nothing was written.
        std::optional<NodeInfo> after;
    };

    // `versioning` may be null: the edits then keep no version.
    EditNodeUseCase(std::shared_ptr<NodeRepository> nodes,
                    std::shared_ptr<const NodeVersioningUseCase> versioning,
                    TimeSource& time = SystemTimeSource::shared());

    // Writes the title; nothing for a title equal to the stored one.
    Outcome rename(const Uuid& nodeId, const std::string& title) const;
    // Writes the title back without keeping a version (the undo of a rename). The record after
    // the write; none when the concept is gone.
    std::optional<NodeInfo> restoreTitle(const Uuid& nodeId, const std::string& title) const;
    // Writes the explanation.
    Outcome updateContent(const Uuid& nodeId, const std::string& content) const;
    // Flags the concept as incorrect, or unflags it (it is then `expanded`). The record after the
    // write; none when the concept is gone.
    std::optional<NodeInfo> toggleFlag(const Uuid& nodeId) const;
    // Switches whether the concept belongs to the board's course; whether it is stored.
    bool toggleIncludeInCourse(const Uuid& nodeId) const;
    // Stores whether generations of the concept also make its video and narration; nothing when
    // the choices are as stored or the concept is not stored. The update time stays.
    void keepMediaChoices(const Uuid& nodeId, bool video, bool audio) const;
    // Clears the concept's video (or narration) address and sets its status to none; the file
    // stays on disk. The record after the write; none when the concept is gone.
    std::optional<NodeInfo> removeVideo(const Uuid& nodeId) const;
    std::optional<NodeInfo> removeAudio(const Uuid& nodeId) const;

private:
    std::optional<NodeInfo> read(const Uuid& nodeId) const;
    void keepVersion(const NodeInfo& node) const;
    std::optional<NodeInfo> write(const Uuid& nodeId, const std::function<void(NodeInfo&)>& change) const;

    std::shared_ptr<NodeRepository> nodes_;
    std::shared_ptr<const NodeVersioningUseCase> versioning_;
    TimeSource* time_;
};

}  // namespace kelvra
