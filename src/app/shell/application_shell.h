#pragma once

// The running application around one container: the looks every window reads (following the
// settings' appearance), the main window with its menu commands, the single windows, and the
// start-up task that runs each time the main window is shown.

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "presentation/viewmodels/main_window/launch_options.h"
#include "presentation/viewmodels/teach_me/hosted_book.h"
#include "shared/uuid.h"

class QWidget;
class QUndoGroup;
class QUndoStack;

namespace kelvra {

class AlertConfirmations;
class AppearanceResolver;
class DIContainer;
class DesignEnvironment;
class SingleWindows;
class StartupTask;
class PortalSystemAppearance;
class ToastPanelController;
class MainWindowModel;
class ParticleSettings;
class PostDirectory;
struct CommunityViewContext;
struct PostDetailTarget;
class ExportStatusModel;
class UpdateController;
class ProviderKeyNotice;
class AccountSheetsModel;
class UserMenuModel;
class BoardNavigator;
class ContentView;
class RequestReviewSheet;
class UndoToastModel;
struct HostedViews;
struct SidebarCallbacks;
struct UserMenuActions;

// Closing the main window quits the application, as Quit does: the other windows go with it.
class ApplicationShell : public QObject {
    Q_OBJECT

public:
    // The container must outlive the shell.
    ApplicationShell(DIContainer& container, LaunchOptions options, QObject* parent = nullptr);
    ~ApplicationShell() override;

    // The application's name and desktop entry. No display name is set: the windows' titles stand
    // as written ("Kelvra: Calvin cycle"), with nothing appended.
    static void setApplicationIdentity();
    // The windows' icon: the installed theme icon when there is one, else the one compiled in.
    // The main window sets it once its first board is painted (see showMainWindow()); a call when
    // the application has an icon changes nothing.
    static void setApplicationIcon();

    // Creates the main window when there is none, shows it and runs the start-up task.
    QMainWindow* showMainWindow();
    // Brings the main window forward, restored when it was minimised (a second launch asks so).
    void raiseMainWindow();

    DIContainer& container() const { return container_; }
    DesignEnvironment& design() const { return *design_; }
    SingleWindows& windows() const { return *windows_; }
    QMainWindow* mainWindow() const { return main_; }
    // Opens the settings window, or brings the open one forward.
    QWidget* openSettings();
    QWidget* settingsWindow() const { return settings_; }
    // The menu's Quit: every window goes at once (ending may wait a moment for work under way),
    // then the application quits (through `setQuitAction`'s action when one was given).
    void quit();
    void setQuitAction(std::function<void()> action) { quitAction_ = std::move(action); }
    StartupTask* startupTask() const { return startup_.get(); }
    const UpdateController* updateController() const { return updates_.get(); }
    // The undo steps of every window; its active stack is the front window's.
    QUndoGroup* undoGroup() const { return undoGroup_; }
    // The undo stack of the window in front: its own; the main window's for another window that
    // takes the application's commands (every window the shell makes); none otherwise (or when no
    // window is active).
    QUndoStack* activeUndoStack() const;
    // The undo stack a top-level window keeps as its direct child, or none.
    static QUndoStack* undoStackOf(QWidget* window);
    // How many asked deletions of concepts still keep the window that asked for them.
    std::size_t deletionsAsked() const { return deletionAskers_.size(); }
    // How many new boards under way still keep the window that asked for them.
    std::size_t newBoardsAsked() const { return newBoardAskers_.size(); }

signals:
    // The start-up task of the shown main window has run to its end.
    void startupFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gives a window of the application the main window's menu commands with their keys (the
    // window's own keys come first).
    void shareApplicationKeys(QWidget& window);
    // The settings window's General tab.
    QWidget* makeGeneralSettingsPage();
    QMainWindow* makeMainWindow();
    // The main window's content: its models, the views it hosts, the provider key's notice, the
    // set-aside library's notice and the titles that follow the boards, in the steps below.
    QWidget* makeMainContent(QWidget* parent);
    BoardNavigator* makeNavigator(QObject* owner);
    MainWindowModel* makeWindowModel(BoardNavigator& navigator, QObject* owner);
    AccountSheetsModel* makeAccountSheets(QObject* owner);
    UndoToastModel* makeUndoToast(QObject* owner);
    // The views the content makes when it shows them, per feature.
    HostedViews makeHostedViews(MainWindowModel& model);
    void hostBoardViews(HostedViews& hosted, MainWindowModel& model);
    void hostAccountViews(HostedViews& hosted);
    void hostCommunityViews(HostedViews& hosted);
    void hostCourseViews(HostedViews& hosted);
    QWidget* makeSidebar(SidebarCallbacks callbacks, QWidget* parent);
    QWidget* makeUserMenu(UserMenuActions actions, QWidget* parent);
    QWidget* makeTeachMe(const std::optional<HostedBook>& book, std::function<void()> close, QWidget* parent);
    QWidget* makePublishSheet(QWidget* parent);
    QWidget* makeMyCourses(std::function<void(const HostedBook&)> onTeachBook, std::function<void()> close,
                           QWidget* parent);
    // A start without a provider key says once what to do.
    void addProviderKeyNotice(ContentView& view);
    // A start whose library could not be opened says so: where it was kept when it was set aside,
    // or why and where it was left as it is.
    void addLibraryOpeningNotice(ContentView& view);
    // The Submit for Review sheet just opened for the concept shown now is told when that concept
    // is deleted or its board is closed or deleted.
    void followReviewedConcept(RequestReviewSheet& sheet);
    // The tab titles follow the open boards and their renames, and the library what the canvas
    // shows, while `view` lives.
    void followBoardTitles(QWidget& view);
    // The alert "Concept not deleted" over the window that asked for the deletion of `nodeId`
    // (the main window when that one is gone), with the refusal's sentence.
    void showDeletionRefusal(const Uuid& nodeId, const QString& message);
    // An alert that only tells, with an OK button, over `asker` (the main window when that one is
    // gone, hidden or a dialog); that window has the keyboard again after OK.
    void showAlertOver(QWidget* asker, const QString& name, const QString& title, const QString& message);
    QWidget* makeCanvas(MainWindowModel& model, QWidget* parent);
    // The community's pages, over the container's services.
    CommunityViewContext communityContext() const;
    QWidget* makePostDetail(const PostDetailTarget& target, QWidget* parent);
    QWidget* makeDetailPanel();
    // Makes the dictation button of a text field, over the one dictation model.
    std::function<QWidget*(QWidget*, std::function<void(const QString&)>)> voiceButtonFactory();

    DIContainer& container_;
    LaunchOptions options_;
    std::unique_ptr<DesignEnvironment> design_;
    std::unique_ptr<PortalSystemAppearance> systemAppearance_;
    std::unique_ptr<AppearanceResolver> appearance_;
    std::unique_ptr<SingleWindows> windows_;
    std::unique_ptr<AlertConfirmations> confirmations_;
    QUndoGroup* undoGroup_;
    // The settings' choice of the particle field, followed by every background.
    ParticleSettings* particles_;
    std::unique_ptr<UpdateController> updates_;
    std::unique_ptr<ToastPanelController> toastPanel_;
    std::unique_ptr<StartupTask> startup_;
    std::unique_ptr<PostDirectory> posts_;
    QPointer<QMainWindow> main_;
    QPointer<QWidget> settings_;
    QPointer<ExportStatusModel> exportStatus_;  // the main window's; it raises the My Courses sheet
    QPointer<UndoToastModel> undoToast_;        // the main window's; Undo runs its offer first
    std::function<void()> quitAction_;
    QPointer<ProviderKeyNotice> keyNotice_;  // the main window's word on a missing provider key
    QPointer<UserMenuModel> userMenu_;       // the main window's; it follows the consultant inbox
    // The window in front when each concept's deletion under way was asked for: its refusal is
    // said there, whichever window is in front by the time it comes. Let go when it ends.
    std::map<Uuid, QPointer<QWidget>> deletionAskers_;
    // The window in front when each new board under way was asked for: its refusal is said there.
    // Let go when the store is done with the board.
    std::map<Uuid, QPointer<QWidget>> newBoardAskers_;
    // The window in front when the last undo of a deletion was asked for: its failure is said there.
    QPointer<QWidget> undoAsker_;
};

}  // namespace kelvra
