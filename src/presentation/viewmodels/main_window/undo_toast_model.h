#pragma once
// The canvas's undo toast: which undo is on offer (the last deletion's or the last rename's, while
// its window lasts), when its window ends, and the toast's button. One instance per main window,
// on the GUI thread.

#include <QObject>
#include <functional>
#include <optional>

#include "presentation/viewmodels/main_window/canvas_area_rules.h"

namespace kelvra {

class UndoToastModel : public QObject {
    Q_OBJECT
public:
    // The records: when the undo window of the last deletion and of the last rename ends (none
    // without one), and their undos. Empty ones read as none and do nothing. When a record
    // changes, `changed` is to be emitted.
    struct Dependencies {
        std::function<std::optional<TimePoint>()> deleteExpiry;
        std::function<std::optional<TimePoint>()> renameExpiry;
        std::function<void()> undoDelete;
        std::function<void()> undoRename;
        std::function<TimePoint()> now;  // the clock of the undo windows; none: system
    };

    explicit UndoToastModel(Dependencies dependencies, QObject* parent = nullptr);

    UndoToastKind undoToast() const;
    // When the window of the undo on offer ends; none without one.
    std::optional<TimePoint> undoToastExpiry() const;
    // The toast's button: runs the undo on offer, if any.
    void undo();

signals:
    // The records, and so possibly the toast, changed.
    void changed();

private:
    Dependencies deps_;
};

}  // namespace kelvra
