/*
 * Each setter compares first, stores the new value and only then emits, so a slot that reads the
 * getter sees the new state, and writing back the same value from a slot ends there.
 */
#include "presentation/viewmodels/main_window/export_status_model.h"

#include <utility>

namespace kelvra {

void ExportStatusModel::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged();
}

void ExportStatusModel::setProgress(std::optional<double> progress) {
    if (progress == progress_) return;
    progress_ = progress;
    emit progressChanged();
}

void ExportStatusModel::setErrorMessage(std::optional<std::string> message) {
    if (message == errorMessage_) return;
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void ExportStatusModel::setShowPublishSheet(bool show) {
    if (show == showPublishSheet_) return;
    showPublishSheet_ = show;
    emit showPublishSheetChanged();
}

void ExportStatusModel::setShowMyCourses(bool show) {
    if (show == showMyCourses_) return;
    showMyCourses_ = show;
    emit showMyCoursesChanged();
}

void ExportStatusModel::openPublishSheet(const Uuid& graphId, const std::string& audience) {
    // The request is emitted even when the sheet is already up, and a directly connected slot has
    // handled it before the flag changes.
    emit publishSheetRequested(graphId, audience);
    setShowPublishSheet(true);
}

}  // namespace kelvra
