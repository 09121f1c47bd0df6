#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "domain/entities/node_info.h"
#include "presentation/views/detail/detail_panel.h"
#include "presentation/views/detail_window/version_history_panel.h"
#include "presentation/views/share/share_image_preview.h"
#include "shared/uuid.h"

namespace kelvra {

class BoardExports;
class DesignEnvironment;
class ConceptNotesModel;
class SelectedConcept;
class ShareImageModel;
class ShareImagePresenter;

enum class MapExportFormat { pdf, markdown };

// The "Export this map" choice: "Export as PDF", "Export as Markdown" or "Cancel".
class MapExportChooser {
public:
    virtual ~MapExportChooser() = default;
    // The chosen format; nothing for Cancel or a dismissed dialog. Runs modally.
    virtual std::optional<MapExportFormat> choose(QWidget* parent) = 0;
    // A message box with the three buttons.
    static MapExportChooser& system();
};

// What the detail window works with; everything must outlive it.
struct DetailPanelWindowServices {
    SelectedConcept* selection = nullptr;  // the concept the panel shows
    ConceptNotesModel* notes = nullptr;    // the note and versions of the selected concept
    // The board in front (the canvas's active board), read when an export is chosen.
    std::function<std::optional<Uuid>()> activeBoard;
    // Makes a concept the canvas selection (CanvasViewportModel::setSelectedNodeId).
    std::function<void(const Uuid&)> selectNode;
    BoardExports* exports = nullptr;            // the map exports
    MapExportChooser* exportChooser = nullptr;  // none: MapExportChooser::system()
    VersionHistoryActions history;              // pin and restore through the notes model
    ShareImageModel* share = nullptr;           // the pending share picture (none: no preview)
    ShareImageServices shareServices;           // what the share preview reaches
    bool uiTesting = false;                     // the run was started with "--ui-testing"
};

// The window of the detail panel, 800 × 600 at first and never smaller than 400 × 500 of content,
// on the sidebar colour. It is titled "Kelvra" or "Kelvra: <concept title>", following the
// detail model; it is named "detail-panel" unless it was given a name before it was first shown.
// Each time the application becomes active again the window comes to the front (not when it is
// hidden). Started with "--ui-testing" and no concept shown, it hides again right after it was
// first shown and does not come forward on activation.
//
// The panel (the detail panel of the selected concept) is placed in it with setPanel(); the
// panel's three requests arrive at navigate(), showHistory() and chooseExport().
class DetailPanelWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 800;
    static constexpr int kDefaultHeight = 600;
    static constexpr int kMinContentWidth = 400;
    static constexpr int kMinContentHeight = 500;

    DetailPanelWindow(const DesignEnvironment& design, DetailPanelWindowServices services,
                      QWidget* parent = nullptr);
    ~DetailPanelWindow() override;

    // "Kelvra" with no concept, else "Kelvra: " and its title.
    static QString titleFor(const std::optional<NodeInfo>& node);
    // Whether the process arguments ask for the test mode.
    static bool uiTestingRequested(const QStringList& arguments);

    // The panel's requests answered by this window: navigate(), showHistory(), chooseExport() and
    // the share picture of the shown concept (nothing without a share model). The review request
    // is left to the caller.
    DetailPanelActions panelActions();
    // Pin and restore through the detail model. The sheet closes after a restore when the model
    // next reports a change of the concept (the restored text, the new version); the model tells
    // of no other end.
    static VersionHistoryActions versionActions(ConceptNotesModel& notes, SelectedConcept& selection);

    // Places the panel (replacing an earlier one); the window takes it over.
    void setPanel(QWidget* panel);
    QWidget* panel() const { return panel_; }

    // The panel's breadcrumb picked an ancestor: it becomes the canvas selection.
    void navigate(const Uuid& id);
    // Opens the version history of the shown concept.
    void showHistory();
    // Asks PDF or Markdown and exports the active board from the shown concept (from its root
    // when none is shown). Without an active board nothing happens.
    void chooseExport();

    VersionHistoryPanel* historyPanel() const { return history_; }
    ShareImagePresenter* sharePresenter() const { return sharePresenter_; }
    // Whether the window answers the application becoming active.
    bool followsActivation() const { return followsActivation_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void attach();
    void exportActiveMap(MapExportFormat format);

    const DesignEnvironment& design_;
    DetailPanelWindowServices services_;
    QWidget* content_ = nullptr;
    QWidget* panel_ = nullptr;
    // Closed on its own (it deletes itself on close); the guard forgets it then.
    QPointer<VersionHistoryPanel> history_;
    ShareImagePresenter* sharePresenter_ = nullptr;
    bool attached_ = false;
    bool followsActivation_ = false;
};

}  // namespace kelvra
