/*
 * Ties two sheets to boolean flags on the export model. Each BoundSheet gets a getter, a setter
 * and the flag's change signal, so the flag decides whether the sheet shows and the sheet can
 * write it back. A book picked for teaching opens nothing here: it is posted to the notification
 * centre for whoever listens.
 */
#include "presentation/views/main_window/market_sheets.h"

#include <QDialog>

#include "presentation/viewmodels/main_window/export_status_model.h"
#include "presentation/viewmodels/main_window/in_app_notifications.h"
#include "presentation/views/main_window/bound_sheet.h"

namespace kelvra {

MarketSheets::MarketSheets(const DesignEnvironment& design, ExportStatusModel& exports,
                           InAppNotifications& notifications, const HostedViews& views, QWidget* window)
    : QObject(window) {
    // The callbacks below run after this constructor has returned, so they hold plain pointers by
    // value and depend on the model and the centre outliving the sheets.
    ExportStatusModel* model = &exports;
    publish_ = new BoundSheet(design, QStringLiteral("publish-sheet"), window,
                              BoundSheet::Binding{
                                  .get = [model] { return model->showPublishSheet(); },
                                  .set = [model](bool show) { model->setShowPublishSheet(show); },
                                  .content = views.publishSheet,
                              },
                              model, &ExportStatusModel::showPublishSheetChanged);
    InAppNotifications* centre = &notifications;
    // Copied because the content callback may run when `views` no longer exists.
    auto makeCourses = views.myCourses;
    myCourses_ = new BoundSheet(
        design, QStringLiteral("my-courses-sheet-window"), window,
        BoundSheet::Binding{
            .get = [model] { return model->showMyCourses(); },
            .set = [model](bool show) { model->setShowMyCourses(show); },
            .content =
                [model, centre, makeCourses](QWidget* parent) {
                    auto teach = [centre](const HostedBook& book) {
                        centre->post(QString::fromLatin1(InAppNotifications::kOpenTeachMeWithBook),
                                     QVariant::fromValue(book));
                    };
                    // The view closes itself by clearing the flag, not by touching the sheet,
                    // which keeps model and sheet in step.
                    return makeCourses(
                        teach, [model] { model->setShowMyCourses(false); }, parent);
                },
        },
        model, &ExportStatusModel::showMyCoursesChanged);
}

}  // namespace kelvra
