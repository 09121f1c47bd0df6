#pragma once
// The root view of the main window: one column of the top bar, the size banner, the breadcrumb
// bar and the row of the library and the canvas area; over it the export progress overlay, the
// guided tour's tooltip, the Teach Me, log-in and registration sheets, the market sheets and the
// export and account error alerts. Everything it shows follows the main window model; it starts
// the model's first appearance when it is first shown.

#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>

#include "presentation/viewmodels/main_window/main_window_models.h"
#include "presentation/views/main_window/hosted_views.h"

class QMessageBox;

namespace kelvra {

class BoundSheet;
class BreadcrumbBar;
class CanvasArea;
class DesignEnvironment;
class ExportProgressOverlay;
class GraphHealthBanner;
class InAppNotifications;
class MainWindowModel;
class ParticleSettings;
class TopBar;

class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 1000;
    static constexpr int kMinimumHeight = 640;

    struct Options {
        std::string websiteBase;                      // the service's website; "/market" is its market page
        std::function<void(const QUrl&)> openUrl;     // none: the desktop's browser
        const ParticleSettings* particles = nullptr;  // the settings' particle field (composers)
    };

    // The models and the notifications must outlive the view. Factories left empty in `views` get
    // their stand-ins.
    ContentView(const DesignEnvironment& design, MainWindowModels models, InAppNotifications& notifications,
                HostedViews views, Options options, QWidget* parent = nullptr);
    ~ContentView() override;

    // The web market page: the website without one final "/", then "/market"; empty when the
    // website is not a web address.
    static QUrl marketAddress(const std::string& websiteBase);

    // Places a notice bar right under the top bar (above the size banner); the view takes it over.
    void addNotice(QWidget* notice);

    TopBar* topBar() const { return topBar_; }
    GraphHealthBanner* healthBanner() const { return banner_; }
    BreadcrumbBar* breadcrumbBar() const { return breadcrumbs_; }
    QWidget* sidebar() const { return sidebar_; }
    CanvasArea* canvasArea() const { return canvasArea_; }
    ExportProgressOverlay* exportProgress() const { return progress_; }
    BoundSheet* teachMeSheet() const { return teachMe_; }
    BoundSheet* loginSheet() const { return login_; }
    BoundSheet* registrationSheet() const { return registration_; }
    BoundSheet* publishSheet() const { return publish_; }
    BoundSheet* myCoursesSheet() const { return myCourses_; }
    QMessageBox* exportErrorAlert() const { return exportAlert_; }
    QMessageBox* accountErrorAlert() const { return accountAlert_; }

    // The controls Tab visits, in the order of the screen: the top bar (and the notices under
    // it), the breadcrumb bar, the library, then the canvas area; within each, top to bottom and
    // leading to trailing.
    QList<QWidget*> tabChain() const;

protected:
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void refreshBanner();
    void refreshBreadcrumbs();
    void refreshProgress();
    void refreshExportAlert();
    void refreshAccountAlert();
    void refreshTeachMeHelp();
    void placeTooltip();

    const DesignEnvironment& design_;
    MainWindowModel& model_;
    AccountSheetsModel& accounts_;
    TeachMeEntryModel& teachMeEntry_;
    InAppNotifications& notifications_;
    HostedViews views_;
    Options options_;
    TopBar* topBar_;
    GraphHealthBanner* banner_;
    BreadcrumbBar* breadcrumbs_;
    QWidget* sidebar_;
    CanvasArea* canvasArea_;
    ExportProgressOverlay* progress_;
    QWidget* tooltip_ = nullptr;
    BoundSheet* teachMe_;
    BoundSheet* login_;
    BoundSheet* registration_;
    BoundSheet* publish_;
    BoundSheet* myCourses_;
    QMessageBox* exportAlert_ = nullptr;
    QMessageBox* accountAlert_ = nullptr;
};

}  // namespace kelvra
