/*
 * Works out the undo on offer from the supplied callbacks at every question and caches nothing, so
 * an answer can change simply because time has passed.
 */
#include "presentation/viewmodels/main_window/undo_toast_model.h"

#include <chrono>
#include <utility>

namespace kelvra {

UndoToastModel::UndoToastModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {}

UndoToastKind UndoToastModel::undoToast() const {
    // The clock is read once, so both windows are judged at the same moment.
    const TimePoint now = deps_.now ? deps_.now() : std::chrono::system_clock::now();
    return chooseUndoToast(now, deps_.deleteExpiry ? deps_.deleteExpiry() : std::nullopt,
                           deps_.renameExpiry ? deps_.renameExpiry() : std::nullopt);
}

std::optional<TimePoint> UndoToastModel::undoToastExpiry() const {
    switch (undoToast()) {
        case UndoToastKind::conceptDeleted:
            return deps_.deleteExpiry();
        case UndoToastKind::conceptRenamed:
            return deps_.renameExpiry();
        case UndoToastKind::none:
            break;
    }
    return std::nullopt;
}

void UndoToastModel::undo() {
    // Chosen afresh at the press, not taken from what was last drawn.
    switch (undoToast()) {
        case UndoToastKind::conceptDeleted:
            if (deps_.undoDelete) deps_.undoDelete();
            break;
        case UndoToastKind::conceptRenamed:
            if (deps_.undoRename) deps_.undoRename();
            break;
        case UndoToastKind::none:
            break;
    }
    // Emitted even when no undo ran, so views ask again.
    emit changed();
}

}  // namespace kelvra
