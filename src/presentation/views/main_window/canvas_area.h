#pragma once
// The large region beside the library: an open post, the user's posts, the composer of a new
// board, or the active board on the canvas with, from back to front, the composer of an empty
// board, the board configuration button (bottom left) with its popover, "Export to Market" (top
// right), the undo toast (bottom) and the locked-board overlay. What shows follows the main
// window model; the views of other features come from HostedViews.

#include <QTimer>
#include <QWidget>
#include <optional>

#include "presentation/viewmodels/main_window/canvas_area_rules.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/main_window/main_window_models.h"
#include "presentation/views/main_window/hosted_views.h"

class QAbstractButton;

namespace kelvra {

class DesignEnvironment;
class LockedBoardOverlay;
class MainWindowModel;
class ParticleSettings;

struct CanvasAreaOptions {
    // The settings that choose the particle field behind a composer, followed while it is shown;
    // none: no particles.
    const ParticleSettings* particles = nullptr;
};

class CanvasArea : public QWidget {
    Q_OBJECT
public:
    // The models must outlive the area.
    CanvasArea(const DesignEnvironment& design, MainWindowModels models, HostedViews views,
               CanvasAreaOptions options = {}, QWidget* parent = nullptr);

    CanvasAreaContent content() const { return content_; }
    QWidget* canvas() const { return canvas_; }
    QWidget* contentWidget() const { return contentWidget_; }
    QWidget* emptyBoardComposer() const { return emptyComposer_; }
    QAbstractButton* boardConfigButton() const { return paletteButton_; }
    QAbstractButton* exportButton() const { return exportButton_; }
    QWidget* undoToast() const { return toast_; }
    UndoToastKind undoToastKind() const { return toastKind_; }
    LockedBoardOverlay* lockedOverlay() const { return locked_; }
    QWidget* palettePopover() const { return popover_; }

    // Evaluates everything again (the model's change signals call it).
    void refresh();

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshContent();
    void refreshBoardLayers();
    void refreshToast();
    void refreshPopover();
    void place();
    // The composer (of a new board without `graphId`), over the particle field while the settings
    // choose it.
    QWidget* makeComposer(const std::optional<Uuid>& graphId);

    const DesignEnvironment& design_;
    MainWindowModel& model_;
    AccountSheetsModel& accounts_;
    UndoToastModel& undo_;
    HostedViews views_;
    CanvasAreaOptions options_;
    CanvasAreaContent content_ = CanvasAreaContent::board;
    std::optional<PostDetailTarget> shownPost_;
    QWidget* canvas_ = nullptr;
    QWidget* contentWidget_ = nullptr;  // the post, the posts page or the composer
    QWidget* emptyComposer_ = nullptr;
    QAbstractButton* paletteButton_;
    QAbstractButton* exportButton_;
    QWidget* toast_ = nullptr;
    UndoToastKind toastKind_ = UndoToastKind::none;
    LockedBoardOverlay* locked_;
    QWidget* popover_ = nullptr;
    QTimer toastExpiry_;
};

}  // namespace kelvra
