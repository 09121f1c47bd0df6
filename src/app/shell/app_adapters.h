#pragma once

// What the main window's views ask of features, answered by the application's own models, or
// plainly refused where the feature is not part of this version.

#include <QWidget>

#include "presentation/viewmodels/workspace/board_exports.h"
#include "presentation/viewmodels/workspace/guided_tour.h"
#include "presentation/views/canvas/canvas_editing.h"

namespace kelvra {

class NodeDetailViewModel;

// The canvas's board changes, carried out by the concept model.
class NodeDetailCanvasEditing final : public CanvasEditing {
public:
    explicit NodeDetailCanvasEditing(NodeDetailViewModel& model) : model_(model) {}
    void addManualChild(const Uuid& parentId, const std::string& title,
                        std::function<void(std::optional<std::string> refusal)> done) override;
    void merge(const Uuid& sourceId, const Uuid& targetId, std::function<void()> done) override;
    void deleteNode(const Uuid& nodeId) override;
    void duplicate(const Uuid& nodeId) override;
    void detach(const Uuid& nodeId) override;
    void toggleIncludeInCourse(const Uuid& nodeId) override;

private:
    NodeDetailViewModel& model_;
};

// No guided tour in this version: it counts as finished and dismissed.
class FinishedGuidedTour final : public GuidedTour {
    Q_OBJECT
public:
    using GuidedTour::GuidedTour;
    int tipIndex() const override { return 0; }
    int tipCount() const override { return 0; }
    bool isDismissed() const override { return true; }
    void resumeTour() override {}
};

// Board exports from the library are not part of this version: each says so.
class UnavailableBoardExports final : public BoardExports {
public:
    explicit UnavailableBoardExports(QWidget* dialogParent) : parent_(dialogParent) {}
    void exportMapPDF(const Uuid&, const std::optional<Uuid>&) override { tell(); }
    void exportMapMarkdown(const Uuid&, const std::optional<Uuid>&) override { tell(); }
    void exportBoardJSON(const Uuid&) override { tell(); }

private:
    void tell();
    QWidget* parent_;
};

}  // namespace kelvra
