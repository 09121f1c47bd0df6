/*
 * Runs the import of one bought course as a background task and turns its result into a board id
 * or a text for the user. After a successful import the library callback runs first, then the
 * summary is updated and the caller's callback gets the outcome; the finished signal comes last,
 * on failure too.
 */
#include "presentation/viewmodels/market/owned_course_import_model.h"

#include <utility>

#include "domain/usecases/import_owned_course_use_case.h"

namespace kelvra {

OwnedCourseImportModel::OwnedCourseImportModel(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), tasks_(deps_.pool) {}

OwnedCourseImportModel::~OwnedCourseImportModel() = default;

void OwnedCourseImportModel::setLastSummary(std::optional<std::string> summary) {
    if (summary == lastSummary_) return;
    lastSummary_ = std::move(summary);
    emit lastSummaryChanged();
}

void OwnedCourseImportModel::importOwnedCourse(const std::string& courseId,
                                               std::function<void(CourseImportResult)> done) {
    tasks_.start(
        this,
        [useCase = deps_.useCase, courseId](std::stop_token stop) { return useCase->run(courseId, stop); },
        [this, done = std::move(done)](TaskResult<ImportOwnedCourseUseCase::Outcome> result) {
            CourseImportResult outcome;
            // The task's own error is not passed on; the user gets the use case's fixed text
            // instead.
            if (!result.ok()) {
                outcome.message = ImportOwnedCourseUseCase::kImportFailed;
            } else if (result.value().message) {
                outcome.message = result.value().message;
            } else {
                const ImportResult& imported = *result.value().imported;
                if (deps_.onWorkspaceChanged) deps_.onWorkspaceChanged();
                // With one map and 12 nodes the summary reads "Imported course (12 concepts)."; an
                // import without a map clears the summary of an earlier one.
                setLastSummary(imported.mapsImported >= 1
                                   ? std::optional<std::string>("Imported course (" +
                                                                std::to_string(imported.nodesImported) +
                                                                " concepts).")
                                   : std::nullopt);
                // With no board ids both fields stay empty, so callers must handle an outcome
                // without id and message.
                if (!imported.importedGraphIds.empty()) outcome.graphId = imported.importedGraphIds.front();
            }
            if (done) done(std::move(outcome));
            emit importFinished();
        });
}

}  // namespace kelvra
