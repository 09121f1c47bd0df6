#pragma once

// The decision behind undoing an import or a restore: the step removes the boards the work added,
// but never work done in them since without asking. Each added board's fingerprint is taken when
// the work ends; before the undo removes anything, the boards are read again, and those that
// changed are named to the user, who removes them too, keeps them (only the others go) or keeps
// everything. Plain C++; the reads are store calls on the caller's thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "domain/repositories/board_fingerprints.h"
#include "shared/uuid.h"

namespace kelvra {

// One board an import added, with its fingerprint as the import left it (none: it could not be
// read, and counts as changed).
struct ImportedBoard {
    Uuid id;
    std::optional<BoardFingerprint> fingerprint;
    friend bool operator==(const ImportedBoard&, const ImportedBoard&) = default;
};

enum class UndoImportChoice { removeAll, keepChanged, cancel };

// What undoing an import would remove.
struct UndoImportPlan {
    struct Changed {
        Uuid id;
        std::string title;  // as the library lists it now
        friend bool operator==(const Changed&, const Changed&) = default;
    };
    std::vector<Uuid> boards;      // every board the import added, in its order (gone ones too)
    std::vector<Changed> changed;  // those changed since, in the same order
    std::size_t gone = 0;          // those no longer stored

    // The boards to delete for the choice: every one, or every one but the changed; none for cancel.
    std::vector<Uuid> removed(UndoImportChoice choice) const;
};

// The question asked before an undo that would remove changed boards. `keepChanged` is empty when
// keeping them would leave nothing to remove.
struct UndoImportQuestion {
    std::string title;
    std::string message;
    std::string removeAll;
    std::string keepChanged;
    std::string cancel;
    friend bool operator==(const UndoImportQuestion&, const UndoImportQuestion&) = default;
};

class UndoImportUseCase {
public:
    // At most this many changed boards are named in the question; the rest are counted.
    static constexpr std::size_t kNamedBoards = 5;

    explicit UndoImportUseCase(std::shared_ptr<BoardFingerprints> fingerprints);

    // The fingerprint of each board as it is now (right after the import). Throws only
    // CancellationError, for a stop seen between boards.
    std::vector<ImportedBoard> mark(const std::vector<Uuid>& graphIds, std::stop_token stop = {}) const;
    // Which of the marked boards changed since. Throws only CancellationError, for a stop seen
    // between boards: a board that cannot be read counts as changed.
    UndoImportPlan plan(const std::vector<ImportedBoard>& boards, std::stop_token stop = {}) const;

    // `work` is "import" or "restore"; `actionName` the undo step's name ("Import Workspace").
    static UndoImportQuestion question(const UndoImportPlan& plan, const std::string& work,
                                       const std::string& actionName);
    // "Undid import (n map(s) removed)." and, when changed boards were kept, "Undid import (n
    // map(s) removed, k changed map(s) kept).": n counts every board of the step not kept, also one
    // that was already gone.
    static std::string summary(const std::string& work, std::size_t removed, std::size_t kept);

private:
    std::shared_ptr<BoardFingerprints> fingerprints_;
};

}  // namespace kelvra
