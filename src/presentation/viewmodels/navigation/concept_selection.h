#pragma once
// What the main window drives of the node detail model: loading the selected concept, the two
// generation flags that decide when the detail panel window opens, and the undo of the last
// deletion and rename. NodeDetailSelection adapts the node detail model; tests use a fake.

#include <QObject>
#include <optional>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/generation/skill.h"

#include "shared/date_time.h"
#include "shared/uuid.h"

namespace kelvra {

class ConceptSelection : public QObject {
    Q_OBJECT
public:
    explicit ConceptSelection(QObject* parent = nullptr) : QObject(parent) {}

    // Loads the concept; none empties the detail model.
    virtual void load(const std::optional<Uuid>& nodeId) = 0;
    // The loaded concept waits for its first generation.
    virtual bool awaitingGenerate() const = 0;
    // A generation started from the canvas's pop-up is under way.
    virtual bool isGeneratingFromPopup() const = 0;
    // When the undo window of the last deletion and of the last rename ends; none without one.
    virtual std::optional<TimePoint> deleteUndoExpiry() const { return std::nullopt; }
    virtual std::optional<TimePoint> renameUndoExpiry() const { return std::nullopt; }
    // Put the deleted subtree back / give the concept its old title; nothing once the window ended.
    virtual void undoDelete() {}
    virtual void undoRename() {}
    // The canvas's generate pop-up: grow the loaded concept at `level` with the chosen skills,
    // marked as a generation from the pop-up; and the pop-up closed (no longer awaiting).
    virtual void generateFromPopup(std::vector<Skill> skills, ExpansionLevel level, bool includeVideo,
                                   bool includeAudio) = 0;
    virtual void setAwaitingGenerate(bool awaiting) = 0;

signals:
    void awaitingGenerateChanged();
    void generatingFromPopupChanged();
    // An undo window opened or closed.
    void undoRecordsChanged();
};

}  // namespace kelvra
