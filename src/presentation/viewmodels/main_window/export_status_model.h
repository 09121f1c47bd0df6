#pragma once
// The export model's state that the main window shows: the progress of an export or import, its
// failure, and the two market sheets' flags. The export and publishing features write it; the
// main window writes back a closed alert or sheet. Every setter notifies only on a change.

#include <QObject>
#include <optional>
#include <string>

#include "shared/uuid.h"

namespace kelvra {

class ExportStatusModel : public QObject {
    Q_OBJECT
public:
    explicit ExportStatusModel(QObject* parent = nullptr) : QObject(parent) {}

    bool isBusy() const { return busy_; }
    // 0 to 1; none while the running work reports no fraction.
    const std::optional<double>& progress() const { return progress_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    bool showPublishSheet() const { return showPublishSheet_; }
    bool showMyCourses() const { return showMyCourses_; }

    void setBusy(bool busy);
    void setProgress(std::optional<double> progress);
    void setErrorMessage(std::optional<std::string> message);
    void setShowPublishSheet(bool show);
    void setShowMyCourses(bool show);

    // Starts publishing the board as a course: asks for the listing to be prepared
    // (`publishSheetRequested`, which the publishing model answers) and raises the publish sheet.
    virtual void openPublishSheet(const Uuid& graphId, const std::string& audience);

signals:
    void busyChanged();
    void progressChanged();
    void errorMessageChanged();
    void showPublishSheetChanged();
    void showMyCoursesChanged();
    void publishSheetRequested(const kelvra::Uuid& graphId, const std::string& audience);

private:
    bool busy_ = false;
    std::optional<double> progress_;
    std::optional<std::string> errorMessage_;
    bool showPublishSheet_ = false;
    bool showMyCourses_ = false;
};

}  // namespace kelvra
