#pragma once
// The two sheets of the course market, bound to the export model's flags: the publish sheet and
// "My Courses & Books". A book chosen for teaching in the latter is posted as
// "openTeachMeWithBook" with the book as its object; the main window opens Teach Me with it.

#include <QObject>

#include "presentation/views/main_window/hosted_views.h"

namespace kelvra {

class BoundSheet;
class DesignEnvironment;
class ExportStatusModel;
class InAppNotifications;

class MarketSheets : public QObject {
    Q_OBJECT
public:
    // Everything must outlive the sheets; `window` is the window they open over.
    MarketSheets(const DesignEnvironment& design, ExportStatusModel& exports,
                 InAppNotifications& notifications, const HostedViews& views, QWidget* window);
    BoundSheet* publishSheet() const { return publish_; }
    BoundSheet* myCoursesSheet() const { return myCourses_; }

private:
    BoundSheet* publish_;
    BoundSheet* myCourses_;
};

}  // namespace kelvra
