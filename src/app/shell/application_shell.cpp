#include "app/shell/application_shell.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/menu_commands.h"
#include "app/shell/single_windows.h"
#include "app/shell/update_controller.h"
#include "domain/media/openai_media_models.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/logged_events_view_model.h"
#include "presentation/viewmodels/shell/appearance_resolver.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/shell/system_appearance.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "presentation/views/analytics/logged_events_view.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/canvas_surface_binding.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/diagnostics/diagnostics_view.h"
#include "presentation/views/components/toast_panel_controller.h"
#include "presentation/views/settings/settings_view.h"
#include "presentation/views/shell/appearance_binding.h"
#include "presentation/views/workspace/workspace_tab_bar.h"

namespace kelvra {

namespace {

constexpr QSize kMainDefaultSize{1280, 800};
constexpr QSize kMainMinimumSize{900, 600};

}  // namespace

ApplicationShell::ApplicationShell(DIContainer& container, LaunchOptions options, QObject* parent)
    : QObject(parent),
      container_(container),
      options_(options),
      design_(std::make_unique<DesignEnvironment>()),
      systemAppearance_(std::make_unique<PortalSystemAppearance>()),
      appearance_(std::make_unique<AppearanceResolver>(*container.settingsManager, *systemAppearance_)),
      windows_(std::make_unique<SingleWindows>()) {
    bindAppearance(*design_, *appearance_);
    for (auto& kind : SingleWindows::standardKinds()) windows_->add(std::move(kind));
    windows_->setContent("diagnostics", [this] {
        return new DiagnosticsView(*design_, *container_.diagnosticsViewModel, FileDialogs::system(),
                                   Confirmations::system());
    });
    windows_->setContent("logged-events", [this] {
        // The model lives as long as its window.
        auto* model = new LoggedEventsViewModel(container_.analyticsService);
        auto* view = new LoggedEventsView(*design_, *model, FileDialogs::system(), Confirmations::system());
        model->setParent(view);
        return view;
    });
}

ApplicationShell::~ApplicationShell() {
    toastPanel_.reset();
    delete settings_.data();
    delete main_.data();
}

QWidget* ApplicationShell::openSettings() {
    if (!settings_) {
        SettingsWindowServices services;
        services.router = container_.settingsRouter.get();
        services.settings = container_.settingsManager.get();
        services.providers = container_.aiProviderManager.get();
        services.videoModels = openai_media::videoModels();
        services.speechModels = openai_media::speechModels();
        services.pool = container_.environment().pool;
        auto* view = new SettingsView(*design_, std::move(services));
        view->setWindowFlag(Qt::Window, true);
        view->setAttribute(Qt::WA_DeleteOnClose, true);
        view->setObjectName(QStringLiteral("settings-window"));
        view->setWindowTitle(QStringLiteral("Settings"));
        settings_ = view;
    }
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return settings_;
}

QMainWindow* ApplicationShell::showMainWindow() {
    if (!main_) main_ = makeMainWindow();
    main_->show();
    main_->raise();
    main_->activateWindow();
    // The appearance action: the toast panel and the update controller are made once.
    if (!toastPanel_) {
        toastPanel_ = std::make_unique<ToastPanelController>(*design_, *container_.toastCenter);
        toastPanel_->show();
    }
    if (!updates_) updates_ = std::make_unique<UpdateController>();
    // The start-up task runs each time the main window is shown.
    startup_ = std::make_unique<StartupTask>(container_, options_);
    startup_->start([this] { emit startupFinished(); });
    return main_;
}

QMainWindow* ApplicationShell::makeMainWindow() {
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("main-window"));
    window->setWindowTitle(QStringLiteral("Kelvra"));
    window->setMinimumSize(kMainMinimumSize);
    window->resize(kMainDefaultSize);
    window->setCentralWidget(makeMainContent(window));

    if (!updates_) updates_ = std::make_unique<UpdateController>();
    MenuContext menu{.workspace = *container_.workspaceManager,
                     .graph = *container_.graphViewModel,
                     .sidebar = *container_.sidebarViewModel,
                     .windows = *windows_,
                     .updates = updates_.get(),
                     .checkForUpdates = {},
                     .openSettings = [this] { openSettings(); },
                     .deleteNode = {},
                     .duplicateNode = {},
                     .exportWorkspace = {},
                     .importWorkspace = {},
                     .importBoard = {},
                     .showMyCourses = {},
                     .quit = [] { QApplication::quit(); },
                     .dialogParent = window};
    installMenuCommands(*window->menuBar(), std::move(menu));
    return window;
}

QWidget* ApplicationShell::makeMainContent(QWidget* parent) {
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new WorkspaceTabBar(*design_, *container_.workspaceManager, *container_.workspaceTabModel));
    auto* host = new CanvasScrollHost(*design_);
    auto* edges = new EdgeLayerView(*design_, host->contentLayer());
    bindCanvasSurface(*container_.graphViewModel, CanvasSurface{host, edges, nullptr});
    column->addWidget(host, 1);

    // The canvas shows the active board.
    auto& workspace = *container_.workspaceManager;
    auto& graph = *container_.graphViewModel;
    auto& tabs = *container_.workspaceTabModel;
    QObject::connect(&workspace, &WorkspaceManager::activeBoardIdChanged, content, [&workspace, &graph] {
        if (auto id = workspace.activeBoardId(); id && graph.activeBoardId() != id) graph.loadBoard(*id);
    });
    QObject::connect(&workspace, &WorkspaceManager::openBoardIdsChanged, content,
                     [&workspace, &tabs] { tabs.loadTitles(workspace.openBoardIds()); });
    return content;
}

}  // namespace kelvra
