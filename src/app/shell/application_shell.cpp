/*
 * Builds the application's windows over the container's shared models and joins them to theme,
 * undo, alerts, menus and quitting. The constructor connects model signals and registers factories
 * for the secondary windows, but makes no window. showMainWindow() starts a StartupTask and,
 * without a main window, builds one: makeMainContent() creates the window's models and gives
 * ContentView functions that make the hosted views. Many of these objects hold references to
 * design_, confirmations_ or the container's models, so the destructor deletes the windows before
 * the members go. Closing the main window and the menu's Quit both lead to quit().
 */
#include "app/shell/application_shell.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QUndoGroup>
#include <QUndoStack>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "app/container/di_container.h"
#include "app/container/startup_task.h"
#include "app/shell/menu_commands.h"
#include "app/shell/text_field_undo_keys.h"
#include "app/shell/update_controller.h"
#include "domain/media/openai_media_models.h"
#include "domain/repositories/app_settings_storage.h"
#include "domain/repositories/expert_review_api.h"
#include "domain/repositories/profile_summaries.h"
#include "domain/repositories/url_opener.h"
#include "domain/utilities/help_content.h"
#include "presentation/design/alert.h"
#include "presentation/design/application_look.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/window_room.h"
#include "presentation/viewmodels/accounts/account_service.h"
#include "presentation/viewmodels/accounts/auth_manager.h"
#include "presentation/viewmodels/accounts/privacy_settings_view_model.h"
#include "presentation/viewmodels/accounts/profile_view_model.h"
#include "presentation/viewmodels/accounts/user_menu_model.h"
#include "presentation/viewmodels/backups/backups_view_model.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/community/community_post_directory.h"
#include "presentation/viewmodels/community/notification_manager.h"
#include "presentation/viewmodels/community/post_detail_model.h"
#include "presentation/viewmodels/components/toast_center.h"
#include "presentation/viewmodels/diagnostics_view_model.h"
#include "presentation/viewmodels/export/export_view_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/logged_events_view_model.h"
#include "presentation/viewmodels/main_window/account_sheets_model.h"
#include "presentation/viewmodels/main_window/board_navigator.h"
#include "presentation/viewmodels/main_window/export_status_model.h"
#include "presentation/viewmodels/main_window/in_app_notifications.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/main_window/main_window_model.h"
#include "presentation/viewmodels/main_window/navigation_history.h"
#include "presentation/viewmodels/main_window/notification_polling.h"
#include "presentation/viewmodels/main_window/post_directory.h"
#include "presentation/viewmodels/main_window/undo_toast_model.h"
#include "presentation/viewmodels/market/creator_profile_handle.h"
#include "presentation/viewmodels/market/creator_profile_view_model.h"
#include "presentation/viewmodels/market/my_courses_view_model.h"
#include "presentation/viewmodels/market/owned_course_import_model.h"
#include "presentation/viewmodels/media/video_compose_opener.h"
#include "presentation/viewmodels/node_detail/concept_chat_model.h"
#include "presentation/viewmodels/node_detail/concept_edits_model.h"
#include "presentation/viewmodels/node_detail/concept_generation_model.h"
#include "presentation/viewmodels/node_detail/concept_loader.h"
#include "presentation/viewmodels/node_detail/concept_media_model.h"
#include "presentation/viewmodels/node_detail/concept_notes_model.h"
#include "presentation/viewmodels/node_detail/concept_quiz_model.h"
#include "presentation/viewmodels/publishing/course_publishing_model.h"
#include "presentation/viewmodels/reviews/request_review_model.h"
#include "presentation/viewmodels/reviews/reviewer_settings_view_model.h"
#include "presentation/viewmodels/settings/general_settings_model.h"
#include "presentation/viewmodels/settings/provider_key_notice.h"
#include "presentation/viewmodels/share/share_image_model.h"
#include "presentation/viewmodels/shell/appearance_resolver.h"
#include "presentation/viewmodels/shell/application_events.h"
#include "presentation/viewmodels/shell/lock_manager.h"
#include "presentation/viewmodels/shell/settings_manager.h"
#include "presentation/viewmodels/shell/system_appearance.h"
#include "presentation/viewmodels/teach_me/teach_me_entry_model.h"
#include "presentation/viewmodels/teach_me/teach_me_models.h"
#include "presentation/viewmodels/workspace/onboarding_view_model.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"
#include "presentation/viewmodels/workspace/workspace_tab_model.h"
#include "presentation/views/accounts/login_sheet.h"
#include "presentation/views/accounts/profile_view.h"
#include "presentation/views/accounts/registration_sheet.h"
#include "presentation/views/accounts/user_menu.h"
#include "presentation/views/analytics/logged_events_view.h"
#include "presentation/views/backups/backups_view.h"
#include "presentation/views/canvas/canvas_background_view.h"
#include "presentation/views/canvas/canvas_content.h"
#include "presentation/views/canvas/canvas_scroll_host.h"
#include "presentation/views/canvas/canvas_surface_binding.h"
#include "presentation/views/canvas/edge_layer_view.h"
#include "presentation/views/canvas/minimap_view.h"
#include "presentation/views/community/my_posts_view.h"
#include "presentation/views/community/notification_bell.h"
#include "presentation/views/community/post_detail_view.h"
#include "presentation/views/components/toast_panel_controller.h"
#include "presentation/views/concept/concept_tab.h"
#include "presentation/views/concept/concept_tab_services.h"
#include "presentation/views/concept/reader_concept_speech.h"
#include "presentation/views/detail/detail_panel.h"
#include "presentation/views/detail_window/detail_panel_window.h"
#include "presentation/views/diagnostics/diagnostics_view.h"
#include "presentation/views/help/help_view.h"
#include "presentation/views/library/sidebar_view.h"
#include "presentation/views/main_window/content_view.h"
#include "presentation/views/main_window/guided_tooltip_view.h"
#include "presentation/views/main_window/hosted_views.h"
#include "presentation/views/main_window/library_set_aside_banner.h"
#include "presentation/views/main_window/provider_key_banner.h"
#include "presentation/views/main_window/single_windows.h"
#include "presentation/views/market/creator_profile_view.h"
#include "presentation/views/market/my_courses_view.h"
#include "presentation/views/media/video_compose_presenter.h"
#include "presentation/views/media/video_compose_sheet.h"
#include "presentation/views/new_board/new_board_compose_view.h"
#include "presentation/views/palette/board_config_palette_fallback.h"
#include "presentation/views/publishing/publish_to_market_sheet.h"
#include "presentation/views/reviews/request_review_sheet.h"
#include "presentation/views/reviews/reviewer_inbox_view.h"
#include "presentation/views/settings/cost_settings_view.h"
#include "presentation/views/settings/general_settings_view.h"
#include "presentation/views/settings/graph_settings_view.h"
#include "presentation/views/settings/performance_settings_view.h"
#include "presentation/views/settings/privacy_settings_view.h"
#include "presentation/views/settings/reviewer_settings_view.h"
#include "presentation/views/settings/settings_view.h"
#include "presentation/views/settings/shortcuts_settings_view.h"
#include "presentation/views/share/share_card_renderer.h"
#include "presentation/views/shell/appearance_binding.h"
#include "presentation/views/shell/memory_indicator.h"
#include "presentation/views/shell/memory_indicator_popover.h"
#include "presentation/views/teach_me/teach_me_sheet.h"
#include "presentation/views/voice/voice_input_button.h"
#include "presentation/views/workspace/workspace_tab_bar.h"
#include "shared/task.h"

namespace kelvra {

namespace {

// The size a new main window asks for; makeMainWindow() cuts it down where the primary screen has
// less room.
constexpr QSize kMainDefaultSize{1280, 800};

// The addresses the help texts name, from the configured website.
HelpAddresses helpAddresses(const std::string& websiteBase) {
    // The base must carry its scheme: without one QUrl reads the name as a path and host() is
    // empty, which would leave the addresses derived below without a host.
    const QUrl site(QString::fromStdString(websiteBase));
    const QString host = site.host();
    // QUrl::port() is -1 when the address names no port, so a plain site gives just its host,
    // while one with port 8080 gives the host followed by ":8080".
    const QString typed = site.port() > 0 ? host + QLatin1Char(':') + QString::number(site.port()) : host;
    // The mail address takes the bare host, since a port has no place in one. The tool server's
    // address takes scheme, host and port, because a client has to connect to exactly that place.
    return HelpAddresses{
        .websiteHost = typed.toStdString(),
        .supportAddress = "support@" + host.toStdString(),
        .toolServerAddress = (site.scheme() + QStringLiteral("://") + typed).toStdString() + "/mcp",
        .assistantDomain = "claude.ai"};
}

// The account menu's consultant check, over the backend's review endpoints.
UserMenuModel::ReviewerQueries reviewerQueries(const std::shared_ptr<ExpertReviewAPI>& reviews) {
    // Both queries capture the API pointer by value, so they share its ownership and can still run
    // on a worker after the menu that asked has gone. A backend answer without a profile reads as
    // "not a reviewer"; an exception is not caught here and goes on to whoever runs the query.
    return {.hasReviewerProfile =
                [reviews](std::stop_token stop) { return reviews->fetchMyReviewerProfile(stop).has_value(); },
            .inboxTotals =
                [reviews](const std::vector<std::string>& statuses, std::stop_token stop) {
                    return reviews->fetchReviewInboxTotals(statuses, stop);
                }};
}

}  // namespace

// C++ initialises members in the order the header declares them, whatever the order of this list.
// appearance_ is built from systemAppearance_, and confirmations_ from design_, so
// systemAppearance_ and design_ have to be declared first.
ApplicationShell::ApplicationShell(DIContainer& container, LaunchOptions options, QObject* parent)
    : QObject(parent),
      container_(container),
      options_(options),
      design_(std::make_unique<DesignEnvironment>()),
      systemAppearance_(std::make_unique<PortalSystemAppearance>()),
      appearance_(
          std::make_unique<AppearanceResolver>(*container.settings.settingsManager, *systemAppearance_)),
      windows_(std::make_unique<SingleWindows>()),
      confirmations_(std::make_unique<AlertConfirmations>(*design_)),
      undoGroup_(new QUndoGroup(this)),
      particles_(new ParticleSettings(this)) {
    const auto particles = [this] {
        const AppSettings& settings = container_.settings.settingsManager->settings();
        particles_->set(settings.particlesEnabled, settings.reduceAnimations);
    };
    // Called once by hand because settingsChanged reports only later changes. The canvas
    // background follows particles_, and without this call it would start from values that do not
    // come from the settings.
    particles();
    connect(container_.settings.settingsManager.get(), &SettingsManager::settingsChanged, particles_,
            particles);
    // The Edit menu's Undo and Redo act on the stack of the window in front.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        // activeUndoStack() is null when the application loses the focus, or when the window in
        // front has no stack and does not take the menu commands. Returning then leaves the last
        // stack active, so Undo and Redo do not go dead just because the user looked at another
        // program.
        QUndoStack* stack = activeUndoStack();
        if (!stack) return;
        // The group passes on the state of a stack only when the stack belongs to it, so a
        // window's stack joins the first time that window comes to the front. Nothing has to take
        // it out again: a QUndoStack leaves its group when it is destroyed.
        if (!undoGroup_->stacks().contains(stack)) undoGroup_->addStack(stack);
        undoGroup_->setActiveStack(stack);
    });
    // An undo that would remove boards changed since their import or restore asks first, over the
    // window in front.
    const auto askBeforeUndo = [this](const UndoImportQuestion& question) {
        // activeWindow() is null while another program is in front. The main window then carries
        // the question, and if that is gone too the dialog simply has no parent.
        QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : main_.data();
        const ConfirmationAnswer answer = confirmations_->confirmOrAlternative(
            parent,
            ConfirmationRequest{.title = QString::fromStdString(question.title),
                                .message = QString::fromStdString(question.message),
                                .confirmText = QString::fromStdString(question.removeAll),
                                .cancelText = QString::fromStdString(question.cancel),
                                .destructive = true,
                                .confirmIsDefault = false},
            QString::fromStdString(question.keepChanged));
        // There is no default label, so a compiler with switch warnings on points here when an
        // answer is added. An answer that is not mapped falls through to cancel, the choice that
        // leaves the import or restore as it is.
        switch (answer) {
            case ConfirmationAnswer::confirmed:
                return UndoImportChoice::removeAll;
            case ConfirmationAnswer::alternative:
                return UndoImportChoice::keepChanged;
            case ConfirmationAnswer::cancelled:
                break;
        }
        return UndoImportChoice::cancel;
    };
    // Imports and restores are undone under the same question. The answer is the callback's return
    // value, so the undo waits inside the call until the user has chosen.
    container_.exports.exportViewModel->setAskBeforeUndo(askBeforeUndo);
    container_.exports.backupsViewModel->setAskBeforeUndo(askBeforeUndo);
    // A note that could not be saved for a concept no longer on show says so.
    connect(container_.selectedConcept.notesModel.get(), &ConceptNotesModel::noteNotSaved, this,
            [this](const QString& message) { container_.diagnostics.toastCenter->announce(message); });
    // A refused deletion is said over the window where it was asked: the one in front when the
    // command was given (the canvas's, the concept's, or another window's key).
    connect(container_.selectedConcept.editsModel.get(), &ConceptEditsModel::deletionAsked, this,
            [this](const Uuid& nodeId) { deletionAskers_[nodeId] = QApplication::activeWindow(); });
    // deletionAsked records the window, a refusal uses the record and removes it, and
    // deletionEnded removes what is left, so the map does not grow with the number of deletions.
    // The refusal has to be reported before the end: afterwards the record is gone and the alert
    // falls back to the main window.
    connect(container_.selectedConcept.editsModel.get(), &ConceptEditsModel::deletionRefused, this,
            &ApplicationShell::showDeletionRefusal);
    connect(container_.selectedConcept.editsModel.get(), &ConceptEditsModel::deletionEnded, this,
            [this](const Uuid& nodeId) { deletionAskers_.erase(nodeId); });
    // An undo of a deletion that put nothing back is said over the window where Undo was pressed.
    connect(container_.selectedConcept.editsModel.get(), &ConceptEditsModel::deletionUndoFailed, this,
            [this](const Uuid&, const QString& message) {
                // undoAsker_ is set in makeUndoToast(), just before the undo is run. It is a
                // guarded pointer, so a window closed in the meantime reads as null here and
                // showAlertOver() turns to the main window.
                showAlertOver(undoAsker_.data(), QStringLiteral("undo-delete-failed-alert"),
                              QStringLiteral("Concept not brought back"), message);
            });
    // A refused board deletion is said over the main window, whose library asked for it.
    connect(container_.workspace.sidebarViewModel.get(), &SidebarViewModel::boardDeletionRefused, this,
            [this](const Uuid&, const QString& message) {
                // Needs no record of who asked, unlike the deletion of a concept or the making of
                // a board: there is one library, and it sits in the main window.
                showAlertOver(main_.data(), QStringLiteral("board-delete-refused-alert"),
                              QStringLiteral("Board not deleted"), message);
            });
    // A new board the store refused (New Board, Ctrl+N, the tab strip's +) is said over the window
    // where it was asked: the one in front when the command was given (Ctrl+N works in every
    // window), whichever window is in front by the time the refusal comes.
    WorkspaceManager* workspace = container_.workspace.manager.get();
    connect(workspace, &WorkspaceManager::newBoardAsked, this,
            [this](const Uuid& id) { newBoardAskers_[id] = QApplication::activeWindow(); });
    connect(workspace, &WorkspaceManager::boardNotCreated, this,
            [this](const Uuid& id, const QString& message) {
                const auto found = newBoardAskers_.find(id);
                // No record under this id gives null, which showAlertOver() takes as "use the main
                // window". The record is read but not erased here; newBoardEnded does that, for a
                // refused board as for any other it reports.
                showAlertOver(found == newBoardAskers_.end() ? nullptr : found->second.data(),
                              QStringLiteral("board-create-refused-alert"),
                              QStringLiteral("Board not created"), message);
            });
    connect(workspace, &WorkspaceManager::newBoardEnded, this,
            [this](const Uuid& id) { newBoardAskers_.erase(id); });
    // A command's result shows as a toast.
    connect(container_.exports.exportViewModel.get(), &ExportViewModel::succeeded, this,
            [this](const QString& summary) { container_.diagnostics.toastCenter->announce(summary); });
    // The design is bound to the chosen appearance and to the desktop's accessibility settings
    // before any window exists, so the windows made later are built with a design that is already
    // up to date.
    bindAppearance(*design_, *appearance_);
    bindDesktopAccessibility(*design_, *systemAppearance_);
    // The application's palette becomes the theme's: the desktop's as read so far stays the
    // fallback of the "system" appearance.
    systemAppearance_->stopFollowingApplicationPalette();
    // Has to come after the line above. The palette set from here on is the theme's own, and a
    // system appearance still listening would read it back as the desktop's.
    followDesignInApplication(*design_);
    // The list returned by standardKinds() lives until the loop ends, so its elements can be moved
    // out instead of copied. The kinds are added before the factories below are registered.
    for (auto& kind : SingleWindows::standardKinds()) windows_->add(std::move(kind));
    // The anchor is a function because there is no main window yet at this point, and because a
    // later one may take its place; main_ is looked up when a window is to be placed.
    windows_->setAnchor([this] { return main_.data(); });
    windows_->setPrepare([this](QWidget& window) { shareApplicationKeys(window); });
    // A text field with nothing of its own to undo leaves Ctrl+Z and Ctrl+Shift+Z to the
    // application's Undo and Redo.
    qApp->installEventFilter(new TextFieldUndoKeys(this));
    // The names are a contract with the callers of windows_->open(): makeUserMenu() opens
    // "reviewer-inbox" and makeMyCourses() opens "creator-profile" by the same text, so a name
    // changed here has to be changed there. The factories read container_ when they run, not now.
    windows_->registerWindow("diagnostics", [this] {
        return new DiagnosticsView(*design_, *container_.diagnostics.diagnosticsViewModel,
                                   FileDialogs::system(), *confirmations_);
    });
    // The topics are put together when the factory runs, with the addresses taken from the
    // configured website, so the help names the server this run really uses.
    windows_->registerWindow("help", [this] {
        return new HelpView(*design_, HelpContent::topics(helpAddresses(container_.backend.websiteBase)));
    });
    windows_->registerWindow("detail-panel", [this] { return makeDetailPanel(); });
    windows_->registerWindow("backups", [this] {
        return new BackupsView(*design_, *container_.exports.backupsViewModel, *confirmations_,
                               container_.backend.urlOpener);
    });
    windows_->registerWindow("profile", [this] {
        // The model lives as long as its window.
        auto* model = new ProfileViewModel(
            ProfileViewModel::Dependencies{.profiles = *container_.accounts.profileManager,
                                           .accounts = *container_.accounts.authManager,
                                           .accountAPI = container_.backend.accountAPI,
                                           .pool = container_.environment().pool});
        auto* view = new ProfileView(*design_, *model, *confirmations_);
        // The view takes the model by reference, so the model has to exist first and gets its
        // parent afterwards. From here on deleting the view deletes the model, and since children
        // go in the base class's destructor, the model is still there while ProfileView's own
        // destructor runs.
        model->setParent(view);
        return view;
    });
    windows_->registerWindow("reviewer-inbox", [this] {
        const auto& env = container_.environment();
        // The view is given a function in place of finished models and so can decide itself when
        // to make them.
        auto makeModels = [this] {
            // The environment is asked for again, because this function may run after the factory
            // around it has returned and its local names are gone.
            const auto& e = container_.environment();
            // The inbox follows the sessions: what one account was sent never stays for the next.
            auto models = ReviewerInboxModels::make(container_.backend.expertReviewAPI, *e.timers, e.pool,
                                                    container_.accounts.authManager.get());
            // The account menu's count of pending reviews follows each full reload of the inbox.
            ReviewerInboxListModel* list = models.list.get();
            // The list is sender and context at once, so the connection and the plain pointer in
            // it end together with the list. Returning `models` moves the ownership but not the
            // object, so the address stays right.
            QObject::connect(list, &ReviewerInboxListModel::inboxLoaded, list, [this, list] {
                // The account menu may not have been made, or may have gone, so it is looked up at
                // each signal. A reload that failed is not passed on: its count would replace the
                // last good one with a number the server never gave.
                if (userMenu_ && !list->refreshError()) userMenu_->inboxCounted(list->openCount());
            });
            return models;
        };
        return new ReviewerInboxView(
            *design_, ReviewerInboxView::Services{.makeModels = std::move(makeModels),
                                                  .opener = container_.backend.urlOpener,
                                                  .websiteBase = container_.backend.websiteBase,
                                                  .applicationEvents = env.applicationEvents.get(),
                                                  .logIn = [this] {
                                                      // The log-in sheet is the main window's.
                                                      container_.workspace.mainRouter->setRequiresLogin(true);
                                                      // The router is told even without a main window;
                                                      // only the raising needs one. raise() changes the
                                                      // stacking order and activateWindow() asks for the
                                                      // keyboard, so both are called.
                                                      if (main_) {
                                                          main_->raise();
                                                          main_->activateWindow();
                                                      }
                                                  }});
    });
    // The factory takes no author. The caller sets the shared creatorProfileHandle first and then
    // opens this window, and the model is built over that same object.
    windows_->registerWindow("creator-profile", [this] {
        // The model lives as long as its window.
        auto* model = new CreatorProfileViewModel(CreatorProfileViewModel::Dependencies{
            .handle = *container_.accounts.creatorProfileHandle,
            .fetch = CreatorProfileViewModel::backendFetch(container_.backend.accountAPI),
            .pool = container_.environment().pool});
        auto* view =
            new CreatorProfileView(*design_, *model, container_.backend.urlOpener,
                                   container_.backend.browserAddressPolicy, container_.backend.websiteBase);
        model->setParent(view);
        return view;
    });
    windows_->registerWindow("logged-events", [this] {
        // The model lives as long as its window.
        auto* model = new LoggedEventsViewModel(container_.diagnostics.analyticsService);
        auto* view = new LoggedEventsView(*design_, *model, FileDialogs::system(), *confirmations_);
        // The same hand-over as for the profile window: the model goes when the view goes, while
        // the analytics service it reads is shared and stays.
        model->setParent(view);
        return view;
    });
}

// main() calls this after the application object is made and before the run begins. Qt builds the
// application's own standard folders from the application name, so a changed name would also move
// whatever is kept in such folders.
void ApplicationShell::setApplicationIdentity() {
    QApplication::setApplicationName(QStringLiteral("Kelvra"));
    // The desktop entry's name: compositors match the windows to it.
    QApplication::setDesktopFileName(QStringLiteral("kelvra"));
}

void ApplicationShell::setApplicationIcon() {
    // Runs after the first board paint of each start, so it can be called several times in one
    // run. An icon already set ends it before the costly theme lookup.
    if (!QApplication::windowIcon().isNull()) return;
    // The second icon, from the program's own resources, is used when the desktop's theme has no
    // entry of that name, as when the program runs without being installed.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("kelvra"), QIcon(QStringLiteral(":/identity/kelvra.svg"))));
}

ApplicationShell::~ApplicationShell() {
    // The windows going from here on move the keyboard, which must not reach a shell that is
    // ending (its members go one by one).
    disconnect(qApp, nullptr, this, nullptr);
    // The members are destroyed after this body, so whatever was given *design_ or *confirmations_
    // has to go here, while both still exist. The toast panel, shown inside the main window, goes
    // before the window that carries it.
    toastPanel_.reset();
    // Deleting null does nothing, so a settings window the user has closed already needs no test.
    // One still open fires its destroyed signal now, which has keyNotice_ look again; the main
    // window, which holds that notice, must therefore be deleted later.
    delete settings_.data();
    // The window is no longer a main window while its base classes end: nothing may look at it
    // through the filter then.
    if (main_) main_->removeEventFilter(this);
    // Deletes the content and the models that have the window as their parent. Among them the
    // navigator refers to *posts_ and the window model to *windows_, so this has to come before
    // those members end.
    delete main_.data();
}

// Finds the stack that is a direct child of the window `window` belongs to, which is how
// makeMainWindow() attaches its own. The null name matches a stack of any name. Only direct
// children count, so that a stack kept by some inner widget, a text editor say, is not taken for
// the window's. A null widget gives null.
QUndoStack* ApplicationShell::undoStackOf(QWidget* window) {
    if (!window) return nullptr;
    return window->window()->findChild<QUndoStack*>(QString(), Qt::FindDirectChildrenOnly);
}

// Chooses in three steps: the stack of the window in front, then the main window's if the window
// in front takes the menu commands, then none. A dialog that does not share those commands
// therefore cannot undo something in the main window behind it. The menu's import actions pass the
// result on as it is, null included.
QUndoStack* ApplicationShell::activeUndoStack() const {
    QWidget* active = QApplication::activeWindow();
    if (QUndoStack* own = undoStackOf(active)) return own;
    if (active && takesMenuCommands(*active)) return undoStackOf(main_.data());
    return nullptr;
}

QWidget* ApplicationShell::makeGeneralSettingsPage() {
    auto* model = new GeneralSettingsModel({.settings = container_.settings.settingsManager.get(),
                                            .skillsLocation = container_.ai.skillsLocation,
                                            .skillLibrary = container_.ai.skillLibrary,
                                            .analytics = container_.diagnostics.analyticsService,
                                            .resetAllData =
                                                [this] {
                                                    // The data is erased first and the quit only queued,
                                                    // so the page's handler returns to the event loop
                                                    // before the application ends. The queued call goes
                                                    // straight to QCoreApplication::quit, not through
                                                    // the shell's quit() and its quitAction_.
                                                    container_.eraseLocalData();
                                                    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit,
                                                                              Qt::QueuedConnection);
                                                },
                                            .pool = container_.environment().pool});
    auto* view = new GeneralSettingsView(*design_, *model, FileDialogs::system(), *confirmations_);
    model->setParent(view);
    return view;
}

// Keeps at most one settings window. settings_ clears itself when the window deletes itself on
// closing, so the next call builds a new one with new pages, while a call with the window still
// open just brings it to the front.
QWidget* ApplicationShell::openSettings() {
    if (!settings_) {
        SettingsWindowServices services;
        services.router = container_.settings.settingsRouter.get();
        services.settings = container_.settings.settingsManager.get();
        services.providers = container_.windowPorts.providerChoice.get();
        // The video and speech models come from a list built into the program, so they are there
        // at once, without asking a server or needing a key.
        services.videoModels = openai_media::videoModels();
        services.speechModels = openai_media::speechModels();
        services.pool = container_.environment().pool;
        auto* view = new SettingsView(*design_, std::move(services));
        // The view starts with pages of its own, and those that need more than the settings
        // services are replaced here. A tab not named in these calls, such as the AI Provider tab,
        // keeps what the view put there.
        view->replacePage(SettingsTab::general, makeGeneralSettingsPage());
        view->replacePage(SettingsTab::graph,
                          new GraphSettingsView(*design_, *container_.settings.settingsManager));
        view->replacePage(SettingsTab::performance,
                          new PerformanceSettingsView(*design_, *container_.settings.settingsManager));
        view->replacePage(SettingsTab::shortcuts, new ShortcutsSettingsView(*design_));
        view->replacePage(SettingsTab::cost,
                          new CostSettingsView(*design_, *container_.settings.settingsManager,
                                               container_.ai.tokenTracker, container_.environment().pool));
        {
            auto* model = new ReviewerSettingsViewModel(
                ReviewerSettingsViewModel::Dependencies{.accounts = *container_.accounts.authManager,
                                                        .reviews = container_.backend.expertReviewAPI,
                                                        .websiteBase = container_.backend.websiteBase,
                                                        .pool = container_.environment().pool});
            auto* page = new ReviewerSettingsView(*design_, *model, container_.backend.urlOpener);
            // Ties the model to its page, and the page goes with the settings window. Closing the
            // settings thus ends the model, and opening them again starts from the backend's
            // answer and not from an old copy.
            model->setParent(page);
            view->replacePage(SettingsTab::reviewer, page);
        }
        {
            auto* model = new PrivacySettingsViewModel(
                PrivacySettingsViewModel::Dependencies{.accounts = *container_.accounts.authManager,
                                                       .accountAPI = container_.backend.accountAPI,
                                                       .log = container_.windowPorts.log,
                                                       .websiteBase = container_.backend.websiteBase,
                                                       .today = {},
                                                       .pool = container_.environment().pool});
            // The confirmations are passed as a plain pointer to the shell's own object, which the
            // page must not outlive; the destructor sees to that by deleting the settings window
            // itself.
            auto* page =
                new PrivacySettingsView(*design_, *model,
                                        PrivacySettingsView::Services{.opener = container_.backend.urlOpener,
                                                                      .dialogs = &FileDialogs::system(),
                                                                      .confirmations = confirmations_.get(),
                                                                      .downloadFolder = {}});
            model->setParent(page);
            view->replacePage(SettingsTab::privacy, page);
        }
        view->setWindowFlag(Qt::Window, true);
        // Closing has to delete the window, not just hide it: that clears settings_ for the next
        // openSettings(), and it fires the destroyed signal the provider key notice waits for.
        view->setAttribute(Qt::WA_DeleteOnClose, true);
        view->setObjectName(QStringLiteral("settings-window"));
        view->setWindowTitle(QStringLiteral("Settings"));
        settings_ = view;
        shareApplicationKeys(*view);
        SingleWindows::placeOver(view, main_.data());
        // The signal comes however the window ends, by the user's closing it or by the shell's
        // destructor. keyNotice_ is tested because the settings can be open without the main
        // window's content.
        connect(view, &QObject::destroyed, this, [this] {
            if (keyNotice_) keyNotice_->check();
        });
    }
    // These calls serve a new window and one already open alike: show() changes nothing on a
    // visible window, and the other two bring it forward and ask for the keyboard.
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
    return settings_;
}

// Hides the windows instead of closing them. A close event on the main window would be caught by
// eventFilter(), which would queue another quit().
void ApplicationShell::quit() {
    // A generation under way ends at its next look at the stop token, which can take seconds:
    // the windows go first, and the window system hears of it before the event loop ends.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) window->hide();
    // Lets the hiding reach the window system now, since no later turn of the event loop is
    // certain. User input is held back, so that a click or key still waiting cannot start new work
    // in the middle of quitting.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // An action set from outside takes the place of the plain quit and is then responsible for
    // ending the event loop; nothing after it does so.
    if (quitAction_) {
        quitAction_();
    } else {
        QApplication::quit();
    }
}

// A later call replaces startup_, which destroys the earlier task along with its connections, and
// raises the window that is there without waiting. Only a window made in this call is held back
// until the task says it is ready.
QMainWindow* ApplicationShell::showMainWindow() {
    // The start-up task runs each time the main window is shown. A new window comes on screen once
    // the task has put the board in place; what it shows is read, and the task's first steps run,
    // while it is made.
    startup_ = std::make_unique<StartupTask>(container_, options_);
    // The icon waits for the first board on the screen: the theme lookup reads the icon themes'
    // indexes (several milliseconds), and the windows shown by then take the icon when it is set.
    connect(startup_.get(), &StartupTask::boardPainted, this, &ApplicationShell::setApplicationIcon);
    // Remembered now, because main_ is set further down and the choice between waiting and raising
    // at once still depends on what was there before.
    const bool made = !main_;
    // A window that exists already shows its board, so reading ahead is for a new one. It comes
    // before start() so that the reads are under way while the window is being built on this
    // thread.
    if (made) startup_->readAhead();
    startup_->start([this] { emit startupFinished(); });
    if (made) {
        main_ = makeMainWindow();
        // Handed over in the same call as start(), because finish() shows the window through this
        // function. Set after finish() had run, it would have to wait for the timer, kShowLimit or
        // 1000 ms, to bring the window up.
        startup_->showWindowWhenReady([this] { raiseMainWindow(); });
    } else {
        raiseMainWindow();
    }
    // The appearance action: the toast panel is made once (the update controller is made with the
    // window's menus).
    if (!toastPanel_) {
        // Inside the main window: a floating translucent panel shows as a black box where the
        // desktop has no compositor.
        toastPanel_ = std::make_unique<ToastPanelController>(*design_, *container_.diagnostics.toastCenter,
                                                             ToastPanelController::Mode::inWindowOverlay);
        // Since toastPanel_ is kept, a second call of showMainWindow() skips all this and the one
        // panel goes on showing the toasts.
        toastPanel_->show();
    }
    // Early enough, as the task looks at its window only in settle(), its last step. Without a
    // window the task would not wait for a paint and would read the dictation permissions and
    // resume the videos straight away.
    startup_->setWindow(main_);
    return main_;
}

void ApplicationShell::showDeletionRefusal(const Uuid& nodeId, const QString& message) {
    // The window that asked; with none (or a dialog that has gone by now), the main window.
    QWidget* asker = nullptr;
    // The entry was made by deletionAsked and may hold null, either because no window was in front
    // or because that window has gone. Missing and null entries both leave `asker` null.
    if (const auto found = deletionAskers_.find(nodeId); found != deletionAskers_.end()) {
        asker = found->second.data();
        // The pointer was copied out first, since erasing destroys the entry and makes `found`
        // invalid. A second refusal for the same concept would find no entry and use the main
        // window.
        deletionAskers_.erase(found);
    }
    showAlertOver(asker, QStringLiteral("delete-refused-alert"), QStringLiteral("Concept not deleted"),
                  message);
}

void ApplicationShell::showAlertOver(QWidget* asker, const QString& name, const QString& title,
                                     const QString& message) {
    // A missing, hidden or modal asker is passed over for the main window. A modal dialog may
    // close at any moment, and an alert that is its child would vanish with it before it was read.
    // With no main window either, the alert has no parent.
    QWidget* parent = asker && asker->isVisible() && !asker->isModal() ? asker : main_.data();
    ConfirmationRequest request;
    request.title = title;
    request.message = message;
    request.cancelText = QStringLiteral("OK");  // no confirming text: an alert that only tells
    auto* alert = new AlertDialog(*design_, request, parent);
    alert->setObjectName(name);
    // Nobody waits for the alert or keeps a pointer to it, so it has to free itself when it is
    // closed.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // After OK the keyboard goes back to the window the alert was over (to the control that had it
    // there), not to whichever window the desktop picks.
    if (parent) {
        // The parent is also the context object, so if it is destroyed before the alert finishes,
        // the connection goes with it and the captured pointer is not used. A parent hidden in the
        // meantime is not activated.
        connect(alert, &QDialog::finished, parent, [parent] {
            if (parent->isVisible()) parent->activateWindow();
        });
    }
    // Returns at once, unlike exec(), so the model whose signal led here carries on while the
    // alert is on the screen.
    alert->open();
}

void ApplicationShell::raiseMainWindow() {
    if (!main_) return;
    // Takes away only the minimised bit and keeps the others, so a window that was maximised
    // before it was minimised comes back maximised.
    if (main_->isMinimized()) main_->setWindowState(main_->windowState() & ~Qt::WindowMinimized);
    main_->show();
    main_->raise();
    main_->activateWindow();
}

void ApplicationShell::shareApplicationKeys(QWidget& window) {
    // The shared commands live in the main window's menu bar. While there is no main window there
    // is nothing to share, and the window given is left as it is.
    if (main_) shareMenuCommands(*main_->menuBar(), window);
}

bool ApplicationShell::eventFilter(QObject* watched, QEvent* event) {
    // The close goes through first; then the application ends as Quit ends it.
    if (event->type() == QEvent::Close && watched == main_) {
        // Queued, so that quit() runs from the event loop after the close has been dealt with.
        // Called directly it would hide windows and process events in the middle of the close
        // event. Returning the base class's answer below lets the event go on to the window.
        QMetaObject::invokeMethod(
            this, [this] { quit(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

// Builds the window without showing it; the caller decides when. The parts depend on each other in
// order: content first, then the undo stack, then the menus that use both.
QMainWindow* ApplicationShell::makeMainWindow() {
    auto* window = new QMainWindow;
    window->installEventFilter(this);
    window->setObjectName(QStringLiteral("main-window"));
    window->setWindowTitle(QStringLiteral("Kelvra"));
    // No minimum of its own: the window's layout keeps it at its content's minimum plus the menu
    // bar, and follows the content when that grows (a larger text scale).
    // The first size: the default, within the screen's free room (a laptop's 768 lines, a panel).
    const QScreen* screen = QGuiApplication::primaryScreen();
    // boundedTo() takes the smaller value for width and height separately: with room for 1366 by
    // 700, the default 1280 by 800 becomes 1280 by 700. Without a screen to ask, the default is
    // used as it is.
    window->resize(screen ? kMainDefaultSize.boundedTo(windowRoom(*screen, *window)) : kMainDefaultSize);
    // Has to come before the menus: makeMainContent() sets undoToast_ and exportStatus_, and the
    // menu context below takes undoToast_'s value at that moment. Made later, the toast would not
    // be known to the menus.
    window->setCentralWidget(makeMainContent(window));
    // The window's own undo steps (an import); the Edit menu follows the active window's stack.
    auto* stack = new QUndoStack(window);
    undoGroup_->addStack(stack);
    // Made active by hand, because the focus handler in the constructor acts only when the focus
    // moves, and this window is not on the screen yet.
    undoGroup_->setActiveStack(stack);

    // Kept when the main window is made again, so there is one controller for the run; the menus
    // get a plain pointer to it.
    if (!updates_) updates_ = std::make_unique<UpdateController>();
    // The import actions ask for activeUndoStack() when the command is given, not now, so the
    // import can be undone in the window that was in front at that time. The delete and duplicate
    // actions go through the concept's edits model, and with it through the refusal alerts set up
    // in the constructor.
    MenuContext menu{
        .workspace = *container_.workspace.manager,
        .canvas = *container_.canvas.viewportModel,
        .sidebar = *container_.workspace.sidebarViewModel,
        .windows = *windows_,
        .updates = updates_.get(),
        .checkForUpdates = {},
        .openSettings = [this] { openSettings(); },
        .deleteNode = [this](const Uuid& id) { container_.selectedConcept.editsModel->deleteNode(id); },
        .duplicateNode = [this](const Uuid& id) { container_.selectedConcept.editsModel->duplicate(id); },
        .exportWorkspace = [exports =
                                container_.exports.exportViewModel.get()] { exports->exportWorkspaceJSON(); },
        .importWorkspace = [this] { container_.exports.exportViewModel->importWorkspace(activeUndoStack()); },
        .importBoard = [this] { container_.exports.exportViewModel->importBoard(activeUndoStack()); },
        .undoGroup = undoGroup_,
        .undoToast = undoToast_.data(),
        .showMyCourses =
            [this] {
                // The menu opens no sheet itself: it sets a flag in the shared export status, the
                // same object the account sheets model is given in makeAccountSheets().
                if (exportStatus_) exportStatus_->setShowMyCourses(true);
            },
        .quit = [this] { quit(); },
        .dialogParent = window};
    // Fills the menu bar that shareApplicationKeys() later reads for the other windows, so the
    // commands are defined in one place.
    installMenuCommands(*window->menuBar(), std::move(menu));
    return window;
}

// Makes the models in the order they need each other: posts_ before the navigator, which refers to
// it, and the navigator before the window model. They have the window as their parent, apart from
// posts_ and the export status, which the shell and the container keep.
QWidget* ApplicationShell::makeMainContent(QWidget* parent) {
    auto* owner = parent;  // the window owns the models of its content
    exportStatus_ = container_.exports.exportStatus.get();
    auto* inApp = new InAppNotifications(owner);
    posts_ = std::make_unique<CommunityPostDirectory>(*container_.community.discussionViewModel,
                                                      *container_.community.myPostsViewModel);

    auto* navigator = makeNavigator(owner);
    auto* model = makeWindowModel(*navigator, owner);
    auto* accountSheets = makeAccountSheets(owner);
    auto* teachMe = new TeachMeEntryModel(*container_.canvas.graphViewModel, owner);
    auto* undoToast = makeUndoToast(owner);
    // Remembered for makeMainWindow(), which hands it to the menus after this function has
    // returned.
    undoToast_ = undoToast;

    ContentView::Options options{.websiteBase = container_.backend.websiteBase,
                                 .openUrl =
                                     [opener = container_.backend.urlOpener](const QUrl& url) {
                                         // An address is opened as text in UTF-8. Without an
                                         // opener the click does nothing.
                                         if (opener) opener->open(url.toString().toStdString());
                                     },
                                 .particles = particles_};
    auto* view = new ContentView(*design_, MainWindowModels{*model, *accountSheets, *teachMe, *undoToast},
                                 *inApp, makeHostedViews(*model), std::move(options), parent);
    // These three calls need the finished view: the notices are put into it, and the title
    // following is handed it as well.
    addProviderKeyNotice(*view);
    addLibraryOpeningNotice(*view);
    followBoardTitles(*view);
    return view;
}

BoardNavigator* ApplicationShell::makeNavigator(QObject* owner) {
    auto& c = container_;
    return new BoardNavigator(
        BoardNavigator::Dependencies{
            .history = *c.workspace.navigationHistory,
            .router = *c.workspace.mainRouter,
            .workspace = *c.workspace.manager,
            .sidebar = *c.workspace.sidebarViewModel,
            .graph = *c.canvas.graphViewModel,
            .viewport = *c.canvas.viewportModel,
            .posts = *posts_,
            .unlock =
                [locks = c.workspace.lockManager.get()](const Uuid& id, const std::string& title,
                                                        std::function<void(bool)> done) {
                    // Translates between the two sides: the lock manager answers with a Result,
                    // the navigator wants a plain yes or no. `done` is moved into the inner
                    // callback because the answer comes after this function has returned, when the
                    // parameter is gone.
                    locks->requestSessionUnlock(id, title,
                                                [done = std::move(done)](const LockManager::Result& r) {
                                                    // An empty std::function throws when it is called,
                                                    // so a caller that wants no answer is allowed for.
                                                    if (done) done(r.done);
                                                });
                },
        },
        owner);
}

MainWindowModel* ApplicationShell::makeWindowModel(BoardNavigator& navigator, QObject* owner) {
    auto& c = container_;
    // The model is given the launch options too, so it can tell a test run from an ordinary one
    // without asking the shell.
    auto* model = new MainWindowModel(
        MainWindowModel::Dependencies{
            .graph = *c.canvas.graphViewModel,
            .viewport = *c.canvas.viewportModel,
            .workspace = *c.workspace.manager,
            .sidebar = *c.workspace.sidebarViewModel,
            .router = *c.workspace.mainRouter,
            .navigator = navigator,
            .selection = *c.selectedConcept.selection,
            .generateFromPopup =
                [generation = c.selectedConcept.generationModel.get()](
                    std::vector<Skill> skills, ExpansionLevel level, bool includeVideo, bool includeAudio) {
                    // The window model gets this function in place of the generation model. The
                    // canvas's popup calls model.generateFromPopup() (see makeCanvas()), and the
                    // skills are moved on here, not copied again.
                    generation->expandFromPopup(std::move(skills), level, includeVideo, includeAudio);
                },
            .windows = *windows_,
            .notifications = *c.community.notificationManager,
            .launch = options_,
            .completeTour = [tour = c.workspace.onboardingViewModel.get()] { tour->complete(); },
        },
        owner);
    // The application becoming active again has the notifications reloaded.
    QObject::connect(c.environment().applicationEvents.get(), &ApplicationEvents::didBecomeActive, model,
                     &MainWindowModel::applicationBecameActive);
    return model;
}

AccountSheetsModel* ApplicationShell::makeAccountSheets(QObject* owner) {
    auto& c = container_;
    // The reset is passed as a function, so the sheets' model needs no knowledge of the
    // registration model, whose fields outlast a single sheet.
    return new AccountSheetsModel(
        AccountSheetsModel::Dependencies{
            .router = *c.workspace.mainRouter,
            .workspace = *c.workspace.manager,
            .windows = *windows_,
            .exports = *c.exports.exportStatus,
            .accounts = *c.accounts.authManager,
            .resetRegistration = [registration =
                                      c.accounts.registrationViewModel.get()] { registration->reset(); },
        },
        owner);
}

UndoToastModel* ApplicationShell::makeUndoToast(QObject* owner) {
    ConceptEditsModel* edits = container_.selectedConcept.editsModel.get();
    // The expiries are functions, so the toast reads the pending undo as it is at that moment and
    // keeps no copy that could grow old. No value means that there is nothing to undo.
    auto* undoToast = new UndoToastModel(UndoToastModel::Dependencies{
                                             .deleteExpiry = [edits]() -> std::optional<TimePoint> {
                                                 if (auto undo = edits->pendingDeleteUndo())
                                                     return undo->expiresAt;
                                                 return std::nullopt;
                                             },
                                             .renameExpiry = [edits]() -> std::optional<TimePoint> {
                                                 if (const auto& undo = edits->pendingRenameUndo())
                                                     return undo->expiresAt;
                                                 return std::nullopt;
                                             },
                                             .undoDelete =
                                                 [this, edits] {
                                                     // Its failure is said where it was asked.
                                                     undoAsker_ = QApplication::activeWindow();
                                                     // undoAsker_ has to be set before this call, since
                                                     // the failure may be reported while it is still
                                                     // running, and the handler in the constructor reads
                                                     // the asker then.
                                                     edits->undoDelete();
                                                 },
                                             .undoRename = [edits] { edits->undoRename(); },
                                             .now = {},
                                         },
                                         owner);
    // The toast fetches its expiries by asking, so it has to be told when asking is worthwhile.
    // Without these two connections it would not hear that an undo had become possible or had
    // lapsed.
    QObject::connect(edits, &ConceptEditsModel::pendingDeleteUndoChanged, undoToast,
                     &UndoToastModel::changed);
    QObject::connect(edits, &ConceptEditsModel::pendingRenameUndoChanged, undoToast,
                     &UndoToastModel::changed);
    return undoToast;
}

HostedViews ApplicationShell::makeHostedViews(MainWindowModel& model) {
    HostedViews hosted;
    // Each of these calls sets its own functions in `hosted`. They run later, when a view is
    // wanted, and several capture this or refer to the window model, so both have to outlive the
    // content view that keeps them.
    hostBoardViews(hosted, model);
    hostAccountViews(hosted);
    hostCommunityViews(hosted);
    hostCourseViews(hosted);
    hosted.completedWith(HostedViews::placeholders(*design_, *confirmations_));
    return hosted;
}

void ApplicationShell::hostBoardViews(HostedViews& hosted, MainWindowModel& model) {
    hosted.sidebar = [this](SidebarCallbacks callbacks, QWidget* p) {
        return makeSidebar(std::move(callbacks), p);
    };
    hosted.tabStrip = [this](QWidget* p) -> QWidget* {
        auto* strip =
            new WorkspaceTabBar(*design_, *container_.workspace.manager, *container_.workspace.tabModel, p);
        // A board's tab shows that board, also from a post or the user's posts over it.
        QObject::connect(strip, &WorkspaceTabBar::boardTabPressed, strip,
                         [router = container_.workspace.mainRouter.get()] {
                             // Both settings are needed: clearing only the post would leave the
                             // user's posts on show, and changing only the page would leave an
                             // open post over the board.
                             router->setPostDetail(std::nullopt);
                             router->setActiveTab(MainTab::canvas);
                         });
        return strip;
    };
    hosted.memoryIndicator = [this](QWidget* p) -> QWidget* {
        return new MemoryIndicator(*design_, *container_.canvas.memoryMonitor, p);
    };
    // The model is captured by reference and passed on into the canvas's callbacks, so it must
    // live as long as any canvas made here. Both belong to the main window.
    hosted.canvas = [this, &model](QWidget* p) -> QWidget* { return makeCanvas(model, p); };
    hosted.guidedTooltip = [this](QWidget* p) -> QWidget* {
        return new GuidedTooltipView(*design_, *container_.workspace.onboardingViewModel, p);
    };
    hosted.composer = [this](const std::optional<Uuid>& graphId, QWidget* p) -> QWidget* {
        return new NewBoardComposeView(*design_, *container_.composer.newBoardViewModel, graphId,
                                       voiceButtonFactory(), p);
    };
    hosted.boardConfigPalette = [this](const std::optional<KnowledgeGraphInfo>& currentGraph,
                                       const std::optional<Uuid>& activeBoardId, QWidget* p) -> QWidget* {
        const BoardConfigPaletteServices services{.globals = container_.canvas.globalSettingsFeed.get(),
                                                  .writer = container_.canvas.boardConfigWriter.get(),
                                                  .boards = container_.useCases.boardLibrary,
                                                  .pool = container_.environment().pool};
        return makeBoardConfigPopoverContent(*design_, services, currentGraph, activeBoardId, p);
    };
}

QWidget* ApplicationShell::makeSidebar(SidebarCallbacks callbacks, QWidget* parent) {
    SidebarActions actions;
    actions.openSettings = [this] { openSettings(); };
    // `id` has to be one of the names registered in the constructor; the sidebar knows the names
    // but not the views behind them.
    actions.openWindow = [this](const QString& id) { windows_->open(id); };
    auto* column = new SidebarView(*design_,
                                   {.model = *container_.workspace.sidebarViewModel,
                                    .tour = *container_.workspace.onboardingViewModel,
                                    .exports = *container_.exports.exportViewModel,
                                    .confirmations = *confirmations_,
                                    .onOpenBoard = std::move(callbacks.onOpenBoard),
                                    .onNewBoard = std::move(callbacks.onNewBoard),
                                    .onSelectResult = std::move(callbacks.onSelectResult),
                                    .websiteBase = container_.backend.websiteBase,
                                    .actions = std::move(actions)},
                                   parent);
    auto& graph = *container_.canvas.graphViewModel;
    // Set once by hand because a board may be loaded before the sidebar exists, as when the start
    // reads ahead; the signal would not report that one again.
    column->setLoadedBoardId(graph.activeBoardId());
    // Capturing `graph` by reference refers to the model itself and not to the local name, so it
    // holds after this function has returned. The column is the context, so the connection ends
    // with it.
    QObject::connect(&graph, &GraphViewModel::activeBoardIdChanged, column,
                     [column, &graph] { column->setLoadedBoardId(graph.activeBoardId()); });
    return column;
}

void ApplicationShell::hostAccountViews(HostedViews& hosted) {
    hosted.userMenu = [this](UserMenuActions actions, QWidget* p) {
        return makeUserMenu(std::move(actions), p);
    };
    hosted.login = [this](std::function<void()> onComplete, std::function<void()> onRegister,
                          QWidget* p) -> QWidget* {
        auto* auth = container_.accounts.authManager.get();
        return new LoginSheet(
            *design_,
            LoginViewModel::Dependencies{
                .login =
                    [auth](std::string email, std::string password, LoginViewModel::LoginDone done) {
                        // The strings and the callback are moved on, so no extra copy of the
                        // password is left behind in this function. The answer goes through `done`
                        // straight back to the log-in model.
                        auth->login(std::move(email), std::move(password), std::move(done));
                    },
                .accountAPI = container_.backend.accountAPI,
                .onComplete = std::move(onComplete),
                .pool = container_.environment().pool,
            },
            std::move(onRegister), p);
    };
    hosted.registration = [this](std::function<void()> onLogin, std::function<void()> onComplete,
                                 QWidget* p) -> QWidget* {
        // Unlike the log-in sheet, which builds its model from the dependencies given, this one
        // works on the container's registration model. What was typed therefore survives the sheet
        // until the reset given to AccountSheetsModel is called.
        return new RegistrationSheet(
            *design_, *container_.accounts.registrationViewModel,
            RegistrationSheet::Actions{.onLogin = std::move(onLogin),
                                       .onComplete = std::move(onComplete),
                                       .opener = container_.backend.urlOpener,
                                       .addresses = container_.backend.browserAddressPolicy,
                                       .websiteBase = container_.backend.websiteBase},
            p);
    };
}

QWidget* ApplicationShell::makeUserMenu(UserMenuActions actions, QWidget* parent) {
    auto* menuModel = new UserMenuModel(
        UserMenuModel::Dependencies{.accounts = *container_.accounts.authManager,
                                    .reviewer = reviewerQueries(container_.backend.expertReviewAPI),
                                    .pool = container_.environment().pool,
                                    .profiles = container_.accounts.profileManager.get()});
    auto* router = container_.workspace.mainRouter.get();
    auto* menu =
        new UserMenu(*design_, *menuModel, *confirmations_,
                     UserMenu::Actions{
                         .onRegister = std::move(actions.onRegister),
                         .onLogin = std::move(actions.onLogin),
                         .onProfile = std::move(actions.onProfile),
                         .onDelete = std::move(actions.onDelete),
                         .onMyDiscussions =
                             [router] {
                                 // The post is cleared first, since an open post would otherwise
                                 // stay in front of the page chosen on the next line.
                                 router->setPostDetail(std::nullopt);
                                 router->setActiveTab(MainTab::myPosts);
                             },
                         .onPendingReviews = [this] { windows_->open(QStringLiteral("reviewer-inbox")); },
                         .openSettings = [this] { openSettings(); },
                     },
                     parent);
    menuModel->setParent(menu);
    // Kept for the reviewer inbox, whose reloads report the number of open requests to this model.
    // The model is a child of the menu, so it ends with it, and making another menu points
    // userMenu_ at the newer one.
    userMenu_ = menuModel;
    return menu;
}

void ApplicationShell::hostCommunityViews(HostedViews& hosted) {
    hosted.postDetail = [this](const PostDetailTarget& target, QWidget* p) -> QWidget* {
        return makePostDetail(target, p);
    };
    hosted.myPosts = [this](QWidget* p) -> QWidget* {
        return new MyPostsView(communityContext(), *container_.community.myPostsViewModel, *confirmations_,
                               p);
    };
    hosted.notificationBell = [this](QWidget* p) -> QWidget* {
        return new NotificationBell(communityContext(), *container_.community.notificationManager,
                                    *container_.workspace.mainRouter, p);
    };
    hosted.retargetPostDetail = [](QWidget* page, const PostDetailTarget& target) {
        // Lets a page that is already open take another post without being built again. The cast
        // gives null for a null page or one of another class, and the false returned then says
        // that this page cannot show the target.
        auto* detail = qobject_cast<PostDetailView*>(page);
        if (detail) detail->setTarget(target);
        return detail != nullptr;
    };
}

void ApplicationShell::hostCourseViews(HostedViews& hosted) {
    hosted.teachMe = [this](const std::optional<HostedBook>& book, std::function<void()> close, QWidget* p) {
        return makeTeachMe(book, std::move(close), p);
    };
    hosted.publishSheet = [this](QWidget* p) { return makePublishSheet(p); };
    hosted.myCourses = [this](std::function<void(const HostedBook&)> onTeachBook, std::function<void()> close,
                              QWidget* p) {
        return makeMyCourses(std::move(onTeachBook), std::move(close), p);
    };
}

QWidget* ApplicationShell::makeTeachMe(const std::optional<HostedBook>& book, std::function<void()> close,
                                       QWidget* parent) {
    DIContainer& c = container_;
    TeachMeSheetDependencies deps;
    deps.resolveProvider = c.windowPorts.resolveProvider;
    // The models are made for a provider that is known only when the sheet asks, so a provider
    // chosen after the sheet was created is still the one used. `c` refers to the container
    // itself, so the capture holds after this function returns.
    deps.makeModels = [&c](std::shared_ptr<AIProvider> provider) {
        TeachMeDependencies d;
        d.knowledge = c.backend.knowledgeAPI;
        d.useCase = c.useCases.teachBoard(std::move(provider));
        d.boards = c.useCases.boardLibrary;
        d.refreshCurrentGraph = [graph = c.canvas.graphViewModel.get()] { graph->refreshCurrentGraph(); };
        // The boards a run made (or removed) are listed once it ends, however the sheet closed.
        d.boardsChanged = [sidebar = QPointer<SidebarViewModel>(c.workspace.sidebarViewModel.get())] {
            // A run can end after its sheet has closed. The guarded pointer reads as null once the
            // sidebar's model is gone, and the list is then simply not loaded.
            if (sidebar) sidebar->loadBoards();
        };
        d.log = c.windowPorts.log;
        d.upload = c.useCases.uploadBook;
        d.pool = c.environment().pool;
        return makeTeachMeModels(std::move(d));
    };
    // An environment may bring its own file dialogs, for instance ones that answer without a user;
    // without them the system's are used.
    deps.fileDialogs = c.environment().fileDialogs ? c.environment().fileDialogs : &FileDialogs::system();
    deps.openBoard = [workspace = c.workspace.manager.get(), canvas = c.canvas.viewportModel.get()](
                         const Uuid& board, const std::optional<Uuid>& root) {
        // The board is opened before the node is selected, since the selection is meant for the
        // canvas of that board. A missing root is passed on as "nothing selected".
        workspace->open(board);
        canvas->setSelectedNodeId(root);
    };
    deps.keeper = c.canvas.graphViewModel.get();
    deps.pool = c.environment().pool;
    return new TeachMeSheet(*design_, std::move(deps), book, std::move(close), parent);
}

QWidget* ApplicationShell::makePublishSheet(QWidget* parent) {
    DIContainer& c = container_;
    // A copy of its own, which the lambda below takes along, since the sheet's button is pressed
    // long after this function has returned.
    const std::string site = container_.backend.websiteBase;
    return new PublishToMarketSheet(*design_, {*c.exports.coursePublishingModel, *c.exports.exportStatus},
                                    PublishToMarketSheet::Services{
                                        .images = c.windowPorts.images,
                                        .baseURL = c.backend.requestBase,
                                        .websiteBase = site,
                                        .openMarket =
                                            [opener = c.backend.urlOpener, site] {
                                                const QUrl url = ContentView::marketAddress(site);
                                                // marketAddress() can give an empty address, and
                                                // there may be no opener. In either case the button
                                                // does nothing, and no blank page is opened.
                                                if (!url.isEmpty() && opener)
                                                    opener->open(url.toString().toStdString());
                                            },
                                        .pool = c.environment().pool,
                                    },
                                    parent);
}

QWidget* ApplicationShell::makeMyCourses(std::function<void(const HostedBook&)> onTeachBook,
                                         std::function<void()> close, QWidget* parent) {
    DIContainer& c = container_;
    // Starts from what the two backend APIs can answer and adds what the application itself knows:
    // stored flags, the library, importing, and moving between pages.
    auto deps = MyCoursesViewModel::backendDependencies(c.backend.courseMarketAPI, c.backend.knowledgeAPI);
    deps.readFlag = c.windowPorts.readFlag;
    deps.storeFlag = c.windowPorts.storeFlag;
    deps.purchasedBoardTitles = [sidebar = c.workspace.sidebarViewModel.get()] {
        std::vector<std::string> titles;
        // Reads the sidebar's list at the time of the call, so a course imported or deleted since
        // the view opened is counted rightly once the sidebar has loaded it. Boards the user made
        // are left out.
        for (const auto& board : sidebar->boards())
            if (board.isPurchasedCourse) titles.push_back(board.title);
        return titles;
    };
    deps.importCourse = [courses = c.exports.ownedCourseImportModel.get()](
                            const std::string& id, MyCoursesViewModel::ImportDone done) {
        courses->importOwnedCourse(id,
                                   [done = std::move(done)](OwnedCourseImportModel::CourseImportResult r) {
                                       // Turns the import model's result into the view model's own
                                       // type, so the two models need not know each other. The id
                                       // and the message are both passed on, and the view decides
                                       // which applies.
                                       done({.graphId = r.graphId, .message = r.message});
                                   });
    };
    deps.openBoard = [workspace = c.workspace.manager.get(), graph = c.canvas.graphViewModel.get(),
                      router = c.workspace.mainRouter.get()](const Uuid& id) {
        // open() concerns the tabs and loadBoard() the canvas, so both are needed; the same pair
        // stands in ModelReactions for a board opened from a concept.
        workspace->open(id);
        // The board's canvas shows, whatever page was on screen.
        router->setPostDetail(std::nullopt);
        router->setActiveTab(MainTab::canvas);
        graph->loadBoard(id);
    };
    // Takes its own copy of `close`, and has to do so here: further down the original is moved
    // into the view's actions and can no longer be relied on.
    deps.logIn = [close, router = c.workspace.mainRouter.get()] {
        close();
        router->setRequiresLogin(true);
    };
    deps.showAuthor = [this](const std::string& handle) {
        // The handle is set before the window is opened, because the window's factory builds its
        // model over this shared object and is given no author otherwise.
        container_.accounts.creatorProfileHandle->set(handle);
        windows_->open(QStringLiteral("creator-profile"));
    };
    deps.pool = c.environment().pool;
    const std::string site = container_.backend.websiteBase;
    return new MyCoursesView(*design_, new MyCoursesViewModel(std::move(deps)),
                             MyCoursesView::Actions{
                                 .onTeachBook = std::move(onTeachBook),
                                 .close = std::move(close),
                                 .openMarket =
                                     [opener = c.backend.urlOpener, site] {
                                         const QUrl url = ContentView::marketAddress(site);
                                         if (!url.isEmpty() && opener)
                                             opener->open(url.toString().toStdString());
                                     },
                             },
                             parent);
}

void ApplicationShell::addProviderKeyNotice(ContentView& view) {
    // A start without a provider key says once what to do; closing the settings looks again.
    auto* notice =
        new ProviderKeyNotice(*container_.windowPorts.providerChoice, container_.environment().pool, &view);
    // Kept so that openSettings() can have the notice look again when the settings window ends.
    // The notice has the content view as its parent and goes with the main window.
    keyNotice_ = notice;
    view.addNotice(new ProviderKeyBanner(*design_, *notice, [this] {
        // The key goes in the AI Provider tab.
        container_.settings.settingsRouter->setSelectedTab(SettingsTab::aiProvider);
        // The tab is chosen in the shared router first, so a settings window made by this call is
        // given a router that already points to it.
        openSettings();
    }));
    // The first check comes after the banner has been made and added, so the banner is there to
    // hear the result.
    notice->check();
}

void ApplicationShell::addLibraryOpeningNotice(ContentView& view) {
    // The store was opened (and set aside if it had to be) before any window: the fresh, empty
    // library would otherwise read as if every board were lost.
    const auto& ports = container_.windowPorts;
    // At most one of the two banners is shown, and a store that was set aside comes first. In the
    // usual case, with neither value present, the view gets no banner here.
    if (ports.setAsideLibrary) {
        view.addNotice(new LibrarySetAsideBanner(
            *design_, LibrarySetAsideBanner::setAsideMessage(*ports.setAsideLibrary)));
    } else if (const auto& unopened = ports.unopenedLibrary) {
        view.addNotice(new LibrarySetAsideBanner(
            *design_, LibrarySetAsideBanner::leftAsItIsMessage(unopened->file, unopened->reason)));
    }
}

void ApplicationShell::followBoardTitles(QWidget& view) {
    auto& c = container_;
    auto& sidebar = *c.workspace.sidebarViewModel;
    // The titles pass along a chain: the sidebar's model follows the canvas, and the tabs follow
    // the sidebar's boards, so a board renamed on the canvas also changes its tab.
    c.workspace.tabModel->followBoards(*c.workspace.manager, sidebar, &view);
    sidebar.followCanvas(*c.canvas.graphViewModel, &view);
}

QWidget* ApplicationShell::makeCanvas(MainWindowModel& model, QWidget* parent) {
    auto& graph = *container_.canvas.graphViewModel;
    auto* host = new CanvasScrollHost(*design_, parent);
    host->setObjectName(QStringLiteral("canvas"));
    auto* background = new CanvasBackgroundView(*design_, SystemTimeSource::shared());
    background->follow(*particles_);
    auto* edges = new EdgeLayerView(*design_);
    // The order of these calls is the stacking order, as Qt puts a later child above its earlier
    // siblings: background at the bottom, then the edges, then the cards added further down.
    host->addFillingLayer(background);
    host->addFillingLayer(edges);
    CanvasContent::Dependencies deps;
    deps.graph = &graph;
    deps.viewport = container_.canvas.viewportModel.get();
    deps.editing = container_.selectedConcept.editsModel.get();
    deps.confirmations = confirmations_.get();
    deps.icons = container_.useCases.conceptIcons.get();
    // This and the two popup callbacks are the canvas's way back to the window model. They hold it
    // by reference, so it has to outlive the canvas.
    deps.onReselect = [&model] { model.reselect(); };
    deps.skillSearch = container_.ai.skillSearch;
    deps.onGenerateWithSkills = [&model](std::vector<Skill> skills, ExpansionLevel level, bool video,
                                         bool audio) {
        model.generateFromPopup(std::move(skills), level, video, audio);
    };
    deps.onClosePopup = [&model] { model.closeGeneratePopup(); };
    auto* content = new CanvasContent(*design_, std::move(deps));
    host->addFillingLayer(content);
    // The minimap floats over the canvas and comes and goes with it.
    auto* overlay = new CanvasOverlayCluster(*design_, host);
    // Bound once the host, the edge layer and the overlay all exist, since the three are handed
    // over together with the graph and the viewport they show.
    bindCanvasSurface(graph, *container_.canvas.viewportModel, {host, edges, overlay});
    // The canvas follows the selected concept, the level of the concept's generations and the
    // icon setting.
    content->follow(*container_.selectedConcept.selection);
    auto* settings = container_.settings.settingsManager.get();
    const auto icons = [content, settings] {
        content->setConceptIconsEnabled(settings->settings().conceptIconsEnabled);
    };
    // As with the particles, the first value is not signalled and has to be set by hand; later
    // changes come through the connection.
    icons();
    QObject::connect(settings, &SettingsManager::settingsChanged, content, icons);
    auto& generation = *container_.selectedConcept.generationModel;
    content->setSkillsGenerateLevel(generation.expansionLevel());
    // The level was set once just above and is read afresh from the model at each change, so the
    // canvas keeps no second opinion about it. The content is the context and ends the connection.
    QObject::connect(
        &generation, &ConceptGenerationModel::expansionLevelChanged, content,
        [content, &generation] { content->setSkillsGenerateLevel(generation.expansionLevel()); });
    // The skills picked for the popup are kept by the window model, not by the canvas, so the
    // cards are told of each change to draw the same choice.
    QObject::connect(&model, &MainWindowModel::popupSelectedSkillsChanged, content,
                     [content, &model] { content->setPendingSkills(model.popupSelectedSkills()); });
    return host;
}

void ApplicationShell::followReviewedConcept(RequestReviewSheet& sheet) {
    // The sheet blocks only the concept's window: the main window can still delete the concept
    // or close its board.
    SelectedConcept& selection = *container_.selectedConcept.selection;
    // The concept and its board are copied as the sheet opens. The selection can move on while the
    // sheet is up, yet the sheet stays about the concept it was opened for. Either may be missing,
    // and the checks below then match nothing.
    const std::optional<Uuid> reviewed = selection.nodeId();
    const std::optional<Uuid> board = container_.canvas.graphViewModel->activeBoardId();
    WorkspaceManager* tabs = container_.workspace.manager.get();
    QObject::connect(
        &selection, &SelectedConcept::conceptsRemoved, &sheet,
        [&sheet, reviewed](const std::vector<Uuid>& removed) {
            // The signal lists all concepts removed together, so the reviewed one is looked for
            // among them; removing others leaves the sheet alone.
            if (reviewed && std::find(removed.begin(), removed.end(), *reviewed) != removed.end())
                sheet.conceptGone();
        });
    QObject::connect(tabs, &WorkspaceManager::boardsGone, &sheet,
                     [&sheet, board](const std::vector<Uuid>& ids) {
                         if (board && std::find(ids.begin(), ids.end(), *board) != ids.end())
                             sheet.conceptGone();
                     });
    // A closed tab leaves the board in the library, so boardsGone alone would miss it. This signal
    // comes for any change of the open tabs, hence the question whether this one is still open.
    // One event can set off more than one of these handlers, so conceptGone() has to bear being
    // called again.
    QObject::connect(tabs, &WorkspaceManager::openBoardIdsChanged, &sheet, [&sheet, board, tabs] {
        if (board && !tabs->isOpen(*board)) sheet.conceptGone();
    });
}

// Builds the window first, because the panel needs its panelActions(), then the panel, which is
// put into the window at the end. In between, the review action and the function that makes the
// Concept tab are prepared for the panel.
QWidget* ApplicationShell::makeDetailPanel() {
    auto& detail = *container_.selectedConcept.conceptLoader;
    auto* graph = container_.canvas.graphViewModel.get();
    DetailPanelWindowServices services;
    services.selection = &detail.selection();
    // A function and not a value, as the window can stay open while another board is loaded.
    services.activeBoard = [graph] { return graph->activeBoardId(); };
    services.selectNode = [canvas = container_.canvas.viewportModel.get()](const Uuid& id) {
        canvas->setSelectedNodeId(id);
    };
    services.exports = container_.exports.exportViewModel.get();
    services.notes = container_.selectedConcept.notesModel.get();
    services.history =
        DetailPanelWindow::versionActions(*container_.selectedConcept.notesModel, detail.selection());
    auto* share = new ShareImageModel(detail.selection(),
                                      [](const ShareCard& card) { return ShareCardRenderer::render(card); });
    services.share = share;
    services.uiTesting = options_.uiTesting;
    auto* window = new DetailPanelWindow(*design_, std::move(services));
    // The model was needed for the window's services before there was a window; now the window
    // owns it.
    share->setParent(window);

    DetailPanelActions actions = window->panelActions();
    // The other actions stay as the window supplied them; only the review request is set here,
    // since it needs the backend and the shell's help.
    actions.onRequestReview = [this, window](const std::string& title, const std::string& body) {
        const auto& env = container_.environment();
        auto model = std::make_unique<RequestReviewModel>(
            RequestReviewModel::Dependencies{.reviews = container_.backend.expertReviewAPI,
                                             .timers = *env.timers,
                                             .addresses = *container_.backend.browserAddressPolicy,
                                             .websiteBase = container_.backend.websiteBase,
                                             .pool = env.pool},
            title, body);
        auto* sheet =
            new RequestReviewSheet(*design_, std::move(model), container_.backend.urlOpener, window);
        // The sheet frees itself on closing, and the review model moved into it goes too. open()
        // does not block, so followReviewedConcept() is called before it, while the concept asked
        // about is still the selected one.
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        followReviewedConcept(*sheet);
        sheet->open();
    };
    DetailPanelParts parts;
    // The Concept tab follows the panel's own width, as the More tab does.
    auto panelOfTab = std::make_shared<QPointer<NodeDetailPanel>>();
    // This function goes into the panel's constructor, before the panel has an address, so it
    // carries a shared holder that is filled right after the constructor returns. The holder's
    // QPointer owns nothing, so the panel, which keeps this function, does not keep itself alive
    // through it.
    parts.makeConceptTab = [this, panelOfTab](std::function<void()> onSubmitForReview) -> QWidget* {
        ConceptTabServices services;
        services.images = container_.windowPorts.images;
        services.skillSearch = container_.ai.skillSearch;
        // Settings are passed as functions here and further down, so a tab that is already open
        // reads the current value and not the one from when it was made.
        services.showTokenCost = [settings = container_.settings.settingsManager.get()] {
            return settings->settings().showTokenCost;
        };
        // Taken from the production website and not from websiteBase, so this host stays the same
        // when the program is pointed at another server.
        services.websiteHost = QUrl(QString::fromStdString(container_.backend.productionWebsite)).host();
        // The compose sheet opens with the options of the concept's board; what it returns is
        // generated for the concept loaded then.
        ConceptLoader& detail = *container_.selectedConcept.conceptLoader;
        SelectedConcept& selection = detail.selection();
        auto* opener = new VideoComposeOpener(VideoComposeOpener::Sources{
            .current =
                [&selection, graph = container_.canvas.graphViewModel.get()] {
                    return VideoComposeOpener::Place{selection.nodeId(), graph->activeBoardId()};
                },
            .loadSettings = [stored = container_.settings.storage] { return stored->load(); },
            .boardConfig = [boards = container_.stores.graphRepository](
                               const Uuid& boardId) -> std::optional<BoardConfig> {
                // Both a board that is no longer stored and one without a configuration of its own
                // end as "no value", so the compose sheet need not tell the two apart.
                const std::optional<KnowledgeGraphInfo> board = boards->fetchGraph(boardId);
                return board ? board->boardConfig : std::nullopt;
            },
            .pool = container_.environment().pool});
        services.composeVideo = [opener] { opener->open(VideoComposeOpener::Control::generateAction); };
        ConceptMediaModel& media = *container_.selectedConcept.mediaModel;
        services.generateAudio = [&media] { media.generateAudio(); };
        services.voiceInput = voiceButtonFactory();
        services.mediaPlayers = container_.media.players;
        services.settings = [settings = container_.settings.settingsManager.get()] {
            return settings->settings();
        };
        auto* speech = new ReaderConceptSpeech(container_.speechReader());
        services.speech = speech;
        // Null when the tab is made while the panel is still being constructed. The tab then
        // starts at a width of 440 and is not connected to the panel's width; made later, it
        // starts at the real width and follows it.
        NodeDetailPanel* panel = *panelOfTab;
        auto* tab =
            new ConceptTab(*design_,
                           {.selection = selection,
                            .loader = detail,
                            .generation = *container_.selectedConcept.generationModel,
                            .chat = *container_.selectedConcept.chatModel,
                            .media = media,
                            .edits = *container_.selectedConcept.editsModel},
                           panel ? panel->width() : 440, std::move(onSubmitForReview), std::move(services));
        // The opener and the speech were made before the tab that receives them; from here on the
        // tab owns both, and the lambdas inside it that hold the opener end with it.
        opener->setParent(tab);
        speech->setParent(tab);
        // The result of new is not kept, because the tab given as the last argument is the
        // presenter's parent and deletes it.
        new VideoComposePresenter(
            *design_, *opener, tab,
            [&selection] {
                // A concept can be deselected while the sheet is in use, so a missing node gives
                // an empty title.
                return selection.node() ? QString::fromStdString(selection.node()->title) : QString();
            },
            [&media](VideoComposeOptions options) { media.generateVideo(std::move(options)); }, tab);
        if (panel)
            QObject::connect(panel, &NodeDetailPanel::panelWidthChanged, tab, &ConceptTab::setPanelWidth);
        return tab;
    };
    parts.conceptIconsEnabled = [settings = container_.settings.settingsManager.get()] {
        return settings->settings().conceptIconsEnabled;
    };
    const DetailPanelModels models{.selection = detail.selection(),
                                   .loader = detail,
                                   .generation = *container_.selectedConcept.generationModel,
                                   .quiz = *container_.selectedConcept.quizModel,
                                   .notes = *container_.selectedConcept.notesModel,
                                   .edits = *container_.selectedConcept.editsModel};
    // `actions` and `parts` are moved in and must not be used afterwards. The line that follows
    // fills the holder the Concept tab's function reads, so it has to stay directly behind this
    // one.
    auto* panel = new NodeDetailPanel(*design_, models, std::move(actions), std::move(parts));
    *panelOfTab = panel;
    window->setPanel(panel);
    return window;
}

std::function<QWidget*(QWidget*, std::function<void(const QString&)>)>
ApplicationShell::voiceButtonFactory() {
    // Used by the board composer and by the Concept tab. Each call makes a new button, but the
    // buttons share one voice manager, so they show the same dictation state and the same
    // permissions.
    return [this](QWidget* parent, std::function<void(const QString&)> onTranscription) -> QWidget* {
        return new VoiceInputButton(*design_, *container_.media.voiceManager, std::move(onTranscription),
                                    parent);
    };
}

CommunityViewContext ApplicationShell::communityContext() const {
    // Captured by value below, so the fetch keeps what it needs and can run on the pool without
    // touching the shell. The design is passed by reference, so a view made with this context must
    // not outlive the shell.
    auto summaries = container_.accounts.profileSummaries;
    return CommunityViewContext{
        .design = *design_,
        .fetchSummary =
            [summaries](const std::string& userId, std::stop_token stop) {
                return summaries->fetchSummary(userId, std::move(stop));
            },
        .pool = container_.environment().pool,
    };
}

QWidget* ApplicationShell::makePostDetail(const PostDetailTarget& target, QWidget* parent) {
    auto& c = container_;
    auto* model = new PostDetailModel(PostDetailModel::Dependencies{.service = c.community.discussionService,
                                                                    .feed = *c.community.discussionViewModel,
                                                                    .router = *c.workspace.mainRouter,
                                                                    .profiles = *c.accounts.profileManager,
                                                                    .pool = c.environment().pool},
                                      target);
    // Links of other users' posts open in the browser only on a click, and only http and https.
    auto opener = c.backend.urlOpener;
    auto* view = new PostDetailView(
        PostDetailView::Dependencies{.context = communityContext(),
                                     .confirmations = *confirmations_,
                                     .openLink =
                                         [opener](const QUrl& url) {
                                             // The text comes from other people, so what may be
                                             // opened is listed, not what may not. Compared in
                                             // lower case, "HTTPS" passes as "https", while a file
                                             // or mailto link is dropped without a message.
                                             const QString scheme = url.scheme().toLower();
                                             if (opener && (scheme == "http" || scheme == "https"))
                                                 opener->open(url.toString().toStdString());
                                         }},
        *model, parent);
    // The model refers to the feed, the router and the profiles of the container but belongs to
    // this page alone; it ends with the view, and with it the interest in its answers.
    model->setParent(view);
    return view;
}

}  // namespace kelvra
