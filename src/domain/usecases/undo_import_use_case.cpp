/*
 * Works out which of the boards an import added have changed since, and words the question and the
 * closing line around its undo. mark runs when the work ends and pairs each id with a fingerprint;
 * plan later takes that list, reads the fingerprints again and sorts the boards into gone,
 * unchanged and changed. question turns a plan into text, and UndoImportPlan::removed turns the
 * answer into ids. Nothing here deletes a board: the caller does that with those ids.
 */
#include "domain/usecases/undo_import_use_case.h"

#include <algorithm>

#include "shared/task.h"
#include "shared/text.h"

namespace kelvra {

namespace {

// Adds a plain "s" for every count but one, zero included: "0 maps", "1 map", "2 maps".
std::string plural(std::size_t n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The library's name of a board: its root concept's title, else its own, else "Untitled".
std::string listedTitle(const BoardFingerprint& print) {
    if (print.rootTitle) {
        std::string shown = text::displayForm(*print.rootTitle);
        // A root title whose display form is empty does not count, so the board's own title is
        // tried next.
        if (!shown.empty()) return shown;
    }
    std::string shown = text::displayForm(print.title);
    return shown.empty() ? std::string("Untitled") : shown;
}

std::string quoted(const std::string& title) {
    return "\u201C" + title + "\u201D";
}

}  // namespace

std::vector<Uuid> UndoImportPlan::removed(UndoImportChoice choice) const {
    if (choice == UndoImportChoice::cancel) return {};
    if (choice == UndoImportChoice::removeAll) return boards;
    std::vector<Uuid> out;
    // Boards already gone are not in changed, so their ids are returned too.
    for (const Uuid& id : boards) {
        const bool kept =
            std::any_of(changed.begin(), changed.end(), [&](const Changed& c) { return c.id == id; });
        if (!kept) out.push_back(id);
    }
    return out;
}

UndoImportUseCase::UndoImportUseCase(std::shared_ptr<BoardFingerprints> fingerprints)
    : fingerprints_(std::move(fingerprints)) {}

std::vector<ImportedBoard> UndoImportUseCase::mark(const std::vector<Uuid>& graphIds,
                                                   std::stop_token stop) const {
    std::vector<ImportedBoard> out;
    out.reserve(graphIds.size());
    for (const Uuid& id : graphIds) {
        // Stands outside the try, so the catch below cannot take a cancellation for a failed read.
        throwIfCancelled(stop);
        std::optional<BoardFingerprint> print;
        try {
            if (fingerprints_) print = fingerprints_->fingerprint(id);
        } catch (const std::exception&) {
            // Unknown: the undo asks before removing this board.
        }
        // Added even after a failed read, so the result has one entry per id, in the order given.
        out.push_back({id, std::move(print)});
    }
    return out;
}

UndoImportPlan UndoImportUseCase::plan(const std::vector<ImportedBoard>& boards, std::stop_token stop) const {
    UndoImportPlan plan;
    for (const ImportedBoard& board : boards) {
        throwIfCancelled(stop);
        plan.boards.push_back(board.id);
        std::optional<BoardFingerprint> now;
        bool readable = true;
        try {
            if (fingerprints_) now = fingerprints_->fingerprint(board.id);
        } catch (const std::exception&) {
            readable = false;
        }
        // Only a read that succeeded and found nothing means gone. A failed read must go on to the
        // changed list, or the user would not be asked about that board.
        if (readable && !now) {
            ++plan.gone;
            continue;
        }
        // A board without a fingerprint from mark has nothing to compare with, so it falls through
        // to changed even if it can be read now.
        if (readable && board.fingerprint && *now == *board.fingerprint) continue;
        plan.changed.push_back({board.id, now ? listedTitle(*now) : std::string("Untitled")});
    }
    return plan;
}

// Expects at least one changed board, since the message names them.
UndoImportQuestion UndoImportUseCase::question(const UndoImportPlan& plan, const std::string& work,
                                               const std::string& actionName) {
    const std::size_t total = plan.boards.size();
    const std::size_t changed = plan.changed.size();
    std::string names;
    for (std::size_t i = 0; i < changed && i < kNamedBoards; ++i) {
        // Three boards read "A, B and C". With seven, the first five are joined by commas and the
        // line after the loop adds " and 2 more".
        if (i > 0) names += (i + 1 == changed && changed <= kNamedBoards) ? " and " : ", ";
        names += quoted(plan.changed[i].title);
    }
    if (changed > kNamedBoards) names += " and " + std::to_string(changed - kNamedBoards) + " more";

    std::string lead;
    if (total == 1) {
        lead = "The map this " + work + " added";
    } else if (changed == total) {
        lead = "All " + std::to_string(total) + " maps this " + work + " added";
    } else {
        lead = std::to_string(changed) + " of the " + plural(total, "map") + " this " + work + " added";
    }
    const bool one = changed == 1;
    UndoImportQuestion q;
    q.title = "Undo " + actionName + "?";
    q.message = lead + (one ? " has" : " have") + " changed since: " + names + ". Undo removes " +
                (one ? "it" : "them") + " with everything done in " + (one ? "it" : "them") + " since.";
    q.removeAll = "Remove All";
    // plan puts a board in changed or in gone, not both, so this cannot wrap below zero. With 5
    // boards, 2 changed and 1 gone, 2 others remain.
    const std::size_t others = total - changed - plan.gone;
    if (others > 0) {
        q.message += " Keep the changed " + std::string(one ? "map" : "maps") + " to remove only the other " +
                     (others == 1 ? "one" : std::to_string(others)) + ".";
        q.keepChanged = one ? "Keep Changed Map" : "Keep Changed Maps";
    }
    q.cancel = "Cancel";
    return q;
}

// For "import", 3 and 1 this gives "Undid import (3 maps removed, 1 changed map kept).".
std::string UndoImportUseCase::summary(const std::string& work, std::size_t removed, std::size_t kept) {
    std::string out = "Undid " + work + " (" + plural(removed, "map") + " removed";
    if (kept > 0) out += ", " + plural(kept, "changed map") + " kept";
    return out + ").";
}

}  // namespace kelvra
