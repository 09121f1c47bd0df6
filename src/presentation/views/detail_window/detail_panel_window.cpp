/*
 * Hosts the detail panel in a top-level window whose title and accessible name follow the selected
 * concept. The panel is handed in through setPanel, and its buttons reach this window through the
 * callbacks from panelActions, which pass the work on to the services given at construction. The
 * first show runs attach once, which raises the window and keeps raising it when the application
 * becomes active. Map export asks a chooser for a format and then calls the exporter for the
 * active board. The callbacks from versionActions depend only on the notes and selection models,
 * not on the window.
 */
#include "presentation/views/detail_window/detail_panel_window.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "presentation/design/accessible_roles.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/viewmodels/share/share_image_model.h"
#include "presentation/viewmodels/workspace/board_exports.h"

namespace kelvra {
namespace {

const QString kProductName = QStringLiteral("Kelvra");

class MessageBoxExportChooser final : public MapExportChooser {
public:
    // Blocks in exec until the box closes, then compares the clicked button by pointer. Cancel, or
    // any other way of closing the box, falls through to nullopt, which the caller takes as no
    // export.
    std::optional<MapExportFormat> choose(QWidget* parent) override {
        QMessageBox box(parent);
        box.setWindowTitle(QStringLiteral("Export this map"));
        box.setText(QStringLiteral("Export this map"));
        QAbstractButton* pdf = box.addButton(QStringLiteral("Export as PDF"), QMessageBox::AcceptRole);
        QAbstractButton* markdown =
            box.addButton(QStringLiteral("Export as Markdown"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.exec();
        if (box.clickedButton() == pdf) return MapExportFormat::pdf;
        if (box.clickedButton() == markdown) return MapExportFormat::markdown;
        return std::nullopt;
    }
};

}  // namespace

// One chooser shared by all callers, built on first use; it holds no state between calls.
MapExportChooser& MapExportChooser::system() {
    static MessageBoxExportChooser chooser;
    return chooser;
}

// A node titled "Graphs" gives "Kelvra: Graphs"; with no node the product name stands alone.
QString DetailPanelWindow::titleFor(const std::optional<NodeInfo>& node) {
    if (!node) return kProductName;
    return kProductName + QStringLiteral(": ") + QString::fromStdString(node->title);
}

// Matches a whole argument exactly, so "--ui-testing=1" does not count.
bool DetailPanelWindow::uiTestingRequested(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--ui-testing"));
}

// The services parameter is moved from in the initialiser list, so the body must read services_
// instead.
DetailPanelWindow::DetailPanelWindow(const DesignEnvironment& design, DetailPanelWindowServices services,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), design_(design), services_(std::move(services)) {
    resize(kDefaultWidth, kDefaultHeight);
    applyThemePalette(design_, this, &SVTheme::sidebarBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("undocked-detail-panel"));
    content_->setMinimumSize(kMinContentWidth, kMinContentHeight);
    auto* inner = new QVBoxLayout(content_);
    inner->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content_);

    // Heard as a window named as its title reads.
    setAccessibleRole(this, QAccessible::Window);
    const auto retitle = [this] {
        setWindowTitle(titleFor(services_.selection->node()));
        setAccessibleName(windowTitle());
    };
    // The signal only reports later changes, so the first title is set by hand.
    retitle();
    connect(services_.selection, &SelectedConcept::nodeChanged, this, retitle);
    if (services_.share)
        sharePresenter_ = new ShareImagePresenter(design_, *services_.share, this, services_.shareServices);
}

DetailPanelWindow::~DetailPanelWindow() = default;

// Every callback captures this window, so none may be called after it is destroyed.
DetailPanelActions DetailPanelWindow::panelActions() {
    DetailPanelActions actions;
    actions.onNavigate = [this](const Uuid& id) { navigate(id); };
    actions.onShowHistory = [this] { showHistory(); };
    actions.onExport = [this] { chooseExport(); };
    actions.onShareImage = [this] {
        if (services_.share) services_.share->prepareShareImage();
    };
    return actions;
}

// The callbacks hold both models by reference, so the models must outlive them.
VersionHistoryActions DetailPanelWindow::versionActions(ConceptNotesModel& notes,
                                                        SelectedConcept& selection) {
    VersionHistoryActions actions;
    actions.setPinned = [&notes](const NodeVersionInfo& version, bool pinned) {
        notes.setVersionPinned(version, pinned);
    };
    actions.restore = [&notes, &selection](const NodeVersionInfo& version, std::function<void()> finished) {
        if (!selection.nodeId()) {
            // Nothing to restore onto.
            if (finished) finished();
            return;
        }
        // Serves as the context of the three connections below, so deleting it drops them all
        // together. As a child of notes it also goes when notes does, if no signal ever arrives.
        auto* watch = new QObject(&notes);
        // Each connect copies this lambda, so the done flag is shared through a pointer. Deletion
        // of watch waits for the event loop, and until then a second signal, say nodeChanged right
        // after versionsChanged, finds the flag set and does not call finished again.
        auto once = [watch, finished = std::move(finished), done = std::make_shared<bool>(false)] {
            if (*done) return;
            *done = true;
            watch->deleteLater();
            if (finished) finished();
        };
        QObject::connect(&notes, &ConceptNotesModel::versionsChanged, watch, once);
        QObject::connect(&selection, &SelectedConcept::contentChanged, watch, once);
        QObject::connect(&selection, &SelectedConcept::nodeChanged, watch, once);
        // Comes after the connections so that a signal emitted during the call itself is still
        // heard.
        notes.restoreVersion(version);
    };
    return actions;
}

// Takes over the new panel and deletes the old one; null just empties the window. The early return
// matters, since passing the current panel again would otherwise delete it and then add a dangling
// pointer to the layout.
void DetailPanelWindow::setPanel(QWidget* panel) {
    if (panel_ == panel) return;
    delete panel_;
    panel_ = panel;
    if (panel_) content_->layout()->addWidget(panel_);
}

void DetailPanelWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events recur each time the window is shown again, and the flag keeps attach from
    // connecting its activation handler twice.
    if (!attached_) {
        attached_ = true;
        attach();
    }
}

void DetailPanelWindow::attach() {
    if (objectName().isEmpty()) setObjectName(QStringLiteral("detail-panel"));
    if (services_.uiTesting && !services_.selection->node()) {
        // Test runs start without a concept: the window goes away again once shown.
        QTimer::singleShot(0, this, [this] { hide(); });
        return;
    }
    raise();
    followsActivation_ = true;
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) raise();
    });
}

void DetailPanelWindow::navigate(const Uuid& id) {
    if (services_.selectNode) services_.selectNode(id);
}

void DetailPanelWindow::showHistory() {
    // A repeated request brings the existing history panel forward instead of opening a second
    // one.
    if (history_) {
        history_->raise();
        return;
    }
    history_ =
        new VersionHistoryPanel(design_, *services_.selection, *services_.notes, services_.history, this);
    history_->setAttribute(Qt::WA_DeleteOnClose);
    history_->open();
}

void DetailPanelWindow::chooseExport() {
    MapExportChooser& chooser =
        services_.exportChooser ? *services_.exportChooser : MapExportChooser::system();
    if (const auto format = chooser.choose(this)) exportActiveMap(*format);
}

void DetailPanelWindow::exportActiveMap(MapExportFormat format) {
    const std::optional<Uuid> board = services_.activeBoard ? services_.activeBoard() : std::nullopt;
    if (!board || !services_.exports) return;
    // May be empty when no concept is selected; the export still goes ahead and is passed the
    // empty value.
    const std::optional<Uuid> from = services_.selection->nodeId();
    if (format == MapExportFormat::pdf) {
        services_.exports->exportMapPDF(*board, from);
    } else {
        services_.exports->exportMapMarkdown(*board, from);
    }
}

}  // namespace kelvra
